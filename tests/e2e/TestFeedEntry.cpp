#include "core/launch/ActivePeriod.h"
#include "core/launch/KeyfortHooker.h"
#include "platform/DesktopFeedTarget.h"
#include "platform/InputMonitor.h"
#include "support/EntryBuilder.h"
#include "support/LoginTarget.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace keyfort;
using keyfort::test::LayoutGuard;
using keyfort::test::LoginTarget;
using keyfort::test::RunTool;

namespace {

// The main window's part: hands the monitor's mouse reports to the engine.
class CallbackWindow : public QObject
{
public:
    explicit CallbackWindow(ActivePeriod& period) : m_period(period) {}
    QList<QPair<int, bool>> reports; // message, acted

protected:
    void customEvent(QEvent* e) override
    {
        if (e->type() != HookReportEvent::MouseType)
            return;
        const int message = static_cast<HookReportEvent*>(e)->message();
        reports.append({message, m_period.HandleMouseHookMessage(message)});
    }

private:
    ActivePeriod& m_period;
};

bool DoubleClick(QPoint at)
{
    return RunTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                    QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
}

// The entry as the main window hands it to the engine: a stored entry's
// attribute letters and fields.
EntryData EngineEntry(const QList<QByteArray>& values, const QByteArray& attributes = {})
{
    const Entry entry = keyfort::test::EntryBuilder().Fields(values).Attributes(attributes);
    return EntryDataOf(entry);
}

// The login target as a launch that started it.
LaunchTarget Launched(const LoginTarget& target)
{
    return LaunchTarget{LoginTarget::programPath(), target.pid(), false};
}

} // namespace

// Feeding end to end: a real target program on the test display, a real
// double click seen by the input monitor, the engine feeding through X11, and
// the text read back from the target.
class TestFeedEntry : public QObject
{
    Q_OBJECT

    DesktopFeedTarget m_desktop;
    std::unique_ptr<CredentialEngine> m_engine;
    std::unique_ptr<ActivePeriod> m_period;
    std::unique_ptr<CallbackWindow> m_window;
    EntryData m_entry;

    void setUp(const QList<QByteArray>& values, int method, const LaunchTarget& launched,
               const QByteArray& attributes = {})
    {
        m_engine = std::make_unique<CredentialEngine>(m_desktop);
        m_period = std::make_unique<ActivePeriod>(*m_engine);
        m_window = std::make_unique<CallbackWindow>(*m_period);
        m_entry = EngineEntry(values, attributes);
        m_engine->SetCallbackWindow([this] { return m_entry; });
        CredentialOptions options;
        options.enterCredentialsUsing = method;
        m_engine->SetCredentialOptions(options);
        m_engine->SetTarget(launched);
        m_period->ArmEntry();
        QVERIFY(InstallHooks(m_window.get(), HookMouse));
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetInputMonitorLibrary(QStringLiteral(KEYFORT_BIN_DIR "/libkeyfort-inputmonitor.so"));
    }

    void cleanup()
    {
        RemoveHooks();
        if (m_engine)
            m_engine->WaitForRun();
        m_window.reset();
        m_period.reset();
        m_engine.reset();
    }

