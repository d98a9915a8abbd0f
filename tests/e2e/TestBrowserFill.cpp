// Web logins through the browser itself, end to end: Debian's real Chromium
// and firefox-esr with Keyfort's real extension and real native host, talking
// to the real main window. The pages come from a small server on loopback
// under host names that resolve to 127.0.0.1, so that each site has an origin
// of its own. Double clicks and keys are real: X Test on the test display, the
// compositor's pointer under a headless sway. The browsers start before the
// window of each case (as a browser that runs before Keyfort does), and the
// pages tell the server what happened in them (values set, by script or by
// keys; the form posted), so a check never trusts Keyfort's own account.
//
// KEYFORT_FILL_RUNS=n (scripts/browser-fill-figures.sh) fills n times in each
// browser and prints how many fills set every character exactly, the time from
// the double click to the last value set, and the time from a submitted form to
// the rows in the entry editor. KEYFORT_FILL_SCREENSHOT=file.png takes the
// README's picture (docs/images/browser-fill.png, cropped).

#include "core/common/SecureBytes.h"
#include "gui/app/FeatureWiring.h"
#include "gui/app/KeyfortForm.h"
#include "gui/browser/BrowserLogins.h"
#include "gui/common/QMsgBox.h"
#include "gui/launch/DlgNewEntry.h"
#include "gui/launch/EntryLauncher.h"
#include "platform/BrowserChannel.h"
#include "platform/InputMonitor.h"
#include "support/BrowserSession.h"
#include "support/EntryBuilder.h"
#include "support/LoginTarget.h"
#include "support/MainWindowFixture.h"
#include "support/MsgBoxAnswer.h"
#include "support/OpenEntryEditor.h"
#include "support/TestMain.h"
#include "support/TraceMonitor.h"
#include "support/WaylandSession.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>
#include <algorithm>
#include <map>
#include <memory>

using namespace keyfort;
using keyfort::test::BrowserSession;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::OpenDb;
using keyfort::test::RunTool;
using keyfort::test::StoreContent;
using keyfort::test::WaylandSession;
using Browser = BrowserSession::Browser;

Q_DECLARE_METATYPE(BrowserSession::Browser)

namespace {

const QByteArray DbPassword = "fill-pw";
const QString User = QStringLiteral("j\u00f6rg.m\u00fcller@bank.example");
// Characters that a keyboard layout, an encoding or a form encoder could bend.
const QString Secret = QStringLiteral("p\u00e4\u00a7-W\u00f6rd \u20ac!#%&+=\"<>\U0001F511");
const QString EntrySite = QStringLiteral("bank.example");
const QStringList LoopbackHosts{QStringLiteral("bank.example"), QStringLiteral("login.bank.example"),
                                QStringLiteral("bank.example.evil.test"), QStringLiteral("other.test")};

// What each page does beside its own content: it reports the values set in
// it (and whether keys or a script set them, and when, from the double
// click), its submissions, and where its clickable parts are on the screen;
// the top page of a tab asks the server where to go next.
const QByteArray PageScript = R"JS(
(() => {
  const report = (o) => {
    o.host = location.hostname; o.page = location.pathname; o.at = Date.now();
    // A beacon outlives the page that a submission leaves.
    navigator.sendBeacon('/event', JSON.stringify(o));
  };
  let clickAt = -1;
  addEventListener('dblclick', (e) => { clickAt = e.timeStamp; report({ kind: 'dblclick', id: e.target.id || '' }); }, true);
  addEventListener('input', (e) => report({ kind: 'input', id: e.target.id, value: e.target.value,
      trusted: e.isTrusted, ms: clickAt < 0 ? -1 : performance.now() - clickAt }), true);
  addEventListener('submit', (e) => report({ kind: 'submit', id: e.target.id || '' }), true);
  // The extension's script may join after the load: a user's click comes later too.
  addEventListener('load', () => setTimeout(() => {
    const sx = 'mozInnerScreenX' in window ? mozInnerScreenX : screenX + (outerWidth - innerWidth);
    const sy = 'mozInnerScreenY' in window ? mozInnerScreenY : screenY + (outerHeight - innerHeight);
    const spots = {};
    for (const el of document.querySelectorAll('[data-click]')) {
      const r = el.getBoundingClientRect();
      spots[el.dataset.click] = [Math.round(sx + r.left + r.width / 2), Math.round(sy + r.top + r.height / 2)];
    }
    report({ kind: 'layout', spots, top: window.top === window });
    if (window.top !== window) return;
    const role = window.opener || location.search === '?popup' ? 'popup' : 'main';
    const poll = () => fetch('/control?role=' + role).then((r) => r.text()).then((t) => {
      if (t === 'close') window.close(); else if (t) location.href = t; else setTimeout(poll, 100);
    }, () => setTimeout(poll, 300));
    poll();
  }, 400));
})();
)JS";

const QByteArray PageStyle = R"CSS(
body { margin: 0; font: 20px sans-serif; background: #f4f6f8 }
h1 { margin: 2vh 2vw; font-size: 28px }
input { display: block; width: 50vw; height: 9vh; margin: 2vh 2vw; font-size: 26px; box-sizing: border-box }
button { display: block; margin: 2vh 2vw; width: 20vw; height: 7vh; font-size: 24px }
.away { position: absolute; left: -9999px }
)CSS";

QByteArray Page(const QByteArray& title, const QByteArray& body)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title><style>" +
           PageStyle + "</style><script>" + PageScript + "</script></head><body>" + body + "</body></html>";
}

