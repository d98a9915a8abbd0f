#include "platform/DesktopWindows.h"
#include "platform/Process.h"
#include "support/LoginTarget.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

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
        QTRY_VERIFY(IsCursorOverTarget(copy, false));
        QTRY_VERIFY(IsCursorOverTarget(QStringLiteral("kfLoginTarget"), false));
        QVERIFY(!IsCursorOverTarget(m_program, false));
        QVERIFY(!IsCursorOverTarget(QString(), false));
        QVERIFY(IsCursorOverTarget(QString(), true));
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
