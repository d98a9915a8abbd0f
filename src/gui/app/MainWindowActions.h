#pragma once

class QAction;
class QMainWindow;
class QMenu;

namespace keyfort {

// The main window's menus and commands as they show them. The enabling rules
// set them through these members, so a command they name always exists.
struct MainWindowActions
{
    // The menus: the main menu's, the list's context menu, the tray menu.
    QMenu* file = nullptr;
    QMenu* group = nullptr;
    QMenu* entry = nullptr;
    QMenu* help = nullptr;
    QMenu* quickStart = nullptr;
    QMenu* moveEntry1 = nullptr;
    QMenu* moveEntry2 = nullptr;
    QMenu* itemPopup = nullptr;
    QMenu* trayPopup = nullptr;

    // File
    QAction* newDataFile = nullptr;
    QAction* openDataFile = nullptr;
    QAction* saveDataFileAs = nullptr;
    QAction* backupDataFile = nullptr;
    QAction* setNewPassword = nullptr;
    QAction* generatePassword = nullptr;
    QAction* options = nullptr;
    QAction* installationWizard = nullptr;
    QAction* synchronize = nullptr;
    QAction* exportToTxtFile = nullptr;
    QAction* exportToCsvFile = nullptr;
    QAction* importFile = nullptr;
    QAction* find = nullptr;
    QAction* print = nullptr;
    QAction* exit = nullptr;
    // Group: the menu and its commands (their shortcuts act without the menu).
    QAction* groupMenu = nullptr;
    QAction* newGroup = nullptr;
    QAction* deleteGroup = nullptr;
    QAction* renameGroup = nullptr;
    // Entry
    QAction* entryMenu = nullptr;
    QAction* newEntry = nullptr;
    QAction* learnNewEntry = nullptr;
    QAction* updateEntry = nullptr;
    QAction* deleteEntry = nullptr;
    QAction* renameEntry = nullptr;
    QAction* moveEntry = nullptr;
    // Help
    QAction* manual = nullptr;
    QAction* homePage = nullptr;
    QAction* about = nullptr;
    // The list's context menu
    QAction* go = nullptr;
    QAction* newEntryPopup = nullptr;
    QAction* updateEntryPopup = nullptr;
    QAction* deleteEntryPopup = nullptr;
    QAction* renameEntryPopup = nullptr;
    QAction* moveEntryPopup = nullptr;
    // The tray menu
    QAction* aboutTray = nullptr;
    QAction* optionsTray = nullptr;
    QAction* newDataFileTray = nullptr;
    QAction* openDataFileTray = nullptr;
    QAction* learnNewEntryTray = nullptr;
    QAction* generatePasswordTray = nullptr;
    QAction* restore = nullptr;
    QAction* minimize = nullptr;
    QAction* exitTray = nullptr;
    // Ctrl+Enter anywhere in the window launches the selected entry.
    QAction* goKey = nullptr;
};

// Builds the menus on the window with their items' names, captions and
// shortcuts; the window connects them to its commands.
MainWindowActions CreateMainWindowMenus(QMainWindow* window);

} // namespace keyfort
