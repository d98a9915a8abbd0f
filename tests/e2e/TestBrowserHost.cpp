// Debian's real browsers start our native host for our real extension: the
// per-user manifest is found, the host connects to Keyfort's socket (here a
// plain socket server standing in for Keyfort) and names the browser that
// started it; when the browser goes, the host goes with it. On the X11 test
// display and natively on a headless Wayland desktop.

#include "nativehost/FrameReader.h"
#include "support/BrowserSession.h"
#include "support/TestMain.h"
#include "support/WaylandSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>
#include <memory>

using namespace keyfort;
using keyfort::test::BrowserSession;
using keyfort::test::WaylandSession;

// Registers the browser enum as a metatype so the data table can carry it in a column and QFETCH
// can read it back.
Q_DECLARE_METATYPE(BrowserSession::Browser)

class TestBrowserHost : public QObject
{
    Q_OBJECT

    std::unique_ptr<WaylandSession> m_wayland;
    // Why no Wayland desktop is available; it stays empty only while the shared session runs.
    QString m_waylandMissing;

private Q_SLOTS:
    // One Wayland session is shared by every row. If it cannot start, the pointer is reset and the
    // reason is kept, so Wayland rows skip with that reason instead of failing.
    void initTestCase()
    {
        m_waylandMissing = WaylandSession::Missing();
        if (m_waylandMissing.isEmpty()) {
            m_wayland = std::make_unique<WaylandSession>();
            if (!m_wayland->start(&m_waylandMissing))
                m_wayland.reset();
        }
    }
    void cleanupTestCase() { m_wayland.reset(); }

    // Each browser is run twice: on the X11 test display and on the Wayland desktop.
    void browserStartsHost_data()
    {
        QTest::addColumn<BrowserSession::Browser>("browser");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("chromium x11") << BrowserSession::Browser::Chromium << false;
        QTest::newRow("firefox x11") << BrowserSession::Browser::Firefox << false;
        QTest::newRow("chromium wayland") << BrowserSession::Browser::Chromium << true;
        QTest::newRow("firefox wayland") << BrowserSession::Browser::Firefox << true;
    }
    void browserStartsHost()
    {
        QFETCH(BrowserSession::Browser, browser);
        QFETCH(bool, wayland);
        if (const QString missing = BrowserSession::Missing(browser); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        if (wayland && !m_wayland)
            QSKIP(qPrintable(QStringLiteral("no Wayland desktop: ") + m_waylandMissing));

        // Keyfort's socket.
        const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/keyfort");
        QVERIFY(QDir().mkpath(folder));
        QLocalServer server;
        // A socket file left by an earlier run would make listen fail, so it is removed first.
        QLocalServer::removeServer(folder + QStringLiteral("/browser.sock"));
        QVERIFY(server.listen(folder + QStringLiteral("/browser.sock")));
        QLocalSocket* peer = nullptr;
        nativehost::FrameReader reader;
        QJsonObject hello;
        // The lambdas capture locals by reference; the server, reader and socket all live until
        // this test function returns. A frame may arrive split over several reads, so the reader
        // buffers bytes and hands out each complete frame. Only a message of type hello is kept.
        connect(&server, &QLocalServer::newConnection, this, [&] {
            peer = server.nextPendingConnection();
            connect(peer, &QLocalSocket::readyRead, this, [&] {
                const QByteArray bytes = peer->readAll();
                reader.append(bytes.constData(), bytes.size());
                while (reader.next() == nativehost::FrameReader::Result::Frame) {
                    const QJsonObject object = QJsonDocument::fromJson(reader.frame()).object();
                    if (object.value(QStringLiteral("type")).toString() == QLatin1String("hello"))
                        hello = object;
                }
            });
        });

        BrowserSession::Setup setup;
        setup.browser = browser;
        setup.loopbackHosts = {QStringLiteral("bank.example")};
        if (wayland) {
            // The browser's environment points it at the Wayland session rather than the X11
            // display.
            setup.environment = m_wayland->clientEnvironment();
            setup.waylandDisplay = m_wayland->waylandDisplay();
        }
        BrowserSession session(setup);
        QString error;
        QVERIFY2(session.start({QStringLiteral("about:blank")}, &error), qPrintable(error));
        // Browsers start slowly on a busy machine.
        QTRY_VERIFY2_WITH_TIMEOUT(!hello.isEmpty(), qPrintable(session.log()), 60000);
        QCOMPARE(hello.value(QStringLiteral("browser")).toString(),
                 browser == BrowserSession::Browser::Chromium ? QStringLiteral("chromium")
                                                              : QStringLiteral("firefox"));
        // The host must report the pid of the browser that started it, not its own pid.
        QCOMPARE(hello.value(QStringLiteral("browserPid")).toInteger(), session.pid());
        QCOMPARE(hello.value(QStringLiteral("version")).toInt(), 1);

        // The browser quits: the host ends and Keyfort's connection closes.
        const QPointer<QLocalSocket> connection = peer;
        session.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!connection || connection->state() != QLocalSocket::ConnectedState, 10000);
        // The session must also have ended, not just the host's connection.
        QVERIFY(!session.running());
    }
};

KEYFORT_TEST_MAIN_CORE(TestBrowserHost)
#include "TestBrowserHost.moc"