// The pages by path; %PORT% is the server's port.
QHash<QByteArray, QByteArray> Pages()
{
    QHash<QByteArray, QByteArray> pages;
    pages["/start"] = Page("Start", "<h1 data-click=\"title\">Waiting</h1>");
    pages["/done"] = Page("Logged in", "<h1>Logged in</h1>");
    // Decoys the user cannot see lie between the two fields: Tab passes them.
    pages["/one"] = Page("Bank login", R"HTML(<h1>Bank login</h1>
<form method="post" action="/post?page=one" accept-charset="utf-8">
<input id="user" name="user" data-click="user" autocomplete="off">
<input id="none" name="none" style="display: none">
<input id="away" name="away" class="away">
<input id="pass" name="pass" type="password" data-click="pass" autocomplete="off">
<button type="submit">Log in</button></form>
)HTML");
    // A two-page login: the user name here, the password on the next page of
    // another host of the same site.
    pages["/two"] = Page("Bank login, step 1", R"HTML(<h1>Step 1: who are you?</h1>
<form method="post" action="/post?page=two&amp;next=http://login.bank.example:%PORT%/two-pass" accept-charset="utf-8">
<input id="user" name="user" data-click="user" autocomplete="username">
<button type="submit">Next</button></form>
)HTML");
    pages["/two-pass"] = Page("Bank login, step 2", R"HTML(<h1>Step 2: your password</h1>
<form method="post" action="/post?page=two-pass" accept-charset="utf-8">
<input id="pass" name="pass" type="password" data-click="pass" autocomplete="current-password">
<button type="submit">Log in</button></form>
)HTML");
    // The button is enabled by the page's script only when both fields hold text.
    pages["/script"] = Page("Bank login, scripted", R"HTML(<h1>Bank login</h1>
<form method="post" action="/post?page=script" accept-charset="utf-8">
<input id="user" name="user" data-click="user" autocomplete="off">
<input id="pass" name="pass" type="password" autocomplete="off">
<button id="go" type="submit" disabled>Log in</button></form>
<script>
const go = document.getElementById('go');
const update = () => { go.disabled = !(user.value && pass.value); };
user.addEventListener('input', update); pass.addEventListener('input', update);
</script>
)HTML");
    // The entry's page with a login of another site in a frame.
    pages["/frame"] = Page("Bank with a frame", R"HTML(<h1>Bank, with a frame of another site</h1>
<iframe src="http://other.test:%PORT%/inner" data-click="frame" style="width: 50vw; height: 40vh; margin: 2vh 2vw; border: 2px solid #888"></iframe>
)HTML");
    pages["/inner"] =
        Page("Framed login", R"HTML(<form method="post" action="/post?page=inner" accept-charset="utf-8">
<input id="user" name="user" data-click="user" style="height: 60vh; margin: 0; width: 100%" autocomplete="off">
<input id="pass" name="pass" type="password" style="height: 25vh; margin: 0; width: 100%" autocomplete="off">
<button type="submit">Log in</button></form>
)HTML");
    // A field the user cannot see, laid over the text under it.
    pages["/ghost"] = Page("Bank login", R"HTML(<h1>Bank login</h1>
<form method="post" action="/post?page=ghost" accept-charset="utf-8">
<input id="user" name="user" data-click="user" autocomplete="off">
<input id="pass" name="pass" type="password" autocomplete="off">
<p style="margin: 2vh 2vw; height: 9vh">Forgot your password?</p>
<input id="ghost" name="ghost" data-click="ghost" autocomplete="off"
       style="opacity: 0; position: absolute; left: 0; top: 36vh; margin: 0 2vw">
<button type="submit">Log in</button></form>
)HTML");
    // For the README's picture: the form keeps its values after the submission.
    pages["/show"] = Page("Example Bank - Sign in", R"HTML(<h1>Example Bank</h1>
<form id="login" accept-charset="utf-8" onsubmit="event.preventDefault(); ok.textContent = 'Signed in'">
<input id="user" name="user" data-click="user" placeholder="User name" autocomplete="off">
<input id="pass" name="pass" type="password" placeholder="Password" autocomplete="off">
<button type="submit">Sign in</button><p id="ok" style="margin: 2vh 2vw; color: #2a7"></p></form>
)HTML");
    // Opens another site's page in a tab of its own.
    pages["/opener"] = Page("Bank", R"HTML(<h1>Bank</h1>
<p><a data-click="open" href="http://other.test:%PORT%/one" target="_blank" rel="opener"
style="display: inline-block; margin: 2vh 2vw; padding: 2vh 2vw; font-size: 24px; background: #dde">Open the other site</a></p>
)HTML");
    pages["/learn"] = Page("Bank Learn", R"HTML(<h1>Sign in to the bank</h1>
<form method="post" action="/post?page=learn" accept-charset="utf-8">
<input id="user" name="user" data-click="user" autocomplete="username">
<input id="pass" name="pass" type="password" data-click="pass" autocomplete="current-password">
<button type="submit">Sign in</button></form>
)HTML");
    return pages;
}

// The pages of every test host on one port: all names resolve to 127.0.0.1.
// It keeps what the pages reported and what the forms posted, and tells the
// top page of each browser's tab where to go (keyed by browser and role).
class SiteServer : public QObject
{
public:
    struct Posted
    {
        QString browser;
        QString host;
        QString page;
        QUrlQuery fields;
        QString field(const char* name) const
        {
            return fields.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
        }
    };

