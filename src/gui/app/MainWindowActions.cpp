/*
 * Builds the main window's menu bar (File, Group, Entry, Help), the entry list's context menu and
 * the tray menu, and returns a MainWindowActions holding a pointer to every menu and command it
 * made. AddItem and AddSeparator do the repeated work: a captioned action with an object name and
 * an optional window-wide shortcut, or a separator that is named only when asked. Every menu and
 * action gets a Qt parent (the bar, a menu or the window), so nothing here is freed by hand. No
 * action is connected here; the caller wires the returned pointers to its commands.
 */
#include "gui/app/MainWindowActions.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace keyfort {

namespace {

// With Qt::WindowShortcut the key fires whenever the window is active, even while the menu is
// closed. An empty shortcut (the default) leaves the action without a key.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    return action;
}

// Without a name the separator keeps an empty objectName, so it cannot be picked out by name from
// its unnamed siblings.
QAction* AddSeparator(QMenu* menu, const char* name = nullptr)
{
    QAction* separator = menu->addSeparator();
    if (name)
        separator->setObjectName(QString::fromLatin1(name));
    return separator;
}

} // namespace

MainWindowActions CreateMainWindowMenus(QMainWindow* window)
{
    MainWindowActions a;
    QMenuBar* bar = window->menuBar();
    // objectName is what QObject::findChild matches, so each menu and action below gets a fixed
    // one.
    bar->setObjectName(QStringLiteral("MainMenu1"));

    // File
    a.file = bar->addMenu(QStringLiteral("&File"));
    a.file->setObjectName(QStringLiteral("File1"));
    // The menu and the action that shows it in the bar get the same name.
    a.file->menuAction()->setObjectName(QStringLiteral("File1"));
    a.newDataFile =
        AddItem(a.file, "NewDataFile1", QStringLiteral("New Database File..."), QKeySequence::New);
    a.openDataFile =
        AddItem(a.file, "OpenDataFile1", QStringLiteral("Open Database File..."), QKeySequence::Open);
    a.saveDataFileAs =
        AddItem(a.file, "SaveDataFileAs1", QStringLiteral("Save Database File As..."), QKeySequence::SaveAs);
    // Standard keys such as QKeySequence::New follow the platform's own binding. Explicit
    // combinations like Ctrl+B are the same on every platform.
    a.backupDataFile = AddItem(a.file, "BackupDataFile1", QStringLiteral("Backup Database File..."),
                               QKeySequence(Qt::CTRL | Qt::Key_B));
    AddSeparator(a.file);
    a.setNewPassword = AddItem(a.file, "SetNewPassword1", QStringLiteral("Set New Password..."));
    a.generatePassword = AddItem(a.file, "GeneratePassword1", QStringLiteral("Generate Password..."),
                                 QKeySequence(Qt::CTRL | Qt::Key_G));
    a.options = AddItem(a.file, "OptionsDialog1", QStringLiteral("Options..."),
                        QKeySequence(Qt::CTRL | Qt::Key_Comma));
    AddSeparator(a.file, "N11");
    a.installationWizard = AddItem(a.file, "InstallationWizard1", QStringLiteral("Installation Wizard..."));
    a.synchronize = AddItem(a.file, "Synchronize1", QStringLiteral("Synchronize..."));
    // Export is a submenu of File, and its two items go into it. Import is added to File
    // afterwards, so it appears below the submenu.
    QMenu* exportMenu = a.file->addMenu(QStringLiteral("Export"));
    exportMenu->setObjectName(QStringLiteral("Export1"));
    exportMenu->menuAction()->setObjectName(QStringLiteral("Export1"));
    a.exportToTxtFile = AddItem(exportMenu, "ExportToTxtFile1", QStringLiteral("Export to TXT File..."));
    a.exportToCsvFile = AddItem(exportMenu, "ExportToCsvFile1", QStringLiteral("Export to CSV File..."));
    a.importFile = AddItem(a.file, "Import1", QStringLiteral("Import..."));
    // Ctrl+F belongs to no menu: the search box stays out of sight until asked for.
    a.find = new QAction(QStringLiteral("Find Entry"), window);
    a.find->setObjectName(QStringLiteral("FindEntry1"));
    a.find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    a.find->setShortcutContext(Qt::WindowShortcut);
    // An action in no widget triggers no shortcut. Adding it to the window makes Ctrl+F work even
    // though no menu shows it.
    window->addAction(a.find);
    a.print = AddItem(a.file, "PrintDatabase1", QStringLiteral("Print..."), QKeySequence::Print);
    AddSeparator(a.file, "N6");
    a.exit = AddItem(a.file, "ExitApp1", QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The bold font is kept in defaultFont because it is reused for the tray's Exit, so both Exit
    // items look alike. It must be built before the tray menu below.
    QFont defaultFont = a.exit->font();
    defaultFont.setBold(true);
    a.exit->setFont(defaultFont);

    // Group
    a.group = bar->addMenu(QStringLiteral("&Group"));
    a.group->setObjectName(QStringLiteral("GroupMenu1"));
    // The menu's bar action is kept in groupMenu so the Group menu as a whole can be set through
    // the struct, apart from its commands.
    a.groupMenu = a.group->menuAction();
    a.groupMenu->setObjectName(QStringLiteral("GroupMenu1"));
    a.newGroup = AddItem(a.group, "NewGroup1", QStringLiteral("New Group..."),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    a.deleteGroup = AddItem(a.group, "DeleteGroup1", QStringLiteral("Delete Group..."),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    a.renameGroup = AddItem(a.group, "RenameGroup1", QStringLiteral("Rename Group..."),
                            QKeySequence(Qt::SHIFT | Qt::Key_F2));

    // Entry
    a.entry = bar->addMenu(QStringLiteral("&Entry"));
    a.entry->setObjectName(QStringLiteral("EntryMenu1"));
    a.entryMenu = a.entry->menuAction();
    a.entryMenu->setObjectName(QStringLiteral("EntryMenu1"));
    a.newEntry = AddItem(a.entry, "NewEntry1", QStringLiteral("New Entry..."), QKeySequence(Qt::Key_Insert));
    a.learnNewEntry = AddItem(a.entry, "LearnNewEntry2", QStringLiteral("Learn New Entry..."),
                              QKeySequence(Qt::CTRL | Qt::Key_L));
    a.updateEntry = AddItem(a.entry, "UpdateEntry1", QStringLiteral("Update Entry..."),
                            QKeySequence(Qt::CTRL | Qt::Key_E));
    AddSeparator(a.entry, "N2");
    a.deleteEntry =
        AddItem(a.entry, "DeleteEntry1", QStringLiteral("Delete Entry..."), QKeySequence(Qt::Key_Delete));
    a.renameEntry =
        AddItem(a.entry, "RenameEntry1", QStringLiteral("Rename Entry..."), QKeySequence(Qt::Key_F2));
    // The Move Entry submenu gets no items here. Only the menu and its action are stored.
    a.moveEntry1 = a.entry->addMenu(QStringLiteral("Move Entry"));
    a.moveEntry1->setObjectName(QStringLiteral("MoveEntry1"));
    a.moveEntry = a.moveEntry1->menuAction();
    a.moveEntry->setObjectName(QStringLiteral("MoveEntry1"));

    // Help
    a.help = bar->addMenu(QStringLiteral("&Help"));
    a.help->setObjectName(QStringLiteral("Help1"));
    a.help->menuAction()->setObjectName(QStringLiteral("Help1"));
    // Quick Start Tutorial is likewise created as an empty submenu.
    a.quickStart = a.help->addMenu(QStringLiteral("Quick Start Tutorial"));
    a.quickStart->setObjectName(QStringLiteral("QuickStartTutorial1"));
    a.quickStart->menuAction()->setObjectName(QStringLiteral("QuickStartTutorial1"));
    a.manual =
        AddItem(a.help, "KeyfortManual1", QStringLiteral("Keyfort Manual..."), QKeySequence::HelpContents);
    a.homePage = AddItem(a.help, "Keyfortwebsite1", QStringLiteral("Keyfort Homepage..."));
    AddSeparator(a.help, "N8");
    a.about = AddItem(a.help, "About2", QStringLiteral("About..."));

    // Context menu of the list; its commands are those of the main menu.
    a.itemPopup = new QMenu(window);
    a.itemPopup->setObjectName(QStringLiteral("ItemPopupMenu"));
    // Go! is shown bold, as the main command of the list's menu.
    a.go = AddItem(a.itemPopup, "GoEntry1", QStringLiteral("Go!"));
    QFont goFont = a.go->font();
    goFont.setBold(true);
    a.go->setFont(goFont);
    AddSeparator(a.itemPopup);
    // The popup copies carry no shortcut, so each key stays bound to the main menu's action alone;
    // Qt treats two enabled actions with one key in a window as ambiguous.
    a.newEntryPopup = AddItem(a.itemPopup, "NewEntry2", QStringLiteral("New Entry..."));
    a.updateEntryPopup = AddItem(a.itemPopup, "UpdateEntry2", QStringLiteral("Update Entry..."));
    AddSeparator(a.itemPopup);
    a.deleteEntryPopup = AddItem(a.itemPopup, "DeleteEntry2", QStringLiteral("Delete Entry..."));
    a.renameEntryPopup = AddItem(a.itemPopup, "RenameEntry2", QStringLiteral("Rename Entry..."));
    a.moveEntry2 = a.itemPopup->addMenu(QStringLiteral("Move Entry"));
    a.moveEntry2->setObjectName(QStringLiteral("MoveEntry2"));
    a.moveEntryPopup = a.moveEntry2->menuAction();
    a.moveEntryPopup->setObjectName(QStringLiteral("MoveEntry2"));

    // Tray menu.
    a.trayPopup = new QMenu(window);
    a.trayPopup->setObjectName(QStringLiteral("TrayPopupMenu"));
    a.aboutTray = AddItem(a.trayPopup, "About1", QStringLiteral("About..."));
    AddSeparator(a.trayPopup);
    a.optionsTray = AddItem(a.trayPopup, "OptionsDialog2", QStringLiteral("Options..."));
    // The tray's Options item exists in the menu but stays hidden until something calls
    // setVisible(true) on it.
    a.optionsTray->setVisible(false);
    a.newDataFileTray = AddItem(a.trayPopup, "NewDataFile2", QStringLiteral("New Data File..."));
    a.openDataFileTray = AddItem(a.trayPopup, "OpenDataFile2", QStringLiteral("Open Data File..."));
    AddSeparator(a.trayPopup, "N12");
    a.learnNewEntryTray = AddItem(a.trayPopup, "LearnNewEntry1", QStringLiteral("Learn New Entry..."));
    a.generatePasswordTray =
        AddItem(a.trayPopup, "GeneratePassword2", QStringLiteral("Generate Password..."));
    AddSeparator(a.trayPopup);
    // The ampersand makes R the item's mnemonic in the tray menu.
    a.restore = AddItem(a.trayPopup, "Restore1", QStringLiteral("&Restore"));
    a.minimize = AddItem(a.trayPopup, "Minimize1", QStringLiteral("Minimize"));
    AddSeparator(a.trayPopup);
    a.exitTray = AddItem(a.trayPopup, "ExitApp2", QStringLiteral("E&xit"));
    // This reuses the bold font built for the File menu's Exit.
    a.exitTray->setFont(defaultFont);

    // Keys on the list: Enter launches (activated), the context-menu key opens the menu.
    a.goKey = new QAction(window);
    a.goKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    a.goKey->setShortcutContext(Qt::WindowShortcut);
    // Like Find, this key-only action must be added to the window, or Ctrl+Return would never
    // fire.
    window->addAction(a.goKey);
    // The struct holds only pointers, so returning it by value hands the caller the same objects
    // the window owns.
    return a;
}

} // namespace keyfort
