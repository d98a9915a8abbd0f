/*
 * Supplies version data only for the running program. IsRunningProgram decides whether a file name
 * means this executable. The TVersionInfo constructor then fills the version number and build
 * flags from compile-time macros, and GetFileVersionText formats them for display. For any other
 * file, HasVersionInfo is false and every version string is empty.
 */
#include "core/common/VerInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace keyfort {
namespace {

bool IsRunningProgram(const QString& fileName)
{
    // An empty name stands for the running program, so a default-constructed TVersionInfo always
    // carries data.
    if (fileName.isEmpty())
        return true;
    // Without an application object, applicationFilePath cannot be used, so the Linux link
    // /proc/self/exe supplies the path instead.
    const QString self = QCoreApplication::instance()
                             ? QCoreApplication::applicationFilePath()
                             : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    // canonicalFilePath is empty for a missing file, and that must not count as a match. Resolving
    // both sides makes symbolic links and relative paths compare equal.
    return !canonical.isEmpty() && canonical == QFileInfo(self).canonicalFilePath();
}

} // namespace

TVersionInfo::TVersionInfo(const QString& fileName)
{
    if (!IsRunningProgram(fileName))
        return;
    m_has = true;
    m_version = QStringLiteral(KEYFORT_VERSION);
    const QStringList parts = m_version.split(QLatin1Char('.'));
    // Missing parts stay 0 and non-numeric parts read as 0, so "0.1.0" gives 0, 1, 0, 0.
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        m_numbers[i] = parts.at(i).toInt();
#ifndef NDEBUG
    m_debug = true;
#endif
#ifdef KEYFORT_PRERELEASE
    m_preRelease = true;
#endif
}

QString TVersionInfo::GetVersionString(const QString& name) const
{
    if (!m_has)
        return QString();
    if (name == QLatin1String("FileVersion") || name == QLatin1String("ProductVersion"))
        return m_version;
    if (name == QLatin1String("ProductName"))
        return QStringLiteral("Keyfort");
    if (name == QLatin1String("CompanyName"))
        return QStringLiteral("Tessarin");
    if (name == QLatin1String("FileDescription"))
        return QStringLiteral("Password organizer and launcher");
    return QString();
}

QString GetFileVersionText(const QString& fileName)
{
    const TVersionInfo info(fileName);
    if (!info.HasVersionInfo())
        return QString();
    QString text = info.GetVersionString(QStringLiteral("FileVersion"));
    // A version written with comma separators still comes out dotted.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    QStringList flags;
    if (info.IsDebug())
        flags << QStringLiteral("Debug");
    if (info.IsPreRelease())
        flags << QStringLiteral("Beta");
    if (info.IsPrivateBuild())
        flags << QStringLiteral("Private-Build");
    if (info.IsSpecialBuild())
        flags << QStringLiteral("Special-Build");
    if (!flags.isEmpty())
        text += QStringLiteral("  (") + flags.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

} // namespace keyfort