    SiteServer() : m_pages(Pages())
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Handle(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool Listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString Url(const QString& host, const char* path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(QLatin1String(path));
    }
    // The top page of the browser's front tab goes there (role "main"), or the
    // tab a page opened closes (role "popup", "close").
    void Command(const QString& browser, const QString& role, const QString& what)
    {
        m_commands[browser + QLatin1Char('/') + role] = what;
    }
    // A command not taken yet.
    bool Pending(const QString& browser, const QString& role) const
    {
        return m_commands.contains(browser + QLatin1Char('/') + role);
    }
    // What was not taken goes: it would reach the next page of that role.
    void DropCommands() { m_commands.clear(); }

    QList<QJsonObject> events;
    QList<Posted> posts;

private:
    static QString BrowserOf(const QByteArray& header)
    {
        return header.contains("Firefox/") ? QStringLiteral("firefox") : QStringLiteral("chromium");
    }

    void Handle(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray header = buffer.left(headerEnd);
        qsizetype length = 0;
        QByteArray host;
        QByteArray agent;
        for (const QByteArray& line : header.split('\n')) {
            const QByteArray lower = line.toLower();
            if (lower.startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
            else if (lower.startsWith("host:"))
                host = line.mid(5).trimmed();
            else if (lower.startsWith("user-agent:"))
                agent = line.mid(11).trimmed();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headerEnd + 4, length);
        m_buffers.remove(socket);
        const QList<QByteArray> request = header.left(header.indexOf('\r')).split(' ');
        const QByteArray method = request.value(0);
        const QUrl target(QString::fromLatin1(request.value(1)));
        const QByteArray path = target.path().toLatin1();
        const QUrlQuery query(target);
        const QString browser = BrowserOf(agent);
        const QString hostName = QString::fromLatin1(host.left(host.lastIndexOf(':')));

        QByteArray status = "200 OK";
        QByteArray reply;
        QByteArray type = "text/plain; charset=utf-8";
        QByteArray extra;
        if (method == "POST" && path == "/event") {
            QJsonObject event = QJsonDocument::fromJson(body).object();
            event.insert(QStringLiteral("browser"), browser);
            events.append(event);
        } else if (method == "GET" && path == "/control") {
            reply = m_commands.take(browser + QLatin1Char('/') + query.queryItemValue(QStringLiteral("role")))
                        .toUtf8();
        } else if (method == "POST" && path == "/post") {
            posts.append({browser, hostName, query.queryItemValue(QStringLiteral("page")),
                          QUrlQuery(QString::fromUtf8(QByteArray(body).replace('+', ' ')))});
            const QString next = query.queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded);
            status = "303 See Other";
            extra = "Location: " + (next.isEmpty() ? QByteArray("/done") : next.toUtf8()) + "\r\n";
        } else if (method == "GET" && m_pages.contains(path)) {
            reply =
                QByteArray(m_pages.value(path)).replace("%PORT%", QByteArray::number(m_server.serverPort()));
            type = "text/html; charset=utf-8";
        } else {
            status = "404 Not Found";
            reply = "not found";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\n" + extra +
                      "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
        socket->disconnectFromHost();
    }

    QHash<QByteArray, QByteArray> m_pages;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QString, QString> m_commands;
};

QString Key(Browser browser)
{
    return browser == Browser::Chromium ? QStringLiteral("chromium") : QStringLiteral("firefox");
}

// Clicks that follow the last ones within the browser's multi-click time
// would count as a third and fourth click, and no double click would fire.
QElapsedTimer& SinceLastClick()
{
    static QElapsedTimer clock;
    return clock;
}
void PauseAfterLastClick()
{
    constexpr qint64 MultiClickMs = 1000;
    if (SinceLastClick().isValid() && SinceLastClick().elapsed() < MultiClickMs)
        QTest::qWait(int(MultiClickMs - SinceLastClick().elapsed()));
    SinceLastClick().start();
}

bool XDoubleClick(QPoint at)
{
    PauseAfterLastClick();
    return RunTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                    QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
}

bool XClick(QPoint at)
{
    PauseAfterLastClick();
    return RunTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

class TestBrowserFill : public QObject, test::MainWindowFixture
{
    Q_OBJECT

    SiteServer m_server;
    std::map<Browser, std::unique_ptr<BrowserSession>> m_browsers;
    // The browser's window on the X display.
    std::map<Browser, quint64> m_windows;
    std::unique_ptr<WaylandSession> m_wayland;

    EntryLauncher& Launcher() { return *LauncherOf(Form()); }
    BrowserLogins* Logins() { return Form().findChild<BrowserLogins*>(); }

    // The events of this browser's pages that came after `since`.
    QList<QJsonObject> EventsSince(qsizetype since, Browser browser, const QString& kind) const
    {
        QList<QJsonObject> out;
        for (qsizetype i = since; i < m_server.events.size(); ++i) {
            const QJsonObject& event = m_server.events.at(i);
            if (event.value(QStringLiteral("browser")).toString() == Key(browser) &&
                event.value(QStringLiteral("kind")).toString() == kind)
                out.append(event);
        }
        return out;
    }
    QList<SiteServer::Posted> PostsSince(qsizetype since, Browser browser) const
    {
        QList<SiteServer::Posted> out;
        for (qsizetype i = since; i < m_server.posts.size(); ++i)
            if (m_server.posts.at(i).browser == Key(browser))
                out.append(m_server.posts.at(i));
        return out;
    }

    // The browser, started once (before the main window of the case), its
    // window in front on the X display.
    BrowserSession* StartBrowser(Browser browser)
    {
        auto& session = m_browsers[browser];
        if (!session || !session->running()) {
            BrowserSession::Setup setup;
            setup.browser = browser;
            setup.loopbackHosts = LoopbackHosts;
            session = std::make_unique<BrowserSession>(setup);
            QString error;
            const qsizetype since = m_server.events.size();
            if (!session->start({m_server.Url(EntrySite, "/start")}, &error)) {
                qWarning("%s", qPrintable(error));
                return nullptr;
            }
            // Browsers start slowly on a busy machine.
            if (!QTest::qWaitFor(
                    [&] { return !EventsSince(since, browser, QStringLiteral("layout")).isEmpty(); },
                    60000)) {
                qWarning("%s showed no page: %s", qPrintable(Key(browser)), qPrintable(session->log()));
                return nullptr;
            }
        }
        // Both browsers run full screen on the one display: this one comes in
        // front (its window may not be managed yet on a busy machine).
        QString window;
        const bool inFront = QTest::qWaitFor(
            [&] {
                QString windows;
                if (!RunTool(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--pid"), QString::number(session->pid())},
                             &windows))
                    return false;
                window = windows.trimmed().section(QLatin1Char('\n'), -1);
                return !window.isEmpty() &&
                       RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window});
            },
            20000);
        if (!inFront) {
            qWarning("no window of %s to bring in front", qPrintable(Key(browser)));
            return nullptr;
        }
        m_windows[browser] = window.toULongLong();
        QTest::qWait(300);
        return session.get();
    }

    // Keyfort's main window, built after the browser runs, with the database
    // open; its window at the right of the screen; the browser's host connected.
    bool StartKeyfort(qint64 browserPid)
    {
        DestroyWindow();
        BuildWindow(KeyfortParts);
        Form().Launcher()->SetCredentialOptions();
        if (!ShowWindow() || !OpenDatabaseFile(DbPassword) || !Logins())
            return false;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        Form().move(screen.right() - Form().frameGeometry().width(), screen.top() + 40);
        // The host tries Keyfort's socket once a second.
        return QTest::qWaitFor([&] { return Logins()->Channel().BrowserPids().contains(browserPid); }, 20000);
    }

    void Arm(const QByteArray& entry)
    {
        QVERIFY(Form().SelectEntryKey(entry));
        Launcher().ArmEntry();
        QCOMPARE(Launcher().Engine().FieldIndex(), 0);
        QVERIFY(Launcher().ArmedWebAddress().has_value());
    }

    // The browser's front tab shows the page; where its parts are on the screen.
    QHash<QString, QPoint> Open(Browser browser, const QString& host, const char* path,
                                const QString& role = QStringLiteral("main"))
    {
        // A page that is leaving (a form just submitted) may take the command
        // and never follow it: given again once.
        QHash<QString, QPoint> spots;
        for (int attempt = 0; attempt < 2 && spots.isEmpty(); ++attempt) {
            const qsizetype since = m_server.events.size();
            m_server.Command(Key(browser), role, m_server.Url(host, path));
            spots = WaitLayout(since, browser, host, QString::fromLatin1(path), attempt == 0 ? 10000 : 30000);
        }
        return spots;
    }
    QHash<QString, QPoint> WaitLayout(qsizetype since, Browser browser, const QString& host,
                                      const QString& path, int timeoutMs = 30000)
    {
        QHash<QString, QPoint> spots;
        (void)QTest::qWaitFor(
            [&] {
                for (const QJsonObject& event : EventsSince(since, browser, QStringLiteral("layout"))) {
                    if (event.value(QStringLiteral("host")).toString() != host ||
                        event.value(QStringLiteral("page")).toString() != path)
                        continue;
                    const QJsonObject at = event.value(QStringLiteral("spots")).toObject();
                    for (auto it = at.begin(); it != at.end(); ++it)
                        spots.insert(it.key(), QPoint(it.value().toArray().at(0).toInt(),
                                                      it.value().toArray().at(1).toInt()));
                    return true;
                }
                return false;
            },
            timeoutMs);
        return spots;
    }

    // What the pages reported since then, for a failure's message (values left out).
    QByteArray Described(qsizetype since) const
    {
        QByteArrayList lines;
        for (qsizetype i = since; i < m_server.events.size(); ++i) {
            QJsonObject event = m_server.events.at(i);
            if (event.contains(QStringLiteral("value")))
                event.insert(QStringLiteral("value"), event.value(QStringLiteral("value")).toString().size());
            lines << QJsonDocument(event).toJson(QJsonDocument::Compact);
        }
        return lines.join('\n');
    }

    // Values set in the browser's pages since then (non-empty ones).
    QStringList ValuesSince(qsizetype since, Browser browser) const
    {
        QStringList values;
        for (const QJsonObject& event : EventsSince(since, browser, QStringLiteral("input")))
            if (!event.value(QStringLiteral("value")).toString().isEmpty())
                values << event.value(QStringLiteral("id")).toString();
        return values;
    }
    int KeyInputsSince(qsizetype since, Browser browser) const
    {
        int keys = 0;
        for (const QJsonObject& event : EventsSince(since, browser, QStringLiteral("input")))
            keys += event.value(QStringLiteral("trusted")).toBool() ? 1 : 0;
        return keys;
    }
    // The time from the double click to the last value set by the fill, in ms.
    double FillTime(qsizetype since, Browser browser) const
    {
        double last = -1;
        for (const QJsonObject& event : EventsSince(since, browser, QStringLiteral("input")))
            last = std::max(last, event.value(QStringLiteral("ms")).toDouble());
        return last;
    }

    // One fill of the one-page login; true when the form posted exactly the
    // entry's values (and nothing into the decoys).
    bool FillOnePage(Browser browser, double* ms, QByteArray* why)
    {
        Launcher().ArmEntry();
        const QHash<QString, QPoint> spots = Open(browser, EntrySite, "/one");
        if (!spots.contains(QStringLiteral("user"))) {
            *why = "the page did not load";
            return false;
        }
        const qsizetype events = m_server.events.size();
        const qsizetype posts = m_server.posts.size();
        keyfort::test::TraceMonitor trace;
        // The click runs beside this event loop, which serves Keyfort's side:
        // the time measured is not the test's own wait for xdotool.
        PauseAfterLastClick();
        const QPoint at = spots.value(QStringLiteral("user"));
        QProcess click;
        click.start(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                     QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
        const bool posted = QTest::qWaitFor([&] { return !PostsSince(posts, browser).isEmpty(); }, 15000);
        click.waitForFinished(5000);
        if (!posted) {
            *why = "nothing posted: " + Described(events) + '\n' + trace.lines().join('\n');
            return false;
        }
        *ms = FillTime(events, browser);
        const SiteServer::Posted post = PostsSince(posts, browser).first();
        if (post.page == QLatin1String("one") && post.field("user") == User && post.field("pass") == Secret &&
            post.field("none").isEmpty() && post.field("away").isEmpty() &&
            KeyInputsSince(events, browser) == 0)
            return true;
        *why = "posted other values: " + Described(events) + '\n' + trace.lines().join('\n');
        return false;
    }

    static void BrowserRows()
    {
        QTest::addColumn<Browser>("browser");
        QTest::newRow("chromium") << Browser::Chromium;
        QTest::newRow("firefox") << Browser::Firefox;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Prepare({}));
        QVERIFY(m_server.Listen());
        SetInputMonitorLibrary(QStringLiteral(KEYFORT_BIN_DIR "/libkeyfort-inputmonitor.so"));
        {
            const auto db = OpenDb(DatabasePath(), DbPassword);
            // One page: user name, Tab, password, Enter. Two pages: the user
            // name and Enter, then the password and Enter.
            StoreContent(*db, "WebSite", "Bank",
                         test::EntryBuilder("Bank")
                             .Address(m_server.Url(EntrySite, "/one").toUtf8())
                             .Field(1, User.toUtf8())
                             .Password(2, Secret.toUtf8())
                             .Content(),
                         "DP");
            StoreContent(*db, "WebSite", "Bank in two steps",
                         test::EntryBuilder("Bank in two steps")
                             .Address(m_server.Url(EntrySite, "/two").toUtf8())
                             .Field(1, User.toUtf8())
                             .Password(3, Secret.toUtf8())
                             .Content(),
                         "DDP");
        }
        UseDatabase();
    }

    void cleanup()
    {
        DestroyWindow();
        m_server.DropCommands();
    }

    void cleanupTestCase()
    {
        DestroyWindow();
        m_browsers.clear();
        m_wayland.reset();
    }

    // A double click into the login field fills the entry's group in the page,
    // as typing would: the page's own script sees the values, the form posts
    // exactly them.
    void fillByDoubleClick_data()
    {
        QTest::addColumn<Browser>("browser");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("page");
        for (const Browser browser : {Browser::Chromium, Browser::Firefox}) {
            const QByteArray name = Key(browser).toLatin1();
            QTest::newRow(name + ": one page") << browser << QByteArray("Bank") << QByteArray("/one");
            QTest::newRow(name + ": two pages")
                << browser << QByteArray("Bank in two steps") << QByteArray("/two");
            QTest::newRow(name + ": button enabled by the page")
                << browser << QByteArray("Bank") << QByteArray("/script");
        }
    }
    void fillByDoubleClick()
    {
        QFETCH(Browser, browser);
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, page);
        if (const QString missing = BrowserSession::Missing(browser); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        BrowserSession* session = StartBrowser(browser);
        QVERIFY(session);
        QVERIFY(StartKeyfort(session->pid()));
        Arm(entry);

        const qsizetype events = m_server.events.size();
        const qsizetype posts = m_server.posts.size();
        QHash<QString, QPoint> spots = Open(browser, EntrySite, page.constData());
        QVERIFY2(spots.contains(QStringLiteral("user")), qPrintable(session->log()));
        QVERIFY(XDoubleClick(spots.value(QStringLiteral("user"))));
        QTRY_VERIFY2_WITH_TIMEOUT(!PostsSince(posts, browser).isEmpty(), Described(events), 15000);
        SiteServer::Posted post = PostsSince(posts, browser).first();
        QCOMPARE(post.host, EntrySite);
        QCOMPARE(post.page, QString::fromLatin1(page.mid(1)));
        QCOMPARE(post.field("user"), User);
        if (page == "/two") {
            // The next page, on another host of the site: the next double click
            // fills the next group.
            QCOMPARE(Launcher().Engine().FieldIndex(), 2);
            spots = WaitLayout(events, browser, QStringLiteral("login.bank.example"),
                               QStringLiteral("/two-pass"));
            QVERIFY(spots.contains(QStringLiteral("pass")));
            QVERIFY(XDoubleClick(spots.value(QStringLiteral("pass"))));
            QTRY_VERIFY2_WITH_TIMEOUT(PostsSince(posts, browser).size() == 2, Described(events), 15000);
            post = PostsSince(posts, browser).at(1);
            QCOMPARE(post.host, QStringLiteral("login.bank.example"));
            QCOMPARE(post.page, QStringLiteral("two-pass"));
        } else {
            QCOMPARE(post.field("none"), QString());
            QCOMPARE(post.field("away"), QString());
        }
        QCOMPARE(post.field("pass"), Secret);
        // Set by the extension, not typed: no key reached the page.
        QCOMPARE(KeyInputsSince(events, browser), 0);
        QCOMPARE(PostsSince(posts, browser).size(), page == "/two" ? 2 : 1);
    }

    // What must get nothing: a look-alike host, a frame of another site in the
    // entry's page, a tab on another site, a field the user cannot see. The
    // page's fields stay empty, nothing is posted, the entry keeps its group;
    // for another site Keyfort asks in its own window, naming both.
    void refusals_data()
    {
        QTest::addColumn<Browser>("browser");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("shownHost");
        for (const Browser browser : {Browser::Chromium, Browser::Firefox}) {
            const QByteArray name = Key(browser).toLatin1();
            QTest::newRow(name + ": look-alike host")
                << browser << QStringLiteral("look-alike") << QStringLiteral("bank.example.evil.test");
            QTest::newRow(name + ": frame of another site")
                << browser << QStringLiteral("frame") << QStringLiteral("other.test");
            QTest::newRow(name + ": another tab on another site")
                << browser << QStringLiteral("tab") << QStringLiteral("other.test");
            QTest::newRow(name + ": hidden field") << browser << QStringLiteral("hidden") << QString();
        }
    }
    void refusals()
    {
        QFETCH(Browser, browser);
        QFETCH(QString, scenario);
        QFETCH(QString, shownHost);
        if (const QString missing = BrowserSession::Missing(browser); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        BrowserSession* session = StartBrowser(browser);
        QVERIFY(session);
        QVERIFY(StartKeyfort(session->pid()));
        Arm("Bank");

        QPoint click;
        qsizetype events = m_server.events.size();
        if (scenario == QLatin1String("look-alike")) {
            click =
                Open(browser, QStringLiteral("bank.example.evil.test"), "/one").value(QStringLiteral("user"));
        } else if (scenario == QLatin1String("frame")) {
            click = Open(browser, EntrySite, "/frame").value(QStringLiteral("frame"));
            QVERIFY(!WaitLayout(events, browser, QStringLiteral("other.test"), QStringLiteral("/inner"))
                         .isEmpty());
        } else if (scenario == QLatin1String("tab")) {
            const QPoint button = Open(browser, EntrySite, "/opener").value(QStringLiteral("open"));
            QVERIFY(!button.isNull());
            events = m_server.events.size();
            QVERIFY(XClick(button));
            click = WaitLayout(events, browser, QStringLiteral("other.test"), QStringLiteral("/one"))
                        .value(QStringLiteral("user"));
            // A browser may show the new tab in a window of its own: that one in front.
            QString windows;
            QVERIFY(RunTool(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), QString::number(session->pid())},
                            &windows));
            for (const QString& window : windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (window.toULongLong() != m_windows[browser])
                    QVERIFY(RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window}));

        } else {
            click = Open(browser, EntrySite, "/ghost").value(QStringLiteral("ghost"));
        }
        QVERIFY(!click.isNull());

