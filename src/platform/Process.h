#pragma once

// Finds a running program by its program file and lists its top-level windows,
// for the credential engine to tell whether a click landed in the launched program.

#include <QList>
#include <QString>

namespace keyfort {

struct RunningProcess
{
    qint64 pid = 0;
    QString path; // program file from /proc/PID/exe, empty when it cannot be read
    QString name; // file name of the path, else the kernel's command name
};

// The processes of the system in ascending process id order.
QList<RunningProcess> RunningProcesses();

// Whether a process runs the wanted program (a full path or a bare file name),
// compared after trimming and ignoring ASCII case: by path, by file name (not
// when pathOnly), or by the wanted path with its symbolic links resolved.
bool ProcessMatchesProgram(const RunningProcess& process, const QString& wanted, bool pathOnly);

// The id of a process running the program, 0 when none: with firstMatch the one
// with the lowest process id, else the one with the highest.
qint64 FindProcessByExe(const QString& program, bool pathOnly, bool firstMatch);

// True when process `pid` runs the program (a full path or a bare file name),
// matched as for ProcessMatchesProgram.
bool ProcessRunsProgram(qint64 pid, const QString& program);

// The session of a running process, when it is not this program's own (a
// program started detached gets a session of its own); 0 otherwise.
qint64 ProcessOwnSession(qint64 pid);

// True when process `pid` is `root` or descends from it: its chain of parent
// processes reaches `root`, or it belongs to `session`, the session `root` was
// started in (a process whose parent ended is adopted by another, but stays in
// the session). A session of 0 is none.
// With `rootStart` (its start time, see ProcessStartTime), a process that
// took over the number of `root` after it ended counts as none of them.
bool IsInProcessTree(qint64 pid, qint64 root, qint64 session = 0, qint64 rootStart = 0);

// True while `root` or any process descending from it runs, as for
// IsInProcessTree (zombies do not run).
bool ProcessTreeRuns(qint64 root, qint64 session = 0, qint64 rootStart = 0);

// When a running process started (clock ticks after boot): with its number it
// names one process, as its number alone does not once numbers are reused. 0
// when it does not run.
qint64 ProcessStartTime(qint64 pid);

// "|" followed by each top-level window of that process in decimal and "|",
// top of the stacking order first; "|" for a process without windows, the empty
// text when no process was found.
QString GetProcessWindowList(const QString& program, bool pathOnly, bool firstMatch);

} // namespace keyfort
