// keyfort-browser-host started as a browser starts it (the caller's identity in
// its arguments, frames on standard input and output) against a real local
// socket server where Keyfort listens.

#include "nativehost/FrameReader.h"
#include "support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace keyfort::nativehost;

namespace {

// The host binary path and the two caller identities are fixed at build time; ChromiumOrigin may
// be empty, and every data function skips the rows that need it when it is.
const QString Host = QStringLiteral(KEYFORT_BIN_DIR "/keyfort-browser-host");
const QString ChromiumOrigin = QStringLiteral(KEYFORT_CHROMIUM_ORIGIN);
const QString GeckoId = QStringLiteral(KEYFORT_GECKO_ID);

// The origin is the only argument, so arguments.last() is the extension the hello must name.
QStringList ChromiumArgs()
{
    return {ChromiumOrigin};
}
// The id comes last, after a manifest path; refusesOtherCallers reuses first() to build rows that
// have the right shape but carry a wrong id.
QStringList FirefoxArgs()
{
    return {QStringLiteral("/usr/lib/mozilla/native-messaging-hosts/org.tessarin.keyfort.json"), GeckoId};
}

// Compact output has no spaces or newlines, so the bytes compared after the relay are exactly the
// bytes that were encoded.
QByteArray Json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Bytes that are not a JSON object give an empty object, so find and HasStatus see a frame without
// a type instead of failing.
QJsonObject Object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Collects the frames one side of the relay writes.
class FrameSink
{
public:
    // Bytes arrive in arbitrary chunks. The reader keeps partial frames, and the loop drains each
    // complete one, stopping at the first result that is not a whole frame, so leftover bytes wait
    // for the next feed.
    void feed(const QByteArray& bytes)
    {
        m_reader.append(bytes.constData(), bytes.size());
        while (m_reader.next() == FrameReader::Result::Frame)
            frames.append(m_reader.frame());
    }
    // The first frame of this type from index on.
    std::optional<QJsonObject> find(const QString& type, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < frames.size(); ++i) {
            const QJsonObject object = Object(frames.at(i));
            if (object.value(QStringLiteral("type")).toString() == type)
                return object;
        }
        return std::nullopt;
    }
    // Raw payloads in arrival order, left unparsed so tests can compare them byte for byte with
    // what was sent.
    QList<QByteArray> frames;

private:
    FrameReader m_reader;
};

class HostProcess
{
public:
    // The signal is connected before start so no output is lost. Output is fed only while an event
    // loop runs, which the QTRY macros and qWait provide.
    explicit HostProcess(const QStringList& arguments)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out.feed(process.readAllStandardOutput()); });
        process.start(Host, arguments);
    }
    // Closing standard input is the normal way to end the host. Kill follows only after three
    // seconds without an exit, so a hung host cannot stall the run.
    ~HostProcess()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    // Frames the payload with EncodeFrame, the same format FrameReader decodes, and writes it to
    // the host's standard input.
    void send(const QByteArray& json) { process.write(EncodeFrame(json)); }
    QProcess process;
    FrameSink out;
};

// Keyfort's side: one connection at a time.
class KeyfortServer
{
public:
    // removeServer clears a socket file left by an earlier run so that listen can bind the same
    // path.
    KeyfortServer()
    {
        const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/keyfort");
        QDir().mkpath(folder);
        path = folder + QStringLiteral("/browser.sock");
        QLocalServer::removeServer(path);
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            // Each new connection replaces socket and gets a fresh sink, so in holds only the
            // latest connection's frames, and its first frame is that connection's hello.
            // connections counts every connection, which is how waitsForKeyfort detects the
            // reconnect.
            while (QLocalSocket* next = server.nextPendingConnection()) {
                ++connections;
                socket = next;
                in = std::make_unique<FrameSink>();
                QObject::connect(next, &QLocalSocket::readyRead, [this, next] {
                    // Data from a connection that has since been replaced is dropped, so old
                    // frames never mix into the new sink.
                    if (next == socket)
                        in->feed(next->readAll());
                });
            }
        });
    }
    bool listen() { return server.listen(path); }
    // Needs a connection to have arrived first, because socket starts as null. The flush pushes
    // the bytes out without waiting for the event loop.
    void send(const QByteArray& json)
    {
        socket->write(EncodeFrame(json));
        socket->flush();
    }
    QString path;
    QLocalServer server;
    QLocalSocket* socket = nullptr;
    // Starts non-null so tests can call in->find before any client has connected.
    std::unique_ptr<FrameSink> in = std::make_unique<FrameSink>();
    int connections = 0;
};