        events = m_server.events.size();
        const qsizetype posts = m_server.posts.size();
        keyfort::test::TraceMonitor trace;
        MsgBoxAnswer answer(MsgNo);
        QVERIFY(XDoubleClick(click));
        QTRY_VERIFY_WITH_TIMEOUT(!EventsSince(events, browser, QStringLiteral("dblclick")).isEmpty(), 10000);
        if (!shownHost.isEmpty()) {
            QTRY_VERIFY2_WITH_TIMEOUT(answer.seen().size() == 1,
                                      Described(events) + '\n' + trace.lines().join('\n'), 15000);
            QVERIFY(answer.waitAllAnswered());
            QCOMPARE(answer.seen().at(0).bold.mid(1), (QStringList{shownHost, EntrySite}));
            QCOMPARE(answer.seen().at(0).buttons, (QStringList{"&Fill this once", "&Do not fill"}));
        }
        // Whatever could still arrive would come within this time.
        QTest::qWait(1500);
        QCOMPARE(ValuesSince(events, browser), QStringList());
        QVERIFY(PostsSince(posts, browser).isEmpty());
        QCOMPARE(Launcher().Engine().FieldIndex(), 0);
        if (shownHost.isEmpty()) {
            // No question for an invisible field, and the page itself is served:
            // its visible field takes the group, the hidden one stays empty.
            QVERIFY(answer.seen().isEmpty());
            QVERIFY(XDoubleClick(Open(browser, EntrySite, "/ghost").value(QStringLiteral("user"))));
            QTRY_VERIFY_WITH_TIMEOUT(!PostsSince(posts, browser).isEmpty(), 15000);
            const SiteServer::Posted post = PostsSince(posts, browser).first();
            QCOMPARE(post.field("user"), User);
            QCOMPARE(post.field("pass"), Secret);
            QCOMPARE(post.field("ghost"), QString());
        }
        if (scenario == QLatin1String("tab")) {
            // The other site's tab closes; the entry's tab is in front again.
            m_server.Command(Key(browser), QStringLiteral("popup"), QStringLiteral("close"));
            QTRY_VERIFY_WITH_TIMEOUT(!m_server.Pending(Key(browser), QStringLiteral("popup")), 10000);
        }
    }

    // Both paths armed for the same browser window: the X11 engine's target is
    // the browser's window (as a launch gives it where the page address cannot
    // be read), and the input monitor watches the double click. The extension
    // serves the window, so the values arrive once and no key is typed. Without
    // the extension's channel the same click is typed by the X11 path: it could
    // have acted.
    void nothingTypedTwice_data() { BrowserRows(); }
    void nothingTypedTwice()
    {
        QFETCH(Browser, browser);
        if (const QString missing = BrowserSession::Missing(browser); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        BrowserSession* session = StartBrowser(browser);
        QVERIFY(session);
        QVERIFY(StartKeyfort(session->pid()));
        Arm("Bank");
        QHash<QString, QPoint> spots = Open(browser, EntrySite, "/one");
        QVERIFY(spots.contains(QStringLiteral("user")));
        LaunchTarget target;
        target.program = BrowserSession::Program(browser);
        target.pid = session->pid();
        target.browser = true;
        target.site = m_server.Url(EntrySite, "/one");
        target.launchedWindow = m_windows[browser];
        QVERIFY(target.launchedWindow != 0);
        Launcher().Engine().SetTarget(target);
        keyfort::test::TraceMonitor trace;

        qsizetype events = m_server.events.size();
        qsizetype posts = m_server.posts.size();
        QVERIFY(XDoubleClick(spots.value(QStringLiteral("user"))));
        QTRY_VERIFY_WITH_TIMEOUT(!PostsSince(posts, browser).isEmpty(), 15000);
        // A typing run of the X11 path would still be going or follow soon.
        QTest::qWait(1500);
        QVERIFY(!Launcher().Engine().Feeding());
        QCOMPARE(KeyInputsSince(events, browser), 0);
        QCOMPARE(PostsSince(posts, browser).size(), 1);
        QCOMPARE(PostsSince(posts, browser).first().field("user"), User);
        QCOMPARE(PostsSince(posts, browser).first().field("pass"), Secret);

        // Without the extension's channel the X11 path serves the browser again.
        delete Logins();
        Launcher().SetServedBrowsers({});
        Launcher().ArmEntry();
        spots = Open(browser, EntrySite, "/one");
        QVERIFY(spots.contains(QStringLiteral("user")));
        events = m_server.events.size();
        QVERIFY(XDoubleClick(spots.value(QStringLiteral("user"))));
        QTRY_VERIFY2_WITH_TIMEOUT(KeyInputsSince(events, browser) > 0, trace.lines().join('\n'), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!Launcher().Engine().Feeding(), 30000);
    }

    // Learning from the form the user submits, in a browser that ran before
    // Keyfort and before Learn mode, with real keys under a German layout and
    // values outside ASCII: the editor gets exactly the rows (the password as
    // a password), no key learned besides, and the entry is stored with the
    // page's title and address. KEYFORT_FILL_RUNS=n learns n forms in a row.
    void learnFromSubmittedForm_data() { BrowserRows(); }
    void learnFromSubmittedForm()
    {
        QFETCH(Browser, browser);
        if (const QString missing = BrowserSession::Missing(browser); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        BrowserSession* session = StartBrowser(browser);
        QVERIFY(session);
        {
            // The entry the other browser's case learned goes.
            const auto db = OpenDb(DatabasePath(), DbPassword);
            if (db->EntryNames("WebSite").contains("Bank Learn"))
                db->DeleteEntry("WebSite", "Bank Learn");
        }
        // The login page is open before Keyfort starts.
        QHash<QString, QPoint> spots = Open(browser, EntrySite, "/learn");
        QVERIFY(spots.contains(QStringLiteral("pass")));
        QVERIFY(StartKeyfort(session->pid()));
        keyfort::test::LayoutGuard layout;
        QVERIFY(RunTool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("de")}));
        // What a user types on a German keyboard (no emoji: no key makes one).
        const QString typedSecret = QStringLiteral("Z\u00e4h-\u00d6l\u20ac\u00dfyz!\"\u00a7");

        const int runs = std::max(1, qEnvironmentVariableIntValue("KEYFORT_FILL_RUNS"));
        int exact = 0;
        QList<double> times;
        QString failure;
        bool done = false;
        const auto learn = [&] {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            for (int run = 0; run < runs; ++run) {
                const bool last = run == runs - 1;
                TNewEntryForm* editor = test::OpenEntryEditor();
                if (!editor) {
                    failure = QStringLiteral("the editor closed");
                    return;
                }
                // The editor away from the page's fields.
                editor->move(screen.right() - editor->frameGeometry().width(), screen.top() + 40);
                // Learn mode reaches the extension within the state's poll.
                QTest::qWait(4 * BrowserLogins::StatePollMs);
                if (run > 0)
                    spots = Open(browser, EntrySite, "/learn");
                const qsizetype events = m_server.events.size();
                const qsizetype posts = m_server.posts.size();
                qint64 rowsAt = 0;
                QTimer watch;
                watch.setInterval(2);
                connect(&watch, &QTimer::timeout, this, [&] {
                    if (!rowsAt && editor && !editor->RowValue(1).isEmpty())
                        rowsAt = QDateTime::currentMSecsSinceEpoch();
                });
                watch.start();
                MsgBoxAnswer answer(last ? MsgYes : MsgNo);
                if (!XClick(spots.value(QStringLiteral("user"))) ||
                    !RunTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                         QStringLiteral("30"), User}) ||
                    !XClick(spots.value(QStringLiteral("pass"))) ||
                    !RunTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                         QStringLiteral("30"), typedSecret}) ||
                    !RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")})) {
                    failure = QStringLiteral("xdotool failed");
                    return;
                }
                if (!QTest::qWaitFor([&] { return !answer.seen().isEmpty() && answer.allAnswered(); },
                                     20000)) {
                    failure = QStringLiteral("no offer to store the entry (run %1)").arg(run + 1);
                    return;
                }
                (void)QTest::qWaitFor(
                    [&] { return !EventsSince(events, browser, QStringLiteral("submit")).isEmpty(); }, 5000);
                const QList<QJsonObject> submits = EventsSince(events, browser, QStringLiteral("submit"));
                if (!submits.isEmpty() && rowsAt)
                    times << double(rowsAt - submits.first().value(QStringLiteral("at")).toInteger());
                else
                    qWarning("run %d: no time (%lld submits, rows at %lld)", run + 1,
                             static_cast<long long>(submits.size()), static_cast<long long>(rowsAt));
                const QList<SiteServer::Posted> posted = PostsSince(posts, browser);
                const bool typedRight = !posted.isEmpty() && posted.first().field("user") == User &&
                                        posted.first().field("pass") == typedSecret;
                if (!typedRight)
                    qWarning("run %d: the keys typed did not arrive as meant", run + 1);
                if (!answer.seen().first().text.contains(
                        QStringLiteral("Do you want to store the new Entry in Keyfort database?"))) {
                    failure = QStringLiteral("another question: ") + answer.seen().first().text;
                    return;
                }
                if (last) {
                    done = true;
                    return;
                }
                if (editor && editor->RowValue(0) == User && editor->RowValue(1) == typedSecret &&
                    editor->RowValue(2).isEmpty() && editor->RowAttribute(1) == QLatin1String("P"))
                    ++exact;
                else
                    qWarning("run %d: rows not as submitted", run + 1);
                if (auto* reset =
                        editor ? editor->findChild<QPushButton*>(QStringLiteral("ResetButton")) : nullptr)
                    reset->click();
            }
        };
        QTimer start;
        start.setInterval(50);
        connect(&start, &QTimer::timeout, this, [&] {
            TNewEntryForm* editor = test::OpenEntryEditor();
            if (editor && editor->isVisible() && !QApplication::activeModalWidget()) {
                start.stop();
                learn();
                if (!done)
                    if (TNewEntryForm* open = test::OpenEntryEditor()) {
                        // Whatever the editor asks on closing is answered no.
                        MsgBoxAnswer no(MsgNo);
                        no.then(MsgNo).then(MsgNo);
                        open->close();
                    }
            }
        });
        start.start();
        QTimer::singleShot(60000 + runs * 15000, &start, [&] {
            start.stop();
            if (TNewEntryForm* editor = test::OpenEntryEditor())
                editor->close();
        });
        Action("LearnNewEntry2")->trigger(); // returns when the editor has closed
        start.stop();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(done);
        QVERIFY(!test::OpenEntryEditor());

        // The last form's values, stored as learned.
        const auto db = FileOnDisk(DbPassword);
        QVERIFY(db->EntryNames("WebSite").contains("Bank Learn"));
        const Entry stored = keyfort::test::Stored(*db, "WebSite", "Bank Learn");
        QCOMPARE(QString::fromUtf8(stored.address), m_server.Url(EntrySite, "/learn"));
        QCOMPARE(QString::fromUtf8(stored.Field(1)), User);
        QCOMPARE(QString::fromUtf8(stored.Field(2)), typedSecret);
        QVERIFY(stored.Field(3).isEmpty());
        QCOMPARE(stored.attributes.left(2), QByteArray("DP"));
        if (!times.isEmpty())
            qInfo(
                "%s: submitted form to the rows in the editor: median %.0f ms, slowest %.0f ms (%lld forms)",
                qPrintable(Key(browser)), Median(times), *std::max_element(times.begin(), times.end()),
                static_cast<long long>(times.size()));
        if (runs > 1)
            qInfo("%s: learned forms whose rows were exact: %d of %d (the stored last one checked apart)",
                  qPrintable(Key(browser)), exact, runs - 1);
        QCOMPARE(exact, runs - 1);
    }

    // Figures: n fills of the one-page login in each browser, how many set
    // every character exactly, and the time from the double click to the last
    // value set (in the page, from the double click event).
    void fillFigures_data() { BrowserRows(); }
    void fillFigures()
    {
        QFETCH(Browser, browser);
        const int runs = qEnvironmentVariableIntValue("KEYFORT_FILL_RUNS");
        if (runs <= 0)
            QSKIP("figures only: KEYFORT_FILL_RUNS=n (scripts/browser-fill-figures.sh)");
        if (const QString missing = BrowserSession::Missing(browser); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        BrowserSession* session = StartBrowser(browser);
        QVERIFY(session);
        QVERIFY(StartKeyfort(session->pid()));
        QVERIFY(Form().SelectEntryKey("Bank"));
        int exact = 0;
        QList<double> times;
        for (int run = 0; run < runs; ++run) {
            double ms = -1;
            QByteArray why;
            if (FillOnePage(browser, &ms, &why))
                ++exact;
            else
                qWarning("fill %d: not every character set exactly: %s", run + 1, why.constData());
            if (ms >= 0)
                times << ms;
        }
        qInfo("%s: fills that set every character exactly: %d of %d; double click to the last value set: "
              "median %.1f ms, slowest %.1f ms",
              qPrintable(Key(browser)), exact, runs, Median(times),
              times.isEmpty() ? 0.0 : *std::max_element(times.begin(), times.end()));
    }

    // The README's picture (KEYFORT_FILL_SCREENSHOT=file.png): a page filled
    // by the extension in Chromium, beside Keyfort's window.
    void screenshot()
    {
        const QString file = qEnvironmentVariable("KEYFORT_FILL_SCREENSHOT");
        if (file.isEmpty())
            QSKIP("only with KEYFORT_FILL_SCREENSHOT=file.png");
        if (const QString missing = BrowserSession::Missing(Browser::Chromium); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        BrowserSession* session = StartBrowser(Browser::Chromium);
        QVERIFY(session);
        QVERIFY(StartKeyfort(session->pid()));
        Arm("Bank");
        const qsizetype events = m_server.events.size();
        const QHash<QString, QPoint> spots = Open(Browser::Chromium, EntrySite, "/show");
        QVERIFY(spots.contains(QStringLiteral("user")));
        QVERIFY(XDoubleClick(spots.value(QStringLiteral("user"))));
        QTRY_VERIFY_WITH_TIMEOUT(!EventsSince(events, Browser::Chromium, QStringLiteral("submit")).isEmpty(),
                                 15000);
        // Keyfort's window in front of the full-screen browser.
        Form().activateWindow();
        Form().raise();
        QTRY_VERIFY_WITH_TIMEOUT(Form().isActiveWindow(), 5000);
        QTest::qWait(1000);
        QVERIFY(RunTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}));
    }

    // A native Wayland browser under a headless sway: the extension fills there
    // as on X11 (the click made through the compositor's pointer).
    void waylandFill_data() { BrowserRows(); }
    void waylandFill()
    {
        QFETCH(Browser, browser);
        if (const QString missing = BrowserSession::Missing(browser); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        if (const QString missing = WaylandSession::Missing(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no headless Wayland desktop: ") + missing));
        // The X11 browsers go: the server tells one browser of each kind where to go.
        m_browsers.clear();
        if (!m_wayland) {
            m_wayland = std::make_unique<WaylandSession>();
            QString error;
            if (!m_wayland->start(&error)) {
                m_wayland.reset();
                QSKIP(qPrintable(QStringLiteral("the headless Wayland desktop did not start: ") + error));
            }
        }
        BrowserSession::Setup setup;
        setup.browser = browser;
        setup.loopbackHosts = LoopbackHosts;
        setup.environment = m_wayland->clientEnvironment();
        setup.waylandDisplay = m_wayland->waylandDisplay();
        BrowserSession session(setup);
        qsizetype events = m_server.events.size();
        QString error;
        QVERIFY2(session.start({m_server.Url(EntrySite, "/start")}, &error), qPrintable(error));
        QVERIFY2(!WaitLayout(events, browser, EntrySite, QStringLiteral("/start")).isEmpty(),
                 qPrintable(session.log()));
        QVERIFY(StartKeyfort(session.pid()));
        Arm("Bank");
        const QHash<QString, QPoint> spots = Open(browser, EntrySite, "/one");
        QVERIFY(spots.contains(QStringLiteral("user")));
        events = m_server.events.size();
        const qsizetype posts = m_server.posts.size();
        PauseAfterLastClick();
        QVERIFY(m_wayland->doubleClick(spots.value(QStringLiteral("user"))));
        QTRY_VERIFY2_WITH_TIMEOUT(!PostsSince(posts, browser).isEmpty(), qPrintable(session.log()), 15000);
        const SiteServer::Posted post = PostsSince(posts, browser).first();
        QCOMPARE(post.field("user"), User);
        QCOMPARE(post.field("pass"), Secret);
        QCOMPARE(KeyInputsSince(events, browser), 0);
    }
};

KEYFORT_TEST_MAIN_GUI(TestBrowserFill)
#include "TestBrowserFill.moc"
