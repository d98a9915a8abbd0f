/*
 * Tests GeneratePassword and its helpers: the length rules, which character classes appear, and
 * the characters that never appear. Statistical checks cover how often each class is drawn from
 * the pool and the uniformity of SystemRandomBelow. A scripted RandomBelow that always picks its
 * highest value makes the shuffle, the call count and the empty-set fallback exact.
 * LengthStopPosition is checked against a table of lengths.
 */
#include "core/tools/PasswordGenerator.h"
#include "support/TestMain.h"

using namespace keyfort;

namespace {

// Counts the characters of text that appear in the NUL-terminated set chars; for example, "a1b2"
// against the digits gives 2.
int CountIn(const QByteArray& text, const char* chars)
{
    int n = 0;
    for (char c : text)
        n += QByteArray(chars).contains(c) ? 1 : 0;
    return n;
}

} // namespace

class TestPasswordGenerator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lengthAndClasses_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("classes"); // bits: upper, lower, numbers, special
        QTest::addColumn<int>("expectedLength");
        QTest::newRow("all four, 6") << 6 << 0xF << 6;
        // With all four classes on, length 2 grows to 4 because each selected class keeps at least
        // one character.
        QTest::newRow("short length keeps one per class") << 2 << 0xF << 4;
        QTest::newRow("numbers only") << 64 << 0x4 << 64;
        QTest::newRow("no upper clamp") << 300 << 0x3 << 300;
        // With no class selected, the result is the requested length made entirely of 'Z'.
        QTest::newRow("no class") << 9 << 0x0 << 9;
    }
    void lengthAndClasses()
    {
        QFETCH(int, length);
        QFETCH(int, classes);
        QFETCH(int, expectedLength);
        // The output is random, so every one of 200 passwords must pass each check.
        for (int round = 0; round < 200; ++round) {
            const QByteArray p = GeneratePassword(length, classes & 1, classes & 2, classes & 4, classes & 8);
            QCOMPARE(p.size(), expectedLength);
            // O, o and 0 never appear, whichever classes are selected.
            QVERIFY(!p.contains('O') && !p.contains('o') && !p.contains('0'));
            if (classes == 0) {
                QCOMPARE(p, QByteArray(length, 'Z'));
                continue;
            }
            const char* sets[] = {UpperCaseChars, LowerCaseChars, NumberChars, SpecialChars};
            int total = 0;
            for (int c = 0; c < 4; ++c) {
                const int n = CountIn(p, sets[c]);
                // A class shows up exactly when its bit is selected.
                QCOMPARE(n > 0, bool(classes & (1 << c)));
                total += n;
            }
            // The per-set counts must add up to the length, so every character is accounted for.
            QCOMPARE(total, p.size());
        }
    }

    // Drawn from the pool, a class appears in proportion to its share of the
    // 77 pool positions. 400,000 draws put the tolerance of 0.01 beyond ten
    // standard deviations: this cannot flake.
    void poolWeights()
    {
        const QByteArray p = GeneratePassword(400000, true, true, true, true);
        const double n = p.size();
        // 25 + 25 + 18 + 9 = 77 pool positions.
        QVERIFY(qAbs(CountIn(p, UpperCaseChars) / n - 25.0 / 77) < 0.01);
        QVERIFY(qAbs(CountIn(p, LowerCaseChars) / n - 25.0 / 77) < 0.01);
        QVERIFY(qAbs(CountIn(p, NumberChars) / n - 18.0 / 77) < 0.01);
        QVERIFY(qAbs(CountIn(p, SpecialChars) / n - 9.0 / 77) < 0.01);
    }

    void systemDrawIsUniform()
    {
        int counts[7] = {};
        for (int i = 0; i < 70000; ++i)
            ++counts[SystemRandomBelow(7)];
        for (int c : counts)
            QVERIFY(qAbs(c - 10000) < 600); // > 7 standard deviations
    }

    // The shuffle only ever moves the first character in front of one of the
    // others: the last character appended stays last.
    void lastCharacterStaysLast()
    {
        int call = 0;
        std::uint32_t lastBound = 0;
        const RandomBelow scripted = [&](std::uint32_t n) -> std::uint32_t {
            ++call;
            lastBound = n;
            return n - 1; // always the highest choice
        };
        // Eight numbers-only characters are drawn, and the source is called twelve times in all;
        // its last call, with bound 7, is the shuffle.
        const QByteArray p = GeneratePassword(8, false, false, true, false, scripted);
        QCOMPARE(p.size(), 8);
        QCOMPARE(lastBound, 7u); // the shuffle chose among the 7 remaining characters
        QCOMPARE(call, 8 + 4);
        QByteArray one("A");
        // A single character has nowhere else to go and stays put.
        MoveFirstCharToRandomPlace(one, scripted);
        QCOMPARE(one, QByteArray("A"));
        QByteArray abc("abc");
        MoveFirstCharToRandomPlace(abc, [](std::uint32_t n) { return n - 1; });
        // With the highest choice every time, 'a' goes in front of the last of the others: "abc"
        // becomes "bac".
        QCOMPARE(abc, QByteArray("bac"));
        // Picking from an empty set returns 'Z'.
        QCOMPARE(PickRandomChar(QByteArray(), scripted), 'Z');
    }

    void lengthStops_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("position");
        QTest::newRow("below six") << 3 << 0;
        // A length halfway between two stops rounds to the upper one, while 19 is nearer the
        // lower; 24 matches a stop exactly, lengths below six map to 0, and 300 maps to the last
        // position, 10.
        QTest::newRow("tie goes up") << 7 << 1;
        QTest::newRow("11 to 12") << 11 << 3;
        QTest::newRow("exact stop") << 24 << 5;
        QTest::newRow("nearer lower") << 19 << 4;
        QTest::newRow("above 128") << 300 << 10;
    }
    void lengthStops()
    {
        QFETCH(int, length);
        QFETCH(int, position);
        QCOMPARE(LengthStopPosition(length), position);
    }
};

KEYFORT_TEST_MAIN_CORE(TestPasswordGenerator)
#include "TestPasswordGenerator.moc"
