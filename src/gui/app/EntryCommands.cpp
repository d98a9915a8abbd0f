/*
 * Handles the menu commands on groups and entries of the open database. Each command reads the
 * current group and entry keys from EntrySelection, asks or confirms through modal dialogs, then
 * calls the session of DatabaseCommands. An exception is shown through ShowCommandError and ends
 * the command before the selection is touched. Afterwards the selection is set again and
 * WriteDatabaseMemory records the chosen group or entry. Names are stored as UTF-8 bytes, compared
 * with SameName and shown through DecodeStoredText.
 */
#include "gui/app/EntryCommands.h"

#include "core/common/Utils.h"
#include "core/database/DatabaseSession.h"
#include "core/database/NameKey.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/app/EntrySelection.h"
#include "gui/app/MainWindowParts.h"
#include "gui/common/InputDlg.h"
#include "gui/common/QMsgBox.h"

#include <QMenu>

namespace keyfort {

// database and selection must outlive this object; editor and launcher may be null, and without an
// editor the new, learn and update commands do nothing.
EntryCommands::EntryCommands(DatabaseCommands& database, EntrySelection& selection,
                             EntryEditorService* editor, LaunchService* launcher)
    : m_database(database), m_selection(selection), m_editor(editor), m_launcher(launcher)
{}

bool EntryCommands::IsDatabaseOpen() const
{
    return m_database.IsDatabaseOpen();
}

QString EntryCommands::AskName(const QString& caption, const QString& label, const QString& defaultText,
                               const QString& excluded)
{
    // The main window's minimize timer is stopped for the modal input and restarted after it, as
    // around the entry editor.
    DatabaseWindow& window = m_database.Window();
    window.StopMinimizeTimer();
    const QString name =
        InputLine(caption, label, defaultText, window.DialogOwner(), QString(), excluded, 0, 0);
    window.RestartMinimizeTimer();
    return name;
}

bool EntryCommands::ConfirmOverwrite(const QString& entry, const QString& group)
{
    return ConfirmDefaultNo(0,
                            QStringLiteral("An entry by the name: \"%1\" already exists in the group: "
                                           "\"%2\".\r\n\r\nDo you want to overwrite the existing entry?")
                                .arg(entry, group),
                            QStringLiteral("Attention"));
}

// ---------------------------------------------------------------- groups

void EntryCommands::NewGroup1Click()
{
    if (!IsDatabaseOpen())
        return;
    // Group names are stored trimmed; the list shows them as stored.
    const QString name =
        AskName(QStringLiteral("Add Goup"), QStringLiteral("Add Group:"), QString(), QStringLiteral("="))
            .trimmed();
    // A blank or whitespace-only name trims to empty and ends the command.
    if (name.isEmpty())
        return;
    const QByteArray stored = name.toUtf8();
    try {
        // Refused with "--- Group Already Exists!" when the list has it.
        m_database.Session()->AddGroup(stored);
    } catch (const std::exception& error) {
        m_database.ShowCommandError(error, "NewGroup1Click");
        return;
    }
    // Selects the new group, refills its entries and records it under "_DefaultTab".
    m_selection.ShowGroups(stored);
    m_selection.FillEntries();
    m_selection.WriteDatabaseMemory(QStringLiteral("_DefaultTab"), m_selection.CurrentGroup());
}

void EntryCommands::DeleteGroup1Click()
{
    const QByteArrayList groups = m_selection.GroupKeys();
    // The index is taken before the open check; a current key that is not in the list gives -1 and
    // the command stops.
    const int index = int(groups.indexOf(m_selection.CurrentGroupKey()));
    if (!IsDatabaseOpen() || m_selection.CurrentGroupKey().isNull() || index < 0)
        return;
    if (!ConfirmDefaultNo(0, m_selection.CurrentGroup() +
                                 QStringLiteral(" --- Delete Group? (this operation can not be undone!)")))
        return;
    try {
        // Removes the key taken from the list, which equals the current key that indexOf found.
        m_database.Session()->RemoveGroup(groups.at(index));
    } catch (const std::exception& error) {
        m_database.ShowCommandError(error, "DeleteGroup1Click");
        return;
    }
    // Shows the group that now stands at the deleted group's index.
    m_selection.ShowGroupAt(index);
}

void EntryCommands::RenameGroup1Click()
{
    const QByteArray oldName = m_selection.CurrentGroupKey();
    if (!IsDatabaseOpen() || oldName.isNull())
        return;
    const QString name = AskName(QStringLiteral("Rename Group"), QStringLiteral("Enter new name:"),
                                 m_selection.CurrentGroup(), QString())
                             .trimmed();
    if (name.isEmpty())
        return;
    const QByteArray newName = name.toUtf8();
    // The current entry key is read before the rename, so FollowRenamedGroup can select it again
    // under the new name.
    const QByteArray entry = m_selection.CurrentEntryKey();
    try {
        // The entries move and the list changes in one save, or nothing changes;
        // refused when another group has the name.
        m_database.Session()->RenameGroup(oldName, newName);
    } catch (const std::exception& error) {
        m_database.ShowCommandError(error, "RenameGroup1Click");
        return;
    }
    m_selection.ShowGroups(newName);
    // The list shows the same entries, now under the new name.
    m_selection.FollowRenamedGroup(newName, entry);
    m_selection.WriteDatabaseMemory(QStringLiteral("_DefaultTab"), m_selection.CurrentGroup());
}

// ---------------------------------------------------------------- entries

void EntryCommands::RunEntryEditor(const QByteArray& entry, EntryEditorMode mode)
{
    DatabaseWindow& window = m_database.Window();
    window.StopMinimizeTimer();
    // Blocks until the editor closes; New and Learn pass an empty entry key into the current
    // group.
    m_editor->Run(m_selection.CurrentGroupKey(), entry, mode);
    // The editor told of a save refused because another program changed the file.
    if (m_database.Session() && m_database.Session()->ChangedOnDisk())
        m_database.OfferReload(
            QStringLiteral("The database \"%1\" was changed by another program since it was opened here.")
                .arg(DatabaseFileName()));
    // The editor took the hooks while open; they come back to the window.
    if (m_launcher) {
        m_launcher->InstallHooks();
        m_launcher->ArmEntry();
    }
    // Update keeps the selection as it is; New and Learn ask for a redraw.
    if (mode != EntryEditorMode::Update)
        m_selection.RequestRedrawSelection();
    window.RestartMinimizeTimer();
}

void EntryCommands::NewEntry1Click()
{
    if (IsDatabaseOpen() && m_editor)
        RunEntryEditor(QByteArray(), EntryEditorMode::New);
}

void EntryCommands::LearnNewEntry1Click()
{
    if (IsDatabaseOpen() && m_editor)
        RunEntryEditor(QByteArray(), EntryEditorMode::Learn);
}

void EntryCommands::UpdateEntry1Click()
{
    const QByteArray entry = m_selection.CurrentEntryKey();
    // Update needs a selected entry; with an empty key nothing happens.
    if (IsDatabaseOpen() && m_editor && !entry.isEmpty())
        RunEntryEditor(entry, EntryEditorMode::Update);
}

void EntryCommands::DeleteEntry1Click()
{
    const QByteArray entry = m_selection.CurrentEntryKey();
    if (!IsDatabaseOpen() || entry.isEmpty())
        return;
    // Deleting an entry defaults to Yes, while deleting a group defaults to No.
    if (!ConfirmDefaultYes(0, m_selection.CurrentEntry() + QStringLiteral("<P><P>Delete Entry?")))
        return;
    try {
        m_database.Session()->DeleteEntry(m_selection.CurrentGroupKey(), entry);
    } catch (const std::exception& error) {
        m_database.ShowCommandError(error, "DeleteEntry1Click");
        return;
    }
    // The list followed the session: the row is gone, none selected.
}

void EntryCommands::RenameEntry1Click()
{
    const QByteArray oldName = m_selection.CurrentEntryKey();
    if (!IsDatabaseOpen() || oldName.isEmpty())
        return;
    // Entry names are not trimmed, unlike group names.
    const QString name = AskName(QStringLiteral("Rename Entry"), QStringLiteral("Enter new name:"),
                                 m_selection.CurrentEntry(), QStringLiteral("="));
    if (name.isEmpty())
        return;
    const QByteArray newName = name.toUtf8();
    const QByteArray group = m_selection.CurrentGroupKey();
    // The overwrite prompt comes only when the new name differs by SameName and that entry already
    // exists; declining changes nothing.
    if (!SameName(oldName, newName) && m_database.Session()->HasEntry(group, newName) &&
        !ConfirmOverwrite(name, m_selection.CurrentGroup()))
        return;
    try {
        m_database.Session()->RenameEntry(group, oldName, newName);
    } catch (const std::exception& error) {
        m_database.ShowCommandError(error, "RenameEntry1Click");
        return;
    }
    // Selects the entry under its new name, then records group and entry.
    m_selection.SelectEntryKey(newName, true);
    m_selection.WriteDatabaseMemory(m_selection.CurrentGroup(), m_selection.CurrentEntry());
}

void EntryCommands::MoveEntryTo(const QByteArray& targetGroup)
{
    const QByteArray entry = m_selection.CurrentEntryKey();
    const QByteArray group = m_selection.CurrentGroupKey();
    // Moving into the same group, by SameName, does nothing.
    if (!IsDatabaseOpen() || entry.isEmpty() || SameName(targetGroup, group))
        return;
    // The row is read before the move, so the entry below can take its place afterwards.
    const int row = m_selection.CurrentEntryRow();
    if (m_database.Session()->HasEntry(targetGroup, entry) &&
        !ConfirmOverwrite(m_selection.CurrentEntry(), DecodeStoredText(targetGroup)))
        return;
    try {
        // The entry keeps its name in the target group: the same key is passed as old and new
        // name.
        m_database.Session()->MoveEntry(group, targetGroup, entry, entry);
    } catch (const std::exception& error) {
        m_database.ShowCommandError(error, "MoveEntryTo");
        return;
    }
    // The list followed the session; the row below the moved one takes its place.
    m_selection.SelectEntryRow(row);
    m_selection.WriteDatabaseMemory(m_selection.CurrentGroup(), m_selection.CurrentEntry());
}

void EntryCommands::BuildMoveMenu(QMenu* menu)
{
    menu->clear();
    const QByteArrayList groups = m_selection.GroupKeys();
    // The current group is found with IndexOfName, and its item is disabled so an entry cannot be
    // moved into its own group.
    const int current = int(IndexOfName(groups, m_selection.CurrentGroupKey()));
    for (int i = 0; i < groups.size(); ++i) {
        const QByteArray group = groups.at(i);
        QAction* action = menu->addAction(DecodeStoredText(group));
        action->setEnabled(i != current);
        // Each item keeps its own copy of its group; with the menu as context the connection ends
        // when the menu is destroyed, and clear drops the previous build's items.
        QObject::connect(action, &QAction::triggered, menu, [this, group] { MoveEntryTo(group); });
    }
}

} // namespace keyfort
