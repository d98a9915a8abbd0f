#pragma once

#include "core/common/SecureBytes.h"
#include "core/database/EntryRecord.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/app/EntryCommands.h"
#include "gui/app/EntryList.h"
#include "gui/app/EntrySearchPanel.h"
#include "gui/app/MainWindowActions.h"
#include "gui/app/MainWindowParts.h"
#include "gui/app/TrayLockController.h"
#include "gui/common/EntryEditorMode.h"
#include "gui/help/HelpMenu.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QAction;
class QComboBox;

class QMenu;
class QPushButton;
class QTimer;
class QTextEdit;

namespace keyfort {

class DatabaseSession;
class LockedHint;
class TrayIcon;

// The main window: group selector, entry list, menus, tray and lock. Its
// database commands own the open document; the editor, the launcher, the tools
// and the shell dialogs are parts built for it at construction.
class TKeyfortForm : public QMainWindow, public DatabaseWindow, private EntrySearchHost
{
    Q_OBJECT

public:
    // Without parts, the window runs alone: their commands stay disabled.
    explicit TKeyfortForm(const MainWindowPartsFactory& makeParts = {}, QWidget* parent = nullptr);
    ~TKeyfortForm() override;

    DatabaseCommands& Commands() { return *m_commands; }
    // The launcher the window was built with (none when left out).
    LaunchService* Launcher() const { return m_parts.launcher.get(); }

    // Start-up: placement, options, title, tray,
    // the database named on the command line, then the welcome dialog, a start
    // minimized to the tray, or opening the current database. Returns whether the
    // window is to be shown now.
    bool Start(const QStringList& arguments);

    // The open database (none while no database is open).
    DatabaseSession* Session() const { return m_commands->Session(); }
    bool IsDatabaseOpen() const { return m_commands->IsDatabaseOpen(); }
    bool Unlocked() const { return m_commands->Unlocked(); }
    QString DatabaseFileName() const { return keyfort::DatabaseFileName(); }
    bool OpenDatabase(const QString& path, const SecureBytes& password = {})
    {
        return m_commands->OpenDatabase(path, password);
    }
    void CloseDatabase() { m_commands->CloseDatabase(); }
    bool ConfirmMasterPassword() { return m_commands->ConfirmMasterPassword(); }
    // Reads the open database again from its file at once; true when it is open.
    bool ReloadDatabase() { return m_commands->ReloadDatabase(); }

    // DatabaseWindow.
    QWidget* DialogOwner() override { return this; }
    void FillGroups() override { m_list->FillGroups(); }
    void SelectGroup(const QString& name) override { m_list->SelectGroup(name); }
    QString CurrentGroup() const override { return m_list->CurrentGroup(); } // as shown
    void FillEntries() override { m_list->FillEntries(); }
    void SelectEntry(const QString& name) override { m_list->SelectEntry(name); }
    void SaveGroups() override;
    void ClearGroupsAndEntries() override { m_list->Clear(); }
    QString ReadDatabaseMemory(const QString& name, const QString& defaultValue) override
    {
        return m_list->ReadDatabaseMemory(name, defaultValue);
    }
    void RunEnableRules() override { EnableDisable(); }
    void StopMinimizeTimer() override { m_lock->StopMinimizeTimer(); }
    void RestartMinimizeTimer() override { m_lock->RestartMinimizeTimer(); }

    // Names of the current group and entry as stored in the database (use these
    // for the document: a name stored in Windows-1252 keeps its bytes).
    // The group selector and the entry list.
    EntryList& List() const { return *m_list; }
    QByteArray CurrentGroupKey() const { return m_list->CurrentGroupKey(); }
    QByteArray CurrentEntryKey() const { return m_list->CurrentEntryKey(); }
    QString CurrentEntry() const { return m_list->CurrentEntry(); } // as shown; empty when no row is selected
    QStringList GroupItems() const { return m_list->GroupItems(); }
    QStringList EntryRows() const { return m_list->EntryRows(); }

    // The selected entry of the current group as stored (none with no database
    // open or no row selected).
    std::optional<Entry> SelectedEntry() const;

    // Selects the row of that stored name (ignoring case); adds it when asked and absent.
    bool SelectEntryKey(const QByteArray& entry, bool addWhenMissing = false)
    {
        return m_list->SelectEntryKey(entry, addWhenMissing);
    }
    void WriteDatabaseMemory(const QString& name, const QString& value)
    {
        m_list->WriteDatabaseMemory(name, value);
    }

    void UpdateCaption();
    void ApplyStayOnTop();
    void ReassertStayOnTop();
    void RepaintSelection() { m_list->RepaintSelection(); }
    void RequestRedrawSelection() { m_list->RequestRedrawSelection(); }
    void EnableDisable(); // the enabling rules, once

