// Keyfort's answers to the browser extension, from the real main window with
// the program's wiring, over a real socket: the armed entry's groups for a page
// of its site, the question for another site, nothing while locked, the state
// pushed to the hosts, and login forms learned into the entry editor.

#include "gui/app/FeatureWiring.h"
#include "gui/app/KeyfortForm.h"
#include "gui/browser/BrowserLoginHost.h"
#include "gui/browser/BrowserLogins.h"
#include "gui/launch/DlgNewEntry.h"
#include "gui/launch/EntryLauncher.h"
#include "platform/BrowserChannel.h"
#include "platform/InputMonitor.h"
#include "support/DatabaseTestUtils.h"
#include "support/EntryBuilder.h"
#include "support/FeedRecorder.h"
#include "support/MainWindowFixture.h"
#include "support/MsgBoxAnswer.h"
#include "support/OpenEntryEditor.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <cstring>

using namespace keyfort;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::OpenDb;
using keyfort::test::StoreContent;
using keyfort::test::Stored;

namespace {

// The test database's password, used to open it in the window and to read the file back after
// learning.
const QByteArray Password = "secret1";

// A native messaging frame: four length bytes in the machine's own byte order, copied from a
// quint32, then the compact JSON; for {} the header holds 2.
QByteArray Frame(const QJsonObject& object)
{
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const quint32 length = quint32(json.size());
    QByteArray frame(4, Qt::Uninitialized);
    std::memcpy(frame.data(), &length, 4);
    return frame + json;
}

// Cuts frames off the front of a buffer.
QList<QJsonObject> TakeFrames(QByteArray& buffer)
{
    // Parses each complete frame and removes it from the buffer; a frame whose body has not all
    // arrived stays for the next call.
    QList<QJsonObject> out;
    while (buffer.size() >= 4) {
        quint32 length = 0;
        std::memcpy(&length, buffer.constData(), 4);
        if (buffer.size() < 4 + qsizetype(length))
            break;
        // Text that is not a JSON object gives an empty object here, which no type check in Next
        // matches.
        out << QJsonDocument::fromJson(buffer.mid(4, length)).object();
        buffer.remove(0, 4 + length);
    }
    return out;
}

QJsonObject FillRequest(int id, const QString& frameUrl, const QString& topUrl)
{
    // The id comes back in the answer; frameUrl and topUrl are both checked against the armed
    // entry's site.
    return {{"type", "fill-request"},
            {"id", id},
            {"frameUrl", frameUrl},
            {"topUrl", topUrl},
            {"incognito", false}};
}

// The extension's side of one connection: what it sends and what it got.
class Peer
{
public:
    virtual ~Peer() = default;
    // SocketPeer and HostPeer differ only in how a frame is written and where the received bytes
    // come from.
    virtual void Send(const QJsonObject& message) = 0;
    // Messages received so far, in order.
    QList<QJsonObject> received;

    // Waits for the next message of that type; an empty object after the time.
    QJsonObject Next(const QString& type, int timeoutMs = 10000)
    {
        // qWaitFor runs the event loop, so the readyRead handlers keep filling received while this
        // looks for the type.
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < received.size(); ++i) {
                    if (received[i].value("type").toString() == type) {
                        // takeAt removes the match, so a second Next of the same type waits for a
                        // newer message; messages of other types stay.
                        found = received.takeAt(i);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        // Empty when the time ran out; qWaitFor's own result is not used.
        return found;
    }

protected:
    QByteArray m_buffer;
    // Bytes from the socket or the host process come in here and are cut into messages.
    void Arrived(const QByteArray& bytes)
    {
        m_buffer += bytes;
        received += TakeFrames(m_buffer);
    }
};

// A socket client in this process (the channel under test allows this program).
class SocketPeer : public Peer
{
public:
    explicit SocketPeer(const QString& path)
    {
        // Connected before connectToServer, so no early bytes are missed.
        QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] { Arrived(m_socket.readAll()); });
        m_socket.connectToServer(path);
        m_socket.waitForConnected(5000);
        // The hello goes out first, naming the browser and a process id no test here checks.
        Send({{"type", "hello"}, {"browser", "chromium"}, {"browserPid", 999999}, {"version", 1}});
    }
    void Send(const QJsonObject& message) override
    {
        m_socket.write(Frame(message));
        m_socket.flush();
    }

private:
    QLocalSocket m_socket;
};

