#include "core/database/Synchronize.h"

#include "core/common/DebugTrace.h"
#include "core/database/DelimitedList.h"
#include "core/database/NameKey.h"
#include "core/database/QIniFile.h"

#include <QFile>

namespace keyfort {

int MergeNewer(const TQMemIniFile& source, TQMemIniFile& target, bool allEntries)
{
    TraceLine("");
    TraceLine(QFile::encodeName(source.FileName()) + " ===> " + QFile::encodeName(target.FileName()));

    int count = 0;
    const QByteArrayList groups = ListItems(source.ReadString("Main", "Tabs", ""));
    for (const QByteArray& group : groups) {
        TraceLine("======== " + group + " ========");
        int written = 0;
        const QByteArrayList names = source.GetEntryNames(group);
        for (const QByteArray& name : names) {
            const QByteArray targetRecord = target.ReadString(group, name, "");
            if (!allEntries && targetRecord.isEmpty())
                continue;
            if (source.GetEntryDate(group, name) > target.GetEntryDate(group, name)) {
                target.WriteString(group, name, source.ReadString(group, name, ""));
                ++written;
            }
        }
        if (written > 0) {
            QByteArrayList items = ListItems(target.GetGroups());
            if (IndexOfName(items, group) < 0) {
                items.append(group);
                const QByteArray extended = ListFromItems(items);
                if (ListIsReadable(extended))
                    target.WriteString("Main", "Tabs", extended);
                else
                    TraceLine("MergeNewer: group list full, group not listed");
            }
        }
        count += written;
    }
    TraceLine("Count=" + QByteArray::number(count));
    return count;
}

SyncResult PerformSync(const QString& primaryPath, const SecureBytes& primaryPassword,
                       const QString& secondaryPath, const SecureBytes& secondaryPassword,
                       const SyncOptions& options, const std::function<void()>& step)
{
    const auto progress = [&] {
        if (step)
            step();
    };
    TQMemIniFile primary(primaryPath, primaryPassword);
    TQMemIniFile secondary(secondaryPath, secondaryPassword);
    progress();

    SyncResult result;
    result.primaryValid = primary.IsValid();
    result.secondaryValid = secondary.IsValid();
    progress();
    if (!result.primaryValid || !result.secondaryValid)
        return result;
    return SynchronizeDocuments(primary, secondary, options, step);
}

SyncResult SynchronizeDocuments(TQMemIniFile& primary, TQMemIniFile& secondary, const SyncOptions& options,
                                const std::function<void()>& step)
{
    SyncResult result;
    result.primaryValid = primary.IsValid();
    result.secondaryValid = secondary.IsValid();
    if (!result.primaryValid || !result.secondaryValid)
        return result;
    if (options.storeTo != SyncStoreTo::PrimaryOnly)
        result.toSecondary = MergeNewer(primary, secondary, options.allEntries);
    if (step)
        step();
    if (options.storeTo != SyncStoreTo::SecondaryOnly)
        result.toPrimary = MergeNewer(secondary, primary, options.allEntries);
    if (step)
        step();
    // One save per changed file, each replacing its file atomically: a run cut
    // short leaves each file as it was or fully merged, and can simply run again.
    SyncResult saved = result;
    saved.toPrimary = 0;
    saved.toSecondary = 0;
    try {
        if (result.toPrimary > 0)
            primary.UpdateFile();
        saved.toPrimary = result.toPrimary;
        if (result.toSecondary > 0)
            secondary.UpdateFile();
    } catch (const KeyfortError& error) {
        TraceException("SynchronizeDocuments");
        throw SyncSaveError(error.what(), saved);
    }
    if (step)
        step();
    TraceLine("");
    return result;
}

QString SyncCountLine(int count, const QString& side)
{
    return QStringLiteral("%1 %2 Updated in %3 database.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("Entry") : QStringLiteral("Entries"), side);
}

} // namespace keyfort
