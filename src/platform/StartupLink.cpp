/*
 * Creates and removes the autostart launcher, keeping its path in the options so that a later
 * removal finds the same file.
 */
#include "platform/StartupLink.h"

#include "platform/Links.h"
#include "platform/Options.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace keyfort {

QString CreateStartupLink(const QString& program)
{
    const QString target = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    const QString path = CreateLink(FolderStartup, QString(), false, QStringLiteral("Keyfort"), target,
                                    QString(), QFileInfo(target).absolutePath(), QString(), 0, 5, 0);
    SetStartOnWindowsStartupLinkFileName(path);
    return path;
}

bool RemoveStartupLink()
{
    const QString path = GetStartOnWindowsStartupLinkFileName();
    const bool removed = !path.isEmpty() && QFile::exists(path) && QFile::remove(path);
    // The path is forgotten even when deleting failed or the file was already gone.
    SetStartOnWindowsStartupLinkFileName(QString());
    return removed;
}

} // namespace keyfort
