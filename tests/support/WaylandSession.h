/*
 * start() writes a sway configuration into a private temporary folder and starts sway in a session
 * of its own, wrapped in setpriv when run as root. It then waits for the Wayland socket and for a
 * file that the configuration's exec line fills with XWayland's display name, reads that name and
 * finds sway's IPC socket. Last it starts the pointer tool, which speaks a line protocol over its
 * standard input and output. clientEnvironment(), swaymsg() and the pointer commands depend on the
 * paths start() records, so start() must succeed before any of them is used. stop() ends the
 * pointer before the compositor.
 */
#pragma once

// A headless Wayland desktop for tests: Debian's sway (wlroots) with its
// headless backend and XWayland, and a virtual pointer (keyfort-wayland-pointer)
// that clicks through the compositor as a mouse does. Sway refuses to run as
// root, so a root test runs it as the user "nobody"; root's clients reach its
// socket all the same, and XWayland lets root in (xhost). Every wait is
// bounded; the destructor ends it all.

#include "support/ProcessTree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

namespace keyfort::test {

class WaylandSession
{
public:
    // Resolution of the one headless output; move() and doubleClick() also send it with every
    // pointer command.
    static constexpr QSize Size{1280, 800};

    // stop() checks each process's state first, so calling it again here after an explicit stop()
    // does nothing.
    ~WaylandSession() { stop(); }

    // Why the session cannot run here (empty when it can).
    static QString Missing()
    {
        // Checks the tools in this order and reports only the first one not found on PATH.
        for (const char* tool : {"sway", "swaymsg", "Xwayland", "xhost", "setpriv"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)")
                    .arg(QLatin1String(tool));
        if (!QFileInfo(PointerTool()).isExecutable())
            return QStringLiteral("keyfort-wayland-pointer was not built (needs libwayland-dev)");
        // An empty string means every tool is present.
        return {};
    }

    // On failure it returns false with the reason in *error when error is non-null; processes
    // already started are left for stop() or the destructor to end.
    bool start(QString* error)
    {
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        const QString dir = m_dir.path();
        QFile config(dir + QStringLiteral("/config"));
        if (!config.open(QIODevice::WriteOnly))
            return fail(error, QStringLiteral("cannot write the sway configuration"));
        // The exec line runs inside the session, where $DISPLAY is XWayland's, so writing it to
        // x11-display is how start() learns the X display. With Size 1280x800 the first line reads
        // "output HEADLESS-1 resolution 1280x800 position 0,0".
        config.write(QStringLiteral("output HEADLESS-1 resolution %1x%2 position 0,0\n"
                                    "xwayland force\n"
                                    "default_border none\n"
                                    "focus_follows_mouse no\n"
                                    "exec xhost +si:localuser:root && echo $DISPLAY > %3/x11-display\n")
                         .arg(Size.width())
                         .arg(Size.height())
                         .arg(dir)
                         .toUtf8());
        config.close();
        QStringList command{QStringLiteral("sway"), QStringLiteral("-c"), config.fileName()};
        // As root, the folder and the config go to Nobody's ids and the command is prefixed with
        // setpriv, so sway runs with that uid and gid and no supplementary groups.
        if (::geteuid() == 0) {
            // The folder is the compositor's runtime folder: its own, private.
            if (::chown(QFile::encodeName(dir).constData(), Nobody, Nobody) != 0 ||
                ::chown(QFile::encodeName(config.fileName()).constData(), Nobody, Nobody) != 0)
                return fail(error, QStringLiteral("cannot hand the folder to nobody"));
            command =
                QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(Nobody),
                            QStringLiteral("--regid=%1").arg(Nobody), QStringLiteral("--clear-groups")} +
                command;
        }
        // Applied after the chown, so the owner it restricts access to is the compositor's user.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        env.insert(QStringLiteral("HOME"), dir);
        // Headless backend, no input devices and the pixman software renderer: sway needs no
        // display hardware or GPU.
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        // Keeps the outer session's displays and sockets out of sway and out of the commands it
        // runs.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XAUTHORITY"})
            env.remove(QString::fromLatin1(name));
        m_sway.setProcessEnvironment(env);
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.setStandardOutputFile(dir + QStringLiteral("/sway.log"));
        // setsid makes sway the leader of a new process group whose id equals its pid, which lets
        // EndProcessTree's kill(-root) reach XWayland and the commands sway started.
        m_sway.setChildProcessModifier([] { ::setsid(); });
        // takeFirst splits off the program: either sway with its arguments, or setpriv followed by
        // the whole sway command.
        m_sway.start(command.takeFirst(), command);
        if (!m_sway.waitForStarted(10000))
            return fail(error, QStringLiteral("sway did not start"));

        m_wayland = dir + QStringLiteral("/wayland-1");
        // Both must appear within 20 s: the Wayland socket, and the file the config's exec line
        // writes once XWayland is up.
        if (!waitFor(
                [&] {
                    return QFileInfo::exists(m_wayland) &&
                           QFileInfo::exists(dir + QStringLiteral("/x11-display"));
                },
                20000))
            return fail(error, QStringLiteral("sway did not come up: ") + log());
        QFile display(dir + QStringLiteral("/x11-display"));
        // The line may still be on its way.
        waitFor([&] { return QFileInfo(display).size() > 1; }, 5000);
        display.open(QIODevice::ReadOnly);
        m_x11 = QString::fromUtf8(display.readAll()).trimmed();
        // X display names start with ':', as in ":1"; an empty or missing line fails here.
        if (!m_x11.startsWith(QLatin1Char(':')))
            return fail(error, QStringLiteral("sway started no XWayland"));
        // If several IPC sockets match, the last one listed is kept.
        for (const QString& entry : QDir(dir).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System))
            m_swaySocket = dir + QLatin1Char('/') + entry;

