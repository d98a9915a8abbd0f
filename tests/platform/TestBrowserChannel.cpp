// Keyfort's socket for the browser's native host, over a real socket: who may
// connect, the framing, what gets a connection dropped, the socket's folder and
// a socket left behind.
#include "platform/BrowserChannel.h"
#include "support/TestMain.h"

#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace keyfort;

namespace {

// Frames a message as a 4-byte length in host byte order, copied with memcpy, followed by the
// JSON. For example, 13 bytes of JSON become a 17-byte frame.
QByteArray Frame(const QByteArray& json)
{
    const quint32 length = quint32(json.size());
    QByteArray frame(4, Qt::Uninitialized);
    std::memcpy(frame.data(), &length, 4);
    return frame + json;
}

// Compact output keeps frame lengths predictable and contains no line breaks.
QByteArray Json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The hello a peer must send first. The channel reports its browserPid back through BrowserPids().
QByteArray Hello(qint64 pid = 4242)
{
    return Frame(Json({{"type", "hello"}, {"browser", "chromium"}, {"browserPid", pid}, {"version", 1}}));
}

// This test program: the peer the channels under test allow.
QString ThisProgram()
{
    // Gives only the file name without a folder; the channels under test are built with it so that
    // this program may connect.
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// lstat reports on the path itself, even when it is a link, and only the permission bits are kept.
// If lstat fails, the zero-initialized struct gives 0.
mode_t ModeOf(const QString& path)
{
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// The test's side of one connection. It collects every byte the server sends.
struct Client
{
    QLocalSocket socket;
    QByteArray received;

    explicit Client(const QString& path)
    {
        // Bytes are appended as they arrive, so messages() can always parse everything received so
        // far from the start.
        QObject::connect(&socket, &QLocalSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToServer(path);
    }
    // Waits up to 5 seconds for the server to drop the connection.
    bool closedByServer()
    {
        return QTest::qWaitFor([this] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000);
    }
    // The messages received so far, unframed.
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> out;
        QByteArray rest = received;
        while (rest.size() >= 4) {
            quint32 length = 0;
            std::memcpy(&length, rest.constData(), 4);
            // A frame whose body has not fully arrived ends the parse. For example, 4 + 10 bytes
            // followed by 3 more bytes yields one message.
            if (rest.size() < 4 + qsizetype(length))
                break;
            out << QJsonDocument::fromJson(rest.mid(4, length)).object();
            rest.remove(0, 4 + length);
        }
        return out;
    }
};

} // namespace

class TestBrowserChannel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The socket sits in a "keyfort" subfolder, so Listen has to create that folder, and its mode
    // is checked as 0700.
    QString socketPath() const { return m_dir.path() + QStringLiteral("/keyfort/browser.sock"); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The temporary folder lasts for the whole test object, so a socket left by the previous
        // test is removed first.
        QFile::remove(socketPath());
    }

    void listensInAPrivateFolder()
    {
        BrowserChannel channel(nullptr, ThisProgram());
        QVERIFY(channel.Listen(socketPath()));
        // The folder must be readable only by its owner (0700) and the socket only by its owner
        // (0600).
        QCOMPARE(ModeOf(m_dir.path() + QStringLiteral("/keyfort")), mode_t(0700));
        QCOMPARE(ModeOf(socketPath()), mode_t(0600));
    }

    void defaultPathIsInTheRuntimeFolder()
    {
        QCOMPARE(BrowserChannel::DefaultSocketPath(),
                 qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/keyfort/browser.sock"));
    }

    void otherProgramIsRefused()
    {
        // Only keyfort-browser-host may connect; this test program is another.
        BrowserChannel channel;
        QVERIFY(channel.Listen(socketPath()));
        QSignalSpy connected(&channel, &BrowserChannel::PeerConnected);
        Client client(socketPath());
        client.socket.write(Hello());
        QVERIFY(client.closedByServer());
        QCOMPARE(connected.count(), 0);
        QVERIFY(channel.BrowserPids().isEmpty());
    }

    void helloThenMessages()
    {
        BrowserChannel channel(nullptr, ThisProgram());
        QVERIFY(channel.Listen(socketPath()));
        QSignalSpy connected(&channel, &BrowserChannel::PeerConnected);
        QSignalSpy received(&channel, &BrowserChannel::MessageReceived);
        QSignalSpy gone(&channel, &BrowserChannel::PeerDisconnected);
        Client client(socketPath());
        // The connection must be up before bytes are written one at a time.
        QVERIFY(client.socket.waitForConnected(2000));
        // Split across writes at every byte of the first frame, two frames in one write after it.
        const QByteArray hello = Hello(777);
        // Each byte is flushed with a 1 ms pause, so the server receives the length header and the
        // body in separate pieces.
        for (const char byte : hello) {
            client.socket.write(&byte, 1);
            client.socket.flush();
            QTest::qWait(1);
        }
        // Both frames go out in one write, so the server must split a single read into two
        // messages.
        client.socket.write(Frame(Json({{"type", "fill-request"}, {"id", 1}})) +
                            Frame(Json({{"type", "fill-done"}, {"id", 1}, {"filled", 2}})));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 5000);
        QCOMPARE(connected.count(), 1);
        // Argument 1 of MessageReceived carries the parsed JSON object.
        QCOMPARE(received.at(0).at(1).value<QJsonObject>().value("type").toString(),
                 QStringLiteral("fill-request"));
        QCOMPARE(received.at(1).at(1).value<QJsonObject>().value("filled").toInt(), 2);
        // The first argument of PeerConnected is the connection id, which PeerOf and Send take.
        const int id = connected.at(0).at(0).toInt();
        QCOMPARE(channel.PeerOf(id).browser, QStringLiteral("chromium"));
        QCOMPARE(channel.BrowserPids(), QList<qint64>{777});

        // Send returns true for a peer that is live and has sent its hello. The client unframes
        // the message with messages().
        QVERIFY(channel.Send(id, {{"type", "state"}, {"armed", true}, {"learning", false}}));
        QTRY_COMPARE_WITH_TIMEOUT(client.messages().size(), 1, 5000);
        QCOMPARE(client.messages().at(0).value("armed").toBool(), true);

        client.socket.disconnectFromServer();
        QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 5000);
        QVERIFY(channel.BrowserPids().isEmpty());
        // After the peer leaves, its pid is gone and Send to the old id returns false.
        QVERIFY(!channel.Send(id, {{"type", "state"}}));
    }

