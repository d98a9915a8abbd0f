// The login in a real browser: an entry whose browser is "Chrome" (or
// "Firefox") opens a login page served on loopback in Debian's Chromium (or
// firefox-esr); a real double click into its user field feeds the entry, and
// the server checks what the form posted. Another tab on another site gets
// nothing.
//
// KEYFORT_BROWSER_RUNS=n repeats the login n times in the same browser and
// prints how many runs delivered every character; KEYFORT_BROWSER_LAYOUT=de
// types under that layout; KEYFORT_BROWSER_STEAL=1 lets another window take
// the focus in the middle of each run and prints how many characters reached
// it (scripts/feed-figures.sh).

#include "core/common/Utils.h"
#include "gui/app/FeatureWiring.h"
#include "gui/app/KeyfortForm.h"
#include "gui/launch/EntryLauncher.h"
#include "platform/InputMonitor.h"
#include "platform/Options.h"
#include "platform/Process.h"
#include "support/EntryBuilder.h"
#include "support/LoginServer.h"
#include "support/LoginTarget.h"
#include "support/MainWindowFixture.h"
#include "support/ProcessTree.h"
#include "support/TestMain.h"
#include "support/TraceMonitor.h"

#include <QDir>
#include <QListView>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>
#include <memory>

using namespace keyfort;
using keyfort::test::LoginServer;
using keyfort::test::OpenDb;
using keyfort::test::RunTool;
using keyfort::test::StoreContent;

namespace {

const QByteArray Password = "browser-pw";
const QByteArray User = "alice@example.org";
const QByteArray Secret = "p\xc3\xa4ss-W\xc3\xb6rd \xe2\x82\xac!#%&+=";

// Two big fields, so a click at a known share of the screen lands in each; a
// button makes Enter submit the form.
const QByteArray LoginPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Keyfort login</title><style>
body { margin: 0 }
input { position: fixed; left: 0; width: 100%; height: 40vh; font-size: 32px; box-sizing: border-box }
#user { top: 0 } #pass { top: 50vh }
button { position: fixed; left: 0; top: 94vh; height: 5vh }
</style></head><body>
<form method="post" action="/login" accept-charset="utf-8">
<input id="user" name="user" autocomplete="off"><input id="pass" name="pass" type="password" autocomplete="off">
<button type="submit">Log in</button></form>
<script>window.addEventListener('load', () => fetch('/ready'));</script>
</body></html>)";

bool DoubleClick(QPoint at)
{
    return RunTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                    QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
}

} // namespace

class TestBrowserLogin : public QObject, test::MainWindowFixture
{
    Q_OBJECT

    QString m_chromium;
    bool m_firefox = false;

    static QString ProgramOf(const QString& browser)
    {
        return browser == QLatin1String("Firefox") ? QStringLiteral("/usr/lib/firefox-esr/firefox-esr")
                                                   : QStringLiteral("/usr/lib/chromium/chromium");
    }

