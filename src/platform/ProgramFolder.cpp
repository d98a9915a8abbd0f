#include "platform/ProgramFolder.h"

#include "platform/RemovableDrives.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace keyfort {
namespace {
QString g_programFolder;
} // namespace

void SetProgramFolder(const QString& folder)
{
    g_programFolder = folder;
}

QString ProgramFolder()
{
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    if (QCoreApplication::instance()) {
        // Started through the program loader (a copy on a medium without execute
        // permission), the process's file is the loader; the program is its
        // first argument.
        const QStringList arguments = QCoreApplication::arguments();
        if (QFileInfo(QCoreApplication::applicationFilePath()).fileName().startsWith(QLatin1String("ld-")) &&
            !arguments.isEmpty())
            return QFileInfo(arguments.first()).absolutePath();
        return QCoreApplication::applicationDirPath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

bool IsPortableCopy()
{
    const QString folder = ProgramFolder();
    return QFileInfo::exists(QDir(folder).filePath(QLatin1String(PortableMarkerName))) ||
           DriveOfPath(DetectRemovableDrives(), folder) != nullptr;
}

namespace {

// Beside the program, else in an installed folder: found relative to the program
// first, so an installation into any prefix works, then at the configured prefix.
QString FindBesideProgram(const QString& relativePath, const QString& fromBin, const QString& installedFolder)
{
    const QString local = QDir(ProgramFolder()).filePath(relativePath);
    if (QFileInfo::exists(local))
        return local;
    const QString relative = QDir(ProgramFolder() + QLatin1Char('/') + fromBin).filePath(relativePath);
    if (QFileInfo::exists(relative))
        return QDir::cleanPath(relative);
    const QString installed = QDir(installedFolder).filePath(relativePath);
    if (QFileInfo::exists(installed))
        return installed;
    return local;
}

} // namespace

QString FileBesideProgram(const QString& relativePath)
{
    return FindBesideProgram(relativePath, QStringLiteral(KEYFORT_DATA_DIR_FROM_BIN),
                             QStringLiteral(KEYFORT_DATA_DIR));
}

QString LibraryBesideProgram(const QString& fileName)
{
    return FindBesideProgram(fileName, QStringLiteral(KEYFORT_LIB_DIR_FROM_BIN),
                             QStringLiteral(KEYFORT_LIB_DIR));
}

QString PortableDatabaseFile()
{
    QFile marker(QDir(ProgramFolder()).filePath(QLatin1String(PortableMarkerName)));
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& raw : marker.read(4096).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(QLatin1String("Database=")))
            continue;
        // A plain file name only: the marker never points out of the folder.
        const QString name = line.mid(9).trimmed();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
            name == QLatin1String("."))
            return {};
        const QString path = QDir(ProgramFolder()).filePath(name);
        return QFileInfo(path).isFile() ? path : QString();
    }
    return {};
}

} // namespace keyfort