    void badInputDropsTheConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Each row must get the connection closed with no MessageReceived and no pid recorded.
        QTest::newRow("no hello first") << Frame(Json({{"type", "fill-request"}, {"id", 1}}));
        QTest::newRow("hello without browser process")
            << Frame(Json({{"type", "hello"}, {"browser", "firefox"}}));
        // Only a 4-byte header is sent after the hello. A length above the limit must drop the
        // connection before any body arrives.
        QTest::newRow("over the size limit") << Hello() + QByteArray("\x01\x00\x01\x00", 4);
        QTest::newRow("length beyond anything") << Hello() + QByteArray("\xff\xff\xff\xff", 4);
        // The JSON is cut off, so it does not parse.
        QTest::newRow("not JSON") << Hello() + Frame("{\"type\":");
        // The JSON is valid but is an array, not an object.
        QTest::newRow("array") << Hello() + Frame("[1,2]");
        QTest::newRow("type not a string") << Hello() + Frame(Json({{"type", 3}}));
        QTest::newRow("no type") << Hello() + Frame(Json({{"id", 3}}));
    }
    void badInputDropsTheConnection()
    {
        QFETCH(QByteArray, bytes);
        BrowserChannel channel(nullptr, ThisProgram());
        QVERIFY(channel.Listen(socketPath()));
        QSignalSpy received(&channel, &BrowserChannel::MessageReceived);
        Client client(socketPath());
        client.socket.write(bytes);
        QVERIFY(client.closedByServer());
        QCOMPARE(received.count(), 0);
        QVERIFY(channel.BrowserPids().isEmpty());
    }

    void frameAtTheLimitPasses()
    {
        BrowserChannel channel(nullptr, ThisProgram());
        QVERIFY(channel.Listen(socketPath()));
        QSignalSpy received(&channel, &BrowserChannel::MessageReceived);
        Client client(socketPath());
        QByteArray json = Json({{"type", "learned-form"}, {"pad", ""}});
        // Padding goes two bytes before the end, inside the last string value of the compact text.
        // The JSON stays valid and becomes exactly BrowserFrameLimit bytes long.
        json.insert(json.size() - 2, QByteArray(BrowserFrameLimit - json.size(), 'a'));
        QCOMPARE(json.size(), BrowserFrameLimit);
        client.socket.write(Hello() + Frame(json));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
        // The limit is inclusive: a frame of exactly that size is delivered, and the connection
        // stays open.
        QCOMPARE(client.socket.state(), QLocalSocket::ConnectedState);
    }

    void broadcastReachesEveryHost()
    {
        BrowserChannel channel(nullptr, ThisProgram());
        QVERIFY(channel.Listen(socketPath()));
        QSignalSpy connected(&channel, &BrowserChannel::PeerConnected);
        Client a(socketPath());
        Client b(socketPath());
        // Client "silent" connects but never sends a hello.
        Client silent(socketPath()); // no hello yet: gets nothing
        a.socket.write(Hello(1));
        b.socket.write(Hello(2));
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 5000);
        channel.Broadcast({{"type", "state"}, {"armed", false}, {"learning", true}});
        QTRY_COMPARE_WITH_TIMEOUT(a.messages().size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(b.messages().size(), 1, 5000);
        // A short wait gives any wrongly sent message time to reach "silent" before the check.
        QTest::qWait(50);
        QVERIFY(silent.received.isEmpty());
        QCOMPARE(b.messages().at(0).value("learning").toBool(), true);
    }

    void staleSocketIsReplaced()
    {
        // A socket file whose listener is gone.
        QDir().mkpath(QFileInfo(socketPath()).absolutePath());
        // A socket is bound and closed without listen(), which leaves a socket file with no
        // listener behind.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        // sockaddr_un was value-initialized, so the zero byte after the copied path terminates it.
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(socketPath()));

        BrowserChannel channel(nullptr, ThisProgram());
        // Listen must replace the dead socket file and accept connections on it.
        QVERIFY(channel.Listen(socketPath()));
        QSignalSpy connected(&channel, &BrowserChannel::PeerConnected);
        Client client(socketPath());
        client.socket.write(Hello());
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    }

    void liveSocketIsKept()
    {
        BrowserChannel first(nullptr, ThisProgram());
        QVERIFY(first.Listen(socketPath()));
        BrowserChannel second(nullptr, ThisProgram());
        // While the first channel is live, a second Listen on the same path fails without taking
        // the socket away.
        QVERIFY(!second.Listen(socketPath()));
        // The first still answers.
        QSignalSpy connected(&first, &BrowserChannel::PeerConnected);
        Client client(socketPath());
        client.socket.write(Hello());
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 5000);
    }
};

KEYFORT_TEST_MAIN_CORE(TestBrowserChannel)
#include "TestBrowserChannel.moc"
