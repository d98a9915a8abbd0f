#pragma once

#include <QString>

class QWidget;

namespace keyfort {

// What the database file commands, the password dialog and the welcome dialog
// need from the main window. TKeyfortForm implements it; the commands own the
// open document (DatabaseCommands::Session()) and call back here to show it.
class DatabaseWindow
{
public:
    virtual ~DatabaseWindow() = default;

    // The window that owns the dialogs (the main window itself).
    virtual QWidget* DialogOwner() = 0;

    // Another document was opened (or none is): CB1 and LB1 show and follow it
    // from now on, CB1 with its first group selected.
    virtual void FillGroups() = 0;
    // Selects the group of that name in CB1, the first group when absent; adds nothing.
    virtual void SelectGroup(const QString& name) = 0;
    // The text shown in CB1 (empty when none).
    virtual QString CurrentGroup() const = 0;
    // LB1 shows the entries of the current group, none selected.
    virtual void FillEntries() = 0;
    // Selects the entry of that name in LB1, the first row when absent, none when empty.
    virtual void SelectEntry(const QString& name) = 0;
    // Writes the items of CB1 as the group list of the open document and saves it.
    virtual void SaveGroups() = 0;
    // Removes all rows of LB1 and all items of CB1.
    virtual void ClearGroupsAndEntries() = 0;
    // The selection memory of the current database on this program location.
    virtual QString ReadDatabaseMemory(const QString& name, const QString& defaultValue) = 0;

    // Runs the enabling rules once so that the window shows the new state at once.
    virtual void RunEnableRules() = 0;
    virtual void StopMinimizeTimer() = 0;
    virtual void RestartMinimizeTimer() = 0;
};

} // namespace keyfort
