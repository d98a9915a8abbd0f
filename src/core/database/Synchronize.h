#pragma once

#include "core/common/KeyfortError.h"
#include "core/common/SecureBytes.h"

#include <QString>
#include <functional>
#include <memory>

namespace keyfort {

class DatabaseSession;
class FileLock;

// Copies into target every entry of source whose last-change stamp is strictly
// newer than the stamp of the same entry (same group, same name) in target; a
// missing entry has stamp 0 and is copied only when allEntries is set. Records
// travel unchanged, stamp included; nothing is ever deleted. Groups come from
// source's own group list; a group that receives an entry but is missing from
// target's list is appended to it, so nothing merged is hidden. Only target's
// content in memory changes: SynchronizeSessions saves each changed file once,
// after both merges. Returns the number of entries written.
int MergeNewer(const DatabaseSession& source, DatabaseSession& target, bool allEntries);

enum class SyncStoreTo
{
    Both = 0,
    PrimaryOnly = 1,
    SecondaryOnly = 2,
};

struct SyncOptions
{
    bool allEntries = true;
    SyncStoreTo storeTo = SyncStoreTo::Both;
};

struct SyncResult
{
    bool primaryValid = false;
    bool secondaryValid = false;
    int toPrimary = 0;   // entries updated in the primary database
    int toSecondary = 0; // entries updated in the secondary database
};

// A save after the merge failed; Saved() tells what reached the files: the
// primary is saved first, so when the secondary fails the primary keeps its
// count and the secondary's is 0. The message names the file and the reason.
class SyncSaveError : public FileError
{
public:
    SyncSaveError(const std::string& message, const SyncResult& saved) : FileError(message), m_saved(saved) {}
    const SyncResult& Saved() const { return m_saved; }

private:
    SyncResult m_saved;
};

// Both files' advisory locks (see FileLock), taken in one order, so that two
// merges of the same pair in opposite directions take turns instead of waiting
// for each other. Held from reading the files to their last save.
class MergeLocks
{
public:
    MergeLocks(const QString& primaryPath, const QString& secondaryPath);
    ~MergeLocks();
    MergeLocks(const MergeLocks&) = delete;
    MergeLocks& operator=(const MergeLocks&) = delete;

private:
    std::unique_ptr<FileLock> m_first;
    std::unique_ptr<FileLock> m_second;
};

// Merges two open databases as the options say: with Both, primary into
// secondary first, then back, so entries just copied (equal stamps) never
// travel back. Both files are locked (in one order) through the merges and the
// saves; each database that received entries is saved once, replacing its file
// atomically: a run cut short leaves each file as it was or fully merged, and a
// session another program saved over is refused (FileChangedError) rather than
// overwriting that change. step() is called after each merge and after the saves.
// Nothing is merged when either holds no database. A failed save raises
// SyncSaveError.
SyncResult SynchronizeSessions(DatabaseSession& primary, DatabaseSession& secondary,
                               const SyncOptions& options, const std::function<void()>& step = {});

// The merge of two database files, for the synchronization wizard and
// keyfort-cli: holds both files' locks (taken in one order, so that two merges
// of the same pair in opposite directions take turns) from reading to the last
// save, opens each with its typed password (as typed, then in the Windows
// program's stored form) and merges them as SynchronizeSessions does. A
// password that opens neither form leaves its Valid flag false and nothing is
// merged. step() is called after each of the five stages (open, check, first
// merge, second merge, save) for progress. File errors propagate.
SyncResult PerformSync(const QString& primaryPath, const SecureBytes& primaryPassword,
                       const QString& secondaryPath, const SecureBytes& secondaryPassword,
                       const SyncOptions& options, const std::function<void()>& step = {});

// "1 Entry Updated in Primary database." / "3 Entries Updated in Secondary database."
QString SyncCountLine(int count, const QString& side);

} // namespace keyfort
