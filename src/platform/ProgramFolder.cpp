#include "platform/ProgramFolder.h"

#include "platform/Files.h"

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

bool IsPortableCopy()
{
    const QString folder = ProgramFolder();
    return QFileInfo::exists(QDir(folder).filePath(QLatin1String(PortableMarkerName))) ||
           IsOnRemovableMedium(folder);
}

QString FileBesideProgram(const QString& relativePath)
{
    const QString local = QDir(ProgramFolder()).filePath(relativePath);
    if (QFileInfo::exists(local))
        return local;
    // An installed program finds its data folder relative to itself first, so an
    // installation into any prefix works, then at the configured prefix.
    const QString relative =
        QDir(ProgramFolder() + QStringLiteral("/" KEYFORT_DATA_DIR_FROM_BIN)).filePath(relativePath);
    if (QFileInfo::exists(relative))
        return QDir::cleanPath(relative);
    const QString installed = QDir(QStringLiteral(KEYFORT_DATA_DIR)).filePath(relativePath);
    if (QFileInfo::exists(installed))
        return installed;
    return local;
}

} // namespace keyfort
