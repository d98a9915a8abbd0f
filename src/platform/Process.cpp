#include "platform/Process.h"

#include "platform/DesktopWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <climits>
#include <optional>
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

// What /proc/PID/stat tells of a process's place among the others.
struct Lineage
{
    qint64 parent = 0;
    qint64 session = 0;
    qint64 started = 0; // clock ticks after boot
    bool zombie = false;
};

std::optional<Lineage> readLineage(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (comm) state ppid pgrp session ...": the command name may hold
    // blanks and parentheses, so the fields start after its last ")".
    const QByteArray line = file.read(1024);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 4)
        return std::nullopt;
    Lineage lineage;
    lineage.zombie = fields[0] == "Z" || fields[0] == "X";
    lineage.parent = fields[1].toLongLong();
    lineage.session = fields[3].toLongLong();
    if (fields.size() > 19)
        lineage.started = fields[19].toLongLong();
    return lineage;
}

QList<qint64> processIds()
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
    return ids;
}

// What has become of a launch's started process.
enum class RootState
{
    Same,   // it runs (or its start time is not known)
    Ended,  // no process of its number runs
    Reused, // another process has its number now
};

RootState rootState(qint64 root, qint64 rootStart)
{
    const std::optional<Lineage> lineage = readLineage(root);
    if (!lineage || lineage->zombie)
        return rootStart > 0 && lineage && lineage->started != rootStart ? RootState::Reused
                                                                         : RootState::Ended;
    return rootStart > 0 && lineage->started != rootStart ? RootState::Reused : RootState::Same;
}

} // namespace

qint64 ProcessStartTime(qint64 pid)
{
    const std::optional<Lineage> lineage = readLineage(pid);
    return lineage && !lineage->zombie ? lineage->started : 0;
}

QList<RunningProcess> RunningProcesses()
{
    const QList<qint64> ids = processIds();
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

bool ProcessRunsProgram(qint64 pid, const QString& program)
{
    if (pid <= 0)
        return false;
    RunningProcess process;
    process.pid = pid;
    process.path = readExe(pid);
    process.name = process.path.isEmpty() ? readComm(pid) : process.path.section(QLatin1Char('/'), -1);
    return ProcessMatchesProgram(process, program, false);
}

qint64 ProcessOwnSession(qint64 pid)
{
    const std::optional<Lineage> lineage = readLineage(pid);
    if (!lineage || lineage->session <= 0 || lineage->session == static_cast<qint64>(::getsid(0)))
        return 0;
    return lineage->session;
}

bool IsInProcessTree(qint64 pid, qint64 root, qint64 session, qint64 rootStart)
{
    if (pid <= 0 || root <= 0)
        return false;
    const std::optional<Lineage> first = readLineage(pid);
    if (!first || first->zombie)
        return false;
    // A number that another process took over names nothing of the launch.
    const RootState state = rootState(root, rootStart);
    if (state == RootState::Reused)
        return false;
    if ((pid == root && state == RootState::Same) || (session > 0 && first->session == session))
        return true;
    if (state != RootState::Same)
        return false;
    // The bound guards against a loop while processes come and go.
    qint64 current = first->parent;
    for (int depth = 0; current > 1 && depth < 256; ++depth) {
        if (current == root)
            return true;
        const std::optional<Lineage> lineage = readLineage(current);
        if (!lineage)
            return false;
        current = lineage->parent;
    }
    return false;
}

bool ProcessTreeRuns(qint64 root, qint64 session, qint64 rootStart)
{
    if (root <= 0)
        return false;
    // Almost always the started process itself still runs: no need to read the others.
    const RootState state = rootState(root, rootStart);
    if (state == RootState::Same)
        return true;
    if (state == RootState::Reused || session <= 0)
        return false;
    // The started process has ended: what it started and left behind stays
    // in its session.
    for (const qint64 pid : processIds())
        if (const std::optional<Lineage> lineage = readLineage(pid);
            lineage && !lineage->zombie && lineage->session == session)
            return true;
    return false;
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
