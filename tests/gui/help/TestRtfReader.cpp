// The rich-text reader: small cases of the format, documents written by a real
// word processor (LibreOffice, kept as fixtures), and inputs no writer makes.
#include "gui/help/RtfReader.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

using namespace keyfort;

namespace {

// Fixtures are read straight from the source tree, so nothing has to be copied into the build
// folder.
QString Fixture(const char* name)
{
    return QStringLiteral(KEYFORT_SOURCE_DIR "/tests/gui/help/fixtures/") + QString::fromLatin1(name);
}

QByteArray ReadFixture(const char* name)
{
    QFile file(Fixture(name));
    // A file that cannot be opened gives empty bytes rather than an error, so a missing fixture
    // shows up in the checks that follow.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The document's text with "|" between paragraphs and "/" for line breaks.
QString Shape(const QTextDocument& document)
{
    // toRawText keeps Qt's paragraph and line separator characters, which toPlainText would turn
    // into newlines. This lets paragraphs and line breaks be told apart.
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('|'));
    text.replace(QChar::LineSeparator, QLatin1Char('/'));
    return text;
}

// The character format of the first occurrence of text.
QTextCharFormat FormatOf(const QTextDocument& document, const QString& text)
{
    const QTextCursor hit = document.find(text);
    if (hit.isNull())
        return {};
    // QTextCursor needs a non-const document, but this cursor is only read from.
    QTextCursor at(const_cast<QTextDocument*>(&document));
    // A cursor's charFormat is that of the character before its position, so one past the hit's
    // start gives the format of the hit's first character.
    at.setPosition(hit.selectionStart() + 1);
    return at.charFormat();
}

QTextBlockFormat BlockOf(const QTextDocument& document, const QString& text)
{
    const QTextCursor hit = document.find(text);
    // An absent text gives a default block format, so the checks on it fail rather than crash.
    return hit.isNull() ? QTextBlockFormat() : hit.block().blockFormat();
}

} // namespace

class TestRtfReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("{\\rtf1 Hello world}") << QStringLiteral("Hello world");
        // Only \par separates paragraphs; the newline after it in the source is dropped.
        QTest::newRow("paragraphs") << QByteArray("{\\rtf1 one\\par two\\par\nthree}")
                                    << QStringLiteral("one|two|three");
        QTest::newRow("line and tab") << QByteArray("{\\rtf1 a\\line b\\tab c}") << QStringLiteral("a/b\tc");
        QTest::newRow("escaped symbols")
            << QByteArray("{\\rtf1 \\{x\\} \\\\ y}") << QStringLiteral("{x} \\ y");
        QTest::newRow("newlines in source are ignored")
            << QByteArray("{\\rtf1 ab\r\ncd}") << QStringLiteral("abcd");
        // The one space after a control word ends the word and is not text, so of the two blanks
        // after \b0 one remains.
        QTest::newRow("delimiting space eaten")
            << QByteArray("{\\rtf1 \\b bold\\b0  plain}") << QStringLiteral("bold plain");
        // \' takes two hex digits as one byte in the document's code page.
        QTest::newRow("cp1252 hex") << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}")
                                    << QStringLiteral("caf\u00e9 \u20ac");
        QTest::newRow("cp1255 hex") << QByteArray("{\\rtf1\\ansi\\ansicpg1255 \\'f9\\'ec\\'e5\\'ed}")
                                    << QStringLiteral("\u05e9\u05dc\u05d5\u05dd");
        // The font's charset overrides the document code page for text in that font. The byte
        // after \f1 decodes in the font's charset; the byte after \f0 decodes in code page 1252.
        QTest::newRow("font charset 177") << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}"
                                                        "{\\f1\\fcharset177 David;}}\\f1 \\'f9\\f0 \\'e9}")
                                          << QStringLiteral("\u05e9\u00e9");
        QTest::newRow("unicode with one replacement")
            << QByteArray("{\\rtf1 \\u1513?\\u1500?x}") << QStringLiteral("\u05e9\u05dcx");
        // Negative values count as 16-bit: −4064 + 65536 = 61472, which is U+F020.
        QTest::newRow("unicode negative") << QByteArray("{\\rtf1 \\u-4064?}") << QStringLiteral("\uf020");
        QTest::newRow("uc2 skips two")
            << QByteArray("{\\rtf1\\uc2 \\u252\\'fc\\'fcx}") << QStringLiteral("\u00fcx");
        QTest::newRow("uc0 skips none") << QByteArray("{\\rtf1\\uc0 \\u252 x}") << QStringLiteral("\u00fcx");
        QTest::newRow("replacement ends with the group")
            << QByteArray("{\\rtf1 {\\uc3 \\u252 a}bc}") << QStringLiteral("\u00fcbc");
        // Two negative values form a surrogate pair: −10179 + 65536 = 0xD83D and −8704 + 65536 =
        // 0xDE00, which combine into U+1F600.
        QTest::newRow("surrogate pair")
            << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}") << QStringLiteral("\U0001f600");
        QTest::newRow("tables skipped")
            << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                          "{\\stylesheet{\\s1 Heading;}}{\\info{\\title T}}x}")
            << QStringLiteral("x");
        // A \* destination the reader does not know is dropped together with its group.
        QTest::newRow("unknown starred destination")
            << QByteArray("{\\rtf1 a{\\*\\unknownthing b}c}") << QStringLiteral("ac");
        QTest::newRow("picture skipped")
            << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e47}b}") << QStringLiteral("ab");
        // Worked: \bin3 takes the three bytes "}{}" as raw data, so those braces do not change the
        // nesting. The "b}" that follows ends the blob group.
        QTest::newRow("binary data skipped")
            << QByteArray("{\\rtf1 a{\\*\\blob\\bin3 }{}b}c}") << QStringLiteral("ac");
        QTest::newRow("binary in text") << QByteArray("{\\rtf1 a\\bin2 {}b}") << QStringLiteral("ab");
        QTest::newRow("hidden text") << QByteArray("{\\rtf1 a{\\v hidden}b}") << QStringLiteral("ab");
        QTest::newRow("special characters")
            << QByteArray("{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~}")
            << QStringLiteral("\u2014\u2013\u2022\u2018\u2019\u201c\u201d\u00a0");
        // Each \cell ends with a tab, and \row ends the paragraph.
        QTest::newRow("cells as tabs")
            << QByteArray("{\\rtf1\\trowd a\\cell b\\cell\\row c}") << QStringLiteral("a\tb\t|c");
        QTest::newRow("field result shown")
            << QByteArray("{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"https://a.b\"}}"
                          "{\\fldrslt{click}}}}")
            << QStringLiteral("click");
        // Anything after the outer group closes is ignored.
        QTest::newRow("text after the document") << QByteArray("{\\rtf1 a}b") << QStringLiteral("a");
        // Input that is not rich text is shown as is, with each newline starting a new paragraph.
        QTest::newRow("not rich text")
            << QByteArray("just text\nline two") << QStringLiteral("just text|line two");
        QTest::newRow("leading blanks") << QByteArray("\r\n {\\rtf1 x}") << QStringLiteral("x");
        QTest::newRow("empty") << QByteArray() << QString();
        // Input cut off at any point keeps the text read so far.
        QTest::newRow("cut off in a word") << QByteArray("{\\rtf1 abc\\pa") << QStringLiteral("abc");
        QTest::newRow("cut off in hex") << QByteArray("{\\rtf1 abc\\'e") << QStringLiteral("abc");
        QTest::newRow("cut off after backslash") << QByteArray("{\\rtf1 abc\\") << QStringLiteral("abc");
        QTest::newRow("stray closing brace") << QByteArray("{\\rtf1 a}}}") << QStringLiteral("a");
        QTest::newRow("huge numbers")
            << QByteArray("{\\rtf1\\fs99999999999999999999\\cf99999999999{\\uc999999999 "
                          "\\u99999999999 a}\\li-99999999999 b}")
            << QStringLiteral("b");
        // LibreOffice writes a list fallback before every paragraph of a list: an
        // outline heading's holds only a tab, a numbered item's its number.
        QTest::newRow("outline heading")
            << QByteArray("{\\rtf1\\ansi \\pard\\plain \\s1\\ilvl0\\outlinelevel0{\\listtext\\pard\\plain "
                          "\\tab}\\ilvl0\\ls1 \\li0\\fi0 Heading One\\par \\pard\\plain Body}")
            << QStringLiteral("Heading One|Body");
        // A list fallback made only of blanks and a tab is dropped, in \listtext and \pntext
        // alike.
        QTest::newRow("outline heading, blanks only")
            << QByteArray("{\\rtf1 {\\listtext\\pard\\plain  \\tab }Heading\\par{\\pntext\\tab}Next}")
            << QStringLiteral("Heading|Next");
        QTest::newRow("numbered item keeps its number")
            << QByteArray("{\\rtf1 {\\listtext\\pard\\plain  1.\\tab}First\\par"
                          "{\\listtext\\pard\\plain \\u8226\\'95\\tab}Bullet}")
            << QStringLiteral(" 1.\tFirst|\u2022\tBullet");
        // A 5000-letter control word is read whole and ignored; the space after it is its
        // delimiter.
        QTest::newRow("long control word")
            << QByteArray("{\\rtf1 \\") + QByteArray(5000, 'a') + " x}" << QStringLiteral("x");
    }

    void text()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, expected);
        QTextDocument document;
        // The result is not checked here, because some rows, such as the plain-text one, are not
        // rich text.
        ReadRtf(rtf, document);
        QCOMPARE(Shape(document), expected);
    }

    void formats()
    {
        const QByteArray rtf =
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
            "{\\colortbl;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}"
            "\\pard\\qc {\\b bold}\\par"
            "\\pard\\qr\\li720\\ri360\\fi-360\\sb120\\sa240 {\\i italic} {\\ul under} {\\strike gone}\\par"
            "\\pard\\qj {\\fs40 big} {\\cf2 red} {\\f1 mono} {\\super up}{\\sub down}\\par"
            "\\pard\\rtlpar rtl\\par"
            "\\pard {\\field{\\*\\fldinst HYPERLINK \"https://example.org/x\" \\\\o \"tip\"}{\\fldrslt web}}"
            " {\\field{\\*\\fldinst{HYPERLINK \\\\l \"here\"}}{\\fldrslt place}} {\\cf1\\ul blue}"
            " {\\b\\plain plain}}";
        QTextDocument document;
        QVERIFY(ReadRtf(rtf, document));
        QCOMPARE(FormatOf(document, QStringLiteral("bold")).fontWeight(), int(QFont::Bold));
        QVERIFY(BlockOf(document, QStringLiteral("bold")).alignment() & Qt::AlignHCenter);
        QVERIFY(FormatOf(document, QStringLiteral("italic")).fontItalic());
        QVERIFY(FormatOf(document, QStringLiteral("under")).fontUnderline());
        QVERIFY(FormatOf(document, QStringLiteral("gone")).fontStrikeOut());
        QVERIFY(!FormatOf(document, QStringLiteral("italic")).fontUnderline());
        const QTextBlockFormat indented = BlockOf(document, QStringLiteral("italic"));
        QVERIFY(indented.alignment() & Qt::AlignRight);
        // Lengths are in twips, 15 to a pixel: 720 → 48, 360 → 24, −360 → −24, 120 → 8 and 240 →
        // 16.
        QCOMPARE(indented.leftMargin(), 48.0);
        QCOMPARE(indented.rightMargin(), 24.0);
        QCOMPARE(indented.textIndent(), -24.0);
        QCOMPARE(indented.topMargin(), 8.0);
        QCOMPARE(indented.bottomMargin(), 16.0);
        QVERIFY(BlockOf(document, QStringLiteral("big")).alignment() & Qt::AlignJustify);
        // \fs counts half points, so 40 gives 20 points; text with no \fs is 12 points.
        QCOMPARE(FormatOf(document, QStringLiteral("big")).fontPointSize(), 20.0);
        QCOMPARE(FormatOf(document, QStringLiteral("italic")).fontPointSize(), 12.0);
        // \cf2 is the third colour-table entry, because the table starts with an empty entry
        // before its first semicolon.
        QCOMPARE(FormatOf(document, QStringLiteral("red")).foreground().color(), QColor(255, 0, 0));
        QCOMPARE(FormatOf(document, QStringLiteral("mono")).fontFamilies().toStringList(),
                 QStringList{QStringLiteral("Courier New")});
        QCOMPARE(FormatOf(document, QStringLiteral("up")).verticalAlignment(),
                 QTextCharFormat::AlignSuperScript);
        QCOMPARE(FormatOf(document, QStringLiteral("down")).verticalAlignment(),
                 QTextCharFormat::AlignSubScript);
        QCOMPARE(BlockOf(document, QStringLiteral("rtl")).layoutDirection(), Qt::RightToLeft);
        // A HYPERLINK field's quoted target becomes the anchor and its \o tip is left out. A \l
        // target becomes a "#" place.
        QCOMPARE(FormatOf(document, QStringLiteral("web")).anchorHref(),
                 QStringLiteral("https://example.org/x"));
        QCOMPARE(FormatOf(document, QStringLiteral("place")).anchorHref(), QStringLiteral("#here"));
        // Field results are shown underlined.
        QVERIFY(FormatOf(document, QStringLiteral("web")).fontUnderline());
        const QTextCharFormat blue = FormatOf(document, QStringLiteral("blue"));
        QCOMPARE(blue.foreground().color(), QColor(0, 0, 255));
        QVERIFY(blue.fontUnderline());
        // Blue underlined text is only formatting, not an anchor.
        QVERIFY(!blue.isAnchor());
        // \plain resets the character format, undoing the \b before it in the same group.
        QCOMPARE(FormatOf(document, QStringLiteral("plain")).fontWeight(), int(QFont::Normal));
    }

    // Documents written by LibreOffice Writer (--convert-to rtf), made once from
    // the .html files beside them.
    void wordProcessorDocuments()
    {
        QTextDocument formatting;
        QVERIFY(ReadRtf(ReadFixture("lo-formatting.rtf"), formatting));
        const QString text = Shape(formatting);
        for (const char* piece :
             {"Keyfort Test Heading", "Plain text then bold words, italic words", "A centred paragraph.",
              "Red text and a web link.", "Second line follows/after a line break.", "First bullet",
              "Second bullet", "Cell one\tCell two"})
            QVERIFY2(text.contains(QString::fromUtf8(piece)),
                     qPrintable(piece + QStringLiteral(" in ") + text));
        QVERIFY2(text.contains(QStringLiteral(
                     "Accents: caf\u00e9, na\u00efve, 20 \u20ac, \u201cquotes\u201d \u2014 dash.")),
                 qPrintable(text));
        // Font and page-style names from the document's tables must not leak into the text.
        QVERIFY(!text.contains(QLatin1String("Times New Roman")));
        QVERIFY(!text.contains(QLatin1String("Default Page Style")));
        QCOMPARE(FormatOf(formatting, QStringLiteral("bold words")).fontWeight(), int(QFont::Bold));
        QVERIFY(FormatOf(formatting, QStringLiteral("italic words")).fontItalic());
        QVERIFY(FormatOf(formatting, QStringLiteral("underlined words")).fontUnderline());
        QVERIFY(FormatOf(formatting, QStringLiteral("struck words")).fontStrikeOut());
        QCOMPARE(FormatOf(formatting, QStringLiteral("Red text")).foreground().color(), QColor(255, 0, 0));
        QVERIFY(BlockOf(formatting, QStringLiteral("A centred paragraph")).alignment() & Qt::AlignHCenter);
        QCOMPARE(FormatOf(formatting, QStringLiteral("a web link")).anchorHref(),
                 QStringLiteral("https://www.example.org/keyfort"));
        // The heading only has to be larger than the body text; exact sizes are left to the
        // writer.
        QVERIFY(FormatOf(formatting, QStringLiteral("Keyfort Test Heading")).fontPointSize() >
                FormatOf(formatting, QStringLiteral("Plain text")).fontPointSize());

        QTextDocument hebrew;
        QVERIFY(ReadRtf(ReadFixture("lo-hebrew.rtf"), hebrew));
        QVERIFY2(Shape(hebrew).contains(QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd")),
                 qPrintable(Shape(hebrew)));
        QVERIFY(Shape(hebrew).contains(QStringLiteral("Latin after Hebrew: Gr\u00fc\u00dfe.")));
        // The Hebrew paragraph is laid out right to left.
        QCOMPARE(BlockOf(hebrew, QStringLiteral("\u05e9\u05dc\u05d5\u05dd")).layoutDirection(),
                 Qt::RightToLeft);

        QTextDocument quickStart;
        QVERIFY(ReadRtf(ReadFixture("lo-quickstart.rtf"), quickStart));
        const QString guide = Shape(quickStart);
        QVERIFY2(guide.contains(QStringLiteral("Quick Start: Getting Started")), qPrintable(guide));
        QVERIFY(guide.contains(QStringLiteral("Step 3: Keep a backup")));
        // The numbered steps keep their numbers.
        QVERIFY2(guide.contains(QStringLiteral("| 1.\t")), qPrintable(guide));
        QVERIFY(guide.contains(QStringLiteral("https://mail.example.com")));
    }

    // Inputs no writer makes end in a document, never in a crash, a hang or
    // output larger than the input.
    void hostileInputs_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        // Nesting far deeper than any writer makes, both closed and never closed.
        QTest::newRow("deep nesting")
            << QByteArray("{\\rtf1 ") + QByteArray(200000, '{') + "x" + QByteArray(200000, '}');
        QTest::newRow("deep nesting, never closed") << QByteArray("{\\rtf1 ") + QByteArray(300000, '{') + "x";
        QTest::newRow("many paragraphs")
            << QByteArray("{\\rtf1 ") + QByteArray("\\par").repeated(50000) + "}";
        QTest::newRow("many fields")
            << QByteArray("{\\rtf1 ") +
                   QByteArray("{\\field{\\fldinst HYPERLINK x}{\\fldrslt y}}").repeated(5000) + "}";
        // A \bin length past the end of the input, or a negative one, must not read outside the
        // input.
        QTest::newRow("bin beyond the end") << QByteArray("{\\rtf1 a\\bin999999999 b}");
        QTest::newRow("negative bin") << QByteArray("{\\rtf1 a\\bin-5 b}");
        // A skip count longer than all the input that remains.
        QTest::newRow("unicode skip beyond the end") << QByteArray("{\\rtf1\\uc255 \\u65 abc");
        QTest::newRow("colour table without end") << QByteArray("{\\rtf1{\\colortbl;\\red999");
        // An unknown code page, and a double-byte one whose last lead byte has no trail byte.
        QTest::newRow("unknown code page") << QByteArray("{\\rtf1\\ansicpg99999 \\'e9\\'80}");
        QTest::newRow("double-byte code page") << QByteArray("{\\rtf1\\ansicpg932 \\'82\\'a0\\'82}");
        QByteArray random(100000, '\0');
        // The fixed seed gives the same bytes on every run, so any failure can be repeated.
        QRandomGenerator generator(16);
        for (char& c : random)
            c = char(generator.bounded(256));
        QTest::newRow("random bytes") << random;
        QByteArray randomRtf = "{\\rtf1 ";
        static const char Pieces[] = "{}\\'ab u-9 par b0 fs cf2 f1 bin3 * x;";
        for (int i = 0; i < 100000; ++i)
            randomRtf += Pieces[generator.bounded(int(sizeof Pieces - 1))];
        QTest::newRow("random tokens") << randomRtf;
    }

    void hostileInputs()
    {
        QFETCH(QByteArray, rtf);
        QTextDocument document;
        ReadRtf(rtf, document);
        // characterCount includes one final paragraph separator, hence the + 1. The document's
        // text must never be longer than the input.
        QVERIFY(document.characterCount() <= rtf.size() + 1);
    }
};

KEYFORT_TEST_MAIN_GUI(TestRtfReader)
#include "TestRtfReader.moc"
