// The login in a real browser: an entry whose browser is "Chrome" opens a login
// page served on loopback in Debian's Chromium; a real double click into its
// user field feeds the entry, and the server checks what the form posted.
//
// KEYFORT_BROWSER_RUNS=n repeats the login n times in the same browser and
// prints how many runs delivered every character (scripts/feed-figures.sh).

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
#include "support/TestMain.h"

#include <QDir>
#include <QListWidget>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>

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

    void StopBrowser()
    {
        // The browser process and its helpers run the same program.
        for (int i = 0; i < 50; ++i) {
            const qint64 pid = FindProcessByExe(QStringLiteral("/usr/lib/chromium/chromium"), false, true);
            if (pid == 0)
                return;
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            QTest::qWait(100);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Prepare({}));
        m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (m_chromium.isEmpty() || !QFileInfo::exists(QStringLiteral("/usr/lib/chromium/chromium")))
            QSKIP("Chromium is not installed (scripts/install-deps.sh installs it)");
        if (FindProcessByExe(QStringLiteral("/usr/lib/chromium/chromium"), false, true) != 0)
            QSKIP("a Chromium already runs on this machine; its profile would take the address");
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
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));

        UseDatabase(Path(QStringLiteral("browser.kfdb")));
    }

    void cleanup()
    {
        DestroyWindow();
        StopBrowser();
    }

    void loginInChromium_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("type") << 1;
        QTest::newRow("paste") << 0;
    }
    void loginInChromium()
    {
        QFETCH(int, method);
        LoginServer server(LoginPage);
        QVERIFY(server.listen());
        {
            const auto db = OpenDb(DatabasePath(), Password);
            const QByteArray content = keyfort::test::EntryBuilder()
                                           .Address(server.url().toUtf8())
                                           .Fields({User, Secret})
                                           .Browser("Chrome")
                                           .Content();
            StoreContent(*db, "WebSite", "Loopback", content, QByteArray(15, 'D'));
        }
        SetEnterCredentialsUsing(method);
        BuildWindow(KeyfortParts);
        Form().Launcher()->SetCredentialOptions();
        QVERIFY(Form().OpenDatabase(DatabasePath(), SecureBytes(QByteArrayView(Password))));
        Form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form()));
        EntryLauncher& launcher = *LauncherOf(Form());

        // A real double click on the entry's row opens the page in Chromium.
        auto* list = Form().findChild<QListWidget*>(QStringLiteral("LB1"));
        const QList<QListWidgetItem*> rows = list->findItems(QStringLiteral("Loopback"), Qt::MatchExactly);
        QCOMPARE(rows.size(), 1);
        const QRect rect = list->visualItemRect(rows.first());
        QVERIFY(DoubleClick(list->viewport()->mapToGlobal(QPoint(rect.left() + 20, rect.center().y()))));
        QTRY_VERIFY_WITH_TIMEOUT(server.ready >= 1, 60000);
        QCOMPARE(launcher.Engine().TargetProgram(), QStringLiteral("/usr/lib/chromium/chromium"));

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint userField(screen.center().x(), screen.top() + screen.height() / 5);
        const int runs = qMax(1, qEnvironmentVariableIntValue("KEYFORT_BROWSER_RUNS"));
        int complete = 0;
        for (int run = 0; run < runs; ++run) {
            // Each run: the page is there, the entry armed, a double click.
            QTRY_VERIFY_WITH_TIMEOUT(server.ready >= run + 1, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!launcher.Engine().Feeding(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(launcher.Engine().BusyUntil() < TickCount(), 5000);
            launcher.ArmEntry();
            QVERIFY(DoubleClick(userField));
            QTRY_VERIFY_WITH_TIMEOUT(server.logins.size() >= run + 1, 60000);
            const auto& login = server.logins.at(run);
            if (login.first == QString::fromUtf8(User) && login.second == QString::fromUtf8(Secret))
                ++complete;
            else
                qWarning("run %d: user \"%s\", password \"%s\"", run + 1, qPrintable(login.first),
                         qPrintable(login.second));
        }
        if (runs > 1)
            qInfo("%s: browser runs in which every character arrived: %d of %d", QTest::currentDataTag(),
                  complete, runs);
        QCOMPARE(complete, runs);
    }
};

KEYFORT_TEST_MAIN_GUI(TestBrowserLogin)
#include "TestBrowserLogin.moc"
