/*
 * Merges two password databases entry by entry, the newer stamp winning, and saves the result.
 * MergeLocks locks both files in sorted path order. SessionMerge::Merge copies newer records from
 * one session's in-memory document into the other's and records in MergedChanges which groups
 * received entries. SaveAndTell writes a target once and only then emits its change signals.
 * SynchronizeSessions runs the two merge directions and then the saves, primary first, and turns a
 * save failure into SyncSaveError carrying the counts already saved; PerformSync opens both files
 * under the locks and hands over to it.
 */
#include "core/database/Synchronize.h"

#include "core/common/DebugTrace.h"
#include "core/database/AtomicFile.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"
#include "core/database/NameKey.h"
#include "core/database/QIniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <utility>

namespace keyfort {

namespace {

constexpr QByteArrayView MainSection = "Main";
constexpr QByteArrayView TabsKey = "Tabs";

// The stamp of a whole record, read from its Stamp item; the merge compares these to decide which
// side's copy is newer.
double StampOf(const QByteArray& record)
{
    return ParseStamp(ListItem(record, EntryItem::Stamp));
}

} // namespace

MergeLocks::MergeLocks(const QString& primaryPath, const QString& secondaryPath)
{
    // Links are resolved and paths made absolute so that two spellings of one file sort alike.
    // Sorting fixes the lock order, so a merge A→B and a merge B→A both lock the same file first
    // and cannot each hold one lock while waiting for the other.
    QStringList files{QFileInfo(ResolveLinks(primaryPath)).absoluteFilePath(),
                      QFileInfo(ResolveLinks(secondaryPath)).absoluteFilePath()};
    files.sort();
    m_first = std::make_unique<FileLock>(files[0]);
    m_second = std::make_unique<FileLock>(files[1]);
}

MergeLocks::~MergeLocks() = default;

// What a merge changed in its target, told once the target is saved.
struct MergedChanges
{
    QByteArrayList groups; // groups that received entries
    // Set only when the target's group list was rewritten; SaveAndTell then emits GroupsChanged
    // once.
    bool listExtended = false;
};

// The merge's access to the stores under two sessions: records travel whole,
// stamps included, and the target is saved once at the end.
class SessionMerge
{
public:
    static int Merge(const DatabaseSession& source, DatabaseSession& target, bool allEntries,
                     MergedChanges& changes);
    static void SaveAndTell(DatabaseSession& target, const MergedChanges& changes);
};

int SessionMerge::Merge(const DatabaseSession& source, DatabaseSession& target, bool allEntries,
                        MergedChanges& changes)
{
    // Both documents are worked on in memory only; nothing reaches a file until SaveAndTell.
    const TQMemIniFile& from = *source.m_document;
    TQMemIniFile& to = *target.m_document;
    TraceLine("");
    TraceLine(QFile::encodeName(from.FileName()) + " ===> " + QFile::encodeName(to.FileName()));

    int count = 0;
    // Only groups named in the source's Tabs list are merged; a section missing from that list is
    // never read.
    const QByteArrayList groups = ListItems(from.ReadString(MainSection, TabsKey, ""));
    for (const QByteArray& group : groups) {
        TraceLine("======== " + group + " ========");
        int written = 0;
        QByteArrayList names;
        from.ReadSection(group, names);
        for (const QByteArray& name : names) {
            const QByteArray targetRecord = to.ReadString(group, name, "");
            // Without allEntries, only entries the target already holds are updated and new ones
            // are skipped.
            if (!allEntries && targetRecord.isEmpty())
                continue;
            const QByteArray record = from.ReadString(group, name, "");
            // Only strictly newer records are copied, so in a two-way sync an entry copied in the
            // first pass does not travel back in the second. For example, stamps 5 against 5 are
            // skipped, while 6 against 5 are copied.
            if (StampOf(record) > StampOf(targetRecord)) {
                to.WriteString(group, name, record);
                ++written;
            }
        }
        if (written > 0) {
            changes.groups.append(group);
            // A group that received entries but is missing from the target's list is appended so
            // its entries show. The longer list is written only if ListIsReadable accepts it;
            // otherwise the entries stay written but the group stays unlisted.
            QByteArrayList items = ListItems(to.GetGroups());
            if (IndexOfName(items, group) < 0) {
                items.append(group);
                const QByteArray extended = ListFromItems(items);
                if (ListIsReadable(extended)) {
                    to.WriteString(MainSection, TabsKey, extended);
                    changes.listExtended = true;
                } else {
                    TraceLine("MergeNewer: group list full, group not listed");
                }
            }
        }
        count += written;
    }
    TraceLine("Count=" + QByteArray::number(count));
    return count;
}

void SessionMerge::SaveAndTell(DatabaseSession& target, const MergedChanges& changes)
{
    // The save comes first and the signals after, so listeners never hear of changes that did not
    // reach the file; a throw from UpdateFile skips every signal.
    target.m_document->UpdateFile();
    if (changes.listExtended)
        Q_EMIT target.GroupsChanged();
    for (const QByteArray& group : changes.groups)
        Q_EMIT target.EntriesChanged(group);
}

int MergeNewer(const DatabaseSession& source, DatabaseSession& target, bool allEntries)
{
    // The changes are dropped and nothing is saved: only the target's document in memory changes.
    MergedChanges changes;
    return SessionMerge::Merge(source, target, allEntries, changes);
}

SyncResult SynchronizeSessions(DatabaseSession& primary, DatabaseSession& secondary,
                               const SyncOptions& options, const std::function<void()>& step)
{
    const auto progress = [&] {
        if (step)
            step();
    };
    SyncResult result;
    result.primaryValid = primary.IsValid();
    result.secondaryValid = secondary.IsValid();
    if (!result.primaryValid || !result.secondaryValid)
        return result;
    // Both files stay locked through the merge and the saves; a session that
    // another program's save has overtaken is refused at its save.
    const MergeLocks locks(primary.FileName(), secondary.FileName());
    MergedChanges toPrimary, toSecondary;
    // PrimaryOnly skips the merge into the secondary and SecondaryOnly skips the merge into the
    // primary; with Both, primary→secondary runs first and then the reverse.
    if (options.storeTo != SyncStoreTo::PrimaryOnly)
        result.toSecondary = SessionMerge::Merge(primary, secondary, options.allEntries, toSecondary);
    // Progress is reported after each direction even when that direction was skipped, so the
    // number of steps stays fixed.
    progress();
    if (options.storeTo != SyncStoreTo::SecondaryOnly)
        result.toPrimary = SessionMerge::Merge(secondary, primary, options.allEntries, toPrimary);
    progress();
    // One save per changed file, each replacing its file atomically: a run cut
    // short leaves each file as it was or fully merged, and can simply run again.
    SyncResult saved = result;
    // saved starts with zero counts and gains a side's count only after that side's save returns.
    // For example, with toPrimary 3, toSecondary 5 and a failing secondary save, the error carries
    // 3 and 0.
    saved.toPrimary = 0;
    saved.toSecondary = 0;
    try {
        // A side that received no entries is not saved at all.
        if (result.toPrimary > 0)
            SessionMerge::SaveAndTell(primary, toPrimary);
        saved.toPrimary = result.toPrimary;
        if (result.toSecondary > 0)
            SessionMerge::SaveAndTell(secondary, toSecondary);
    } catch (const KeyfortError& error) {
        TraceException("SynchronizeSessions");
        throw SyncSaveError(error.what(), saved);
    }
    progress();
    TraceLine("");
    return result;
}

SyncResult PerformSync(const QString& primaryPath, const SecureBytes& primaryPassword,
                       const QString& secondaryPath, const SecureBytes& secondaryPassword,
                       const SyncOptions& options, const std::function<void()>& step)
{
    const auto progress = [&] {
        if (step)
            step();
    };
    // The locks are taken before either file is opened, so both reads and both saves happen while
    // the locks are held.
    const MergeLocks locks(primaryPath, secondaryPath);
    const std::unique_ptr<DatabaseSession> primary = DatabaseSession::Open(primaryPath, primaryPassword);
    const std::unique_ptr<DatabaseSession> secondary =
        DatabaseSession::Open(secondaryPath, secondaryPassword);
    progress();

    SyncResult result;
    // Open may return null; a null session counts as not valid.
    result.primaryValid = primary && primary->IsValid();
    result.secondaryValid = secondary && secondary->IsValid();
    progress();
    if (!result.primaryValid || !result.secondaryValid)
        return result;
    return SynchronizeSessions(*primary, *secondary, options, step);
}

QString SyncCountLine(int count, const QString& side)
{
    // With count 1 and side "Primary" this gives "1 Entry Updated in Primary database."; every
    // other count, 0 included, takes "Entries".
    return QStringLiteral("%1 %2 Updated in %3 database.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("Entry") : QStringLiteral("Entries"), side);
}

} // namespace keyfort