// The real native host, started as Chromium starts it: native messaging on its
// standard input and output, Keyfort's socket on the other side.
class HostPeer : public Peer
{
public:
    // Built from paths fixed at build time.
    static QString Program() { return QStringLiteral(KEYFORT_BIN_DIR "/keyfort-browser-host"); }

    HostPeer()
    {
        QFile id(QStringLiteral(KEYFORT_SOURCE_DIR "/src/extension/chromium-id.txt"));
        id.open(QIODevice::ReadOnly);
        // The origin names the extension from the id file in the source tree; the host is started
        // with it as its only argument.
        const QString origin =
            QStringLiteral("chrome-extension://%1/").arg(QString::fromUtf8(id.readAll().trimmed()));
        // The host's standard output carries the same frames the socket carries.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { Arrived(m_process.readAllStandardOutput()); });
        m_process.start(Program(), {origin});
        m_process.waitForStarted(5000);
    }
    ~HostPeer() override
    {
        // Closing standard input ends the host's input; if it is still running after five seconds
        // it is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    // The write is sent while Next runs the event loop.
    void Send(const QJsonObject& message) override { m_process.write(Frame(message)); }

private:
    QProcess m_process;
};

} // namespace

class TestBrowserLogins : public QObject, test::MainWindowFixture
{
    Q_OBJECT

    std::unique_ptr<BrowserChannel> m_channel;
    std::unique_ptr<BrowserLogins> m_logins;

    // The form's launcher, whose engine the tests arm and whose field position they check.
    EntryLauncher& Launcher() { return *LauncherOf(Form()); }
    // A socket in the test directory, apart from the program's own, for the tests' own channel.
    QString TestSocket() const { return Path("test-channel/browser.sock"); }

