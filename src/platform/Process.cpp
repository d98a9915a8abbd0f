#include "platform/Process.h"

#include "platform/DesktopWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <unistd.h>

namespace keyfort {

namespace {

// Stand-ins that no real program path or file name can equal, so two missing
// names never match each other.
const QString NoCanonicalPath = QStringLiteral("*XX*");
const QString NoFileName = QStringLiteral("*X*");

bool equalsIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x += 32;
        if (y >= u'A' && y <= u'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

QString readExe(qint64 pid)
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer))
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, n));
    // A program file replaced or removed while it runs.
    if (path.endsWith(QLatin1String(" (deleted)")))
        path.chop(10);
    return path;
}

QString readComm(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

// The wanted program's canonical path: symbolic links resolved, as the one
// unique spelling of a file (the part short 8.3 names play elsewhere).
QString canonicalWanted(const QString& wanted)
{
    if (!wanted.startsWith(QLatin1Char('/')))
        return NoCanonicalPath;
    const QString canonical = QFileInfo(wanted).canonicalFilePath();
    return canonical.isEmpty() ? NoCanonicalPath : canonical;
}

bool matches(const RunningProcess& process, const QString& wanted, const QString& wantedCanonical,
             bool pathOnly)
{
    if (wanted.isEmpty())
        return false;
    const QString name = pathOnly || process.name.isEmpty() ? NoFileName : process.name;
    if ((!process.path.isEmpty() && equalsIgnoringAsciiCase(process.path, wanted)) ||
        equalsIgnoringAsciiCase(name, wanted))
        return true;
    // /proc/PID/exe is canonical already.
    return !process.path.isEmpty() && equalsIgnoringAsciiCase(process.path, wantedCanonical);
}

} // namespace

QList<RunningProcess> RunningProcesses()
{
    QList<qint64> ids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0)
            ids.append(pid);
    }
    std::sort(ids.begin(), ids.end());
    QList<RunningProcess> result;
    result.reserve(ids.size());
    for (const qint64 pid : ids) {
        RunningProcess process;
        process.pid = pid;
        process.path = readExe(pid);
        process.name = process.path.isEmpty() ? readComm(pid) : process.path.section(QLatin1Char('/'), -1);
        if (!process.path.isEmpty() || !process.name.isEmpty())
            result.append(process);
    }
    return result;
}

bool ProcessMatchesProgram(const RunningProcess& process, const QString& wanted, bool pathOnly)
{
    const QString trimmed = wanted.trimmed();
    return matches(process, trimmed, canonicalWanted(trimmed), pathOnly);
}

qint64 FindProcessByExe(const QString& program, bool pathOnly, bool firstMatch)
{
    const QString wanted = program.trimmed();
    if (wanted.isEmpty())
        return 0;
    const QString canonical = canonicalWanted(wanted);
    qint64 found = 0;
    for (const RunningProcess& process : RunningProcesses()) {
        if (!matches(process, wanted, canonical, pathOnly))
            continue;
        found = process.pid;
        if (firstMatch)
            break;
    }
    return found;
}

QString GetProcessWindowList(const QString& program, bool pathOnly, bool firstMatch)
{
    const qint64 pid = FindProcessByExe(program, pathOnly, firstMatch);
    if (pid == 0)
        return {};
    QString list = QStringLiteral("|");
    for (const WindowId window : TopLevelWindows()) {
        if (WindowProcessId(window) == pid)
            list += QString::number(window) + QLatin1Char('|');
    }
    return list;
}

} // namespace keyfort
