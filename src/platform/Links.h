#pragma once

#include <QString>

namespace keyfort {

// Shortcuts on a freedesktop desktop: program shortcuts are launcher files
// (".desktop"), web-address shortcuts keep the ".url" layout. Folder kinds map to
// the desktop's own places.
enum ShellFolderKind
{
    FolderDesktop = 0,
    FolderStartMenu = 1,
    FolderPrograms = 2,
    FolderStartup = 3, // the autostart folder: launchers there start at login
    FolderDocuments = 4,
    FolderSendTo = 5, // no such place here: never found
    FolderQuickLaunch = 6,
};

// The user's own folder of a kind, whether or not it exists; empty for a kind
// without one.
QString UserFolder(int kind);

// The folder of a kind; allUsers asks for the system-wide folder first. The
// other one is tried when the first is unknown. Empty when neither exists.
QString GetShellFolder(int kind, bool allUsers);

// The place of quick-launch shortcuts: the user's application menu.
QString GetQuickLaunchFolder();

// True when the text begins (ignoring case) with "http:", "https:", "ftp:",
// "www." or "mailto:".
bool IsUrlTarget(const QString& target);

// The full file name of a shortcut: folder of the kind (plus the subfolder, for
// the program menu only), link name, ".url" for web addresses else ".desktop".
QString BuildLinkFileName(int kind, const QString& subFolder, bool allUsers, const QString& target,
                          const QString& linkName);

// Writes "[InternetShortcut]", "URL=", and IconFile/IconIndex, WorkingDirectory,
// HotKey only when given, each line ended by CR LF. False when it cannot.
bool WriteUrlShortcut(const QString& path, const QString& url, const QString& iconFile, int iconIndex,
                      const QString& workingDirectory, int hotKey);

// Writes a launcher file that starts target with the arguments (split as a
// command line) in the working directory (the target's folder when empty). A
// target that is not a program is opened with its default application. False
// when the file cannot be written.
bool WriteShellLink(const QString& path, const QString& name, const QString& target, const QString& arguments,
                    const QString& workingDirectory, const QString& iconFile);

// Creates the shortcut and returns its path; empty when no folder of the kind
// exists or the file cannot be written. An existing shortcut is replaced.
QString CreateLink(int kind, const QString& subFolder, bool allUsers, const QString& linkName,
                   const QString& target, const QString& arguments, const QString& workingDirectory,
                   const QString& iconFile, int iconIndex, int showCommand, int hotKey);

// The launcher argument quoting of the desktop entry format (Exec key).
QString QuoteExecArgument(const QString& argument);

} // namespace keyfort
