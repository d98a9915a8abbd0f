#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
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
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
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

} // namespace keyfort
