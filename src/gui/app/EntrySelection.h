#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace keyfort {

// The group selector and the entry list as the commands and the entry editor
// see them: names as stored, the selection and its memory. The lists follow
// the open database by themselves (a saved change shows at once); what is
// shown and selected afterwards is the caller's. The main window's EntryList
// implements it.
class EntrySelection
{
public:
    virtual ~EntrySelection() = default;

    virtual QByteArray CurrentGroupKey() const = 0;
    virtual QString CurrentGroup() const = 0; // as shown
    virtual QByteArray CurrentEntryKey() const = 0;
    virtual QString CurrentEntry() const = 0; // as shown; empty when no row is selected
    // The selected row, -1 when none.
    virtual int CurrentEntryRow() const = 0;
    // The groups as the selector lists them.
    virtual QByteArrayList GroupKeys() const = 0;

    // Selects the group of that name (the last group when absent); the entry
    // list is left as it is.
    virtual void ShowGroups(const QByteArray& selected) = 0;
    // Selects the group at that index (the last group when past the end), then
    // lists its entries.
    virtual void ShowGroupAt(int index) = 0;
    // The rows are those of the group that now has this name (a rename), the
    // entry selected before still selected.
    virtual void FollowRenamedGroup(const QByteArray& group, const QByteArray& selectedEntry) = 0;
    // Lists the entries of the current group, none selected.
    virtual void FillEntries() = 0;
    // Selects the row of that stored name (ignoring case); adds it when asked and absent.
    virtual bool SelectEntryKey(const QByteArray& entry, bool addWhenMissing = false) = 0;
    // Selects the row at that index, the last when past the end, none when empty.
    virtual void SelectEntryRow(int row) = 0;
    // Remembers a selection for the current database on this program location.
    virtual void WriteDatabaseMemory(const QString& name, const QString& value) = 0;
    // The selected row is drawn again at the next hover tick (the engine's state changed).
    virtual void RequestRedrawSelection() = 0;
};

} // namespace keyfort