    // Tray, minimizing and locking.
    void MinimizeToTray();
    void RestoreFromTray();
    void ToggleTray();
    bool Unlock();
    bool NoDialogOpen() const;
    bool IsMinimized() const { return isHidden() || isMinimized(); }
    // When to go to the tray and to ask for the password again.
    TrayLockController& Lock() const { return *m_lock; }
    TrayIcon* Tray() const { return m_tray.get(); }
    QMenu* TrayPopupMenu() const { return m_actions.trayPopup; }

    // Commands of the menus, also used by the tray and other windows; the group
    // and entry commands run in EntryCommands.
    EntryCommands& Entries() { return *m_entryCommands; }
    void NewGroup1Click() { m_entryCommands->NewGroup1Click(); }
    void DeleteGroup1Click() { m_entryCommands->DeleteGroup1Click(); }
    void RenameGroup1Click() { m_entryCommands->RenameGroup1Click(); }
    void NewEntry1Click() { m_entryCommands->NewEntry1Click(); }
    void LearnNewEntry1Click() { m_entryCommands->LearnNewEntry1Click(); }
    void UpdateEntry1Click() { m_entryCommands->UpdateEntry1Click(); }
    void RunEntryEditor(const QByteArray& entry, EntryEditorMode mode)
    {
        m_entryCommands->RunEntryEditor(entry, mode);
    }
    void DeleteEntry1Click() { m_entryCommands->DeleteEntry1Click(); }
    void RenameEntry1Click() { m_entryCommands->RenameEntry1Click(); }
    void MoveEntryTo(const QByteArray& targetGroup) { m_entryCommands->MoveEntryTo(targetGroup); }
    void LB1DblClick();
    void GeneratePassword1Click()
    {
        if (m_parts.tools)
            m_parts.tools->GeneratePassword();
    }
    void OptionsDialog1Click();
    void Synchronize1Click()
    {
        if (m_parts.tools && ConfirmMasterPassword())
            m_parts.tools->Synchronize();
    }
    void About1Click()
    {
        if (m_parts.shell)
            m_parts.shell->ShowAbout();
    }
    void KeyfortManual1Click() { OpenManual(); }
    void Keyfortwebsite1Click() { OpenHomePage(); }

    // The engine waits at the start of a field group (the row shows it armed).
    bool IsAtGroupStart() const { return m_parts.launcher && m_parts.launcher->IsAtGroupStart(); }

    // The search over all groups (Ctrl+F) and File > Import.
    EntrySearchPanel* Search() const { return m_search; }
    void OpenSearch();
    void Import1Click();

    // The text shown for a stored name (UTF-8, else Windows-1252) and back.
    static QString DisplayText(const QByteArray& stored);

Q_SIGNALS:
    // The window closed for good (the program ends).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateComponents();
    void CreateMenus();
    void CB1Click();
    void LB1Click();
    void LB1MouseDown(const QPoint& pos);
    void LBTimerTimer();
    void EnableDisableTimerTimer();
    void MinimizeToTrayTimerTimer();
    void AnyMenuClick() { RestartMinimizeTimer(); }
    void EntryMenu1Click();
    void ItemPopupMenuPopup();
    void Help1Click();
    void OnMinimized();
    void OnRestored();
    void AfterWindowManagerRestore();
    void UnlockAndShow();
    void ShowOrHideApplication(bool show);
    void UnlockAgain(); // the locked hint's click
    void SetWindowFlagLive(Qt::WindowType flag, bool on);
    bool EditorOpen() const { return m_parts.editor && m_parts.editor->IsOpen(); }
    bool EditorInUpdateMode() const { return EditorOpen() && m_parts.editor->InUpdateMode(); }
    void PlaceInitially();
    // EntrySearchHost.
    const DatabaseSession* SearchedSession() const override { return Unlocked() ? Session() : nullptr; }
    void ShowHit(const EntryHit& hit) override;
    void LaunchShown() override { LB1DblClick(); }
    void EditShown() override { UpdateEntry1Click(); }
    void SearchClosed() override
    {
        m_lb1->show();
        m_lb1->setFocus();
    }

    std::unique_ptr<DatabaseCommands> m_commands;
    MainWindowActions m_actions;
    bool m_enableDisableRunning = false;
    bool m_restoreRunning = false;
    bool m_minimizeHandled = false;
    int m_lastRowButton = 0; // 1 edit, 2 GO
    int m_lastRowButtonRow = -1;
    QElapsedTimer m_lastRowButtonPress;
    bool m_inTrayAction = false;
    bool m_listLooksOpen = true;

    QComboBox* m_cb1 = nullptr;
    EntryList* m_list = nullptr;
    QListView* m_lb1 = nullptr;
    LockedHint* m_lockedHint = nullptr;
    EntrySearchPanel* m_search = nullptr;
    QPushButton* m_learnNew = nullptr;
    QTextEdit* m_richEdit1 = nullptr;
    QTimer* m_lbTimer = nullptr;
    QTimer* m_enableDisableTimer = nullptr;
    TrayLockController* m_lock = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    // Last: the parts go first when the window goes, while its widgets still exist.
    MainWindowParts m_parts;
    std::unique_ptr<EntryCommands> m_entryCommands;
};

} // namespace keyfort
