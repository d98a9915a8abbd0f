/*
 * Creates shortcut files in freedesktop places: picks a user or system folder for a kind, forms
 * the file name and writes either a ".url" internet shortcut or a ".desktop" launcher. CreateLink
 * ties the steps together: BuildLinkFileName, through GetShellFolder, gives the path, the folder
 * is created, and IsUrlTarget chooses the writer. Both writers save through SaveFileAtomically and
 * turn its KeyfortError into a traced false. QuoteExecArgument quotes each Exec argument and
 * EntryValue then escapes each whole value for the desktop entry format.
 */
#include "platform/Links.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/database/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace keyfort {
namespace {

// System-wide places: start menu, programs and quick launch share the applications folder;
// desktop, documents, send-to and any other kind give empty.
QString SystemFolder(int kind)
{
    switch (kind) {
    case FolderStartMenu:
    case FolderPrograms:
    case FolderQuickLaunch:
        return QStringLiteral("/usr/share/applications");
    case FolderStartup:
        return QStringLiteral("/etc/xdg/autostart");
    default:
        return {};
    }
}

// Values of a desktop entry escape backslash and line breaks.
QString EntryValue(QString value)
{
    // Backslash goes first; done later, it would double the backslashes added for the other
    // characters. Example: a tab becomes the two characters "\t".
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return value;
}

} // namespace

// FolderSendTo and unknown kinds fall to the default and give empty; writableLocation itself gives
// empty when Qt cannot determine a location.
QString UserFolder(int kind)
{
    switch (kind) {
    case FolderDesktop:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case FolderStartMenu:
    case FolderPrograms:
    case FolderQuickLaunch:
        return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    case FolderStartup:
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(QStringLiteral("autostart"));
    case FolderDocuments:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    default:
        return {};
    }
}

// Quick launch ignores allUsers. The fallback is chosen by an empty string, not by whether the
// folder exists. Example: FolderDesktop with allUsers finds no system folder and returns the
// user's desktop; FolderSendTo is empty both ways.
QString GetShellFolder(int kind, bool allUsers)
{
    if (kind == FolderQuickLaunch)
        return GetQuickLaunchFolder();
    const QString first = allUsers ? SystemFolder(kind) : UserFolder(kind);
    if (!first.isEmpty())
        return first;
    return allUsers ? UserFolder(kind) : SystemFolder(kind);
}

QString GetQuickLaunchFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

bool IsUrlTarget(const QString& target)
{
    for (const char* prefix : {"http:", "https:", "ftp:", "www.", "mailto:"}) {
        if (target.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString BuildLinkFileName(int kind, const QString& subFolder, bool allUsers, const QString& target,
                          const QString& linkName)
{
    QString folder = GetShellFolder(kind, allUsers);
    if (folder.isEmpty())
        return {};
    if (kind == FolderPrograms) {
        QString sub = subFolder.trimmed();
        while (sub.startsWith(QLatin1Char('/')) || sub.startsWith(QLatin1Char('\\')))
            sub.remove(0, 1);
        if (!sub.isEmpty())
            folder += QLatin1Char('/') + sub;
    }
    return folder + QLatin1Char('/') + linkName +
           (IsUrlTarget(target) ? QStringLiteral(".url") : QStringLiteral(".desktop"));
}

bool WriteUrlShortcut(const QString& path, const QString& url, const QString& iconFile, int iconIndex,
                      const QString& workingDirectory, int hotKey)
{
    // Values are written as UTF-8 without escaping; IconIndex appears only together with IconFile.
    QByteArray text = "[InternetShortcut]\r\nURL=" + url.toUtf8() + "\r\n";
    if (!iconFile.isEmpty()) {
        text += "IconFile=" + iconFile.toUtf8() + "\r\n";
        text += "IconIndex=" + QByteArray::number(iconIndex) + "\r\n";
    }
    if (!workingDirectory.isEmpty())
        text += "WorkingDirectory=" + workingDirectory.toUtf8() + "\r\n";
    if (hotKey != 0)
        text += "HotKey=" + QByteArray::number(hotKey) + "\r\n";
    try {
        SaveFileAtomically(path, text);
        return true;
    } catch (const KeyfortError&) {
        TraceException("WriteUrlShortcut");
        return false;
    }
}

QString QuoteExecArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%"); // a field code otherwise
        else if (needsQuotes && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                                 c == QLatin1Char('\\')))
            quoted += QLatin1Char('\\') + c;
        else
            quoted += c;
    }
    return needsQuotes ? QLatin1Char('"') + quoted + QLatin1Char('"') : quoted;
}

bool WriteShellLink(const QString& path, const QString& name, const QString& target, const QString& arguments,
                    const QString& workingDirectory, const QString& iconFile)
{
    const QFileInfo info(target);
    QStringList command;
    // A target that is not an executable file, including a missing one, is run through xdg-open;
    // the path is made absolute against the current folder.
    if (!(info.isFile() && info.isExecutable()))
        command << QStringLiteral("xdg-open"); // a document opens with its application
    command << info.absoluteFilePath();
    // The argument text is split like a command line and each part quoted; the joined line is then
    // escaped again by EntryValue, as the format layers string escaping over Exec quoting.
    command << QProcess::splitCommand(arguments);
    QStringList exec;
    for (const QString& part : command)
        exec << QuoteExecArgument(part);
    const QString folder = workingDirectory.isEmpty() ? info.absolutePath() : workingDirectory;

    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + EntryValue(name) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + EntryValue(exec.join(QLatin1Char(' '))) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + EntryValue(folder) + QLatin1Char('\n');
    // Without an icon file the icon name "keyfort" is used.
    text += QStringLiteral("Icon=") + EntryValue(iconFile.isEmpty() ? QStringLiteral("keyfort") : iconFile) +
            QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    try {
        SaveFileAtomically(path, text.toUtf8());
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner); // trusted launcher
        return true;
    } catch (const KeyfortError&) {
        TraceException("WriteShellLink");
        return false;
    }
}

QString CreateLink(int kind, const QString& subFolder, bool allUsers, const QString& linkName,
                   const QString& target, const QString& arguments, const QString& workingDirectory,
                   const QString& iconFile, int iconIndex, int showCommand, int hotKey)
{
    Q_UNUSED(showCommand); // launchers open their program's window as it chooses
    const QString path = BuildLinkFileName(kind, subFolder, allUsers, target, linkName);
    if (path.isEmpty())
        return {};
    // Creates the parent folder, including a program-menu subfolder; if that fails the write fails
    // and the result is empty.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // iconIndex and hotKey reach only the ".url" writer, arguments only the launcher writer.
    const bool written = IsUrlTarget(target)
                             ? WriteUrlShortcut(path, target, iconFile, iconIndex, workingDirectory, hotKey)
                             : WriteShellLink(path, linkName, target, arguments, workingDirectory, iconFile);
    return written ? path : QString();
}

} // namespace keyfort
