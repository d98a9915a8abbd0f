// The watch of a launched program's process tree: it reports once the started
// process and everything it started have ended, and not before.

#include "platform/ProcessTreeWatch.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace keyfort;

namespace {

// Starts a shell command in a session of its own, as a detached launch is.
qint64 StartInOwnSession(QProcess& process, const QString& command)
{
    process.start(QStringLiteral("setsid"), {QStringLiteral("sh"), QStringLiteral("-c"), command});
    if (!process.waitForStarted(5000))
        return 0;
    return process.processId();
}

} // namespace

class TestProcessTreeWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsWhenTheStartedProcessEnds()
    {
        QProcess process;
        process.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
        QVERIFY(process.waitForStarted(5000));
        // QProcess forgets the number once it sees the end.
        const qint64 pid = process.processId();
        ProcessTreeWatch watch;
        QSignalSpy ended(&watch, &ProcessTreeWatch::TreeEnded);
        watch.Watch(pid);
        QVERIFY(ended.isEmpty());
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toLongLong(), pid);
        QTest::qWait(600); // once only
        QCOMPARE(ended.size(), 1);
    }

    // A program that hands over to a child and exits (a launcher script, a
    // browser's first process) still runs: the watch waits for the child.
    void waitsForWhatTheProcessStarted()
    {
        QProcess process;
        const qint64 root = StartInOwnSession(process, QStringLiteral("sleep 1.5 & exit 0"));
        QVERIFY(root > 0);
        const qint64 session = root; // setsid made it the leader of its session
        ProcessTreeWatch watch;
        QSignalSpy ended(&watch, &ProcessTreeWatch::TreeEnded);
        QElapsedTimer clock;
        clock.start();
        watch.Watch(root, session);
        QVERIFY(process.waitForFinished(5000)); // the started process is gone
        QTest::qWait(500);
        QVERIFY2(ended.isEmpty(), "reported while the child still ran");
        QVERIFY(ended.wait(10000));
        QVERIFY(clock.elapsed() >= 1200);
        QCOMPARE(ended.at(0).at(0).toLongLong(), root);
    }

    void stopAndNothingToWatchReportNothing_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopped") << true;
        QTest::newRow("root 0") << false;
    }
    void stopAndNothingToWatchReportNothing()
    {
        QFETCH(bool, stop);
        QProcess process;
        process.start(QStringLiteral("sleep"), {QStringLiteral("0.2")});
        QVERIFY(process.waitForStarted(5000));
        ProcessTreeWatch watch;
        QSignalSpy ended(&watch, &ProcessTreeWatch::TreeEnded);
        if (stop) {
            watch.Watch(process.processId());
            watch.Stop();
        } else {
            watch.Watch(0);
        }
        QVERIFY(process.waitForFinished(5000));
        QTest::qWait(700);
        QVERIFY(ended.isEmpty());
    }

    // A new watch replaces the one before: only the new tree is reported.
    void aNewWatchReplacesTheOld()
    {
        QProcess first, second;
        first.start(QStringLiteral("sleep"), {QStringLiteral("0.2")});
        second.start(QStringLiteral("sleep"), {QStringLiteral("0.8")});
        QVERIFY(first.waitForStarted(5000) && second.waitForStarted(5000));
        ProcessTreeWatch watch;
        QSignalSpy ended(&watch, &ProcessTreeWatch::TreeEnded);
        const qint64 secondPid = second.processId();
        watch.Watch(first.processId());
        watch.Watch(secondPid);
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toLongLong(), secondPid);
    }
};

KEYFORT_TEST_MAIN_CORE(TestProcessTreeWatch)
#include "TestProcessTreeWatch.moc"
