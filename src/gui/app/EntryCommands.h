#pragma once

#include "gui/common/EntryEditorMode.h"

#include <QByteArray>
#include <QString>

class QMenu;

namespace keyfort {

class DatabaseCommands;
class EntryEditorService;
class EntrySelection;
class LaunchService;

// The group and entry commands of the main window's menus, the list's context
// menu and the row buttons. They change the open database through the session
// of the database commands and show the result through the selection. The
// editor and the launcher may be missing: their commands then do nothing.
class EntryCommands
{
public:
    EntryCommands(DatabaseCommands& database, EntrySelection& selection, EntryEditorService* editor,
                  LaunchService* launcher);

    void NewGroup1Click();
    void DeleteGroup1Click();
    void RenameGroup1Click();
    void NewEntry1Click();
    void LearnNewEntry1Click();
    void UpdateEntry1Click();
    // Runs the editor on an entry of the current group (an empty name: a new entry).
    void RunEntryEditor(const QByteArray& entry, EntryEditorMode mode);
    void DeleteEntry1Click();
    void RenameEntry1Click();
    void MoveEntryTo(const QByteArray& targetGroup);
    // One item per group, running MoveEntryTo; the current group's item disabled.
    void BuildMoveMenu(QMenu* menu);

private:
    bool IsDatabaseOpen() const;
    // The input dialog with the minimize-to-tray timer held while it is open.
    QString AskName(const QString& caption, const QString& label, const QString& defaultText,
                    const QString& excluded);
    // Asks whether to overwrite an entry of that name in the group.
    bool ConfirmOverwrite(const QString& entry, const QString& group);

    DatabaseCommands& m_database;
    EntrySelection& m_selection;
    EntryEditorService* m_editor;
    LaunchService* m_launcher;
};

} // namespace keyfort