    // The program's answers through a channel this test program may connect to.
    std::unique_ptr<SocketPeer> Connect()
    {
        // The channel is given this test program's file name, so it accepts the client SocketPeer
        // opens from this process.
        m_channel = std::make_unique<BrowserChannel>(
            nullptr, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        // If listening fails, no peer is made and the test's QVERIFY stops it.
        if (!m_channel->Listen(TestSocket()))
            return nullptr;
        // Both parts are built here rather than taken from the window, wired to the form and its
        // launcher over the test channel.
        m_logins = std::make_unique<BrowserLogins>(BrowserLoginHostFor(Form(), Launcher()), nullptr,
                                                   m_channel.get());
        return std::make_unique<SocketPeer>(TestSocket());
    }

    // Selects the entry in the window, then arms the launcher with it.
    void Arm(const QByteArray& entry)
    {
        QVERIFY(Form().SelectEntryKey(entry));
        Launcher().ArmEntry();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(Prepare({}));
        {
            const auto db = OpenDb(DatabasePath(), test::Pw(Password.constData()).view());
            // Bank has a user name in field 1, a password with a two-byte UTF-8 letter in field 2
            // and a PIN in field 4; "DPDD" gives each field's kind.
            StoreContent(*db, "WebSite", "Bank",
                         test::EntryBuilder("Bank")
                             .Address("https://www.bank.example/login")
                             .Field(1, "joe")
                             .Password(2, "s3cr\xc3\xa9t")
                             .Field(4, "4711")
                             .Browser("Chromium")
                             .Content(),
                         "DPDD");
            // Tool has a program path as its address and no web site.
            StoreContent(*db, "WebSite", "Tool",
                         test::EntryBuilder("Tool").Address("/usr/bin/xterm").Field(1, "x").Content(), "D");
        }
        // Opens the file written above in the window; init fails if the window has no
        // BrowserLogins.
        UseDatabase();
        QVERIFY(ShowWindow(KeyfortParts));
        QVERIFY(OpenDatabaseFile(Password));
        QVERIFY(Form().findChild<BrowserLogins*>());
    }

    void cleanup()
    {
        // m_logins was given the channel's raw pointer, so it goes before the channel.
        m_logins.reset();
        m_channel.reset();
        Reset();
    }

    // Each double click in a page of the site takes the next group, as a double
    // click in the launched program would; the state follows the entry.
    void fillsTheGroupsOfTheArmedEntry()
    {
        auto peer = Connect();
        QVERIFY(peer);
        // A state message arrives on connecting, while nothing is armed yet.
        QJsonObject state = peer->Next("state");
        QCOMPARE(state.value("armed").toBool(), false);
        Arm("Bank");
        state = peer->Next("state");
        QCOMPARE(state.value("armed").toBool(), true);
        QCOMPARE(state.value("learning").toBool(), false);
        // The state message carries exactly these three keys.
        QCOMPARE(state.keys(), (QStringList{"armed", "learning", "type"}));

        // A subdomain page of the entry's site gets the first group: user name, tab, password,
        // enter.
        peer->Send(FillRequest(1, "https://login.bank.example/a", "https://login.bank.example/a"));
        QJsonObject fill = peer->Next("fill");
        QCOMPARE(fill.value("id").toInt(), 1);
        // The expected text is written with a JSON escape, changed here into the UTF-8 bytes Qt
        // writes.
        QCOMPARE(
            QJsonDocument(fill.value("steps").toArray()).toJson(QJsonDocument::Compact),
            QByteArray(R"([{"op":"value","text":"joe"},{"op":"tab"},{"op":"value","text":"s3cr\u00e9t"},)"
                       R"({"op":"enter"}])")
                .replace("\\u00e9", "\xc3\xa9"));
        // After the first group the engine points at the next one.
        QCOMPARE(Launcher().Engine().FieldIndex(), 3);

        peer->Send(FillRequest(2, "https://www.bank.example/pin", "https://www.bank.example/pin"));
        fill = peer->Next("fill");
        // The second request gets the PIN group and enter.
        QCOMPARE(QJsonDocument(fill.value("steps").toArray()).toJson(QJsonDocument::Compact),
                 QByteArray(R"([{"op":"value","text":"4711"},{"op":"enter"}])"));

        // Every group of the entry has been used, so the next request is refused as done.
        peer->Send(FillRequest(3, "https://www.bank.example/", "https://www.bank.example/"));
        QJsonObject refused = peer->Next("no-fill");
        QCOMPARE(refused.value("id").toInt(), 3);
        QCOMPARE(refused.value("reason").toString(), QStringLiteral("done"));

        // Disarming pushes a new state; a request after that is refused as not armed.
        Launcher().DisarmEntry();
        QCOMPARE(peer->Next("state").value("armed").toBool(), false);
        peer->Send(FillRequest(4, "https://www.bank.example/", "https://www.bank.example/"));
        QCOMPARE(peer->Next("no-fill").value("reason").toString(), QStringLiteral("not-armed"));
    }

    // An entry without a web address is no site: nothing for any page.
    void programEntryIsNotArmedForPages()
    {
        auto peer = Connect();
        QVERIFY(peer);
        Arm("Tool");
        // Armed with Tool, a page of any site gets not-armed.
        peer->Send(FillRequest(1, "https://www.bank.example/", "https://www.bank.example/"));
        QCOMPARE(peer->Next("no-fill").value("reason").toString(), QStringLiteral("not-armed"));
    }

    // Another site, in the page or in a frame of it: nothing filled, and
    // Keyfort asks in its own window; "fill this once" fills.
    void otherSiteAsksFirst_data()
    {
        QTest::addColumn<QString>("frameUrl");
        QTest::addColumn<QString>("topUrl");
        QTest::addColumn<QString>("shownHost");
        // The page's host only looks like the entry's site.
        QTest::newRow("look-alike page") << "https://bank.example.evil.test/login"
                                         << "https://bank.example.evil.test/login"
                                         << "bank.example.evil.test";
        // The top page is the entry's site but the frame asking is another site.
        QTest::newRow("frame of another site") << "https://evil.test/frame"
                                               << "https://www.bank.example/login"
                                               << "evil.test";
        // Same host, but the page is plain http while the entry's address is https.
        QTest::newRow("http page of an https entry") << "http://www.bank.example/login"
                                                     << "http://www.bank.example/login"
                                                     << "www.bank.example";
    }
    void otherSiteAsksFirst()
    {
        QFETCH(QString, frameUrl);
        QFETCH(QString, topUrl);
        QFETCH(QString, shownHost);
        auto peer = Connect();
        QVERIFY(peer);
        Arm("Bank");
        {
            // The question is answered with "Do not fill".
            MsgBoxAnswer answer(MsgNo);
            peer->Send(FillRequest(7, frameUrl, topUrl));
            const QJsonObject refused = peer->Next("no-fill");
            QCOMPARE(refused.value("id").toInt(), 7);
            QCOMPARE(refused.value("reason").toString(), QStringLiteral("declined"));
            QVERIFY(answer.allAnswered());
            QCOMPARE(answer.seen().size(), 1);
            // The question's bold texts from the second one on are the asking host and the entry's
            // site; the focused button is index 1, "Do not fill".
            QCOMPARE(answer.seen().at(0).bold.mid(1), (QStringList{shownHost, "bank.example"}));
            QCOMPARE(answer.seen().at(0).buttons, (QStringList{"&Fill this once", "&Do not fill"}));
            QCOMPARE(answer.seen().at(0).focusedButton, 1);
        }
        // Declining leaves the engine at the first field.
        QCOMPARE(Launcher().Engine().FieldIndex(), 0);
        {
            // "Fill this once" fills the first group and moves the engine on just as a page of the
            // site would.
            MsgBoxAnswer answer(MsgYes);
            peer->Send(FillRequest(8, frameUrl, topUrl));
            const QJsonObject fill = peer->Next("fill");
            QCOMPARE(fill.value("id").toInt(), 8);
            QCOMPARE(fill.value("steps").toArray().first().toObject().value("text").toString(),
                     QStringLiteral("joe"));
            QVERIFY(answer.allAnswered());
        }
        QCOMPARE(Launcher().Engine().FieldIndex(), 3);
    }

    // A page without a host (about:blank) gets nothing and no question.
    void pageWithoutHostIsRefusedSilently()
    {
        auto peer = Connect();
        QVERIFY(peer);
        Arm("Bank");
        MsgBoxAnswer answer(MsgYes);
        // The top page is the entry's site, but the frame has no host; the refusal reason is
        // "site" and no question is shown.
        peer->Send(FillRequest(1, "about:blank", "https://www.bank.example/login"));
        QCOMPARE(peer->Next("no-fill").value("reason").toString(), QStringLiteral("site"));
        QVERIFY(answer.seen().isEmpty());
    }

    // Without an open database Keyfort answers "locked" and does nothing else.
    void lockedRefuses()
    {
        auto peer = Connect();
        QVERIFY(peer);
        Arm("Bank");
        // Closing the database after arming makes every request answer "locked".
        Form().CloseDatabase();
        MsgBoxAnswer answer(MsgYes);
        peer->Send(FillRequest(1, "https://www.bank.example/", "https://www.bank.example/"));
        QCOMPARE(peer->Next("no-fill").value("reason").toString(), QStringLiteral("locked"));
        peer->Send(FillRequest(2, "https://evil.test/", "https://evil.test/"));
        QCOMPARE(peer->Next("no-fill").value("reason").toString(), QStringLiteral("locked"));
        QVERIFY(answer.seen().isEmpty());
        // Waits 300 ms more to show no fill follows the refusals.
        QVERIFY(peer->Next("fill", 300).isEmpty());
    }

    // Learn mode: the submitted forms fill the editor's rows; the page with the
    // password completes the login and the entry is offered for storing.
    void learnsSubmittedForms()
    {
        auto peer = Connect();
        QVERIFY(peer);
        // Learning is off before the command starts.
        QCOMPARE(peer->Next("state").value("learning").toBool(), false);
        bool learningSeen = false;
        QStringList rows;
        QStringList letters;
        // Answers yes to the question whether to store the new entry.
        MsgBoxAnswer answer(MsgYes);
        QTimer step;
        step.setInterval(20);
        int phase = 0;
        // The learn command blocks until the editor closes, so a 20 ms timer drives the steps: 0
        // waits for the editor with no modal box over it, 1 waits for row 0 to fill, 2 waits for
        // row 3.
        connect(&step, &QTimer::timeout, this, [&] {
            TNewEntryForm* editor = test::OpenEntryEditor();
            if (phase == 0 && editor && editor->isVisible() && !QApplication::activeModalWidget()) {
                phase = 1;
                // The state pushed when learning began must say learning.
                learningSeen = peer->Next("state").value("learning").toBool();
                // First page of a two-page login: the user name only.
                peer->Send({{"type", "learned-form"},
                            {"frameUrl", "https://www.bank.example/login"},
                            {"topUrl", "https://www.bank.example/login"},
                            {"title", "Bank Login"},
                            {"fields", QJsonArray{QJsonObject{{"value", "j\xc3\xb6rg@bank.example"},
                                                              {"password", false}}}}});
            } else if (phase == 1 && editor && editor->RowValue(0).size() > 0) {
                phase = 2;
                // After the first page no question has been asked: only the page with a password
                // completes the login.
                QCOMPARE(answer.seen().size(), 0);
                peer->Send({{"type", "learned-form"},
                            {"frameUrl", "https://www.bank.example/password"},
                            {"topUrl", "https://www.bank.example/password"},
                            {"title", "Password"},
                            {"fields", QJsonArray{QJsonObject{{"value", "p\xc3\xa4ss"}, {"password", true}},
                                                  QJsonObject{{"value", "123456"}, {"password", false}}}}});
            } else if (phase == 2 && editor && editor->RowValue(3).size() > 0) {
                phase = 3;
                // Five rows are read; rows 1 and 4 are checked empty.
                for (int row = 0; row < 5; ++row) {
                    // A copy of its own: the editor wipes its rows' text when it closes.
                    rows << QString::fromUtf8(editor->RowValue(row).toUtf8());
                    letters << editor->RowAttribute(row);
                }
                step.stop();
            }
        });
        step.start();
        // Closes the editor after twenty seconds if the phases stall, so the trigger returns and
        // the checks report.
        QTimer::singleShot(20000, &step, [&] {
            if (TNewEntryForm* editor = test::OpenEntryEditor())
                editor->close();
        });
        Action("LearnNewEntry2")->trigger(); // returns when the editor has closed
        step.stop();
        QVERIFY(learningSeen);
        QCOMPARE(phase, 3);
        // The first page fills row 0, the password page rows 2 and 3, and the password row alone
        // is marked P.
        QCOMPARE(rows, (QStringList{QString::fromUtf8("j\xc3\xb6rg@bank.example"), "",
                                    QString::fromUtf8("p\xc3\xa4ss"), "123456", ""}));
        QCOMPARE(letters.mid(0, 4), (QStringList{"D", "D", "P", "D"}));
        QVERIFY(answer.allAnswered());
        QVERIFY(answer.seen().at(0).text.contains(
            QStringLiteral("Do you want to store the new Entry in Keyfort database?")));
        QVERIFY(!test::OpenEntryEditor());

        // The stored entry is named after the first page's title, its address is that page's frame
        // address, field 3 holds the password and its kinds are DDPD.
        const auto db = FileOnDisk(Password);
        QVERIFY(db->EntryNames("WebSite").contains("Bank Login"));
        QCOMPARE(Stored(*db, "WebSite", "Bank Login").address, QByteArray("https://www.bank.example/login"));
        QCOMPARE(Stored(*db, "WebSite", "Bank Login").Field(3), QByteArray("p\xc3\xa4ss"));
        QCOMPARE(Stored(*db, "WebSite", "Bank Login").attributes.left(4), QByteArray("DDPD"));
        // Learning is off again once the editor has closed.
        QCOMPARE(peer->Next("state").value("learning").toBool(), false);
    }

    // While a host of a browser is connected, a double click over that
    // browser's windows is the extension's: the desktop engine types nothing.
    void servedBrowserIsLeftToTheExtension()
    {
        // The same id is the launch target's and the one the connecting host reports.
        constexpr qint64 BrowserPid = 4711;
        auto target = std::make_unique<test::FeedRecorder>();
        test::FeedRecorder& recorder = *target;
        // The recorder reports the cursor over the target only for that browser's id.
        recorder.cursorOverTarget = [](const LaunchTarget& t) { return t.pid == BrowserPid; };
        auto* launcher = new EntryLauncher(LauncherHostFor(Form()), std::move(target));
        // The launcher's target is the browser process the host will speak for.
        launcher->Engine().SetTarget(LaunchTarget{QStringLiteral("/usr/bin/chromium"), BrowserPid, true});
        m_channel = std::make_unique<BrowserChannel>(
            nullptr, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(m_channel->Listen(TestSocket()));
        // BrowserLogins is built over this launcher so it can tell the launcher which browsers a
        // host serves.
        m_logins =
            std::make_unique<BrowserLogins>(BrowserLoginHostFor(Form(), *launcher), nullptr, m_channel.get());
        QVERIFY(Form().SelectEntryKey("Bank"));
        launcher->ArmEntry();
        const auto doubleClick = [launcher] {
            // Reports a left double click at 10,10 to the launcher as its input hook would.
            HookReportEvent report(WM_LBUTTONDBLCLK, QPoint(10, 10));
            QCoreApplication::sendEvent(launcher, &report);
        };
        {
            QLocalSocket host;
            host.connectToServer(TestSocket());
            QVERIFY(host.waitForConnected(5000));
            host.write(Frame({{"type", "hello"}, {"browser", "chromium"}, {"browserPid", BrowserPid}}));
            // The channel lists the host's browser once its hello arrives.
            QTRY_COMPARE(m_channel->BrowserPids(), QList<qint64>{BrowserPid});
            doubleClick();
            // The click starts no feeding: nothing is typed and the engine stays at the first
            // field.
            QVERIFY(!launcher->Engine().Feeding());
            launcher->Engine().WaitForRun();
            QVERIFY(recorder.script().isEmpty());
            QCOMPARE(launcher->Engine().FieldIndex(), 0);
        }
        // The host has gone: the desktop path serves that browser again.
        QTRY_VERIFY(m_channel->BrowserPids().isEmpty());
        doubleClick();
        launcher->Engine().WaitForRun();
        // The same double click now pastes the user name and moves the engine to the next group.
        QVERIFY(recorder.script().contains(QStringLiteral("paste:joe")));
        QCOMPARE(launcher->Engine().FieldIndex(), 3);
    }

    // The program's own socket with the real native host as the peer.
    void realHostThroughTheProgramsSocket()
    {
        // The host program is optional in the build; without it the test is skipped.
        if (!QFileInfo::exists(HostPeer::Program()))
            QSKIP("keyfort-browser-host is not built in this tree");
        Arm("Bank");
        HostPeer host;
        // The host passes on the state message from the program's own channel.
        QVERIFY(!host.Next("state").isEmpty());
        host.Send(FillRequest(5, "https://www.bank.example/", "https://www.bank.example/"));
        const QJsonObject fill = host.Next("fill");
        QCOMPARE(fill.value("id").toInt(), 5);
        // The fill through the real host has the four steps of Bank's first group.
        QCOMPARE(fill.value("steps").toArray().size(), 4);
    }
};

KEYFORT_TEST_MAIN_GUI(TestBrowserLogins)
#include "TestBrowserLogins.moc"
