#pragma once

#include "core/common/SecureBytes.h"
#include "core/database/EntryRecord.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/app/EntrySearchPanel.h"
#include "gui/app/MainWindowActions.h"
#include "gui/app/MainWindowParts.h"
#include "gui/common/EntryEditorMode.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTimer;
class QTextEdit;

namespace keyfort {

class DatabaseSession;
class LockedHint;
class TrayIcon;
class TrayLockController;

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
    DatabaseSession* Session() const;
    bool IsDatabaseOpen() const;
    bool Unlocked() const;
    QString DatabaseFileName() const;
    bool OpenDatabase(const QString& path, const SecureBytes& password = {});
    void CloseDatabase();
    bool ConfirmMasterPassword();
    // Reads the open database again from its file at once; true when it is open.
    bool ReloadDatabase();

    // DatabaseWindow.
    QWidget* DialogOwner() override { return this; }
    void FillGroups() override;
    void SelectGroup(const QString& name) override;
    QString CurrentGroup() const override; // as shown
    void FillEntries() override;
    void SelectEntry(const QString& name) override;
    void SaveGroups() override;
    void ClearGroupsAndEntries() override;
    QString ReadDatabaseMemory(const QString& name, const QString& defaultValue) override;
    void RunEnableRules() override { EnableDisable(); }
    void StopMinimizeTimer() override;
    void RestartMinimizeTimer() override;

    // Names of the current group and entry as stored in the database (use these
    // for the document: a name stored in Windows-1252 keeps its bytes).
    QByteArray CurrentGroupKey() const;
    QByteArray CurrentEntryKey() const;
    QString CurrentEntry() const; // as shown; empty when no row is selected
    QStringList GroupItems() const;
    QStringList EntryRows() const;

    // The selected entry of the current group as stored (none with no database
    // open or no row selected).
    std::optional<Entry> SelectedEntry() const;

    // Selects the row of that stored name (ignoring case); adds it when asked and absent.
    bool SelectEntryKey(const QByteArray& entry, bool addWhenMissing = false);
    void WriteDatabaseMemory(const QString& name, const QString& value);

    void UpdateCaption();
    void ApplyStayOnTop();
    void ReassertStayOnTop();
    void RepaintSelection();
    void RequestRedrawSelection() { m_redrawSelection = true; }
    void EnableDisable(); // the enabling rules, once

    // Tray, minimizing and locking.
    void MinimizeToTray();
    void RestoreFromTray();
    void ToggleTray();
    bool Unlock();
    bool NoDialogOpen() const;
    bool IsMinimized() const;
    // When to go to the tray and to ask for the password again.
    TrayLockController& Lock() const { return *m_lock; }
    TrayIcon* Tray() const { return m_tray.get(); }
    QMenu* TrayPopupMenu() const { return m_trayPopupMenu; }

    // Commands of the menus, also used by the tray and other windows.
    void NewGroup1Click();
    void DeleteGroup1Click();
    void RenameGroup1Click();
    void NewEntry1Click();
    void LearnNewEntry1Click();
    void UpdateEntry1Click();
    void RunEntryEditor(const QByteArray& entry, EntryEditorMode mode);
    void DeleteEntry1Click();
    void RenameEntry1Click();
    void MoveEntryTo(const QByteArray& targetGroup);
    void LB1DblClick();
    void GeneratePassword1Click();
    void OptionsDialog1Click();
    void Synchronize1Click();
    void About1Click();
    void KeyfortManual1Click();
    void Keyfortwebsite1Click();

    // Drawing state read by the row painter.
    bool HoverEdit() const { return m_hoverEdit; }
    bool HoverGo() const { return m_hoverGo; }
    bool IsAtGroupStart() const;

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    void CreateMenus();
    void CB1Click();
    void LB1Click();
    bool OverEditButton(const QPoint& pos) const;
    bool OverGoButton(const QPoint& pos) const;
    void LB1MouseDown(const QPoint& pos);
    void LBTimerTimer();
    void EnableDisableTimerTimer();
    void MinimizeToTrayTimerTimer();
    void AnyMenuClick();
    void EntryMenu1Click();
    void ItemPopupMenuPopup();
    void Help1Click();
    QString AskName(const QString& caption, const QString& label, const QString& defaultText,
                    const QString& excluded);
    void BuildMoveMenu(QMenu* menu);
    void OnMinimized();
    void OnRestored();
    void AfterWindowManagerRestore();
    void UnlockAndShow();
    void ShowOrHideApplication(bool show);
    void UnlockAgain(); // the locked hint's click
    void SetWindowFlagLive(Qt::WindowType flag, bool on);
    bool EditorOpen() const;
    bool EditorInUpdateMode() const;
    int GroupIndexOf(const QByteArray& name) const;
    int InsertEntryRow(const QByteArray& entry);
    QString MemorySection() const;
    void PlaceInitially();
    void ShowCommandError(const std::exception& error, const char* routine);
    // EntrySearchHost.
    const DatabaseSession* SearchedSession() const override;
    void ShowHit(const EntryHit& hit) override;
    void LaunchShown() override { LB1DblClick(); }
    void EditShown() override { UpdateEntry1Click(); }
    void SearchClosed() override;

    std::unique_ptr<DatabaseCommands> m_commands;
    MainWindowActions m_actions;
    bool m_redrawSelection = false;
    bool m_hoverEdit = false;
    bool m_hoverGo = false;
    bool m_enableDisableRunning = false;
    bool m_restoreRunning = false;
    bool m_minimizeHandled = false;
    int m_lastRowButton = 0; // 1 edit, 2 GO
    int m_lastRowButtonRow = -1;
    QElapsedTimer m_lastRowButtonPress;
    bool m_inTrayAction = false;
    bool m_listLooksOpen = true;

    QComboBox* m_cb1 = nullptr;
    QListWidget* m_lb1 = nullptr;
    LockedHint* m_lockedHint = nullptr;
    EntrySearchPanel* m_search = nullptr;
    QPushButton* m_learnNew = nullptr;
    QTextEdit* m_richEdit1 = nullptr;
    QTimer* m_lbTimer = nullptr;
    QTimer* m_enableDisableTimer = nullptr;
    TrayLockController* m_lock = nullptr;
    QMenu* m_itemPopupMenu = nullptr;
    QMenu* m_trayPopupMenu = nullptr;
    QMenu* m_moveEntry1 = nullptr;
    QMenu* m_moveEntry2 = nullptr;
    QMenu* m_quickStart = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    // Last: the parts go first when the window goes, while its widgets still exist.
    MainWindowParts m_parts;
};

} // namespace keyfort
