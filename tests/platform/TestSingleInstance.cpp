/*
 * Tests the single-instance guard: a server listening on a socket whose path depends on the
 * display, and IsAlreadyRunning, which asks for a copy under a given name. The test program also
 * plays the second copy. When ClientVariable is set, main runs no tests, asks for the copy named
 * in that variable, and exits 1 if it was found. Each test takes a fresh name from UniqueName, so
 * the sockets of different tests never meet.
 */
#include "platform/SingleInstance.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

using namespace keyfort;

namespace {

// The test program doubles as the second copy: with this variable set it only asks.
constexpr const char* ClientVariable = "KEYFORT_TEST_INSTANCE_CLIENT";

QString UniqueName()
{
    // The counter lives for the whole process, so the names run TestInstance1, TestInstance2 and
    // so on, and never repeat within one run.
    static int counter = 0;
    return QStringLiteral("TestInstance%1").arg(++counter);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noRunningCopy() { QVERIFY(!IsAlreadyRunning(UniqueName(), true)); }

    void pathDependsOnDisplay()
    {
        const QString name = UniqueName();
        // The old value is saved so that it can be restored before the checks; the tests that
        // follow then see it unchanged.
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":5");
        const QString first = SingleInstanceSocketPath(name);
        qputenv("DISPLAY", ":6");
        const QString second = SingleInstanceSocketPath(name);
        qputenv("DISPLAY", display);
        QVERIFY(first != second);
        QVERIFY(first.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    }

    void secondProcessWaitsForTheActivation()
    {
        const QString name = UniqueName();
        // The server must listen before the client starts, or the client would find no copy.
        InstanceServer server(name);
        QVERIFY(server.Listening());

        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ClientVariable), name);
        client.setProcessEnvironment(env);

        int activations = 0;
        bool clientWaited = false;
        // The handler runs a nested event loop for 300 ms and only then looks at the client. If
        // the client is still running, it was blocked until the handler finished.
        connect(&server, &InstanceServer::activationRequested, this, [&] {
            ++activations;
            // Handle it slowly (as with a password dialog): the client must still wait.
            QEventLoop loop;
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
            loop.exec();
            clientWaited = client.state() == QProcess::Running;
        });
        // Starts this same binary; the inserted variable sends it down the client branch of main.
        client.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(client.waitForStarted());
        // QTRY keeps processing events while it polls, so the server's signal is delivered during
        // the wait.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000);
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 1); // it found the running copy
        QCOMPARE(activations, 1);
        QVERIFY(clientWaited);
    }

    void staleSocketFileIsReplaced()
    {
        const QString name = UniqueName();
        // A plain file at the socket path, as a copy that did not end cleanly may leave: the
        // server must replace it and then be found.
        QFile stale(SingleInstanceSocketPath(name));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        InstanceServer server(name);
        QVERIFY(server.Listening());
        QVERIFY(IsAlreadyRunning(name, false));
    }

    void secondServerDoesNotStealTheSocket()
    {
        const QString name = UniqueName();
        InstanceServer first(name);
        QVERIFY(first.Listening());
        InstanceServer second(name);
        // The second server must fail and leave the first server's socket alone, so the client's
        // request reaches the first server exactly once.
        QVERIFY(!second.Listening());
        QSignalSpy spy(&first, &InstanceServer::activationRequested);
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ClientVariable), name);
        client.setProcessEnvironment(env);
        client.start(QCoreApplication::applicationFilePath(), {});
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000);
        QCOMPARE(spy.count(), 1);
    }

    void socketIsPrivateToTheUser()
    {
        const QString name = UniqueName();
        InstanceServer server(name);
        QVERIFY(server.Listening());
        const QFile::Permissions perms = QFile::permissions(server.SocketPath());
        // Neither group nor others may read or write the socket.
        QVERIFY(!(perms & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup)));
    }
};

int main(int argc, char** argv)
{
    // In a client copy, the exit code carries what IsAlreadyRunning found: 1 when the running copy
    // was found.
    if (qEnvironmentVariableIsSet(ClientVariable)) {
        QCoreApplication app(argc, argv);
        return IsAlreadyRunning(qEnvironmentVariable(ClientVariable), true) ? 1 : 0;
    }
    keyfort::test::PrivateEnvironment environment;
    QCoreApplication app(argc, argv);
    TestSingleInstance tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "TestSingleInstance.moc"