    // Ends the browsers this test started (their command line names its private
    // profiles) with every helper they spawned; a browser of anyone else runs on.
    void StopBrowser()
    {
        const QByteArray mine = QFile::encodeName(Path(QString()));
        for (const RunningProcess& process : RunningProcesses()) {
            if (process.pid == ::getpid())
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process.pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(mine))
                keyfort::test::EndProcessTree(static_cast<pid_t>(process.pid));
        }
    }

    // The entry and the window, and a real double click on the entry's row
    // that opens the page; the launcher once the page has loaded.
    EntryLauncher* LaunchEntry(LoginServer& server, const QByteArray& browser, int method)
    {
        {
            const auto db = OpenDb(DatabasePath(), Password);
            const QByteArray content = keyfort::test::EntryBuilder()
                                           .Address(server.url().toUtf8())
                                           .Fields({User, Secret})
                                           .Browser(browser)
                                           .Content();
            StoreContent(*db, "WebSite", "Loopback", content, QByteArray(15, 'D'));
        }
        SetEnterCredentialsUsing(method);
        BuildWindow(KeyfortParts);
        Form().Launcher()->SetCredentialOptions();
        if (!Form().OpenDatabase(DatabasePath(), SecureBytes(QByteArrayView(Password))))
            return nullptr;
        Form().show();
        if (!QTest::qWaitForWindowExposed(&Form()))
            return nullptr;
        auto* list = Form().findChild<QListView*>(QStringLiteral("LB1"));
        const QModelIndex row = RowIndex(QStringLiteral("Loopback"));
        if (!row.isValid())
            return nullptr;
        const QRect rect = list->visualRect(row);
        if (!DoubleClick(list->viewport()->mapToGlobal(QPoint(rect.left() + 20, rect.center().y()))))
            return nullptr;
        if (!QTest::qWaitFor([&] { return server.ready >= 1; }, 90000))
            return nullptr;
        return LauncherOf(Form());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Prepare({}));
        m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (m_chromium.isEmpty() || !QFileInfo::exists(QStringLiteral("/usr/lib/chromium/chromium")))
            QSKIP("Chromium is not installed (scripts/install-deps.sh installs it)");
        m_firefox = QFileInfo::exists(ProgramOf(QStringLiteral("Firefox")));
        SetInputMonitorLibrary(QStringLiteral(KEYFORT_BIN_DIR "/libkeyfort-inputmonitor.so"));

        // A "chromium" on PATH ahead of Debian's, as the named browser: it
        // starts the real one with a private profile, full screen, and without
        // the sandbox that refuses to start as root.
        const QString bin = Path(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QFile launcher(bin + QStringLiteral("/chromium"));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write("#!/bin/sh\nexec /usr/lib/chromium/chromium --no-sandbox --no-first-run "
                       "--no-default-browser-check --password-store=basic --disable-gpu "
                       "--disable-dev-shm-usage --disable-background-networking --disable-features=Translate "
                       "--kiosk --user-data-dir=\"" +
                       QFile::encodeName(Path(QStringLiteral("profile"))) + "\" \"$@\"\n");
        launcher.close();
        QVERIFY(launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // And a "firefox" the same way, with a private profile that asks nothing.
        const QString firefoxProfile = Path(QStringLiteral("firefox-profile"));
        QVERIFY(QDir().mkpath(firefoxProfile));
        QFile prefs(firefoxProfile + QStringLiteral("/user.js"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                    "user_pref(\"signon.rememberSignons\", false);\n");
        prefs.close();
        QFile firefox(bin + QStringLiteral("/firefox"));
        QVERIFY(firefox.open(QIODevice::WriteOnly));
        firefox.write("#!/bin/sh\nexec /usr/lib/firefox-esr/firefox-esr --kiosk --profile \"" +
                      QFile::encodeName(firefoxProfile) + "\" \"$@\"\n");
        firefox.close();
        QVERIFY(firefox.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));

        UseDatabase(Path(QStringLiteral("browser.kfdb")));
    }

    void cleanup()
    {
        DestroyWindow();
        StopBrowser();
    }

    void loginInBrowser_data()
    {
        QTest::addColumn<QByteArray>("browser");
        QTest::addColumn<int>("method");
        QTest::newRow("chromium: type") << QByteArray("Chrome") << 1;
        QTest::newRow("chromium: paste") << QByteArray("Chrome") << 0;
        // firefox-esr for the figures (scripts/feed-figures.sh): slow to start
        // on a loaded machine, so not in every run of the suite.
        if (qEnvironmentVariableIntValue("KEYFORT_BROWSER_FIREFOX") > 0)
            QTest::newRow("firefox: type") << QByteArray("Firefox") << 1;
    }
    void loginInBrowser()
    {
        QFETCH(QByteArray, browser);
        QFETCH(int, method);
        if (browser == "Firefox" && !m_firefox)
            QSKIP("firefox-esr is not installed (scripts/install-deps.sh installs it)");
        std::unique_ptr<keyfort::test::LayoutGuard> layoutGuard;
        const QString layout = qEnvironmentVariable("KEYFORT_BROWSER_LAYOUT");
        if (!layout.isEmpty()) {
            layoutGuard = std::make_unique<keyfort::test::LayoutGuard>();
            QVERIFY(RunTool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}));
        }
        const bool steal = qEnvironmentVariableIntValue("KEYFORT_BROWSER_STEAL") > 0;
        keyfort::test::LoginTarget other;
        if (steal) {
            const QString copy = Path(QStringLiteral("other-program"));
            if (!QFile::exists(copy))
                QVERIFY(QFile::copy(keyfort::test::LoginTarget::programPath(), copy));
            QVERIFY(other.start(copy, QStringLiteral("Other program")));
        }
        LoginServer server(LoginPage);
        QVERIFY(server.listen());
        keyfort::test::TraceMonitor trace;
        EntryLauncher* launcher = LaunchEntry(server, browser, method);
        QVERIFY(launcher);
        QCOMPARE(launcher->Engine().TargetProgram(), ProgramOf(QString::fromLatin1(browser)));

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint userField(screen.center().x(), screen.top() + screen.height() / 5);
        const int runs = qMax(1, qEnvironmentVariableIntValue("KEYFORT_BROWSER_RUNS"));
        int complete = 0;
        qsizetype stolen = 0;
        int stolenEnters = 0;
        int overOne = 0;
        quint64 browserWindow = 0;
        for (int run = 0; run < runs; ++run) {
            // Each run: the page is there, the entry armed, a double click.
            QTRY_VERIFY_WITH_TIMEOUT(server.ready >= run + 1, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!launcher->Engine().Feeding(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(launcher->Engine().BusyUntil() < TickCount(), 5000);
            launcher->ArmEntry();
            if (steal && browserWindow)
                QVERIFY(RunTool(QStringLiteral("xdotool"),
                                {QStringLiteral("windowactivate"), QString::number(browserWindow)}));
            QVERIFY(DoubleClick(userField));
            if (!steal) {
                if (!QTest::qWaitFor([&] { return server.logins.size() >= run + 1; }, 30000)) {
                    // Counted as incomplete: the page stays, the next run feeds it again.
                    QByteArrayList stops;
                    for (const QByteArray& line : trace.lines())
                        if (line.startsWith("STOPPED") || line.startsWith("INDEX"))
                            stops.append(line);
                    qWarning("run %d: nothing posted (%s)", run + 1, stops.join(' ').constData());
                    server.logins.append(QPair<QString, QString>());
                    server.ready += 1;
                    continue;
                }
                const auto& login = server.logins.at(run);
                if (login.first == QString::fromUtf8(User) && login.second == QString::fromUtf8(Secret)) {
                    ++complete;
                } else {
                    // The engine's steps tell a paste nobody fetched from a Tab the page lost.
                    QByteArrayList steps;
                    for (const QByteArray& line : trace.lines())
                        if (line.startsWith("PASTE") || line.startsWith("KBD") ||
                            line.startsWith("STOPPED") || line.startsWith("INDEX"))
                            steps.append(line);
                    qWarning("run %d: user \"%s\", password \"%s\" (%s)", run + 1, qPrintable(login.first),
                             qPrintable(login.second), steps.join(' ').constData());
                }
                continue;
            }
            // Another window takes the focus at a different moment of each run.
            QTRY_VERIFY_WITH_TIMEOUT(launcher->Engine().Feeding(), 10000);
            if (!browserWindow) {
                QString active;
                QVERIFY(RunTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}, &active));
                browserWindow = active.trimmed().toULongLong();
            }
            const auto received = [&other] {
                qsizetype n = 0;
                for (const char* name : {"UserEdit", "PasswordEdit", "ExtraEdit"})
                    n += other.field(QLatin1String(name)).size();
                return n;
            };
            const qsizetype before = received();
            const int submitsBefore = other.state().value(QStringLiteral("submits")).toInt();
            QTest::qWait(100 + (run * 97) % 900);
            QVERIFY(RunTool(QStringLiteral("xdotool"),
                            {QStringLiteral("windowactivate"), QString::number(other.window())}));
            QTRY_VERIFY_WITH_TIMEOUT(!launcher->Engine().Feeding(), 30000);
            QTest::qWait(300);
            const qsizetype got = received() - before;
            stolen += got;
            overOne += got > 1 ? 1 : 0;
            stolenEnters += other.state().value(QStringLiteral("submits")).toInt() - submitsBefore;
            // A run that ended before the focus moved submitted the form.
            if (server.logins.size() > run)
                ++complete;
            else
                server.ready += 1; // the page stays: the next run feeds it again
            while (server.logins.size() > run + 1)
                server.logins.removeLast();
            if (server.logins.size() < run + 1)
                server.logins.append(QPair<QString, QString>());
        }
        const QString tag =
            QStringLiteral("%1%2").arg(QLatin1String(QTest::currentDataTag()),
                                       layout.isEmpty() ? QString() : QStringLiteral(", ") + layout);
        if (steal) {
            qInfo("%s: focus taken mid-run in %d runs: %lld characters reached the other window, %d runs "
                  "gave it "
                  "more than one, %d Enter",
                  qPrintable(tag), runs, static_cast<long long>(stolen), overOne, stolenEnters);
            QCOMPARE(overOne, 0);
            QCOMPARE(stolenEnters, 0);
            return;
        }
        if (runs > 1)
            qInfo("%s: browser runs in which every character arrived: %d of %d", qPrintable(tag), complete,
                  runs);
        QCOMPARE(complete, runs);
    }

    // Another tab of the launched browser, on another site, gets nothing;
    // the entry's own page is filled.
    void otherSiteInTheSameBrowserGetsNothing()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no session bus: run under dbus-run-session (ctest does)");
        LoginServer server(LoginPage);
        QVERIFY(server.listen());
        LoginServer elsewhere(LoginPage);
        QVERIFY(elsewhere.listen());
        EntryLauncher* launcher = LaunchEntry(server, "Chrome", 1);
        QVERIFY(launcher);
        // The same browser opens the other site's page in a tab of its own,
        // in front: a look-alike on another host.
        const QString otherSite = QStringLiteral("http://localhost:%1/").arg(QUrl(elsewhere.url()).port());
        QProcess open;
        open.start(Path(QStringLiteral("bin")) + QStringLiteral("/chromium"), {otherSite});
        QVERIFY(open.waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(elsewhere.ready >= 1, 60000);

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint userField(screen.center().x(), screen.top() + screen.height() / 5);
        launcher->ArmEntry();
        QVERIFY(DoubleClick(userField));
        QTRY_VERIFY_WITH_TIMEOUT(launcher->Engine().Feeding(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!launcher->Engine().Feeding(), 30000);
        QTest::qWait(1500);
        QVERIFY(elsewhere.logins.isEmpty());
        QVERIFY(server.logins.isEmpty());
        QCOMPARE(launcher->Engine().FieldIndex(), 0);

        // Back on the entry's tab (the other one closed), the double click fills it.
        QVERIFY(RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+w")}));
        QTRY_VERIFY_WITH_TIMEOUT(launcher->Engine().BusyUntil() < TickCount(), 5000);
        QTest::qWait(1000);
        QVERIFY(DoubleClick(userField));
        QTRY_VERIFY_WITH_TIMEOUT(server.logins.size() == 1, 60000);
        QCOMPARE(server.logins.first().first, QString::fromUtf8(User));
        QCOMPARE(server.logins.first().second, QString::fromUtf8(Secret));
        QVERIFY(elsewhere.logins.isEmpty());
    }
};

KEYFORT_TEST_MAIN_GUI(TestBrowserLogin)
#include "TestBrowserLogin.moc"