// A status frame without a keyfort field reads as false, so it matches when keyfort is false.
bool HasStatus(const FrameSink& sink, bool keyfort, qsizetype from = 0)
{
    for (qsizetype i = from; i < sink.frames.size(); ++i) {
        const QJsonObject object = Object(sink.frames.at(i));
        if (object.value(QStringLiteral("type")).toString() == QLatin1String("status") &&
            object.value(QStringLiteral("keyfort")).toBool() == keyfort)
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test. A slot with the _data suffix fills a table that its
// test reads through QFETCH, running once per row.
class TestNativeHost : public QObject
{
    Q_OBJECT

    void callers()
    {
        // Each row gives the arguments to start the host with and the browser name its hello must
        // report.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("browser");
        if (!ChromiumOrigin.isEmpty())
            QTest::newRow("chromium") << ChromiumArgs() << QStringLiteral("chromium");
        QTest::newRow("firefox") << FirefoxArgs() << QStringLiteral("firefox");
    }

private Q_SLOTS:
    void relaysBothWays_data() { callers(); }
    void relaysBothWays()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, browser);
        // The server listens before the host starts, so the host can connect on its first attempt.
        KeyfortServer keyfort;
        QVERIFY(keyfort.listen());
        HostProcess host(arguments);
        QVERIFY(host.process.waitForStarted(5000));

        // The hello names the caller and the browser (the host's parent).
        QTRY_VERIFY_WITH_TIMEOUT(keyfort.in->find(QStringLiteral("hello")).has_value(), 5000);
        const QJsonObject hello = *keyfort.in->find(QStringLiteral("hello"));
        QCOMPARE(hello.value(QStringLiteral("browser")).toString(), browser);
        QCOMPARE(hello.value(QStringLiteral("extension")).toString(), arguments.last());
        // The test process started the host and so stands in for the browser; its pid must appear
        // here.
        QCOMPARE(hello.value(QStringLiteral("browserPid")).toInteger(), QCoreApplication::applicationPid());
        QCOMPARE(hello.value(QStringLiteral("version")).toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(HasStatus(host.out, true), 5000);

        // Keyfort to the browser, and back, byte for byte; a frame near the
        // limit in one piece, non-ASCII text as it is.
        const QByteArray state = Json({{QStringLiteral("type"), QStringLiteral("state")},
                                       {QStringLiteral("armed"), true},
                                       {QStringLiteral("learning"), false}});
        keyfort.send(state);
        // The check uses contains rather than an index because status frames are interleaved in
        // the host's output.
        QTRY_VERIFY_WITH_TIMEOUT(host.out.frames.contains(state), 5000);
        // The padding of about 60 KiB stays under the 64 KiB limit tested in refusesBadFrames, so
        // the frame must cross intact as one message.
        const QByteArray learned = Json(
            {{QStringLiteral("type"), QStringLiteral("learned-form")},
             {QStringLiteral("title"), QString::fromUtf8("Anmeldung \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac")},
             {QStringLiteral("pad"), QString(60 * 1024, QLatin1Char('x'))}});
        const QByteArray request =
            Json({{QStringLiteral("type"), QStringLiteral("fill-request")},
                  {QStringLiteral("id"), 7},
                  {QStringLiteral("frameUrl"), QStringLiteral("https://bank.example/")}});
        host.send(learned);
        host.send(request);
        // Index 0 is the hello; the two frames sent follow in order.
        QTRY_COMPARE_WITH_TIMEOUT(keyfort.in->frames.size(), 3, 5000);
        QCOMPARE(keyfort.in->frames.at(1), learned);
        QCOMPARE(keyfort.in->frames.at(2), request);

        // Standard input closed: the host ends.
        host.process.closeWriteChannel();
        QVERIFY(host.process.waitForFinished(5000));
        // Exit code 0 is expected only for this orderly end.
        QCOMPARE(host.process.exitCode(), 0);
    }

    void refusesOtherCallers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("another Chromium extension")
            << QStringList{QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop/")};
        QTest::newRow("another Firefox add-on")
            << QStringList{FirefoxArgs().first(), QStringLiteral("evil@example.org")};
        // With a single argument, the id takes the origin's place and must not be accepted as an
        // add-on id.
        QTest::newRow("the add-on id in the manifest's place") << QStringList{GeckoId};
        if (!ChromiumOrigin.isEmpty()) {
            // chopped(1) drops the last character. Only an exact match passes, so this near match
            // is refused.
            QTest::newRow("our origin without the trailing slash") << QStringList{ChromiumOrigin.chopped(1)};
            QTest::newRow("our origin as a Firefox add-on id")
                << QStringList{FirefoxArgs().first(), ChromiumOrigin};
        }
    }
    void refusesOtherCallers()
    {
        QFETCH(QStringList, arguments);
        KeyfortServer keyfort;
        QVERIFY(keyfort.listen());
        HostProcess host(arguments);
        // A refusal happens before any connection is made: a non-zero exit, the message on
        // standard error, no frames, and zero connections counted.
        QVERIFY(host.process.waitForFinished(5000));
        QVERIFY(host.process.exitCode() != 0);
        QVERIFY(host.process.readAllStandardError().contains("refused: not started by Keyfort's extension"));
        QVERIFY(host.out.frames.isEmpty());
        QCOMPARE(keyfort.connections, 0);
    }

    void refusesBadFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // Each row is properly framed, so the fault lies only in the payload's content or size.
        const auto frame = [](const QByteArray& json) { return EncodeFrame(json); };
        // 65 KiB of padding plus the JSON around it goes past 64 KiB.
        QTest::newRow("over 64 KiB") << frame("{\"type\":\"x\",\"pad\":\"" + QByteArray(65 * 1024, 'a') +
                                              "\"}")
                                     << QStringLiteral("message over 64 KiB refused");
        QTest::newRow("not JSON") << frame("{\"type\":")
                                  << QStringLiteral("message is not a JSON object with a string type");
        QTest::newRow("an array") << frame("[\"type\"]")
                                  << QStringLiteral("message is not a JSON object with a string type");
        QTest::newRow("no type") << frame("{\"id\":1}")
                                 << QStringLiteral("message is not a JSON object with a string type");
        QTest::newRow("a number as type")
            << frame("{\"type\":3}") << QStringLiteral("message is not a JSON object with a string type");
        // This is a well-formed object with a string type, yet a hello is refused when it comes
        // from the extension's side.
        QTest::newRow("a hello from the page's side") << frame("{\"type\":\"hello\",\"browserPid\":1}")
                                                      << QStringLiteral("hello comes from the host only");
    }
    void refusesBadFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        KeyfortServer keyfort;
        QVERIFY(keyfort.listen());
        HostProcess host(FirefoxArgs());
        QTRY_VERIFY_WITH_TIMEOUT(keyfort.in->find(QStringLiteral("hello")).has_value(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(HasStatus(host.out, true), 5000);

        // The bytes are already framed, so they are written raw rather than passed through send.
        host.process.write(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(host.out.find(QStringLiteral("error")).has_value(), 5000);
        QCOMPARE(host.out.find(QStringLiteral("error"))->value(QStringLiteral("error")).toString(), error);

        // Nothing of it reached Keyfort, and the next frame passes as usual.
        const QByteArray next =
            Json({{QStringLiteral("type"), QStringLiteral("fill-done")}, {QStringLiteral("id"), 1}});
        host.send(next);
        // The count is two, the hello plus next, so the refused frame never took index 1.
        QTRY_COMPARE_WITH_TIMEOUT(keyfort.in->frames.size(), 2, 5000);
        QCOMPARE(keyfort.in->frames.at(1), next);
        QCOMPARE(host.process.state(), QProcess::Running);
    }

    void endsWhenOutOfStep()
    {
        KeyfortServer keyfort;
        QVERIFY(keyfort.listen());
        HostProcess host(FirefoxArgs());
        QTRY_VERIFY_WITH_TIMEOUT(HasStatus(host.out, true), 5000);
        // Unlike the rows of refusesBadFrames, these bytes do not come from EncodeFrame; the host
        // must report an error and then exit non-zero instead of carrying on.
        host.process.write(QByteArray("\xff\xff\xff\xff{}", 6));
        QVERIFY(host.process.waitForFinished(5000));
        QVERIFY(host.process.exitCode() != 0);
        // Output still buffered at exit is drained into the sink, so the error frame is found even
        // if no readyRead delivered it.
        host.out.feed(host.process.readAllStandardOutput());
        QVERIFY(host.out.find(QStringLiteral("error")).has_value());
        // Only the hello reached the server.
        QCOMPARE(keyfort.in->frames.size(), 1);
    }

    void waitsForKeyfort()
    {
        HostProcess host(FirefoxArgs());
        // No server exists yet, so the host reports keyfort false instead of exiting.
        QTRY_VERIFY_WITH_TIMEOUT(HasStatus(host.out, false), 5000);
        // What the extension sends meanwhile goes nowhere, and the host stays.
        host.send(
            Json({{QStringLiteral("type"), QStringLiteral("fill-request")}, {QStringLiteral("id"), 1}}));
        // The event loop runs for 1.5 s, long enough for an early exit to show up.
        QTest::qWait(1500);
        QCOMPARE(host.process.state(), QProcess::Running);

        KeyfortServer keyfort;
        QVERIFY(keyfort.listen());
        QTRY_VERIFY_WITH_TIMEOUT(keyfort.in->find(QStringLiteral("hello")).has_value(), 3000);
        // One frame, the hello, so the fill-request sent before the connection was not replayed.
        QCOMPARE(keyfort.in->frames.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(HasStatus(host.out, true), 3000);

        // Keyfort quits and comes back: the host says so and says hello again.
        const qsizetype seen = host.out.frames.size();
        // Disconnecting and then closing the server leaves nothing listening, so the host's
        // reconnect attempts fail until listen is called again.
        keyfort.socket->disconnectFromServer();
        keyfort.server.close();
        QTRY_VERIFY_WITH_TIMEOUT(HasStatus(host.out, false, seen), 3000);
        QVERIFY(keyfort.listen());
        // A second connection proves the host reconnected on its own; in was replaced, so the
        // hello found next is the new one.
        QTRY_COMPARE_WITH_TIMEOUT(keyfort.connections, 2, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(keyfort.in->find(QStringLiteral("hello")).has_value(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(HasStatus(host.out, true, seen), 3000);
    }

    // A server of another user at Keyfort's socket path gets no hello and no
    // message. Listening as another user needs root; the socket's credentials
    // are those of the process that called listen().
    void refusesServerOfAnotherUser()
    {
        // Changing to another user's ids needs root, so the test is skipped otherwise.
        if (::geteuid() != 0)
            QSKIP("needs root to listen as another user");
        const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/keyfort");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/browser.sock"));
        // A socket file from an earlier run would make bind fail.
        QFile::remove(QString::fromLocal8Bit(path));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zero-initialised, so the path stays terminated as long as it is shorter
        // than sun_path.
        std::copy(path.begin(), path.end(), address.sun_path);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The pipe carries the child's total byte count back to the parent.
        int report[2];
        QCOMPARE(::pipe(report), 0);
        const pid_t child = ::fork();
        // The group is changed before the user, because after setresuid the process can no longer
        // change its group. A failure exits with 2 so the parent's WEXITSTATUS check fails.
        if (child == 0) {
            // Only calls safe after fork in a threaded process.
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0 ||
                ::listen(fd, 8) != 0)
                ::_exit(2);
            int received = 0;
            // Thirty polls of up to 100 ms each, about three seconds. Each accepted peer is read
            // until 300 ms of silence or end of file.
            for (int round = 0; round < 30; ++round) {
                pollfd wait{fd, POLLIN, 0};
                if (::poll(&wait, 1, 100) <= 0)
                    continue;
                const int peer = ::accept(fd, nullptr, nullptr);
                char chunk[256];
                pollfd data{peer, POLLIN, 0};
                while (::poll(&data, 1, 300) > 0) {
                    const ssize_t n = ::read(peer, chunk, sizeof chunk);
                    if (n <= 0)
                        break;
                    received += static_cast<int>(n);
                }
                ::close(peer);
            }
            (void)!::write(report[1], &received, sizeof received);
            ::_exit(0);
        }
        ::close(fd);
        ::close(report[1]);

        HostProcess host(FirefoxArgs());
        // A socket exists at the path, yet the host must still report keyfort false.
        QTRY_VERIFY_WITH_TIMEOUT(HasStatus(host.out, false), 5000);
        host.send(Json({{QStringLiteral("type"), QStringLiteral("learned-form")}}));
        int received = -1;
        // Blocks until the child has finished all its rounds.
        QCOMPARE(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
        ::close(report[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QCOMPARE(WEXITSTATUS(status), 0);
        // Zero bytes received means neither the hello nor the learned-form frame reached the other
        // user's server.
        QCOMPARE(received, 0);
        QVERIFY(!HasStatus(host.out, true));
        QCOMPARE(host.process.state(), QProcess::Running);
        host.process.closeWriteChannel();
        QVERIFY(host.process.waitForFinished(5000));
        // The reason is expected on standard error once the host has ended.
        QVERIFY(host.process.readAllStandardError().contains("another user"));
    }
};

KEYFORT_TEST_MAIN_CORE(TestNativeHost)
#include "TestNativeHost.moc"
