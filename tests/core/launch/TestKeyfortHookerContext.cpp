/*
 * Checks the context-menu mode of CredentialEngine by sending it mouse hook messages and reading
 * back FieldIndex, the clipboard and the trace output. A FeedRecorder supplies the cursor's y
 * position, whether the cursor is over the target, a clock that only moves when a test advances
 * it, and the clipboard. init builds a new armed engine before every test, so each test starts at
 * field 0 with the cursor at y 100. A right click copies the current field, and a left click far
 * enough below it moves on to the next field.
 */
#include "core/launch/KeyfortHooker.h"
#include "support/FeedRecorder.h"
#include "support/TestMain.h"
#include "support/TraceMonitor.h"

using namespace keyfort;
using keyfort::test::FeedRecorder;

// The context-menu mode, which needs DVX=563 in the environment of the process.
class TestKeyfortHookerContext : public QObject
{
    Q_OBJECT

    FeedRecorder recorder;
    // Rebuilt in init, so no field index or busy time carries over from one test to the next.
    std::unique_ptr<CredentialEngine> engine;
    // The engine's callback returns a copy of this member on each call, so a setEntry made after
    // ArmEngine still reaches the engine, as nothingLeftClearsClipboard needs.
    EntryData entry;

    // Resets the entry, fills every attribute byte with 'D', and copies the values into fields by
    // position. Fields past values.size() keep what a default EntryData holds.
    void setEntry(const QList<QByteArray>& values)
    {
        entry = EntryData();
        entry.attributes = QByteArray(EntryFieldCount, 'D');
        for (qsizetype i = 0; i < values.size(); ++i)
            entry.fields[static_cast<size_t>(i)] = SecureBytes(values[i]);
    }

private Q_SLOTS:
    // Set once, before init builds the first engine.
    void initTestCase() { qputenv("DVX", "563"); }

    void init()
    {
        engine = std::make_unique<CredentialEngine>(recorder);
        engine->SetCallbackWindow([this] { return entry; });
        engine->SetCredentialOptions(CredentialOptions{});
        engine->SetTarget(LaunchTarget{QStringLiteral("/usr/bin/target"), 4711, false});
        // The cursor counts as over every target until a test replaces this.
        recorder.cursorOverTarget = [](const LaunchTarget&) { return true; };
        recorder.cursorY = 100;
        recorder.advance(10000);
        // Field 0 is "user", fields 1 and 3 are empty, field 2 holds the tag, field 4 is "pass"
        // and field 5 is "code". The skipping tests depend on this layout.
        setEntry({"user", "", "<USE_KBD>", "", "pass", "code"});
        engine->ArmEngine();
    }

    void optionOffMeansOff()
    {
        CredentialOptions options;
        options.useContextMenu = false;
        engine->SetCredentialOptions(options);
        QVERIFY(!engine->ContextMode());
        QVERIFY(!engine->HandleMouseHookMessage(WM_RBUTTONDOWN));
    }

    void rightClickPutsFieldOnClipboard()
    {
        QVERIFY(engine->ContextMode());
        test::TraceMonitor trace;
        // The first right click copies field 0. The trace records the field index but never the
        // field's text.
        QVERIFY(engine->HandleMouseHookMessage(WM_RBUTTONDOWN));
        QCOMPARE(recorder.clipboard(), QByteArray("user"));
        QCOMPARE(engine->FieldIndex(), 0);
        QVERIFY(trace.lines().contains("CONTEXT=(0) <"));
        QVERIFY(!trace.lines().join().contains("user"));
        // Busy for half a second.
        recorder.advance(500);
        // 500 ms after a click still counts as busy, so this click is refused. The other tests
        // wait 501 ms.
        QVERIFY(!engine->HandleMouseHookMessage(WM_RBUTTONDOWN));
    }

    void pickBelowAdvances_data()
    {
        // drop is how far the cursor's y moved between the right click and the left click. 41
        // advances and 40 does not, so a pick must be more than 40 pixels below; a pick above
        // never advances.
        QTest::addColumn<int>("drop");
        QTest::addColumn<bool>("advance");
        QTest::newRow("menu item below") << 41 << true;
        QTest::newRow("too close") << 40 << false;
        QTest::newRow("above") << -60 << false;
    }
    void pickBelowAdvances()
    {
        QFETCH(int, drop);
        QFETCH(bool, advance);
        QVERIFY(engine->HandleMouseHookMessage(WM_RBUTTONDOWN));
        recorder.advance(501);
        recorder.cursorY = 100 + drop;
        // The left click is reported as handled exactly when it advances.
        QCOMPARE(engine->HandleMouseHookMessage(WM_LBUTTONDOWN), advance);
        QCOMPARE(engine->FieldIndex(), advance ? 1 : 0);
    }

    void emptyFieldsAndTagsAreSkipped()
    {
        // Right click at y 100 copies field 0. After 501 ms a left click at y 200 (a drop of 100)
        // advances to field 1. The next right click skips empty fields 1 and 3 and the tag in
        // field 2, so it lands on field 4 and copies "pass".
        QVERIFY(engine->HandleMouseHookMessage(WM_RBUTTONDOWN));
        recorder.advance(501);
        recorder.cursorY = 200;
        QVERIFY(engine->HandleMouseHookMessage(WM_LBUTTONDOWN));
        recorder.advance(501);
        recorder.cursorY = 100;
        QVERIFY(engine->HandleMouseHookMessage(WM_RBUTTONDOWN));
        QCOMPARE(engine->FieldIndex(), 4);
        QCOMPARE(recorder.clipboard(), QByteArray("pass"));
    }

    void disarmedStartsAtFirstField()
    {
        // A disarmed engine still answers a right click, starting from the first field.
        engine->DisarmEngine();
        QVERIFY(engine->HandleMouseHookMessage(WM_RBUTTONDOWN));
        QCOMPARE(engine->FieldIndex(), 0);
        QCOMPARE(recorder.clipboard(), QByteArray("user"));
    }

    void nothingLeftClearsClipboard()
    {
        // Only field 0 is set, and it is the tag, so the search runs to the last index and leaves
        // the clipboard empty.
        setEntry({"<USE_KBD>"});
        QVERIFY(engine->HandleMouseHookMessage(WM_RBUTTONDOWN));
        QCOMPARE(engine->FieldIndex(), EntryFieldCount - 1);
        QVERIFY(recorder.clipboard().isEmpty());
    }

    void outsideTargetDoesNothing()
    {
        // A right click away from the target is not handled and leaves the index at 0.
        recorder.cursorOverTarget = [](const LaunchTarget&) { return false; };
        QVERIFY(!engine->HandleMouseHookMessage(WM_RBUTTONDOWN));
        QCOMPARE(engine->FieldIndex(), 0);
    }
};

KEYFORT_TEST_MAIN_CORE(TestKeyfortHookerContext)
#include "TestKeyfortHookerContext.moc"