        // The pointer comes first: a client that starts later sees a seat with
        // a pointer from the beginning.
        m_pointer.setProcessEnvironment(clientEnvironment());
        m_pointer.start(PointerTool(), QStringList());
        // The tool prints "ready" once set up; commands sent later are each answered with "ok".
        if (!m_pointer.waitForStarted(5000) || !readLine(QByteArrayLiteral("ready")))
            return fail(error, QStringLiteral("the virtual pointer did not start: ") +
                                   QString::fromUtf8(m_pointer.readAllStandardError()));
        return true;
    }

    void stop()
    {
        // The pointer is ended first, while the compositor it talks to still runs: its standard
        // input is closed, and kill is used only if it has not ended after 3 s.
        if (m_pointer.state() != QProcess::NotRunning) {
            m_pointer.closeWriteChannel();
            if (!m_pointer.waitForFinished(3000))
                m_pointer.kill();
            m_pointer.waitForFinished(3000);
        }
        if (m_sway.state() != QProcess::NotRunning) {
            // The whole process tree and group, so XWayland and the commands sway started end too.
            EndProcessTree(static_cast<pid_t>(m_sway.processId()));
            m_sway.waitForFinished(3000);
        }
    }

    // The environment of a native Wayland client of this session (and of an
    // X11 client, through XWayland).
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An absolute WAYLAND_DISPLAY: the client keeps its own runtime folder.
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_wayland);
        // Empty until start() has read the X display; a client started before that gets empty
        // display variables.
        env.insert(QStringLiteral("DISPLAY"), m_x11);
        env.insert(QStringLiteral("SWAYSOCK"), m_swaySocket);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        // No XAUTHORITY: X access rests on the xhost rule in the config.
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }
    QString waylandDisplay() const { return m_wayland; }
    QString x11Display() const { return m_x11; }

    // A double click at a point of the layout, as a mouse makes it.
    bool doubleClick(QPoint at)
    {
        // Two commands, each waiting for "ok"; the click is sent only if the move succeeded. At
        // (100, 50) the first line is "move 100 50 1280 800".
        return command(QStringLiteral("move %1 %2 %3 %4")
                           .arg(at.x())
                           .arg(at.y())
                           .arg(Size.width())
                           .arg(Size.height())) &&
               command(QStringLiteral("dblclick"));
    }
    bool move(QPoint at)
    {
        return command(
            QStringLiteral("move %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(Size.width()).arg(Size.height()));
    }

    // swaymsg with this session's socket; its output in *output.
    bool swaymsg(const QStringList& arguments, QString* output = nullptr) const
    {
        QProcess tool;
        // clientEnvironment() supplies SWAYSOCK, so swaymsg talks to this session's sway and not
        // to any outer one.
        tool.setProcessEnvironment(clientEnvironment());
        tool.start(QStringLiteral("swaymsg"), arguments);
        // True only when swaymsg ended normally within 10 s with exit code 0; its output is still
        // handed back on failure.
        const bool ok =
            tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        if (output)
            *output = QString::fromUtf8(tool.readAllStandardOutput());
        return ok;
    }

    QString log() const
    {
        QFile file(m_dir.path() + QStringLiteral("/sway.log"));
        file.open(QIODevice::ReadOnly);
        // Only the last 2000 bytes; a log that cannot be opened yields empty text.
        return QString::fromUtf8(file.readAll().right(2000));
    }

private:
    // The uid and gid start() runs sway under when the test runs as root.
    static constexpr uid_t Nobody = 65534;

    static QString PointerTool() { return QStringLiteral(KEYFORT_TESTS_BIN_DIR "/keyfort-wayland-pointer"); }

    // Polls every 50 ms without processing Qt events; returns false once the timeout has passed
    // and done() is still false.
    template <typename F> static bool waitFor(F done, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // One line per command; false when the tool is not running or its reply is not "ok".
    bool command(const QString& line)
    {
        if (m_pointer.state() != QProcess::Running)
            return false;
        m_pointer.write(line.toUtf8() + '\n');
        return readLine(QByteArrayLiteral("ok"));
    }

    bool readLine(const QByteArray& expected)
    {
        QElapsedTimer clock;
        clock.start();
        // Waits in 100 ms steps for up to 5 s and gives up early if the tool exits; the line is
        // trimmed of its line break before the comparison.
        while (!m_pointer.canReadLine()) {
            if (clock.elapsed() > 5000 || m_pointer.state() != QProcess::Running)
                return false;
            m_pointer.waitForReadyRead(100);
        }
        return m_pointer.readLine().trimmed() == expected;
    }

    // Lets start() record the reason and return false in one statement.
    static bool fail(QString* error, const QString& text)
    {
        if (error)
            *error = text;
        return false;
    }

    // A fixed /tmp base; the folder and everything in it are removed when the session is
    // destroyed.
    QTemporaryDir m_dir{QStringLiteral("/tmp/keyfort-wayland-XXXXXX")};
    QProcess m_sway;
    QProcess m_pointer;
    // The socket path, X display and IPC socket found by start(); clientEnvironment() passes all
    // three to clients.
    QString m_wayland;
    QString m_x11;
    QString m_swaySocket;
};

} // namespace keyfort::test
