#include "platform/DesktopWindows.h"
#include "platform/Exec.h"
#include "platform/Process.h"
#include "support/LoginTarget.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <unistd.h>

using namespace keyfort;
using keyfort::test::LoginTarget;

class TestProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A copy of sleep under a name no other process has, run twice.
        m_program = m_dir.filePath(QStringLiteral("KfSleeper"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), m_program));
        QVERIFY(QFile::link(m_program, m_dir.filePath(QStringLiteral("sleeper-link"))));
        for (int i = 0; i < 2; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(m_program, {QStringLiteral("60")});
            QVERIFY(process->waitForStarted());
            m_sleepers.push_back(std::move(process));
        }
        m_low = std::min(m_sleepers[0]->processId(), m_sleepers[1]->processId());
        m_high = std::max(m_sleepers[0]->processId(), m_sleepers[1]->processId());
    }

    void cleanupTestCase()
    {
        for (auto& process : m_sleepers) {
            process->kill();
            process->waitForFinished();
        }
    }

    void findProcessByExe_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("pathOnly");
        QTest::addColumn<bool>("firstMatch");
        QTest::addColumn<QString>("expected"); // "low", "high" or "none"

        const QString path = m_dir.filePath(QStringLiteral("KfSleeper"));
        QTest::newRow("path, last match") << path << false << false << "high";
        QTest::newRow("path, first match") << path << false << true << "low";
        QTest::newRow("path with blanks around") << "  " + path + "  " << true << true << "low";
        QTest::newRow("path in other ASCII case") << path.toUpper() << true << false << "high";
        QTest::newRow("symbolic link to the program")
            << m_dir.filePath(QStringLiteral("sleeper-link")) << true << false << "high";
        QTest::newRow("bare name") << "KfSleeper" << false << true << "low";
        QTest::newRow("bare name in other case") << "kfsleeper" << false << false << "high";
        QTest::newRow("bare name, path only") << "KfSleeper" << true << false << "none";
        QTest::newRow("no such program")
            << m_dir.filePath(QStringLiteral("Missing")) << false << false << "none";
        QTest::newRow("empty") << "" << false << false << "none";
    }

    void findProcessByExe()
    {
        QFETCH(QString, program);
        QFETCH(bool, pathOnly);
        QFETCH(bool, firstMatch);
        QFETCH(QString, expected);
        const qint64 want = expected == QLatin1String("low")    ? m_low
                            : expected == QLatin1String("high") ? m_high
                                                                : 0;
        QCOMPARE(FindProcessByExe(program, pathOnly, firstMatch), want);
    }

    void processesInAscendingOrder()
    {
        const QList<RunningProcess> all = RunningProcesses();
        QVERIFY(all.size() > 2);
        for (qsizetype i = 1; i < all.size(); ++i)
            QVERIFY(all[i - 1].pid < all[i].pid);
    }

    void windowListOfProgramWithoutWindows()
    {
        QCOMPARE(GetProcessWindowList(m_program, false, false), QStringLiteral("|"));
        QCOMPARE(GetProcessWindowList(m_dir.filePath(QStringLiteral("Missing")), false, false), QString());
    }

    void windowListAndCursorOverTarget()
    {
        // Two running copies of the target program: each list names only the
        // windows of its own copy.
        const QString copy = m_dir.filePath(QStringLiteral("KfLoginTarget"));
        QVERIFY(QFile::copy(LoginTarget::programPath(), copy));
        LoginTarget first, second;
        QVERIFY(first.start(copy, QStringLiteral("First target")));
        QVERIFY(second.start(copy, QStringLiteral("Second target")));
        QVERIFY(first.window() && second.window());
        const QString firstKey = QStringLiteral("|%1|").arg(first.window());
        const QString secondKey = QStringLiteral("|%1|").arg(second.window());
        const bool firstIsLow = first.pid() < second.pid();
        const QString lowList = GetProcessWindowList(copy, false, true);
        const QString highList = GetProcessWindowList(copy, false, false);
        QVERIFY(lowList.contains(firstIsLow ? firstKey : secondKey));
        QVERIFY(!lowList.contains(firstIsLow ? secondKey : firstKey));
        QVERIFY(highList.contains(firstIsLow ? secondKey : firstKey));
        QCOMPARE(WindowProcessId(first.window()), first.pid());
        QCOMPARE(WindowTitle(second.window()), QStringLiteral("Second target"));

        // The second copy is in front; the pointer over its field counts as
        // over the target, over the root window it does not.
        QTRY_COMPARE(ForegroundWindow(), second.window());
        QVERIFY(!IsForeignForeground() ||
                WindowProcessId(ForegroundWindow()) != QCoreApplication::applicationPid());
        const QPoint field = second.fieldRect(QStringLiteral("UserEdit")).center();
        QVERIFY(
            test::RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(field.x()),
                                                      QString::number(field.y())}));
        QTRY_COMPARE(WindowUnderCursor(), second.window());
        QCOMPARE(CursorPosition(), std::optional<QPoint>(field));
        // Started by a launch: only the started process counts, not the other
        // copy of the same program.
        QTRY_VERIFY(IsCursorOverTarget(LaunchTarget{copy, second.pid(), false}));
        QVERIFY(!IsCursorOverTarget(LaunchTarget{copy, first.pid(), false}));
        // Handed to a running program: any copy of it counts.
        QVERIFY(IsCursorOverTarget(LaunchTarget{copy, 0, true}));
        QVERIFY(IsCursorOverTarget(LaunchTarget{QStringLiteral("kfLoginTarget"), 0, true}));
        QVERIFY(!IsCursorOverTarget(LaunchTarget{m_program, 0, true}));
        QVERIFY(!IsCursorOverTarget(LaunchTarget{}));
        // A script that was run is no licence for any window.
        QVERIFY(!IsCursorOverTarget(
            LaunchTarget{QStringLiteral("/tmp/login.sh"), m_sleepers[0]->processId(), false}));
        QCOMPARE(IsFocusInTarget(LaunchTarget{copy, second.pid(), false}), true);
        QCOMPARE(IsFocusInTarget(LaunchTarget{copy, first.pid(), false}), false);
    }

    // The tree of a started process: its children, and a child whose parent
    // has ended (adopted elsewhere, still in the session the launch began).
    void processTree()
    {
        const QString children = m_dir.filePath(QStringLiteral("children"));
        const QString script = m_dir.filePath(QStringLiteral("tree.sh"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One child that stays while the script waits, one left behind when
        // its parent (a subshell) ends at once.
        file.write(QStringLiteral("\"%1\" 2 & echo $! > \"%2.tmp\"\n"
                                  "(\"%1\" 4 & echo $! >> \"%2.tmp\")\n"
                                  "mv \"%2.tmp\" \"%2\"\nwait\n")
                       .arg(m_program, children)
                       .toUtf8());
        file.close();
        qint64 root = 0;
        QVERIFY(ExecuteCommand(script, nullptr, &root));
        QVERIFY(root > 0);
        // Started detached: a session of its own, not this program's.
        const qint64 session = ProcessOwnSession(root);
        QVERIFY(session > 0);
        QCOMPARE(ProcessOwnSession(QCoreApplication::applicationPid()), 0);
        QTRY_VERIFY(QFile::exists(children));
        QFile list(children);
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QList<QByteArray> ids = list.readAll().trimmed().split('\n');
        QCOMPARE(ids.size(), 2);
        const qint64 child = ids[0].toLongLong();
        const qint64 orphan = ids[1].toLongLong();
        QVERIFY(IsInProcessTree(root, root, session));
        QVERIFY(IsInProcessTree(child, root));
        QVERIFY(!IsInProcessTree(orphan, root)); // no parent chain leads to the script any more
        QVERIFY(IsInProcessTree(orphan, root, session));
        QVERIFY(!IsInProcessTree(m_low, root, session));
        QVERIFY(!IsInProcessTree(QCoreApplication::applicationPid(), root, session));
        QVERIFY(!IsInProcessTree(root, 0, 0));
        QVERIFY(ProcessTreeRuns(root, session));
        // The script ends with its waited-for child; the left-behind one still runs.
        QTRY_VERIFY_WITH_TIMEOUT(!IsInProcessTree(root, root), 10000);
        QVERIFY(ProcessTreeRuns(root, session));
        QVERIFY(!ProcessTreeRuns(root));
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessTreeRuns(root, session), 10000);
        QVERIFY(!ProcessTreeRuns(0, 0));
    }

    // A browser's helpers run its own program file. Once process numbers wrap
    // around, a helper started after the main process has a lower number:
    // neither the first nor the last process of the program has the window,
    // yet the window is the program's.
    // A launch's process is known by its number and its start time: once it
    // has ended and another process has its number, nothing of the launch
    // matches that process or its windows.
    void reusedNumberIsNoneOfTheLaunch()
    {
        keyfort::test::LoginTarget target;
        QVERIFY(target.start());
        const qint64 pid = target.pid();
        const qint64 started = ProcessStartTime(pid);
        QVERIFY(started > 0);
        QVERIFY(IsInProcessTree(pid, pid, 0, started));
        QVERIFY(ProcessTreeRuns(pid, 0, started));
        // The same number with another start time: a process that took the
        // number over.
        QVERIFY(!IsInProcessTree(pid, pid, 0, started + 1));
        QVERIFY(!ProcessTreeRuns(pid, 0, started + 1));
        const LaunchTarget launched{keyfort::test::LoginTarget::programPath(), pid, false, 0, started};
        QVERIFY(IsWindowOfTarget(target.window(), launched));
        LaunchTarget reused = launched;
        reused.startTime = started + 1;
        QVERIFY(!IsWindowOfTarget(target.window(), reused));
    }

    void anyProcessOfTheProgramOwnsItsWindows()
    {
        const QString copy = m_dir.filePath(QStringLiteral("KfBrowser"));
        QVERIFY(QFile::copy(LoginTarget::programPath(), copy));
        LoginTarget browser;
        QVERIFY(browser.start(copy, QStringLiteral("Browser")));
        const qint64 main = browser.pid();
        std::vector<std::unique_ptr<QProcess>> helpers;
        const auto endHelpers = qScopeGuard([&] {
            for (auto& helper : helpers) {
                helper->terminate();
                helper->waitForFinished(3000);
            }
        });
        QFile counter(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
        const auto moveCounter = [&](qint64 last) {
            if (!counter.open(QIODevice::WriteOnly))
                return false;
            const bool written = counter.write(QByteArray::number(last)) > 0;
            counter.close();
            return written;
        };
        const auto startHelper = [&] {
            auto helper = std::make_unique<QProcess>();
            helper->start(copy, {QStringLiteral("--helper")});
            const bool started = helper->waitForStarted();
            const qint64 pid = helper->processId();
            helpers.push_back(std::move(helper));
            return started ? pid : 0;
        };
        // Move the process counter below the main process, as a wrap does.
        qint64 low = 0;
        for (int attempt = 0; attempt < 5 && (low == 0 || low > main); ++attempt) {
            if (!moveCounter(std::max<qint64>(300, main - 200)))
                QSKIP("the process counter cannot be moved here (/proc/sys/kernel/ns_last_pid)");
            low = startHelper();
        }
        QVERIFY2(low > 0 && low < main, "the process counter could not be moved below the main process");
        QVERIFY(moveCounter(main));
        const qint64 high = startHelper();
        QVERIFY(high > main);
        QCOMPARE(FindProcessByExe(copy, true, true), low);
        QCOMPARE(FindProcessByExe(copy, true, false), high);
        QCOMPARE(GetProcessWindowList(copy, true, true), QStringLiteral("|"));
        QCOMPARE(GetProcessWindowList(copy, true, false), QStringLiteral("|"));

        const QPoint field = browser.fieldRect(QStringLiteral("UserEdit")).center();
        QVERIFY(
            test::RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(field.x()),
                                                      QString::number(field.y())}));
        QTRY_COMPARE(WindowUnderCursor(), browser.window());
        QVERIFY(IsCursorOverTarget(LaunchTarget{copy, 0, true}));
        QVERIFY(IsWindowOfTarget(browser.window(), LaunchTarget{copy, 0, true}));
    }

    // Keyfort's own windows are never a target, whatever the target is.
    void ownWindowsAreNeverTheTarget()
    {
        QWidget own;
        own.setWindowTitle(QStringLiteral("Own window"));
        own.resize(300, 200);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        const WindowId window = own.winId();
        QTRY_COMPARE(WindowProcessId(window), QCoreApplication::applicationPid());
        const QString self = QCoreApplication::applicationFilePath();
        QVERIFY(!IsWindowOfTarget(window, LaunchTarget{self, QCoreApplication::applicationPid(), false}));
        QVERIFY(!IsWindowOfTarget(window, LaunchTarget{self, 0, true}));
        QVERIFY(!IsWindowOfTarget(window, LaunchTarget{self, ::getppid(), true}));
    }

    void foregroundOfAnotherProgramIsForeign()
    {
        LoginTarget target;
        QVERIFY(target.start());
        QTRY_COMPARE(ForegroundWindow(), target.window());
        QVERIFY(IsForeignForeground());
        QCOMPARE(WindowOwnerEnd(target.window()), target.window());
        QVERIFY(TopLevelWindows().contains(target.window()));
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
    std::vector<std::unique_ptr<QProcess>> m_sleepers;
    qint64 m_low = 0;
    qint64 m_high = 0;
};

KEYFORT_TEST_MAIN_GUI(TestProcess)
#include "TestProcess.moc"
