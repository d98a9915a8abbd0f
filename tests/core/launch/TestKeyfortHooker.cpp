/*
 * Tests the credential engine that feeds an entry's fields to a launched program as pasted or
 * typed keys: tag and delay parsing, address and script checks, the exact script of a run, the
 * clipboard, the focus and browser-page rules, the mouse and keyboard hook triggers, the active
 * period and shutdown. Each test builds a Rig whose engine sends every key, wait, clipboard action
 * and focus or cursor question to a FeedRecorder, so a run leaves a script of events and the
 * recorder's hooks decide what the target answers. The engine reads the entry from the callback
 * window on each run, starts armed at field 0 and moves FieldIndex on after each run, so a later
 * group is reached by running the earlier ones first.
 */
#include "core/launch/ActivePeriod.h"
#include "core/launch/KeyfortHooker.h"
#include "core/launch/KeyfortUtils.h"
#include "support/EntryBuilder.h"
#include "support/FeedRecorder.h"
#include "support/TestMain.h"
#include "support/TraceMonitor.h"

#include <QSignalSpy>

using namespace keyfort;
using keyfort::test::FeedRecorder;

// Registers the options type so feedRun_data can use it as a data column.
Q_DECLARE_METATYPE(keyfort::CredentialOptions)

namespace {

// Every Rig targets this program and pid; the focus hooks in several tests compare against them.
const QString Browser = QStringLiteral("/usr/lib/firefox-esr/firefox-esr");
constexpr qint64 BrowserPid = 4711;

// An entry as the callback window hands it out: up to fifteen values and their
// attribute letters ("D" where none is given).
EntryData MakeEntry(const QList<QByteArray>& values, QByteArray attributes = {})
{
    EntryData data;
    // leftJustified pads but does not cut, so a string longer than EntryFieldCount is kept whole.
    attributes = attributes.leftJustified(EntryFieldCount, 'D');
    data.attributes = attributes;
    // Values past EntryFieldCount are dropped; fields not given stay empty.
    for (qsizetype i = 0; i < values.size() && i < EntryFieldCount; ++i)
        data.fields[static_cast<size_t>(i)] = SecureBytes(values[i]);
    return data;
}

struct Rig
{
    // The recorder is declared before the engine, so it is already built when the engine is
    // constructed from it.
    FeedRecorder recorder;
    CredentialEngine engine{recorder};
    EntryData entry;

    Rig(const QList<QByteArray>& values, const QByteArray& attributes = {}, CredentialOptions options = {})
        : entry(MakeEntry(values, attributes))
    {
        // The callback captures the Rig and returns entry on every call, so a test that replaces
        // entry changes what the next run or read sees.
        engine.SetCallbackWindow([this] { return entry; });
        engine.SetCredentialOptions(options);
        engine.SetTarget(LaunchTarget{Browser, BrowserPid, true});
        // Arming puts FieldIndex on field 0, the start most tests use.
        engine.ArmEngine();
    }
};

// Method 0 pastes each value; beep and addEnter are the only other settings these tests vary.
CredentialOptions Paste(bool addEnter = true, bool beep = false)
{
    CredentialOptions o;
    o.addEnter = addEnter;
    o.beepIsOn = beep;
    o.enterCredentialsUsing = 0;
    return o;
}

CredentialOptions Type(bool addEnter = true)
{
    CredentialOptions o = Paste(addEnter);
    // Method 1 types each value key by key.
    o.enterCredentialsUsing = 1;
    return o;
}

} // namespace

