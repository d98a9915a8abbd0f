// Launching from the real main window on the private display: a real double
// click on the entry's row starts its program (the login target), the input
// monitor reports the real double click into the target's login field, and the
// credentials arrive there, typed or pasted. The trace never carries a value.

#include "core/common/Utils.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/FeatureWiring.h"
#include "gui/app/KeyfortForm.h"
#include "gui/launch/DlgNewEntry.h"
#include "gui/launch/EntryLauncher.h"
#include "platform/AppReg.h"
#include "platform/InputMonitor.h"
#include "platform/Options.h"
#include "support/EntryBuilder.h"
#include "support/LoginTarget.h"
#include "support/MainWindowFixture.h"
#include "support/MsgBoxAnswer.h"
#include "support/OpenEntryEditor.h"
#include "support/TestMain.h"
#include "support/TraceMonitor.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QProcess>
#include <QTimer>
#include <QtTest>

using namespace keyfort;
using keyfort::test::LoginTarget;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::OpenDb;
using keyfort::test::RunTool;
using keyfort::test::StoreContent;
using keyfort::test::TraceMonitor;

namespace {

const QByteArray Password = "launch-pw";
const QByteArray User = "alice";
const QByteArray Secret = "p\xc3\xa4ss w\xc3\xb6rd\xe2\x82\xac!";
const QByteArray Extra = "4711";

bool DoubleClick(QPoint at)
{
    return RunTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                    QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
}

// The entry's address: the program and its arguments (none holds a blank).
QString CommandLine(const QStringList& words)
{
    return words.join(QLatin1Char(' '));
}

// Running processes whose program file is `program`.
int CopiesRunning(const QString& program)
{
    int count = 0;
    const QStringList ids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : ids)
        if (QFileInfo(QStringLiteral("/proc/") + id + QStringLiteral("/exe")).symLinkTarget() == program)
            ++count;
    return count;
}

} // namespace

class TestLaunchEntry : public QObject, test::MainWindowFixture
{
    Q_OBJECT

    QString m_program; // a copy of the login target, so its processes are ours alone

    EntryLauncher& Launcher() { return *LauncherOf(Form()); }

    void CreateDatabase(const QString& address, const QByteArray& browser = "Default")
    {
        QFile::remove(DatabasePath());
        const auto db = OpenDb(DatabasePath(), Password);
        const QByteArray content = keyfort::test::EntryBuilder()
                                       .Address(address.toUtf8())
                                       .Fields({User, Secret, "", Extra})
                                       .Browser(browser)
                                       .Content();
        StoreContent(*db, "WebSite", "Login", content, QByteArray(15, 'D'));
    }

