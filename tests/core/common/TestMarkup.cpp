/*
 * Data-driven QTest cases for the markup helpers and the edit filter. Each _data slot declares
 * columns and adds named rows, and the slot of the same name runs once per row: it fetches the
 * row, calls one function and compares every field of its result. ParseBoldMarkup and
 * SplitRichTextBold both return a MarkupText, a plain string plus BoldRange offsets into it, but
 * they differ on line markup and stray tags. FilterEditText takes text, a caret and a rule of
 * allowed characters, forbidden characters and a maximum length, and returns new text, a new caret
 * and a changed flag.
 */
#include "core/common/EditFilter.h"
#include "core/common/Markup.h"
#include "support/TestMain.h"

#include <QTest>

using namespace keyfort;

// Registers QList<BoldRange> with the meta-type system so addColumn and QFETCH can carry it in the
// bold columns.
Q_DECLARE_METATYPE(QList<keyfort::BoldRange>)

class TestMarkup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expandBreaks_data();
    void expandBreaks();
    void parseBold_data();
    void parseBold();
    void splitRichTextBold_data();
    void splitRichTextBold();
    void filter_data();
    void filter();
};

void TestMarkup::expandBreaks_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("P upper") << "a<P>b"
                             << "a\nb";
    QTest::newRow("p lower") << "a<p>b"
                             << "a\nb";
    QTest::newRow("t lower") << "a<t>b"
                             << "a\tb";
    QTest::newRow("T upper") << "a<T>b"
                             << "a\tb";
    // In the source, "a\\\\nb" is five characters: a, two backslashes, n, b. That pair of
    // backslashes followed by n becomes a newline.
    QTest::newRow("double backslash n") << "a\\\\nb"
                                        << "a\nb";
    QTest::newRow("double backslash t") << "a\\\\tb"
                                        << "a\tb";
    // A single backslash before n is plain text, and so is the double backslash before an
    // upper-case N in the next row.
    QTest::newRow("single backslash n is text") << "a\\nb"
                                                << "a\\nb";
    QTest::newRow("backslash N is text") << "a\\\\Nb"
                                         << "a\\\\Nb";
    // Each tag is replaced where it stands and order is kept, so two breaks give two newlines.
    QTest::newRow("several") << "<P><p>x<T>"
                             << "\n\nx\t";
    // Bold tags pass through untouched; only line and tab markup is expanded here.
    QTest::newRow("bold left alone") << "<B>x</B>"
                                     << "<B>x</B>";
}

void TestMarkup::expandBreaks()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(ExpandMarkupBreaks(input), expected);
}

void TestMarkup::parseBold_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("plain");
    // Each BoldRange is written as a start and an end offset into the plain text, with the end
    // exclusive: in "a bold c" the word spans indexes 2 to 5, giving {2, 6}.
    QTest::addColumn<QList<BoldRange>>("bold");
    using R = QList<BoldRange>;
    QTest::newRow("plain") << "hello"
                           << "hello" << R{};
    QTest::newRow("one range") << "a <B>bold</B> c"
                               << "a bold c" << R{{2, 6}};
    QTest::newRow("lower open, upper close") << "x<b>word</B>"
                                             << "xword" << R{{1, 5}};
    // A close tag with no open before it ends nothing, and an open tag with no close after it
    // starts nothing, so both tags vanish and no range is made.
    QTest::newRow("close before open: nothing bold") << "a</B>b<B>c"
                                                     << "abc" << R{};
    QTest::newRow("two ranges") << "<B>a</B>b<b>cd</b>"
                                << "abcd" << R{{0, 1}, {2, 4}};
    // The leading "<" before "<b>" does not reach the plain text, and the <P> tags are expanded
    // too, so ERROR alone covers offsets 0 to 5.
    QTest::newRow("title line of a box") << "<<b>ERROR</b><P><P>Wrong Password<P>"
                                         << "ERROR\n\nWrong Password\n"
                                         << R{{0, 5}};
    // Offsets are counted after breaks expand: "x<P>" becomes "x\n", which puts y at index 2.
    QTest::newRow("offsets after breaks") << "x<P><B>y</B>"
                                          << "x\ny" << R{{2, 3}};
    // Tags that form no range are still removed from the plain text.
    QTest::newRow("unclosed open") << "a<B>b"
                                   << "ab" << R{};
    QTest::newRow("stray closes removed") << "a</b></B>b"
                                          << "ab" << R{};
    // A pair with nothing between it yields no zero-length range.
    QTest::newRow("empty pair") << "a<B></B>b"
                                << "ab" << R{};
    // ß is one UTF-16 unit, so x sits at offset 1; offsets count QChar positions, not UTF-8 bytes.
    QTest::newRow("sharp s keeps offsets")
        << QString::fromUtf8("ß<B>x</B>") << QString::fromUtf8("ßx") << R{{1, 2}};
    // Text wrapped by MarkupLiteral keeps its <P>, <B>, & and double backslash as written. That
    // literal is 18 characters, so the bold range is {0, 18}. Only the <P> outside it becomes a
    // newline.
    QTest::newRow("literal shows as given")
        << QStringLiteral("<B>") + MarkupLiteral(QStringLiteral("/tmp/a&b<P><B>c\\\\n")) +
               QStringLiteral("</B><P>x")
        << QStringLiteral("/tmp/a&b<P><B>c\\\\n\nx") << R{{0, 18}};
}

