// Start at login: the launcher that "Start Keyfort on Windows StartUp" puts into
// the autostart folder, started the way a freedesktop session starts it
// (gio launch reads Exec and Path), brings up the built keyfort program, in
// the tray when "Start Minimized" is set too.

#include "gui/app/DatabaseCommands.h"
#include "platform/AppReg.h"
#include "platform/Options.h"
#include "platform/ProgramFolder.h"
#include "platform/SingleInstance.h"
#include "platform/StartupLink.h"
#include "support/DatabaseTestUtils.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace keyfort;
using keyfort::test::OpenDb;

namespace {

const QString Program = QStringLiteral(KEYFORT_BIN_DIR "/keyfort");

QString Run(const QString& program, const QStringList& args, int* code = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    process.waitForFinished(20000);
    if (code)
        *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll()).trimmed();
}

// The visible top-level windows of a process whose title matches the pattern.
QStringList VisibleWindows(qint64 pid, const QString& titlePattern)
{
    const QString out =
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), titlePattern});
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

// The keyfort process started for this test: the program file, and this test's
// private settings folder in its environment.
qint64 StartedKeyfort()
{
    const QByteArray marker = "XDG_CONFIG_HOME=" + qgetenv("XDG_CONFIG_HOME") + '\0';
    const QString program = QFileInfo(Program).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != program)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().contains(marker))
            return pid;
    }
    return 0;
}

} // namespace

class TestAutostart : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    qint64 m_pid = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo::exists(Program), qPrintable(Program));
        // The current database of the program's own location, as it will look it up.
        SetProgramFolder(QStringLiteral(KEYFORT_BIN_DIR));
        const QString database = m_dir.filePath(QStringLiteral("mine.kfdb"));
        {
            const auto db = OpenDb(database, "secret77");
        }
        SetDatabaseFileName(database);
    }

    void cleanup()
    {
        if (m_pid > 0) {
            ::kill(pid_t(m_pid), SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(m_pid)), 20000);
            m_pid = 0;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!IsAlreadyRunning(QStringLiteral("KeyfortClass"), false), 20000);
    }

    void launcherStartsKeyfort_data()
    {
        QTest::addColumn<bool>("minimized");
        QTest::newRow("Start Minimized") << true;
        QTest::newRow("not minimized") << false;
    }
    void launcherStartsKeyfort()
    {
        QFETCH(bool, minimized);
        SetStartOnWindowsStartup(true);
        SetStartMinimized(minimized);
        const QString launcher = CreateStartupLink(Program);
        QCOMPARE(launcher,
                 qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/Keyfort.desktop"));
        QCOMPARE(GetStartOnWindowsStartupLinkFileName(), launcher);
        int code = -1;
        const QString problems = Run(QStringLiteral("desktop-file-validate"), {launcher}, &code);
        QVERIFY2(code == 0, qPrintable(problems));

        // What the session does at login.
        QVERIFY(!IsAlreadyRunning(QStringLiteral("KeyfortClass"), false));
        const QString launched = Run(QStringLiteral("gio"), {QStringLiteral("launch"), launcher}, &code);
        QVERIFY2(code == 0, qPrintable(launched));
        QTRY_VERIFY_WITH_TIMEOUT((m_pid = StartedKeyfort()) > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(IsAlreadyRunning(QStringLiteral("KeyfortClass"), false), 20000);
        if (minimized) {
            // Nothing on the screen: no window, and no password asked before the first restore.
            QTest::qWait(1000);
            QVERIFY(VisibleWindows(m_pid, QStringLiteral(".")).isEmpty());
        } else {
            // The current database opens at once: its master password is asked.
            QTRY_VERIFY_WITH_TIMEOUT(!VisibleWindows(m_pid, QStringLiteral("^Keyfort$")).isEmpty(), 20000);
        }
    }
};

KEYFORT_TEST_MAIN_CORE(TestAutostart)

#include "TestAutostart.moc"