class TestKeyfortHooker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void macroTag_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("tag");
        const auto row = [](const char* name, const QByteArray& field, MacroTag tag) {
            QTest::newRow(name) << field << int(tag);
        };
        row("note", "<USER_NOTE>", MacroTag::UserNote);
        row("kbd", "<USE_KBD>", MacroTag::UseKbd);
        row("paste", "<USE_PASTE>", MacroTag::UsePaste);
        row("add enter", "<ADD_ENTER>", MacroTag::AddEnter);
        row("no add enter", "<NO_ADD_ENTER>", MacroTag::NoAddEnter);
        row("send enter", "<SEND_ENTER>", MacroTag::SendEnter);
        row("send tab", "<SEND_TAB>", MacroTag::SendTab);
        // Tags other than the delay tags match in any case and with blanks or control bytes around
        // them, but a blank inside or text after the closing bracket makes them plain values.
        row("lower case", "<send_tab>", MacroTag::SendTab);
        row("mixed case", "<Use_Kbd>", MacroTag::UseKbd);
        row("blanks around", "  <SEND_TAB>  ", MacroTag::SendTab);
        row("controls around", "\t\r\n<SEND_ENTER>\x01", MacroTag::SendEnter);
        row("blank inside", "<SEND TAB>", MacroTag::None);
        row("text after", "<SEND_TAB>x", MacroTag::None);
        // Delay tags match by their upper-case prefix alone, so anything after "=" still counts,
        // while lower case or a leading blank does not.
        row("delay sec", "<DELAY_SEC=3>", MacroTag::DelaySec);
        row("delay ms", "<DELAY_MS=250>", MacroTag::DelayMs);
        row("delay prefix only", "<DELAY_SEC=", MacroTag::DelaySec);
        row("delay anything after", "<DELAY_MS=fast please", MacroTag::DelayMs);
        row("delay lower case", "<delay_sec=3>", MacroTag::None);
        row("delay blank before", " <DELAY_SEC=3>", MacroTag::None);
        row("value", "hunter2", MacroTag::None);
        row("value like tag", "<B>", MacroTag::None);
        // The 0xA0 byte is not trimmed as a blank, so this field is a plain value.
        row("non-breaking blank", "\xa0<SEND_TAB>", MacroTag::None);
    }
    void macroTag()
    {
        QFETCH(QByteArray, field);
        QFETCH(int, tag);
        QCOMPARE(int(ParseMacroTag(field)), tag);
    }

    void delayNumber_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<qint64>("n");
        QTest::newRow("plain") << QByteArray("<DELAY_SEC=3>") << qint64(3);
        // All digits in the field are joined into one number, wherever they stand.
        QTest::newRow("digits joined") << QByteArray("<DELAY_SEC=1.5>") << qint64(15);
        QTest::newRow("digits anywhere") << QByteArray("<DELAY_MS=2x0y0>") << qint64(200);
        // A field without digits gives 1, as does a number above 2147483647.
        QTest::newRow("no digit") << QByteArray("<DELAY_MS=>") << qint64(1);
        QTest::newRow("zero") << QByteArray("<DELAY_MS=0>") << qint64(0);
        QTest::newRow("leading zeros") << QByteArray("<DELAY_MS=007>") << qint64(7);
        QTest::newRow("largest") << QByteArray("<DELAY_MS=2147483647>") << qint64(2147483647);
        QTest::newRow("beyond 32 bits") << QByteArray("<DELAY_MS=2147483648>") << qint64(1);
        QTest::newRow("far beyond") << QByteArray("<DELAY_MS=99999999999999999999999>") << qint64(1);
    }
    void delayNumber()
    {
        QFETCH(QByteArray, field);
        QFETCH(qint64, n);
        QCOMPARE(DelayTagNumber(field), n);
    }

    void webAddressAndBatch()
    {
        QVERIFY(IsWebAddress(QStringLiteral("HTTPS://example.org")));
        QVERIFY(IsWebAddress(QStringLiteral("www.example.org")));
        QVERIFY(IsWebAddress(QStringLiteral("ftp://host")));
        QVERIFY(!IsWebAddress(QStringLiteral("example.org")));
        QVERIFY(!IsWebAddress(QStringLiteral(" http://x")));
        // ".BAT" in any case with a trailing blank, and ".sh", count as scripts; a shell program
        // itself does not.
        QVERIFY(IsBatchFile(QStringLiteral("/home/u/RUN.BAT ")));
        QVERIFY(IsBatchFile(QStringLiteral("/home/u/start.sh")));
        QVERIFY(!IsBatchFile(QStringLiteral("/usr/bin/bash")));
    }

    // One run from the armed start, its events and where FieldIndex ends.
    void feedRun_data()
    {
        QTest::addColumn<QList<QByteArray>>("values");
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<CredentialOptions>("options");
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("index");

        using L = QList<QByteArray>;
        const QStringList pasteUser{"clear", "wait:200", "paste:user", "wait:500"};

        // Every run opens with a 200 ms wait; each value is cleared, waits 200 ms, is pasted and
        // waits 500 ms; Tab separates values; the last value waits 400 ms more, 900 in all, before
        // Enter.
        QTest::newRow("user and password, paste, Enter")
            << L{"user", "pass"} << QByteArray() << Paste() << 0
            << QStringList{"wait:200", "clear",    "wait:200",   "paste:user", "wait:500", "Tab",
                           "clear",    "wait:200", "paste:pass", "wait:900",   "Enter"}
            << 2;
        // A typed value waits 200 ms instead of 500, so the last one waits 200 + 400 = 600 ms
        // before Enter.
        QTest::newRow("typed") << L{"user", "pa ss"} << QByteArray() << Type() << 0
                               << QStringList{"wait:200",   "clear",    "wait:200", "type:user",
                                              "wait:200",   "Tab",      "clear",    "wait:200",
                                              "type:pa ss", "wait:600", "Enter"}
                               << 2;
        // The single empty field closes the first group with Enter and leaves FieldIndex at 2,
        // past the gap.
        QTest::newRow("first of two groups")
            << L{"user", "", "pass", ""} << QByteArray() << Paste() << 0
            << QStringList{"wait:200", "clear", "wait:200", "paste:user", "wait:900", "Enter"} << 2;
        QTest::newRow("second of two groups")
            << L{"user", "", "pass", ""} << QByteArray() << Paste() << 2
            << QStringList{"wait:200", "clear", "wait:200", "paste:pass", "wait:900", "Enter"} << 3;
        QTest::newRow("after the last group nothing")
            << L{"user", "pass"} << QByteArray() << Paste() << 2 << QStringList{"wait:200"} << 2;
        // Two empty fields in a row end the feeding: FieldIndex stays at 1, on the first empty
        // field, not past it.
        QTest::newRow("two empty fields end feeding")
            << L{"user", "", "", "pass"} << QByteArray() << Paste() << 0
            << QStringList{"wait:200", "clear", "wait:200", "paste:user", "wait:900", "Enter"} << 1;
        QTest::newRow("no closing Enter by option")
            << L{"user"} << QByteArray() << Paste(false) << 0
            << QStringList{"wait:200", "clear", "wait:200", "paste:user", "wait:500"} << 1;
        QTest::newRow("NO_ADD_ENTER after a value: Tab, no Enter")
            << L{"user", "<NO_ADD_ENTER>"} << QByteArray() << Paste() << 0
            << QStringList{"wait:200", "clear", "wait:200", "paste:user", "wait:500", "Tab"} << 2;
        // The ADD_ENTER tag gives the closing Enter although the option is off, wherever it stands
        // in the group.
        QTest::newRow("ADD_ENTER against the option")
            << L{"<ADD_ENTER>", "user"} << QByteArray() << Paste(false) << 0
            << QStringList{"wait:200", "clear", "wait:200", "paste:user", "wait:900", "Enter"} << 2;
        QTest::newRow("lower-case delay tag is a value")
            << L{"<delay_ms=5>"} << QByteArray() << Paste(false) << 0
            << QStringList{"wait:200", "clear", "wait:200", "paste:<delay_ms=5>", "wait:500"} << 1;
        QTest::newRow("SEND_TAB with blanks and in lower case")
            << L{" <SEND_TAB> ", "<send_tab>"} << QByteArray() << Paste(false) << 0
            << QStringList{"wait:200", "Tab", "Tab"} << 2;
        QTest::newRow("SEND_ENTER") << L{"user", "<SEND_ENTER>", "code"} << QByteArray() << Paste(false) << 0
                                    << QStringList{"wait:200", "clear",      "wait:200", "paste:user",
                                                   "wait:500", "Tab",        "Enter",    "clear",
                                                   "wait:200", "paste:code", "wait:500"}
                                    << 3;
        QTest::newRow("note attribute skipped, value before it still gets Tab")
            << L{"user", "my note", "pass"} << QByteArray("DNP") << Paste() << 0
            << QStringList{"wait:200", "clear",    "wait:200",   "paste:user", "wait:500", "Tab",
                           "clear",    "wait:200", "paste:pass", "wait:900",   "Enter"}
            << 3;
        QTest::newRow("USER_NOTE tag skipped")
            << L{"<user_note>", "pass"} << QByteArray() << Paste() << 0
            << QStringList{"wait:200", "clear", "wait:200", "paste:pass", "wait:900", "Enter"} << 2;
        QTest::newRow("USE_KBD then USE_PASTE")
            << L{"<USE_KBD>", "user", "<USE_PASTE>", "pass"} << QByteArray() << Paste(false) << 0
            << QStringList{"wait:200", "clear", "wait:200", "type:user",  "wait:200",
                           "Tab",      "clear", "wait:200", "paste:pass", "wait:500"}
            << 4;
        // "1.5" gives 15 seconds; the expected wait:15200 is the opening 200 ms and the 15000 ms
        // delay shown as one wait.
        QTest::newRow("DELAY_SEC digits joined")
            << L{"<DELAY_SEC=1.5>", "<SEND_TAB>"} << QByteArray() << Paste(false) << 0
            << QStringList{"wait:15200", "Tab"} << 2;
        // 200 ms opening plus the 250 ms tag gives wait:450.
        QTest::newRow("DELAY_MS") << L{"<DELAY_MS=250>", "<SEND_TAB>"} << QByteArray() << Paste(false) << 0
                                  << QStringList{"wait:450", "Tab"} << 2;
        // A group of tags alone still waits 400 ms and sends the closing Enter.
        QTest::newRow("tags only still close with Enter")
            << L{"<SEND_TAB>"} << QByteArray() << Paste() << 0
            << QStringList{"wait:200", "Tab", "wait:400", "Enter"} << 1;
        // A disarmed run sends nothing after the opening wait but arms field 0 for the next
        // trigger.
        QTest::newRow("disarmed: nothing fed, first field armed")
            << L{"user", "pass"} << QByteArray() << Paste() << -1 << QStringList{"wait:200"} << 0;
        QTest::newRow("disarmed with empty first field stays disarmed")
            << L{"", "pass"} << QByteArray() << Paste() << -1 << QStringList{"wait:200"} << -1;
        QTest::newRow("non-UTF-8 text typed as Windows-1252")
            << L{"caf\xe9\x80"} << QByteArray() << Type(false) << 0
            << QStringList{"wait:200", "clear", "wait:200", QString::fromUtf8("type:caf\xc3\xa9\xe2\x82\xac"),
                           "wait:200"}
            << 1;
        QTest::newRow("non-UTF-8 text pasted as UTF-8")
            << L{"caf\xe9"} << QByteArray() << Paste(false) << 0
            << QStringList{"wait:200", "clear", "wait:200", QString::fromUtf8("paste:caf\xc3\xa9"),
                           "wait:500"}
            << 1;
        QTest::newRow("UTF-8 typed by character")
            << L{"\xc3\xa4\xf0\x9f\x94\x91"} << QByteArray() << Type(false) << 0
            << QStringList{"wait:200", "clear", "wait:200",
                           QString::fromUtf8("type:\xc3\xa4\xf0\x9f\x94\x91"), "wait:200"}
            << 1;

        // Methods above the range type and those below it paste.
        CredentialOptions typeClamped = Paste(false);
        typeClamped.enterCredentialsUsing = 7;
        QTest::newRow("method above range types")
            << L{"x"} << QByteArray() << typeClamped << 0
            << QStringList{"wait:200", "clear", "wait:200", "type:x", "wait:200"} << 1;
        CredentialOptions pasteClamped = Paste(false);
        pasteClamped.enterCredentialsUsing = -4;
        QTest::newRow("method below range pastes")
            << L{"x"} << QByteArray() << pasteClamped << 0
            << QStringList{"wait:200", "clear", "wait:200", "paste:x", "wait:500"} << 1;
        // A beep follows each value and the Enter; the 400 ms wait before Enter now comes after
        // the second beep.
        QTest::newRow("beep after each value and after Enter")
            << L{"a", "b"} << QByteArray() << Paste(true, true) << 0
            << QStringList{"wait:200", "clear",   "wait:200", "paste:a", "wait:500", "beep",  "Tab", "clear",
                           "wait:200", "paste:b", "wait:500", "beep",    "wait:400", "Enter", "beep"}
            << 2;

        const L fifteen{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"};
        QStringList all{"wait:200"};
        // Fifteen values give fourteen Tabs and no closing Enter, ending at FieldIndex 15.
        for (int i = 0; i < 15; ++i) {
            all << "clear"
                << "wait:200" << QStringLiteral("paste:%1").arg(i + 1) << "wait:500";
            if (i < 14)
                all << "Tab";
        }
        QTest::newRow("fifteen fields: no closing Enter")
            << fifteen << QByteArray() << Paste() << 0 << all << 15;
    }
    void feedRun()
    {
        QFETCH(QList<QByteArray>, values);
        QFETCH(QByteArray, attributes);
        QFETCH(CredentialOptions, options);
        QFETCH(int, start);
        QFETCH(QStringList, script);
        QFETCH(int, index);

        Rig rig(values, attributes, options);
        if (start < 0)
            rig.engine.DisarmEngine();
        // Reach the start field the way runs do.
        while (rig.engine.FieldIndex() < start) {
            rig.engine.FeedEntry();
            rig.recorder.clear();
        }
        QCOMPARE(rig.engine.FieldIndex(), start);
        rig.engine.FeedEntry();
        QCOMPARE(rig.recorder.script(), script);
        QCOMPARE(rig.engine.FieldIndex(), index);
        // Called directly, FeedEntry finishes its run before returning, so the engine is no longer
        // feeding.
        QVERIFY(!rig.engine.Feeding());
    }

    // After Ctrl+V the run goes on once the target's fetches of the value have
    // been quiet for 500 ms; a target that never fetches holds it 1 s, then the
    // usual 200 ms.
    void pasteWaitsForTheTargetsFetches_data()
    {
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("secondReadAfterMs");
        QTest::addColumn<QString>("pause");
        QTest::newRow("one fetch") << true << 0 << "wait:500";
        // The second fetch comes 330 ms after the first, and 500 quiet ms after it give 330 + 500
        // = 830.
        QTest::newRow("a second fetch 330 ms later") << true << 330 << "wait:830";
        // With no fetch the run holds 1000 ms, then the usual 200, giving 1200.
        QTest::newRow("never fetched") << false << 0 << "wait:1200";
    }
    void pasteWaitsForTheTargetsFetches()
    {
        QFETCH(bool, reads);
        QFETCH(int, secondReadAfterMs);
        QFETCH(QString, pause);
        Rig rig({"user", "pass"}, {}, Paste());
        rig.recorder.readsClipboard = reads;
        rig.recorder.secondReadAfterMs = secondReadAfterMs;
        rig.engine.FeedEntry();
        const QStringList script = rig.recorder.script();
        // The opening wait comes first, so a found paste has an index above 0.
        const qsizetype paste = script.indexOf(QStringLiteral("paste:user"));
        QVERIFY(paste > 0);
        QCOMPARE(script.mid(paste + 1, 2), (QStringList{pause, "Tab"}));
    }

    // A pasted value leaves the clipboard as soon as the target has fetched
    // it (all its fetches), before the next key; a value never fetched leaves
    // it after the wait all the same.
    void pastedValueLeavesTheClipboard_data()
    {
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("secondReadAfterMs");
        QTest::addColumn<QList<quint64>>("clearedAtReads");
        // clearedAtReads holds the fetch count at each clearing: one fetch per value gives 1 and
        // 2.
        QTest::newRow("one fetch each") << true << 0 << QList<quint64>{1, 2};
        // Two fetches per value give 2 and 4.
        QTest::newRow("two fetches each") << true << 330 << QList<quint64>{2, 4};
        // With no fetches both clearings happen at count 0, after the wait.
        QTest::newRow("never fetched") << false << 0 << QList<quint64>{0, 0};
    }
    void pastedValueLeavesTheClipboard()
    {
        QFETCH(bool, reads);
        QFETCH(int, secondReadAfterMs);
        QFETCH(QList<quint64>, clearedAtReads);
        // The first run pastes "user" and "pass" and stops at the empty field 2; the second starts
        // at 3, where the tag makes "typed" go by keyboard.
        Rig rig({"user", "pass", "", "<USE_KBD>", "typed"}, {}, Paste());
        rig.recorder.readsClipboard = reads;
        rig.recorder.secondReadAfterMs = secondReadAfterMs;
        rig.engine.FeedEntry();
        QVERIFY(rig.recorder.clipboard().isEmpty());
        QCOMPARE(rig.recorder.clearedAtReads(), clearedAtReads);
        // A typed value never touches the clipboard.
        rig.engine.FeedEntry();
        QVERIFY(rig.recorder.script().contains(QStringLiteral("type:typed")));
        QCOMPARE(rig.recorder.clearedAtReads(), clearedAtReads);
    }

    void runSetsBusyUntilAfterItsEnd()
    {
        Rig rig({"user"}, {}, Paste());
        rig.engine.FeedEntry();
        // After a run the engine stays busy until 1000 ms past the recorder's current tick.
        QCOMPARE(rig.engine.BusyUntil(), rig.recorder.TickCount() + 1000);
    }

    // Safe form: the focus leaving the target program stops the run at once.
    void focusLossStopsTheRun_data()
    {
        QTest::addColumn<int>("allowedChecks");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("index");
        // The focus is checked before each of the 120 clearing keys, after
        // the value is on the clipboard, before Tab and before Enter.
        const int clear = 2 * ClearFieldKeyCount;
        // With no check allowed, the first clearing key is already refused, leaving only the
        // opening wait and FieldIndex 0.
        QTest::newRow("before anything") << 0 << QStringList{"wait:200"} << 0;
        // When the run stops inside the clearing, the keys are listed one by one:
        // ClearFieldKeyCount Delete presses, then Backspace presses; a whole clearing shows as the
        // single "clear" event.
        QTest::newRow("in the clearing keys")
            << 70 << QStringList{"wait:200"} + QStringList(60, "Delete") + QStringList(10, "Backspace") << 0;
        // All clearing keys pass but the check after the value reaches the clipboard fails, so
        // nothing is pasted and FieldIndex stays 0.
        QTest::newRow("before the first value") << clear << QStringList{"wait:200", "clear", "wait:200"} << 0;
        // The paste is allowed; the check before Tab fails, and FieldIndex has moved to 1.
        QTest::newRow("before Tab") << clear + 1
                                    << QStringList{"wait:200", "clear", "wait:200", "paste:user", "wait:500"}
                                    << 1;
        // Tab is allowed; the first clearing key of the second value is refused, and FieldIndex is
        // still 1.
        QTest::newRow("before the second value")
            << clear + 2 << QStringList{"wait:200", "clear", "wait:200", "paste:user", "wait:500", "Tab"}
            << 1;
        // Two clearings, two clipboard checks and one Tab use 2 * clear + 3 checks; the check
        // before Enter fails with FieldIndex at 2.
        QTest::newRow("before Enter")
            << 2 * clear + 3 << QStringList{"wait:200", "clear", "wait:200", "paste:user", "wait:500",
                                            "Tab",      "clear", "wait:200", "paste:pass", "wait:900"}
            << 2;
    }
    void focusLossStopsTheRun()
    {
        QFETCH(int, allowedChecks);
        QFETCH(QStringList, script);
        QFETCH(int, index);
        Rig rig({"user", "pass", "", "next"}, {}, Paste());
        int checks = 0;
        // Counts every focus question and says yes only for the browser target and only for the
        // first allowedChecks questions.
        rig.recorder.focusInTarget = [&](const LaunchTarget& target) {
            return target.program == Browser && target.pid == BrowserPid && checks++ < allowedChecks;
        };
        test::TraceMonitor trace;
        QVERIFY(trace.bound());
        rig.engine.FeedEntry();
        QCOMPARE(rig.recorder.script(), script);
        QCOMPARE(rig.engine.FieldIndex(), index);
        // The stop must also leave a trace line starting with "STOPPED=(".
        bool stopLine = false;
        for (const QByteArray& line : trace.lines())
            stopLine = stopLine || line.startsWith("STOPPED=(");
        QVERIFY(stopLine);
    }

    // A browser window gets credentials only while it shows a page of the
    // entry's site; where the address cannot be read, only the window the
    // launch opened does. The run then keeps to that one window.
    void browserRule_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("launchedWindow");
        QTest::addColumn<bool>("fed");
        QTest::newRow("the entry's page") << QStringLiteral("https://bank.example/login") << false << true;
        // A host below the entry's host counts as the same site.
        QTest::newRow("another host of the site")
            << QStringLiteral("https://secure.bank.example/x") << false << true;
        QTest::newRow("another site") << QStringLiteral("https://mail.example/") << false << false;
        // A host that only begins with the entry's host is another site.
        QTest::newRow("a look-alike host")
            << QStringLiteral("https://bank.example.evil.test/login") << false << false;
        // The scheme must match the entry's, so http is refused for an https entry.
        QTest::newRow("http where the entry is https")
            << QStringLiteral("http://bank.example/login") << false << false;
        // A readable address of another site is refused even in the window the launch opened.
        QTest::newRow("another site in the launched window")
            << QStringLiteral("https://evil.test/") << true << false;
        // Without a readable address only the launched window is fed.
        QTest::newRow("unreadable, the launched window") << QString() << true << true;
        QTest::newRow("unreadable, another window") << QString() << false << false;
    }
    void browserRule()
    {
        QFETCH(QString, page);
        QFETCH(bool, launchedWindow);
        QFETCH(bool, fed);
        Rig rig({"user"}, {}, Paste());
        LaunchTarget target{Browser, BrowserPid, true};
        target.browser = true;
        target.site = QStringLiteral("https://bank.example/");
        target.launchedWindow = 77;
        rig.engine.SetTarget(target);
        // The page hook reports window 77, the launched one, or 78, with the address of the row.
        rig.recorder.focusedPage = [&](const LaunchTarget&) {
            return FocusedPage{launchedWindow ? 77u : 78u, page, launchedWindow};
        };
        QList<quint64> runWindows;
        // Records the window each focus question names, to check that the run stays in one window.
        rig.recorder.focusInTarget = [&](const LaunchTarget& asked) {
            runWindows.append(asked.runWindow);
            return true;
        };
        rig.engine.FeedEntry();
        QCOMPARE(rig.recorder.script().contains(QStringLiteral("paste:user")), fed);
        QCOMPARE(rig.engine.FieldIndex(), fed ? 1 : 0);
        // Every focus question of the run names the window the page was read from.
        for (const quint64 window : runWindows)
            QCOMPARE(window, launchedWindow ? 77u : 78u);
    }

    // A batch file's run checks the focus before each key like any other:
    // with the focus in a window that is not the script's, nothing is sent.
    void batchTargetChecksTheFocus()
    {
        Rig rig({"user", "pass"}, {}, Paste());
        // A script target is a program path with a pid and running flag off; the focus rule still
        // applies.
        rig.engine.SetTarget(LaunchTarget{QStringLiteral("/home/u/Login.BAT"), 4712, false});
        QVERIFY(IsBatchFile(rig.engine.TargetProgram()));
        rig.recorder.focusInTarget = [](const LaunchTarget&) { return false; };
        rig.engine.FeedEntry();
        // With the focus never in the script's window only the opening wait is recorded, and
        // FieldIndex stays 0.
        QCOMPARE(rig.recorder.script(), QStringList{"wait:200"});
        QVERIFY(rig.recorder.focusChecks() > 0);
        QCOMPARE(rig.engine.FieldIndex(), 0);
    }

    void noTargetFeedsNothing()
    {
        Rig rig({"user"}, {}, Paste());
        // An empty target gets only the opening wait, and the cursor is never over it.
        rig.engine.SetTarget(LaunchTarget{});
        rig.engine.FeedEntry();
        QCOMPARE(rig.recorder.script(), QStringList{"wait:200"});
        QVERIFY(!rig.engine.IsCursorOverTarget());
    }

    void traceLinesCarryNoValues()
    {
        test::TraceMonitor trace;
        QVERIFY(trace.bound());
        // The second run starts at field 3, where the tag makes field 4 typed.
        Rig rig({"secretuser", "s3cr3tpass", "", "<USE_KBD>", "typedsecret"}, {}, Paste());
        rig.engine.FeedEntry();
        rig.engine.FeedEntry();
        const QList<QByteArray> lines = trace.lines();
        // Trace lines name the field by its index and how it was sent, never by its text.
        QVERIFY(lines.contains("PASTE=(0) <"));
        QVERIFY(lines.contains("PASTE=(1) <"));
        QVERIFY(lines.contains("KBD=(4) <"));
        // The first run ends with FieldIndex at 3, past the empty field 2.
        QVERIFY(lines.contains("INDEX=3"));
        for (const QByteArray& line : lines) {
            QVERIFY2(!line.contains("secret") && !line.contains("s3cr3t"), line.constData());
        }
    }

    void groupStart()
    {
        Rig rig({"user", "pass", "", "code", "<USER_NOTE>"}, "DDDDD", Paste());
        // Arming puts the engine on field 0, a group start; disarmed it is at no group.
        QVERIFY(rig.engine.IsAtGroupStart());
        rig.engine.DisarmEngine();
        QVERIFY(!rig.engine.IsAtGroupStart());
        rig.engine.ArmEngine();
        rig.engine.FeedEntry();
        // The first run feeds fields 0 and 1 and stops at the empty field 2, so field 3 starts a
        // group.
        QCOMPARE(rig.engine.FieldIndex(), 3);
        QVERIFY(rig.engine.IsAtGroupStart());
        rig.engine.FeedEntry();
        // "code" is fed, the note tag at field 4 gives no key, and FieldIndex 5 is past every
        // filled field, so there is no current field.
        QCOMPARE(rig.engine.FieldIndex(), 5);
        QVERIFY(!rig.engine.IsAtGroupStart());
        QVERIFY(rig.engine.CurrentField().isEmpty());
    }

    void entryDataOfAStoredEntry()
    {
        // The builder counts fields from 1, so Field(1) lands in fields[0] and Password(2) in
        // fields[1].
        const Entry stored = test::EntryBuilder("Mail")
                                 .Address("https://mail")
                                 .Field(1, "user")
                                 .Password(2, "p|ss")
                                 .Note(3, "note")
                                 .Field(5, "code")
                                 .Browser("Firefox");
        const EntryData data = EntryDataOf(stored);
        // The password gives 'P' at index 1 and the note 'N' at index 2; every other field is 'D'.
        QCOMPARE(data.attributes, QByteArray("DPNDDDDDDDDDDDD"));
        QCOMPARE(QByteArray(data.fields[0].constData(), data.fields[0].size()), QByteArray("user"));
        QCOMPARE(QByteArray(data.fields[1].constData(), data.fields[1].size()), QByteArray("p|ss"));
        // Field 4 of the builder was never set, so fields[3] is empty.
        QVERIFY(data.fields[3].isEmpty());
        QCOMPARE(QByteArray(data.fields[4].constData(), data.fields[4].size()), QByteArray("code"));
        QVERIFY(data.fields[14].isEmpty()); // the browser is no field

        // The Rig starts with an empty entry; replacing entry reaches the engine through the
        // callback.
        Rig rig({});
        rig.entry = data;
        // A field with the note attribute reads back as the USER_NOTE tag rather than its text.
        QCOMPARE(QByteArray(rig.engine.ReadEntryField(2).constData(), rig.engine.ReadEntryField(2).size()),
                 QByteArray("<USER_NOTE>"));
        QVERIFY(EntryDataOf(Entry()).fields[0].isEmpty());
    }

    void noCallbackWindowAnswersNoEntry()
    {
        Rig rig({"user"}, {}, Paste());
        // With no callback every read, in range or not, is empty.
        rig.engine.SetCallbackWindow({});
        QVERIFY(rig.engine.ReadEntryField(0).isEmpty());
        QVERIFY(rig.engine.ReadEntryField(-1).isEmpty());
        QVERIFY(rig.engine.ReadEntryField(15).isEmpty());
    }

    // The trigger rules, with the run on its worker thread.
    void doubleClickStartsRunOnWorker()
    {
        Rig rig({"user", "pass"}, {}, Paste());
        QThread* gui = QThread::currentThread();
        QThread* answeredOn = nullptr;
        // Records which thread the callback answers on.
        rig.engine.SetCallbackWindow([&] {
            answeredOn = QThread::currentThread();
            return rig.entry;
        });
        QSignalSpy done(&rig.engine, &CredentialEngine::FeedEntryDone);
        // A double click over the target starts a run and returns true.
        QVERIFY(rig.engine.HandleMouseHookMessage(WM_LBUTTONDBLCLK));
        QVERIFY(done.wait(5000));
        // Waits for the worker run to end before the script is read.
        rig.engine.WaitForRun();
        // The run works on its worker, but the entry is still fetched on the GUI thread.
        QCOMPARE(answeredOn, gui);
        QCOMPARE(rig.recorder.script(),
                 (QStringList{"wait:200", "clear", "wait:200", "paste:user", "wait:500", "Tab", "clear",
                              "wait:200", "paste:pass", "wait:900", "Enter"}));
        QCOMPARE(rig.engine.FieldIndex(), 2);
    }

    void busyAfterRunIgnoresReports()
    {
        Rig rig({"user", "", "pass"}, {}, Paste());
        QSignalSpy done(&rig.engine, &CredentialEngine::FeedEntryDone);
        QVERIFY(rig.engine.HandleMouseHookMessage(WM_LBUTTONDBLCLK));
        QVERIFY(done.wait(5000));
        rig.engine.WaitForRun();
        // At 999 ms the engine is still within the 1000 ms after the run, so a double click is
        // ignored.
        rig.recorder.advance(999);
        QVERIFY(!rig.engine.HandleMouseHookMessage(WM_LBUTTONDBLCLK));
        // At 1001 ms the click is taken, and the second run from field 2 feeds "pass" and ends at
        // 3.
        rig.recorder.advance(2);
        QVERIFY(rig.engine.HandleMouseHookMessage(WM_LBUTTONDBLCLK));
        QVERIFY(done.wait(5000));
        rig.engine.WaitForRun();
        QCOMPARE(rig.engine.FieldIndex(), 3);
    }

    void secondPressSoonAfterReleaseTriggers_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<bool>("trigger");
        QTest::newRow("quick") << qint64(499) << true;
        QTest::newRow("slow") << qint64(500) << false;
    }
    void secondPressSoonAfterReleaseTriggers()
    {
        QFETCH(qint64, gap);
        QFETCH(bool, trigger);
        Rig rig({"user"}, {}, Paste());
        // A single press and its release start no run.
        QVERIFY(!rig.engine.HandleMouseHookMessage(WM_LBUTTONDOWN));
        QVERIFY(!rig.engine.HandleMouseHookMessage(WM_LBUTTONUP));
        rig.recorder.advance(gap);
        // A second press 499 ms after the release triggers, at 500 ms it does not.
        QCOMPARE(rig.engine.HandleMouseHookMessage(WM_LBUTTONDOWN), trigger);
        rig.engine.WaitForRun();
    }

    void cursorOutsideTargetDoesNothing()
    {
        Rig rig({"user"}, {}, Paste());
        QString asked;
        // Records which program the cursor question is about and says the cursor is elsewhere.
        rig.recorder.cursorOverTarget = [&](const LaunchTarget& target) {
            asked = target.program;
            return false;
        };
        QVERIFY(!rig.engine.HandleMouseHookMessage(WM_LBUTTONDBLCLK));
        QCOMPARE(asked, Browser);
        QVERIFY(!rig.engine.Feeding());
    }

    // A launched script is no licence for any window: a double click counts
    // only over the windows of the processes it started.
    void batchTargetTriggersOnlyInItsWindows()
    {
        Rig rig({"user"}, {}, Paste());
        const LaunchTarget script{QStringLiteral("/tmp/login.sh"), 4713, false};
        rig.engine.SetTarget(script);
        // With the cursor over none of the script's windows, a double click does nothing.
        rig.recorder.cursorOverTarget = [](const LaunchTarget&) { return false; };
        QVERIFY(!rig.engine.IsCursorOverTarget());
        QVERIFY(!rig.engine.HandleMouseHookMessage(WM_LBUTTONDBLCLK));
        QVERIFY(!rig.engine.Feeding());
        LaunchTarget asked;
        // Records the target asked about; it must be the script's pid and program with the running
        // flag off.
        rig.recorder.cursorOverTarget = [&](const LaunchTarget& target) {
            asked = target;
            return true;
        };
        QVERIFY(rig.engine.HandleMouseHookMessage(WM_LBUTTONDBLCLK));
        rig.engine.WaitForRun();
        QCOMPARE(asked.pid, script.pid);
        QCOMPARE(asked.program, script.program);
        QVERIFY(!asked.runningProgram);
    }

    void contextMenuNeedsDvx()
    {
        // This test program runs without DVX: right clicks do nothing.
        CredentialOptions options = Paste();
        options.useContextMenu = true;
        Rig rig({"user"}, {}, options);
        // Without DVX context mode stays off, a right click starts nothing and the clipboard is
        // untouched.
        QVERIFY(!rig.engine.ContextMode());
        QVERIFY(!rig.engine.HandleMouseHookMessage(WM_RBUTTONDOWN));
        QVERIFY(rig.recorder.clipboard().isEmpty());
    }

    void learningHandlers()
    {
        Rig rig({"user"}, {}, Paste());
        // The cursor is never over the target, so clicks only go to learning.
        rig.recorder.cursorOverTarget = [](const LaunchTarget&) { return false; };
        int clicks = 0;
        QList<quint32> keys;
        rig.engine.SetLearnClickHandler([&] { ++clicks; });
        rig.engine.SetLearnedKeyHandler([&](const KbdHookRecord& r) { keys.append(r.vkCode); });
        KbdHookRecord record;
        record.vkCode = 65;
        // While the foreground is not foreign the click reaches no learn handler.
        rig.engine.HandleMouseHookMessage(WM_LBUTTONDOWN);
        QVERIFY(!rig.engine.HandleKbdHookMessage(WM_KEYUP, record));
        QCOMPARE(clicks, 0);
        // With a foreign foreground the next click reaches the learn handler.
        rig.recorder.foreignForeground = true;
        rig.engine.HandleMouseHookMessage(WM_LBUTTONDOWN);
        // The key messages are never swallowed; of the three sent, only one code reaches the key
        // handler.
        QVERIFY(!rig.engine.HandleKbdHookMessage(WM_KEYUP, record));
        QVERIFY(!rig.engine.HandleKbdHookMessage(256, record));
        QCOMPARE(clicks, 1);
        QCOMPARE(keys, QList<quint32>{65});
    }

    void activePeriod()
    {
        Rig rig({"user"}, {}, Paste());
        ManualClock clock(0);
        ActivePeriod period(rig.engine, clock);
        period.SetPeriodSeconds(15);
        rig.engine.DisarmEngine();
        // Arming from the disarmed state puts the engine on field 0 and starts the 15 s period.
        period.ArmEntry();
        QCOMPARE(rig.engine.FieldIndex(), 0);
        QCOMPARE(period.MillisecondsLeft(), 15000);
        clock.Set(10000);
        QVERIFY(!period.Expire());
        // A double click that acts restarts the period at 10000, so it now ends at 25000.
        QVERIFY(period.HandleMouseHookMessage(WM_LBUTTONDBLCLK)); // acted: counts again
        rig.engine.WaitForRun();
        QCOMPARE(period.MillisecondsLeft(), 15000);
        clock.Set(24999);
        QVERIFY(!period.Expire());
        clock.Set(25000);
        // At 25000 the period ends, disarms the engine to -1 and leaves no time.
        QVERIFY(period.Expire());
        QCOMPARE(rig.engine.FieldIndex(), -1);
        QVERIFY(!period.IsActive());
        QCOMPARE(period.MillisecondsLeft(), 0);
        // A period of 0 falls back to DefaultSeconds.
        period.SetPeriodSeconds(0);
        QCOMPARE(period.PeriodSeconds(), ActivePeriod::DefaultSeconds);
    }

    void destroyedWhileFeeding()
    {
        // A run waiting in a long delay ends when the engine goes away.
        auto rig = std::make_unique<Rig>(QList<QByteArray>{"<DELAY_SEC=100000>", "x"}, QByteArray(), Paste());
        // The recorder pauses for real in 20 ms steps, so the run is in its delay on the worker
        // when the rig goes away.
        rig->recorder.realPauseMs = 20;
        QVERIFY(rig->engine.HandleMouseHookMessage(WM_LBUTTONDBLCLK));
        // Waits until the recorder's clock is deep into the delay.
        QTRY_VERIFY(rig->recorder.TickCount() > 1000000 + 5000);
        // Destroying the rig while the run still waits must end the run and return.
        rig.reset();
    }
};

KEYFORT_TEST_MAIN_CORE(TestKeyfortHooker)
#include "TestKeyfortHooker.moc"