void TestMarkup::parseBold()
{
    QFETCH(QString, input);
    QFETCH(QString, plain);
    QFETCH(QList<BoldRange>, bold);
    // ParseBoldMarkup expands breaks as well as bold tags, as the title-line row shows.
    const MarkupText result = ParseBoldMarkup(input);
    QCOMPARE(result.plain, plain);
    QCOMPARE(result.bold, bold);
}

void TestMarkup::splitRichTextBold_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QList<BoldRange>>("bold");
    using R = QList<BoldRange>;
    QTest::newRow("plain") << "abc"
                           << "abc" << R{};
    QTest::newRow("one range") << "a<B>bc</B>d"
                               << "abcd" << R{{1, 3}};
    // Tag matching ignores case for both the open and the close tag.
    QTest::newRow("case free") << "a<b>bc</B>d"
                               << "abcd" << R{{1, 3}};
    // When an open tag follows, the earlier "</B>" stays as four literal characters, which puts z
    // at offset 6 in "x</B>yz".
    QTest::newRow("close before open stays as text") << "x</B>y<B>z</B>"
                                                     << "x</B>yz" << R{{6, 7}};
    // A close tag with no open before it and none after it makes everything before it bold: "ab"
    // gives {0, 2}.
    QTest::newRow("close without open ends bold from start") << "ab</B>c"
                                                             << "abc" << R{{0, 2}};
    QTest::newRow("open without close") << "a<B>b"
                                        << "ab" << R{};
    // Unlike ParseBoldMarkup, this keeps <P> as text, so b lands at offset 4 in "a<P>b".
    QTest::newRow("line markup untouched") << "a<P><B>b</B>"
                                           << "a<P>b" << R{{4, 5}};
    // The literal "[x</B><b>]" is 1 + 1 + 4 + 3 + 1 = 10 characters, all bold, and its tags are
    // not read as markup.
    QTest::newRow("literal shows as given")
        << QStringLiteral("<B>[") + MarkupLiteral(QStringLiteral("x</B><b>")) + QStringLiteral("]</B>")
        << QStringLiteral("[x</B><b>]") << R{{0, 10}};
}

void TestMarkup::splitRichTextBold()
{
    QFETCH(QString, input);
    QFETCH(QString, plain);
    QFETCH(QList<BoldRange>, bold);
    const MarkupText result = SplitRichTextBold(input);
    QCOMPARE(result.plain, plain);
    QCOMPARE(result.bold, bold);
}

void TestMarkup::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("forbidden");
    // A maxLength of 0 means no limit, as the rows that use 0 show: they keep text longer than
    // zero characters.
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCaret");
    QTest::addColumn<bool>("changed");
    const QString digits = QStringLiteral("0123456789");
    // One character over the limit of 3: the last digit goes and the caret moves back from 4 to 3.
    QTest::newRow("fourth digit removed") << "1234" << 4 << digits << "" << 3 << "123" << 3 << true;
    // The surplus is cut just before the caret, not at the end: the 9 at index 1 is removed, and
    // the caret moves from 2 to 1.
    QTest::newRow("digit typed in the middle") << "1924" << 2 << digits << "" << 3 << "124" << 1 << true;
    // Both letters lie before caret 3, so the caret drops by two to 1.
    QTest::newRow("letters pasted") << "1ab2" << 3 << digits << "" << 0 << "12" << 1 << true;
    // All three surplus characters sit just before caret 6 and are removed there, leaving the
    // caret at 3.
    QTest::newRow("paste trimmed to the limit") << "123456" << 6 << digits << "" << 3 << "123" << 3 << true;
    // An empty allowed set lets every character through except the forbidden ones. The removed "="
    // was before the caret, so the caret goes from 3 to 2.
    QTest::newRow("equals sign refused") << "ab=c" << 3 << ""
                                         << "=" << 0 << "abc" << 2 << true;
    // A character in both sets is refused: the forbidden set wins over the allowed one.
    QTest::newRow("allowed minus forbidden") << "a1b" << 3 << "ab1"
                                             << "1" << 0 << "ab" << 2 << true;
    // With nothing removed, changed is false and the caret is returned as given.
    QTest::newRow("unchanged keeps caret") << "abc" << 1 << ""
                                           << "=" << 0 << "abc" << 1 << false;
    QTest::newRow("non-latin allowed by empty set") << QString::fromUtf8("äö€") << 3 << ""
                                                    << "" << 0 << QString::fromUtf8("äö€") << 3 << false;
    // With the caret at 0 there is nothing before it to cut, so the surplus comes off the end and
    // the caret stays at 0.
    QTest::newRow("caret at start, too long") << "1234" << 0 << ""
                                              << "" << 3 << "123" << 0 << true;
}

void TestMarkup::filter()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, allowed);
    QFETCH(QString, forbidden);
    QFETCH(int, maxLength);
    QFETCH(QString, expected);
    QFETCH(int, expectedCaret);
    QFETCH(bool, changed);
    // The brace list fills the rule in the order allowed, forbidden, maxLength.
    const FilteredEdit result = FilterEditText(text, caret, {allowed, forbidden, maxLength});
    QCOMPARE(result.text, expected);
    QCOMPARE(result.caret, expectedCaret);
    QCOMPARE(result.changed, changed);
}

KEYFORT_TEST_MAIN_CORE(TestMarkup)
#include "TestMarkup.moc"