    void ShowForm()
    {
        BuildWindow(KeyfortParts);
        Form().Launcher()->SetCredentialOptions();
        QVERIFY(Form().OpenDatabase(DatabasePath(), SecureBytes(QByteArrayView(Password))));
        Form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form()));
    }

    QPoint RowCenter(const QString& name)
    {
        auto* list = Form().findChild<QListView*>(QStringLiteral("LB1"));
        const QModelIndex row = RowIndex(list, name);
        if (!row.isValid())
            return {};
        const QRect rect = list->visualRect(row);
        return list->viewport()->mapToGlobal(QPoint(rect.left() + 20, rect.center().y()));
    }

    // Moves a target's window to `to` (its top left corner) and waits until
    // its fields report the new place.
    static bool MoveTo(LoginTarget& target, QPoint to)
    {
        if (!RunTool(QStringLiteral("xdotool"),
                     {QStringLiteral("windowmove"), QString::number(target.window()), QString::number(to.x()),
                      QString::number(to.y())}))
            return false;
        return target.waitFor([&](const QJsonObject&) {
            const QRect field = target.fieldRect(QStringLiteral("UserEdit"));
            return field.left() >= to.x() && field.left() < to.x() + 200 && field.top() >= to.y() &&
                   field.top() < to.y() + 200;
        });
    }

    // The launched target shows its window; it is brought to the front when
    // the window manager holds the focus back.
    static bool WaitForTarget(LoginTarget& target)
    {
        if (!target.waitFor(
                [](const QJsonObject& s) { return !s.value(QStringLiteral("window")).toString().isEmpty(); },
                30000))
            return false;
        const auto ready = [](const QJsonObject& s) { return s.value(QStringLiteral("active")).toBool(); };
        if (target.waitFor(ready, 3000))
            return true;
        RunTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QString::number(target.window())});
        return target.waitFor(ready, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Prepare({}));
        SetInputMonitorLibrary(QStringLiteral(KEYFORT_BIN_DIR "/libkeyfort-inputmonitor.so"));
        m_program = Path(QStringLiteral("keyfort-login-copy"));
        QVERIFY(QFile::copy(LoginTarget::programPath(), m_program));
        QVERIFY(QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        UseDatabase(Path(QStringLiteral("launch.kfdb")));
    }

    void cleanup()
    {
        DestroyWindow();
        QCOMPARE(HooksInstalled(), false);
    }

    void launchAndFeed_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("paste") << 0;
        QTest::newRow("type") << 1;
    }
    void launchAndFeed()
    {
        QFETCH(int, method);
        SetEnterCredentialsUsing(method);
        TraceMonitor trace;
        QVERIFY(trace.bound());
        LoginTarget target;
        CreateDatabase(
            CommandLine(QStringList{m_program} + target.watchArguments(QStringLiteral("KeyfortLogin"))));
        ShowForm();
        QVERIFY(HooksInstalled()); // set when the window is shown

        // A real double click on the row launches the entry's program, once.
        const QPoint row = RowCenter(QStringLiteral("Login"));
        QVERIFY(!row.isNull());
        QVERIFY(DoubleClick(row));
        QVERIFY(WaitForTarget(target));
        QCOMPARE(Launcher().Engine().TargetProgram(), m_program);
        QCOMPARE(Launcher().Engine().FieldIndex(), 0);
        QVERIFY(Launcher().ResetToZeroTimer()->isActive());
        QTRY_COMPARE(CopiesRunning(m_program), 1);

        // A double click into its login field feeds the first group and Enter.
        QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("UserEdit")).center()));
        QVERIFY(target.waitFor(
            [](const QJsonObject& s) { return s.value(QStringLiteral("submits")).toInt() == 1; }, 30000));
        const QJsonObject submitted = target.state().value(QStringLiteral("submitted")).toObject();
        QCOMPARE(submitted.value(QStringLiteral("UserEdit")).toString(), QString::fromUtf8(User));
        QCOMPARE(submitted.value(QStringLiteral("PasswordEdit")).toString(), QString::fromUtf8(Secret));
        if (method == 0) {
            // The values were marked as secrets, and the last one has left
            // the clipboard once the field had taken it.
            const QJsonArray seen = target.state().value(QStringLiteral("clipboardFormatsSeen")).toArray();
            QVERIFY(seen.contains(QStringLiteral("x-kde-passwordManagerHint")));
            QVERIFY(target.waitFor([](const QJsonObject& s) {
                return s.value(QStringLiteral("clipboardFormats")).toArray().isEmpty();
            }));
        }
        QTRY_VERIFY(!Launcher().Engine().Feeding());
        QCOMPARE(Launcher().Engine().FieldIndex(), 3);

        // The next group on the next page, once the busy second is over.
        QTRY_VERIFY_WITH_TIMEOUT(Launcher().Engine().BusyUntil() < TickCount(), 5000);
        QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("ExtraEdit")).center()));
        QVERIFY(target.waitFor(
            [](const QJsonObject& s) { return s.value(QStringLiteral("submits")).toInt() == 2; }, 30000));
        QCOMPARE(target.field(QStringLiteral("ExtraEdit")), QString::fromUtf8(Extra));
        QTRY_VERIFY(!Launcher().Engine().Feeding());

        // The trace saw the runs, never a value.
        const QByteArray method0 = method == 0 ? "PASTE=(0) <" : "KBD=(0) <";
        QTRY_VERIFY(trace.lines().contains(method0));
        QVERIFY(trace.lines().contains("INDEX=3"));
        for (const QByteArray& line : trace.lines())
            for (const QByteArray& value : {User, Secret, Extra, QByteArray("p\xc3\xa4ss")})
                QVERIFY2(!line.contains(value), line.constData());

        // Closing the window removes the hooks.
        Form().close();
        QVERIFY(!HooksInstalled());
    }

    // While the entry editor is open in update mode, a launch tries what the
    // editor shows: its address, and its rows as the entry's fields.
    void launchFromTheOpenEditor()
    {
        SetEnterCredentialsUsing(1);
        LoginTarget target;
        CreateDatabase(QStringLiteral("/nonexistent/stored-program"));
        ShowForm();
        auto* list = Form().findChild<QListView*>(QStringLiteral("LB1"));
        list->setCurrentIndex(list->model()->index(0, 0));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("Login"));
        const QString address =
            CommandLine(QStringList{m_program} + target.watchArguments(QStringLiteral("KeyfortLogin")));
        bool stepDone = false;
        const auto step = [&](TNewEntryForm* editor) {
            editor->findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(address);
            editor->SetRowValue(0, QStringLiteral("bob"));
            QVERIFY(HooksInstalled());
            Launcher().LB1DblClick();
            QVERIFY(WaitForTarget(target));
            QCOMPARE(Launcher().Engine().TargetProgram(), m_program);
            QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("UserEdit")).center()));
            QVERIFY(target.waitFor(
                [](const QJsonObject& s) { return s.value(QStringLiteral("submits")).toInt() == 1; }, 30000));
            const QJsonObject submitted = target.state().value(QStringLiteral("submitted")).toObject();
            QCOMPARE(submitted.value(QStringLiteral("UserEdit")).toString(), QStringLiteral("bob"));
            QCOMPARE(submitted.value(QStringLiteral("PasswordEdit")).toString(), QString::fromUtf8(Secret));
            QTRY_VERIFY(!Launcher().Engine().Feeding());
            stepDone = true;
        };
        // The editor is not modal: its steps run once it is open, and it closes
        // afterwards even when a step failed.
        QTimer poll;
        bool ran = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            TNewEntryForm* editor = test::OpenEntryEditor();
            if (!editor || ran)
                return;
            ran = true;
            poll.stop();
            step(editor);
            editor->close();
        });
        poll.start(50);
        MsgBoxAnswer dropChanges(MsgNo); // the close question: do not store the tried changes
        Form().UpdateEntry1Click();
        QVERIFY(stepDone);
        QVERIFY(HooksInstalled()); // back on the main window
        Form().close();
    }

    // The reproduction of the leak: an entry whose address is a launcher
    // script that runs the login program, and an unrelated program's window
    // beside it. A double click into the unrelated window or into Keyfort's
    // own list feeds nothing; the script's program is fed, and its pasted value
    // leaves the clipboard; once the program and the script have ended the
    // entry is disarmed, and nothing reaches the other window any more.
    void launchedScriptFeedsOnlyItsOwnWindows()
    {
        SetEnterCredentialsUsing(0);
        TraceMonitor trace;
        QVERIFY(trace.bound());
        const QString otherProgram = Path(QStringLiteral("other-program"));
        if (!QFile::exists(otherProgram))
            QVERIFY(QFile::copy(LoginTarget::programPath(), otherProgram));
        LoginTarget other;
        QVERIFY(other.start(otherProgram, QStringLiteral("Other program")));
        LoginTarget target;
        const QString ended = Path(QStringLiteral("script-ended"));
        QFile::remove(ended);
        const QString script = Path(QStringLiteral("login.sh"));
        {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QStringList command{m_program};
            command += target.watchArguments(QStringLiteral("KeyfortLogin"));
            for (QString& word : command)
                word = QLatin1Char('\'') + word + QLatin1Char('\'');
            file.write((QStringLiteral("#!/bin/sh\n") + command.join(QLatin1Char(' ')) +
                        QStringLiteral("\necho ended > '%1'\n").arg(ended))
                           .toUtf8());
        }
        CreateDatabase(script);
        ShowForm();
        // Keyfort stays on top: the two other windows go where it is not, one
        // above the other.
        Form().move(10, 10);
        QTRY_COMPARE(Form().pos(), QPoint(10, 10));
        const int left = Form().frameGeometry().right() + 40;
        QVERIFY(MoveTo(other, QPoint(left, 480)));

        QVERIFY(DoubleClick(RowCenter(QStringLiteral("Login"))));
        QVERIFY(WaitForTarget(target));
        QVERIFY(MoveTo(target, QPoint(left, 60)));
        QCOMPARE(Launcher().Engine().TargetProgram(), script);
        QCOMPARE(Launcher().Engine().FieldIndex(), 0);

        const auto otherFields = [&other] {
            QString all;
            for (const char* name : {"UserEdit", "PasswordEdit", "ExtraEdit"})
                all += other.field(QLatin1String(name));
            return all;
        };
        // A double click there starts no run and types nothing into the other window.
        const auto feedsNothing = [&](QPoint at) {
            if (!DoubleClick(at))
                return false;
            // A run would begin within 200 ms and type within a second.
            QTest::qWait(2500);
            return !Launcher().Engine().Feeding() && otherFields().isEmpty();
        };

        // The unrelated program's window.
        QVERIFY(other.waitFor(
            [](const QJsonObject& s) { return !s.value(QStringLiteral("fields")).isUndefined(); }));
        QVERIFY(feedsNothing(other.fieldRect(QStringLiteral("UserEdit")).center()));
        QCOMPARE(Launcher().Engine().FieldIndex(), 0);

        // Keyfort's own window, with the entry selected: no Delete key reaches
        // its list.
        auto* list = Form().findChild<QListView*>(QStringLiteral("LB1"));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("Login"));
        auto* logo = Form().findChild<QWidget*>(QStringLiteral("Image1"));
        QVERIFY(feedsNothing(logo->mapToGlobal(logo->rect().center())));
        QCOMPARE(list->model()->rowCount(), 1);
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("Login"));
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(Launcher().Engine().FieldIndex(), 0);

        // The script's program is fed; the pasted value does not stay on the clipboard.
        QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("UserEdit")).center()));
        QVERIFY(target.waitFor(
            [](const QJsonObject& s) { return s.value(QStringLiteral("submits")).toInt() == 1; }, 30000));
        const QJsonObject submitted = target.state().value(QStringLiteral("submitted")).toObject();
        QCOMPARE(submitted.value(QStringLiteral("UserEdit")).toString(), QString::fromUtf8(User));
        QCOMPARE(submitted.value(QStringLiteral("PasswordEdit")).toString(), QString::fromUtf8(Secret));
        QTRY_VERIFY(!Launcher().Engine().Feeding());
        QCOMPARE(Launcher().Engine().FieldIndex(), 3);
        QVERIFY(target.waitFor([](const QJsonObject& s) {
            return !s.value(QStringLiteral("clipboardFormats"))
                        .toArray()
                        .contains(QStringLiteral("x-kde-passwordManagerHint"));
        }));
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());

        // The program ends, and with it the script: the entry is disarmed.
        target.stop();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ended), 10000);
        QElapsedTimer sinceEnd;
        sinceEnd.start();
        QTRY_COMPARE_WITH_TIMEOUT(Launcher().Engine().FieldIndex(), -1, 5000);
        const qint64 disarmedAfter = sinceEnd.elapsed();
        QVERIFY(!Launcher().ResetToZeroTimer()->isActive());
        QVERIFY(Launcher().Engine().Target().isEmpty());
        QTRY_VERIFY(trace.lines().contains("TARGET ENDED"));

        // Now nothing is the target: the other window gets nothing, and
        // nothing arms the entry again.
        QVERIFY(feedsNothing(other.fieldRect(QStringLiteral("UserEdit")).center()));
        QCOMPARE(Launcher().Engine().FieldIndex(), -1);
        qInfo("launched script: other window received %lld characters, own list kept %d entry, target fed "
              "%d time(s); the entry was disarmed %lld ms after the script's tree ended",
              static_cast<long long>(otherFields().size()), list->model()->rowCount(),
              target.state().value(QStringLiteral("submits")).toInt(), static_cast<long long>(disarmedAfter));
    }

    // A browser that runs already takes the address over from the copy a
    // launch starts, which ends at once: the entry stays armed for the running
    // browser. So does a single-instance program, and a browser named inside
    // the address. With nothing running before, the ended copy was all there
    // was: the entry is disarmed, and the user is told.
    void treeEndDisarmsUnlessHandedOver_data()
    {
        QTest::addColumn<QString>("name");    // the program's file name on PATH
        QTest::addColumn<QString>("address"); // %1: the program's path
        QTest::addColumn<QByteArray>("browser");
        QTest::addColumn<bool>("runningBefore");
        QTest::newRow("browser ran before")
            << QStringLiteral("firefox") << QStringLiteral("https://example.org/login")
            << QByteArray("Firefox") << true;
        QTest::newRow("nothing ran before")
            << QStringLiteral("firefox") << QStringLiteral("https://example.org/login")
            << QByteArray("Firefox") << false;
        QTest::newRow("single-instance program ran before")
            << QStringLiteral("mailer") << QStringLiteral("%1 0") << QByteArray("Default") << true;
        QTest::newRow("browser named in the address ran before")
            << QStringLiteral("firefox") << QStringLiteral("firefox https://mail.example")
            << QByteArray("Default") << true;
        QTest::newRow("program, nothing ran before")
            << QStringLiteral("mailer") << QStringLiteral("%1 0") << QByteArray("Default") << false;
    }
    void treeEndDisarmsUnlessHandedOver()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QByteArray, browser);
        QFETCH(bool, runningBefore);
        // The program on PATH: one that ends at once when given an address or
        // a 0 (a copy of sleep), and, started by hand, runs on as the open copy.
        const QString bin = Path(QStringLiteral("browserbin"));
        QVERIFY(QDir().mkpath(bin));
        const QString browserProgram = bin + QLatin1Char('/') + name;
        if (!QFile::exists(browserProgram))
            QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), browserProgram));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        QProcess open;
        if (runningBefore) {
            open.start(browserProgram, {QStringLiteral("60")});
            QVERIFY(open.waitForStarted());
        }
        TraceMonitor trace;
        QVERIFY(trace.bound());
        CreateDatabase(address.contains(QLatin1String("%1")) ? address.arg(browserProgram) : address,
                       browser);
        ShowForm();
        QVERIFY(DoubleClick(RowCenter(QStringLiteral("Login"))));
        const QString program = QFileInfo(browserProgram).canonicalFilePath();
        if (runningBefore) {
            QTRY_COMPARE(Launcher().Engine().TargetProgram(), program);
            QTRY_COMPARE_WITH_TIMEOUT(Launcher().Engine().Target().pid, 0, 5000);
            QVERIFY(Launcher().Engine().Target().runningProgram);
            QCOMPARE(Launcher().Engine().FieldIndex(), 0);
            QVERIFY(Launcher().ResetToZeroTimer()->isActive());
            QCOMPARE(Launcher().Engine().TargetProgram(), program);
            QVERIFY(!trace.lines().contains("TARGET ENDED"));
            QVERIFY(Launcher().LastNotice().isEmpty());
            open.kill();
            open.waitForFinished();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(trace.lines().contains("TARGET ENDED"), 5000);
            QCOMPARE(Launcher().Engine().FieldIndex(), -1);
            QVERIFY(!Launcher().ResetToZeroTimer()->isActive());
            QVERIFY(Launcher().Engine().Target().isEmpty());
            // Not silently: the user learns why double clicks do nothing now.
            QVERIFY(!Launcher().LastNotice().isEmpty());
        }
        qputenv("PATH", path);
    }

    // The active period ends: the entry is disarmed.
    void activePeriodEnds()
    {
        SetEntryIsActiveFor(1);
        LoginTarget target;
        CreateDatabase(
            CommandLine(QStringList{m_program} + target.watchArguments(QStringLiteral("KeyfortLogin"))));
        ShowForm();
        QVERIFY(DoubleClick(RowCenter(QStringLiteral("Login"))));
        QVERIFY(WaitForTarget(target));
        QCOMPARE(Launcher().Engine().FieldIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(Launcher().Engine().FieldIndex(), -1, 10000);
        QVERIFY(!Launcher().ResetToZeroTimer()->isActive());
        SetEntryIsActiveFor(300);
    }
};

KEYFORT_TEST_MAIN_GUI(TestLaunchEntry)
#include "TestLaunchEntry.moc"