    void doubleClickFeedsTheGroup_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("paste") << 0;
        QTest::newRow("type") << 1;
    }
    void doubleClickFeedsTheGroup()
    {
        QFETCH(int, method);
        LoginTarget target;
        QVERIFY(target.start());
        setUp({"alice", "p\xc3\xa4ss word!", "", "4711"}, method, Launched(target));

        QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("UserEdit")).center()));
        QVERIFY(target.waitFor(
            [](const QJsonObject& s) { return s.value(QStringLiteral("submits")).toInt() == 1; }));
        const QJsonObject submitted = target.state().value(QStringLiteral("submitted")).toObject();
        QCOMPARE(submitted.value(QStringLiteral("UserEdit")).toString(), QStringLiteral("alice"));
        QCOMPARE(submitted.value(QStringLiteral("PasswordEdit")).toString(),
                 QString::fromUtf8("p\xc3\xa4ss word!"));
        QTRY_VERIFY(!m_engine->Feeding());
        QCOMPARE(m_engine->FieldIndex(), 3);

        // The next group on the next double click, after the busy second.
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->BusyUntil() < m_desktop.Clock().NowMs(), 5000);
        QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("ExtraEdit")).center()));
        QVERIFY(target.waitForField(QStringLiteral("ExtraEdit"), QStringLiteral("4711")));
        QVERIFY(target.waitFor(
            [](const QJsonObject& s) { return s.value(QStringLiteral("submits")).toInt() == 2; }));
    }

    // The macro tags and notes against a real form, typed and pasted, also
    // with a German layout active while the values hold characters of neither.
    void macroTags_data()
    {
        QTest::addColumn<QByteArrayList>("values");
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("expected"); // user, password, extra as the form holds them
        QTest::addColumn<int>("submits");
        for (int method : {0, 1}) {
            const char* how = method == 0 ? "paste" : "type";
            QTest::addRow("%s: send tab", how)
                << QByteArrayList{"alice", " <send_tab> ", "secret"} << QByteArray() << QString()
                << QStringList{"alice", "", "secret"} << 1;
            QTest::addRow("%s: delay, no enter", how)
                << QByteArrayList{"alice", "<DELAY_MS=300>", "<NO_ADD_ENTER>", "secret"} << QByteArray()
                << QString() << QStringList{"alice", "secret", ""} << 0;
            QTest::addRow("%s: note skipped", how)
                << QByteArrayList{"alice", "a note", "secret"} << QByteArray("DNP") << QString()
                << QStringList{"alice", "secret", ""} << 1;
            QTest::addRow("%s: lower-case delay is a value", how)
                << QByteArrayList{"<delay_ms=5>", "x"} << QByteArray() << QString()
                << QStringList{"<delay_ms=5>", "x", ""} << 1;
            QTest::addRow("%s: German layout", how)
                << QByteArrayList{"zY@\xc3\x9f\xe2\x82\xac", "\xc3\x96|~\xc5\x81\xce\xa9"} << QByteArray()
                << QStringLiteral("de")
                << QStringList{QString::fromUtf8("zY@\xc3\x9f\xe2\x82\xac"),
                               QString::fromUtf8("\xc3\x96|~\xc5\x81\xce\xa9"), ""}
                << 1;
        }
    }
    void macroTags()
    {
        QFETCH(QByteArrayList, values);
        QFETCH(QByteArray, attributes);
        QFETCH(QString, layout);
        QFETCH(QStringList, expected);
        QFETCH(int, submits);
        const int method = QByteArray(QTest::currentDataTag()).startsWith("paste") ? 0 : 1;
        std::unique_ptr<LayoutGuard> layoutGuard;
        if (!layout.isEmpty()) {
            layoutGuard = std::make_unique<LayoutGuard>();
            QVERIFY(RunTool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}));
        }
        LoginTarget target;
        QVERIFY(target.start());
        setUp(values, method, Launched(target), attributes);
        QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("UserEdit")).center()));
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->Feeding(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_engine->Feeding(), 30000);
        const QStringList names{QStringLiteral("UserEdit"), QStringLiteral("PasswordEdit"),
                                QStringLiteral("ExtraEdit")};
        if (submits > 0) {
            QVERIFY(target.waitFor(
                [&](const QJsonObject& s) { return s.value(QStringLiteral("submits")).toInt() == submits; }));
            const QJsonObject submitted = target.state().value(QStringLiteral("submitted")).toObject();
            for (int i = 0; i < 3; ++i)
                QCOMPARE(submitted.value(names[i]).toString(), expected[i]);
        } else {
            for (int i = 0; i < 3; ++i)
                QVERIFY(target.waitForField(names[i], expected[i]));
            QCOMPARE(target.state().value(QStringLiteral("submits")).toInt(), 0);
        }
    }

    void doubleClickElsewhereFeedsNothing()
    {
        LoginTarget target;
        QVERIFY(target.start());
        setUp({"alice"}, 0, LaunchTarget{QStringLiteral("/usr/bin/no-such-program"), 0, true});
        QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("UserEdit")).center()));
        QTRY_VERIFY(m_window->reports.contains(qMakePair(WM_LBUTTONDBLCLK, false)));
        for (const auto& report : m_window->reports)
            QVERIFY(!report.second);
        QVERIFY(!m_engine->Feeding());
        QVERIFY(target.field(QStringLiteral("UserEdit")).isEmpty());
    }

    // Another program taking the focus in the middle of a value: the run
    // checks before every key, so that program gets at most one character
    // and never the rest of the value, a clearing key or Enter.
    void focusTakenMidValueGetsAtMostOneKey()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("other-login"));
        QVERIFY(QFile::copy(LoginTarget::programPath(), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        LoginTarget other;
        QVERIFY(other.start(copy, QStringLiteral("Other program")));
        LoginTarget target;
        QVERIFY(target.start());
        // Characters of no layout are typed through a key mapped for each:
        // slow enough to move the focus in the middle.
        const QByteArray value = "ab"
                                 "\xc5\x81\xce\xa9\xc4\x8d\xc5\x91\xc3\xbe\xc4\xa7\xc5\xa7\xc6\x80"
                                 "\xc4\x89\xc4\x9d\xc4\xa5\xc4\xb5\xc5\x9d\xc5\xad\xc5\xb5\xc5\xb7";
        setUp({value, "secret"}, 1, Launched(target));

        QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("UserEdit")).center()));
        QVERIFY(target.waitFor(
            [](const QJsonObject& s) {
                return LoginTarget::field(s, QStringLiteral("UserEdit")).size() >= 3;
            },
            20000));
        QVERIFY(RunTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QString::number(other.window())}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_engine->Feeding(), 30000);
        QTest::qWait(500); // keys still on their way

        const QJsonObject otherState = other.state();
        qsizetype received = 0;
        for (const char* name : {"UserEdit", "PasswordEdit", "ExtraEdit"})
            received += LoginTarget::field(otherState, QLatin1String(name)).size();
        QVERIFY2(received <= 1,
                 qPrintable(QStringLiteral("%1 characters reached the other program").arg(received)));
        QCOMPARE(otherState.value(QStringLiteral("submits")).toInt(), 0);
        QVERIFY(target.field(QStringLiteral("UserEdit")).size() < QString::fromUtf8(value).size());
        QVERIFY(target.field(QStringLiteral("PasswordEdit")).isEmpty());
        QCOMPARE(m_engine->FieldIndex(), 0);
    }

    // The focus moving to another program during a run stops it: nothing of the
    // entry reaches the other program.
    void focusLeavingTheTargetStopsTheRun()
    {
        // Another program (a copy of the target under another path) is running.
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("other-login"));
        QVERIFY(QFile::copy(LoginTarget::programPath(), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        LoginTarget other;
        QVERIFY(other.start(copy, QStringLiteral("Other program")));
        LoginTarget target;
        QVERIFY(target.start());
        setUp({"alice", "<DELAY_SEC=5>", "secret"}, 1, Launched(target));

        QVERIFY(DoubleClick(target.fieldRect(QStringLiteral("UserEdit")).center()));
        QVERIFY(target.waitForField(QStringLiteral("UserEdit"), QStringLiteral("alice")));
        // The Tab after the value: the run now waits out its delay.
        QVERIFY(target.waitFor([](const QJsonObject& s) {
            return s.value(QStringLiteral("focus")).toString() == QStringLiteral("PasswordEdit");
        }));
        QVERIFY(m_engine->Feeding());

        // The other program comes to the front while the run waits.
        QVERIFY(RunTool(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QString::number(other.window())}));
        QVERIFY(
            other.waitFor([](const QJsonObject& s) { return s.value(QStringLiteral("active")).toBool(); }));

        QTRY_VERIFY_WITH_TIMEOUT(!m_engine->Feeding(), 30000);
        const QJsonObject otherState = other.state();
        for (const char* name : {"UserEdit", "PasswordEdit", "ExtraEdit"})
            QVERIFY2(LoginTarget::field(otherState, QLatin1String(name)).isEmpty(), name);
        QVERIFY(target.field(QStringLiteral("PasswordEdit")).isEmpty());
        QCOMPARE(target.state().value(QStringLiteral("submits")).toInt(), 0);
        QCOMPARE(m_engine->FieldIndex(), 2);
    }
};

KEYFORT_TEST_MAIN_GUI(TestFeedEntry)
#include "TestFeedEntry.moc"
