// The run of one trigger worked out in advance: groups, Tab after a value, the
// closing Enter, the tags, and where the next trigger starts. Each case is also
// fed by the desktop engine, which must send the same keys and end at the
// same field.
#include "core/launch/CredentialGroup.h"
#include "core/launch/KeyfortHooker.h"
#include "support/FeedRecorder.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace keyfort;
using keyfort::test::FeedRecorder;

namespace {

// Pads the attribute letters with 'D' up to EntryFieldCount, so "" gives all 'D' and "DNP" keeps
// its three letters; values past EntryFieldCount are dropped and the fields not given stay empty.
EntryData MakeEntry(const QList<QByteArray>& values, QByteArray attributes)
{
    EntryData data;
    data.attributes = attributes.leftJustified(EntryFieldCount, 'D');
    for (qsizetype i = 0; i < values.size() && i < EntryFieldCount; ++i)
        data.fields[static_cast<size_t>(i)] = SecureBytes(values[i]);
    return data;
}

// "paste:v" / "type:v" for a value, "Tab", "Enter", "wait:N".
QStringList Describe(const CredentialGroup& group)
{
    QStringList out;
    for (const CredentialStep& step : group.steps) {
        switch (step.kind) {
        case CredentialStep::Kind::Value:
            // The typed flag of a value step chooses the prefix, so the expected lists below show
            // both the value and how it is entered.
            out << (step.typed ? QStringLiteral("type:") : QStringLiteral("paste:")) +
                       QString::fromUtf8(step.value.view().toByteArray());
            break;
        case CredentialStep::Kind::Tab:
            out << QStringLiteral("Tab");
            break;
        case CredentialStep::Kind::Enter:
            out << QStringLiteral("Enter");
            break;
        case CredentialStep::Kind::Delay:
            // A delay shows its planned milliseconds; the engine check in plan() drops these,
            // since the engine's own waits include pauses the plan does not hold.
            out << QStringLiteral("wait:%1").arg(step.delayMs);
            break;
        }
    }
    return out;
}

} // namespace

