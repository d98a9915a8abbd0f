#pragma once

#include "core/common/SecureBytes.h"

#include <QString>
#include <functional>

namespace keyfort {

class DatabaseSession;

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

// Merges two open databases as the options say: with Both, primary into
// secondary first, then back, so entries just copied (equal stamps) never
// travel back. Both files are locked (in one order) through the merges and the
// saves; each database that received entries is saved once, replacing its file
// atomically: a run cut short leaves each file as it was or fully merged, and a
// session another program saved over is refused (FileChangedError) rather than
// overwriting that change. step() is called after each merge and after the saves.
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
