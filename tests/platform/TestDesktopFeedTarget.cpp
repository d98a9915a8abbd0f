/*
 * Runs the desktop feed target against a live login window that the LoginTarget helper starts,
 * with real input: xdotool double-clicks, the input monitor reports the mouse messages, and a
 * CallbackWindow hands each report to a CredentialEngine that types or pastes the entry's user
 * name and password. The engine must have its options, entry source and target set and be armed
 * before the hooks are installed, so the first reported click already finds an armed engine. Each
 * test sets the monitor library in init, and cleanup removes the hooks so none outlive a test. The
 * typing-speed test only logs rates and asserts that the text arrived.
 */
#include "core/launch/KeyfortHooker.h"
#include "core/launch/KeyfortUtils.h"
#include "platform/DesktopFeedTarget.h"
#include "platform/InputMonitor.h"
#include "support/LoginTarget.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace keyfort;
using keyfort::test::LoginTarget;
using keyfort::test::RunTool;

namespace {

// Hands the monitor's mouse reports to the engine, as the main window does.
class CallbackWindow : public QObject
{
public:
    // The engine is held by reference, so it must outlive the window; both tests create the engine
    // first, in the same scope.
    explicit CallbackWindow(CredentialEngine& engine) : m_engine(engine) {}
    // Counts every mouse report the hook delivered, whether or not the engine used it.
    int reports = 0;
    // Counts the reports for which HandleMouseHookMessage returned true, that is, the ones the
    // engine acted on.
    int acted = 0;

protected:
    void customEvent(QEvent* e) override
    {
        // Other custom events reach the QObject default path untouched and are not counted.
        if (e->type() != HookReportEvent::MouseType)
            return;
        ++reports;
        if (m_engine.HandleMouseHookMessage(static_cast<HookReportEvent*>(e)->message()))
            ++acted;
    }

private:
    CredentialEngine& m_engine;
};

// Field 0 holds the user name and field 1 the password; the feeding test expects them in UserEdit
// and PasswordEdit, in that order.
EntryData loginEntry(const QByteArray& user, const QByteArray& password)
{
    EntryData data;
    data.attributes = QByteArray("DP") + QByteArray(13, 'D');
    data.fields[0] = SecureBytes(user);
    data.fields[1] = SecureBytes(password);
    return data;
}

// Builds xdotool arguments that move the pointer to the point and click button 1 twice, 60 ms
// apart, which gives one double click.
QStringList doubleClick(QPoint at)
{
    return {QStringLiteral("mousemove"), QString::number(at.x()),    QString::number(at.y()),
            QStringLiteral("click"),     QStringLiteral("--repeat"), QStringLiteral("2"),
            QStringLiteral("--delay"),   QStringLiteral("60"),       QStringLiteral("1")};
}

} // namespace

class TestDesktopFeedTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Set before every test, ahead of InstallHooks, so the hooks load the monitor built next to
    // the program.
    void init() { SetInputMonitorLibrary(QStringLiteral(KEYFORT_BIN_DIR "/libkeyfort-inputmonitor.so")); }
    // Removes the hooks, also after a failed check, so a later test never receives this test's
    // mouse reports.
    void cleanup() { RemoveHooks(); }

    // Letters and digits map to their own uppercase character code, Return and Enter share one
    // code, and a key with no mapping gives 0.
    void virtualKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("virtualKey");
        QTest::newRow("Return") << int(Qt::Key_Return) << 13;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << 13;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 9;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 46;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 8;
        QTest::newRow("V") << int(Qt::Key_V) << int('V');
        QTest::newRow("7") << int(Qt::Key_7) << int('7');
        QTest::newRow("F5") << int(Qt::Key_F5) << 116;
        QTest::newRow("none") << int(Qt::Key_Launch0) << 0;
    }

    void virtualKeys()
    {
        QFETCH(int, key);
        QFETCH(int, virtualKey);
        QCOMPARE(VirtualKeyFromQtKey(static_cast<Qt::Key>(key)), virtualKey);
    }

    // The whole road: a real double click into the first field of the running
    // target, reported by the input monitor, feeds user name and password.
    void doubleClickFeedsTheLogin_data()
    {
        // Row values 0 and 1 are passed as enterCredentialsUsing, so the same double click is
        // checked once with pasting and once with typing.
        QTest::addColumn<int>("method");
        QTest::newRow("paste") << 0;
        QTest::newRow("type") << 1;
    }

    void doubleClickFeedsTheLogin()
    {
        QFETCH(int, method);
        // start launches the login window; its fields are later located by name through fieldRect.
        LoginTarget target;
        QVERIFY(target.start());

        DesktopFeedTarget desktop;
        CredentialEngine engine(desktop);
        CredentialOptions options;
        // With addEnter the engine ends with Enter, which the target counts as a submit; the wait
        // below depends on that count.
        options.addEnter = true;
        options.enterCredentialsUsing = method;
        engine.SetCredentialOptions(options);
        // The user name and password contain non-ASCII characters, so both feed methods must carry
        // UTF-8 text intact into the window.
        engine.SetCallbackWindow([] { return loginEntry("jöe@example.com", "s€cret ß é"); });
        // The target's own pid and program path tell the engine which window may be fed.
        engine.SetTarget(LaunchTarget{LoginTarget::programPath(), target.pid(), false});
        engine.ArmEngine();
        CallbackWindow window(engine);
        QVERIFY(InstallHooks(&window, HookMouse));

        QVERIFY(RunTool(QStringLiteral("xdotool"),
                        doubleClick(target.fieldRect(QStringLiteral("UserEdit")).center())));
        // Up to 20 s for exactly one submit; a second Enter or none at all fails the wait.
        QVERIFY(target.waitFor(
            [](const QJsonObject& s) { return s.value(QStringLiteral("submits")).toInt() == 1; }, 20000));
        const QJsonObject submitted = target.state().value(QStringLiteral("submitted")).toObject();
        QCOMPARE(submitted.value(QStringLiteral("UserEdit")).toString(), QStringLiteral("jöe@example.com"));
        QCOMPARE(submitted.value(QStringLiteral("PasswordEdit")).toString(), QStringLiteral("s€cret ß é"));
        // A double click produces several reports, but only one of them may start feeding.
        QCOMPARE(window.acted, 1);
        // Waits for the feeding run to end before reading FieldIndex, which is 2 once both fields
        // have been fed.
        engine.WaitForRun();
        QCOMPARE(engine.FieldIndex(), 2);
    }

    void typingSpeedOfTheEngine()
    {
        // Measured, not asserted: the engine types one character at a time.
        LoginTarget target;
        QVERIFY(target.start());
        DesktopFeedTarget desktop;
        // The 35-character text repeated six times gives 210 characters, cut to 200.
        const QByteArray ascii = QByteArray("abcdefghijKLMNOPQRST0123456789-=.,;").repeated(6).left(200);
        QElapsedTimer timer;
        timer.start();
        TypeText(desktop, SecureBytes(ascii));
        QVERIFY(target.waitForField(QStringLiteral("UserEdit"), QString::fromUtf8(ascii), 30000));
        // Characters per second from elapsed milliseconds; the floor of 1 ms keeps a zero reading
        // from dividing by zero.
        const double asciiRate = ascii.size() * 1000.0 / std::max<qint64>(1, timer.elapsed());
        // Tab moves the focus to the password field, and QTRY_COMPARE waits until the target
        // reports it.
        desktop.SendKey(Qt::Key_Tab);
        QTRY_COMPARE(target.focus(), QStringLiteral("PasswordEdit"));
        // Ten non-ASCII characters repeated five times give 50 characters, which the log names as
        // typed through spare keys.
        const QString foreign = QStringLiteral("éñøłΩжє✓ĀĒ").repeated(5);
        timer.restart();
        TypeText(desktop, SecureBytes(foreign.toUtf8()));
        desktop.Pause(0);
        QVERIFY(target.waitForField(QStringLiteral("PasswordEdit"), foreign, 30000));
        const double foreignRate = foreign.size() * 1000.0 / std::max<qint64>(1, timer.elapsed());
        qInfo("engine typing speed into the target: %.0f characters/s on the layout, %.0f characters/s "
              "through spare keys",
              asciiRate, foreignRate);
    }

    void doubleClickElsewhereFeedsNothing()
    {
        LoginTarget target;
        QVERIFY(target.start());
        DesktopFeedTarget desktop;
        CredentialEngine engine(desktop);
        engine.SetCallbackWindow([] { return loginEntry("user", "pass"); });
        // A different program, pid 0 and a running-program flag point the engine away from the
        // login window, so a click on it must be ignored.
        engine.SetTarget(LaunchTarget{QStringLiteral("/usr/bin/some-other-program"), 0, true});
        engine.ArmEngine();
        CallbackWindow window(engine);
        QVERIFY(InstallHooks(&window, HookMouse));
        QVERIFY(RunTool(QStringLiteral("xdotool"),
                        doubleClick(target.fieldRect(QStringLiteral("UserEdit")).center())));
        // Waits until all four reports have arrived, so the checks below cannot pass before the
        // engine has seen them.
        QTRY_COMPARE(window.reports, 4); // down, up, double click, up
        QCOMPARE(window.acted, 0);
        QVERIFY(!engine.Feeding());
        QCOMPARE(target.field(QStringLiteral("UserEdit")), QString());
    }
};

KEYFORT_TEST_MAIN_GUI(TestDesktopFeedTarget)
#include "TestDesktopFeedTarget.moc"