class TestCredentialGroup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plan_data()
    {
        QTest::addColumn<QList<QByteArray>>("values");
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("addEnter");
        QTest::addColumn<int>("method");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("next");
        using L = QList<QByteArray>;
        const auto row = [](const char* name, const L& values, const QByteArray& attributes, int start,
                            bool addEnter, int method, const QStringList& steps, int next) {
            QTest::newRow(name) << values << attributes << start << addEnter << method << steps << next;
        };
        // The 'P' letter on the second field makes no difference here: both values are pasted with
        // a Tab between them, and the run ends with Enter because addEnter is set.
        row("user and password, paste, Enter", L{"joe", "secret"}, "DP", 0, true, 0,
            {"paste:joe", "Tab", "paste:secret", "Enter"}, 2);
        row("typed without Enter", L{"joe", "secret"}, "", 0, false, 1, {"type:joe", "Tab", "type:secret"},
            2);
        // A single empty field ends the group with its Enter, and the next group starts just past
        // it, at index 2.
        row("two pages: first group", L{"joe", "", "secret"}, "", 0, true, 0, {"paste:joe", "Enter"}, 2);
        row("two pages: second group", L{"joe", "", "secret"}, "", 2, true, 0, {"paste:secret", "Enter"}, 3);
        // Starting on an empty field plans nothing and leaves the start where it was.
        row("after the last group nothing", L{"joe", "secret"}, "", 2, true, 0, {}, 2);
        row("no closing Enter by tag, Tab still follows", L{"joe", "<NO_ADD_ENTER>"}, "", 0, true, 0,
            {"paste:joe", "Tab"}, 2);
        row("closing Enter by tag", L{"joe", "<ADD_ENTER>"}, "", 0, false, 0, {"paste:joe", "Tab", "Enter"},
            2);
        // The 'N' field at index 1 gives no step, yet "joe" is still followed by Tab; the next
        // trigger starts after the whole group, at 3.
        row("note skipped, value before it still tabs", L{"joe", "a note", "secret"}, "DNP", 0, true, 0,
            {"paste:joe", "Tab", "paste:secret", "Enter"}, 3);
        row("user note tag", L{"<USER_NOTE>", "joe"}, "", 0, true, 0, {"paste:joe", "Enter"}, 2);
        row("method tags", L{"<USE_KBD>", "joe", "<USE_PASTE>", "pw"}, "", 0, true, 0,
            {"type:joe", "Tab", "paste:pw", "Enter"}, 4);
        // Tags are matched after trimming blanks and control bytes and in any case, so "
        // <send_tab>\t" is a Tab key; no Enter follows because addEnter is off.
        row("send keys, blanks and case", L{"joe", " <send_tab>\t", "<SEND_ENTER>", "pw"}, "", 0, false, 0,
            {"paste:joe", "Tab", "Tab", "Enter", "paste:pw"}, 4);
        // Delay digits are joined: "1.5" gives 15 seconds, which is 15000 ms.
        row("delay tags", L{"<DELAY_SEC=1.5>", "<DELAY_MS=250>", "joe"}, "", 0, false, 0,
            {"wait:15000", "wait:250", "paste:joe"}, 3);
        row("delay without digits is 1", L{"<DELAY_MS=x>", "joe"}, "", 0, false, 0, {"wait:1", "paste:joe"},
            2);
        // Delay tags are recognised only in upper case, so this field is pasted as text.
        row("lower-case delay is a value", L{"<delay_ms=5>"}, "", 0, false, 0, {"paste:<delay_ms=5>"}, 1);
        // A group that fills all fifteen fields from index 0 gets no closing Enter, and the next
        // start is 15, past the last field.
        row("fifteen fields: no closing Enter", L(15, "v"), "", 0, true, 0,
            {"paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab",
             "paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab",
             "paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab", "paste:v"},
            15);
        // Fields 0 to 8 hold "a", field 9 is empty and fields 10 to 14 hold "v"; starting at 10,
        // this group ends at field 15 too but still closes with Enter.
        row("a group ending at field 15 gets its Enter", L(9, "a") + L{""} + L(5, "v"), "", 10, true, 0,
            {"paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab", "paste:v", "Tab", "paste:v", "Enter"}, 15);
        // A start of -1 is the disarmed state: nothing is planned and the next trigger starts at
        // field 0.
        row("disarmed: nothing, arms field 1", L{"joe", "pw"}, "", -1, true, 0, {}, 0);
        row("disarmed, empty first field stays", L{"", "pw"}, "", -1, true, 0, {}, -1);
        row("only tags: Enter after them", L{"<SEND_TAB>"}, "", 0, true, 0, {"Tab", "Enter"}, 1);
        // With no fields at all nothing is planned, and the next start is 0.
        row("empty entry", L{}, "", 0, true, 0, {}, 0);
    }
    void plan()
    {
        QFETCH(QList<QByteArray>, values);
        QFETCH(QByteArray, attributes);
        QFETCH(int, start);
        QFETCH(bool, addEnter);
        QFETCH(int, method);
        QFETCH(QStringList, steps);
        QFETCH(int, next);
        const EntryData data = MakeEntry(values, attributes);
        CredentialOptions options;
        options.addEnter = addEnter;
        options.enterCredentialsUsing = method;
        // The plan depends only on the entry, the start index and the options, which lets the same
        // row be checked against the engine below.
        const CredentialGroup group = PlanCredentialGroup(data, start, options);
        QCOMPARE(Describe(group), steps);
        QCOMPARE(group.nextFieldIndex, next);

        // The desktop engine's run of the same case sends the same keys.
        FeedRecorder recorder;
        CredentialEngine engine(recorder);
        engine.SetCallbackWindow([&data] { return data; });
        engine.SetCredentialOptions(options);
        // The engine needs a target before it feeds anything; the program and pid given here are
        // only what the recorder is asked about.
        engine.SetTarget(LaunchTarget{QStringLiteral("/usr/bin/prog"), 4711, true});
        if (start < 0)
            engine.DisarmEngine();
        else
            engine.ArmEngine();
        // The engine reaches a later group through its own runs.
        while (engine.FieldIndex() >= 0 && engine.FieldIndex() < start) {
            engine.FeedEntry();
            recorder.clear();
        }
        // Reaching start through earlier runs also checks that those runs leave FieldIndex on the
        // start the plan was made for.
        QCOMPARE(engine.FieldIndex(), start);
        engine.FeedEntry();
        QStringList fed;
        // The recorder reports field clearing and pauses that the plan holds no steps for, so only
        // the keys and values are compared.
        for (const QString& event : recorder.script()) {
            if (event != QLatin1String("clear") && !event.startsWith(QLatin1String("wait:")))
                fed << event;
        }
        QStringList planned;
        for (const QString& step : steps) {
            if (!step.startsWith(QLatin1String("wait:")))
                planned << step;
        }
        QCOMPARE(fed, planned);
        QCOMPARE(engine.FieldIndex(), next);
    }

    void valuesKnowTheirField()
    {
        // The "<USE_KBD>" tag at field 1 gives no step of its own, so the steps are value 0, Tab,
        // value 2, and the value from field 2 is typed.
        const EntryData data = MakeEntry({"joe", "<USE_KBD>", "pw"}, "DDP");
        const CredentialGroup group = PlanCredentialGroup(data, 0, CredentialOptions{});
        QCOMPARE(group.steps.front().field, 0);
        QCOMPARE(group.steps[2].field, 2);
        QVERIFY(group.steps[2].typed);
    }
};

KEYFORT_TEST_MAIN_CORE(TestCredentialGroup)
#include "TestCredentialGroup.moc"
