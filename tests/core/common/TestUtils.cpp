/*
 * Tests a mixed set of core helpers. They cover converting legacy Windows-1252 passwords, string
 * replace, search, trim and quote helpers in both QString and QByteArray forms, day-number dates,
 * the event-processing Delay, an INI text reader and the version text. Most slots are data-driven
 * pairs; textHelpers, the date round trip and iniText compare direct calls. iniText writes a file
 * into a QTemporaryDir, and delayProcessesEvents relies on QTimer events being run inside Delay.
 */
#include "core/common/IniText.h"
#include "core/common/TextEncoding.h"
#include "core/common/Utils.h"
#include "core/common/VerInfo.h"
#include "support/TestMain.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

using namespace keyfort;

class TestUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Passwords of databases from the Windows program were stored as Windows-1252 bytes.
    void windows1252Password_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        // converted tells whether the optional holds a value; bytes is compared only when it does.
        QTest::addColumn<bool>("converted");
        QTest::addColumn<QByteArray>("bytes");
        // The input is UTF-8 for an a with umlaut and the euro sign, and each becomes a single
        // byte in the result.
        QTest::newRow("accents and euro")
            << QByteArray("P\xc3\xa4ss \xe2\x82\xac") << true << QByteArray("P\xe4ss \x80");
        // Pure ASCII gives no result, since its bytes would be the same in either encoding.
        QTest::newRow("ASCII needs none") << QByteArray("plain") << false << QByteArray();
        // A three-byte UTF-8 character with no Windows-1252 byte makes the whole conversion give
        // no result rather than a partial one.
        QTest::newRow("no such byte") << QByteArray("\xe2\x86\x92") << false << QByteArray();
        // A byte sequence that is not valid UTF-8 also gives no result.
        QTest::newRow("not UTF-8") << QByteArray("\xe4x") << false << QByteArray();
    }
    void windows1252Password()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(bool, converted);
        QFETCH(QByteArray, bytes);
        const std::optional<SecureBytes> legacy = Windows1252Password(SecureBytes(utf8));
        QCOMPARE(legacy.has_value(), converted);
        if (legacy)
            QCOMPARE(legacy->view().toByteArray(), bytes);
    }

    void replaceAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<bool>("noCase");
        QTest::addColumn<QString>("expected");
        // Matches do not overlap: after "aa" is replaced, the search resumes behind it, so "aaa"
        // becomes "ba", not "bb".
        QTest::newRow("left to right") << "aaa"
                                       << "aa"
                                       << "b" << false << "ba";
        // Replacement text is not searched again, so replacing b with bb ends instead of growing
        // without bound.
        QTest::newRow("inserted text not searched") << "abc"
                                                    << "b"
                                                    << "bb" << false << "abbc";
        QTest::newRow("no match") << "abc"
                                  << "x"
                                  << "y" << false << "abc";
        // An empty search text matches nowhere, and the input comes back unchanged.
        QTest::newRow("empty old") << "abc"
                                   << ""
                                   << "y" << false << "abc";
        QTest::newRow("case matters") << "a<t>b<T>"
                                      << "<T>"
                                      << "\t" << false << "a<t>b\t";
        // With noCase, the search "<T>" also matches "<t>", which turns both into tabs.
        QTest::newRow("tag in lower case") << "a<t>b<T>"
                                           << "<T>"
                                           << "\t" << true << "a\tb\t";
        // Case folding is ASCII only: the upper-case E acute does not match its lower-case form.
        QTest::newRow("only ASCII folded") << "\u00e9\u00c9"
                                           << "\u00c9"
                                           << "E" << true << "\u00e9E";
        // An empty replacement deletes every match, including adjacent ones.
        QTest::newRow("to empty") << "a,b,,c"
                                  << ","
                                  << "" << false << "abc";
    }
    void replaceAll()
    {
        QFETCH(QString, text);
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(bool, noCase);
        QFETCH(QString, expected);
        QCOMPARE(noCase ? ReplaceAllNoCase(text, oldText, newText) : ReplaceAll(text, oldText, newText),
                 expected);
        // The byte string form behaves alike.
        const QByteArray b = noCase ? ReplaceAllNoCase(text.toUtf8(), oldText.toUtf8(), newText.toUtf8())
                                    : ReplaceAll(text.toUtf8(), oldText.toUtf8(), newText.toUtf8());
        // The byte form runs on the UTF-8 of the same rows and must give the same text, so its
        // folding has to leave multi-byte sequences alone too.
        QCOMPARE(QString::fromUtf8(b), expected);
    }

    void unquote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("expected");
        // Blanks and tabs around the text are trimmed before the quotes are removed.
        QTest::newRow("quoted with blanks") << "  \"C:/a b\"\t" << false << "C:/a b";
        // A lone quote counts as both ends, so nothing remains.
        QTest::newRow("single quote") << " \" " << false << "";
        // Without force, a quote at only one end is kept, but the surrounding blanks are still
        // trimmed; with force, the single quote is dropped.
        QTest::newRow("one end only") << " \"abc " << false << "\"abc";
        QTest::newRow("one end forced") << " \"abc " << true << "abc";
        // Every quote at each end is removed, not just one.
        QTest::newRow("several quotes") << "\"\"x\"\"" << false << "x";
        QTest::newRow("plain") << "abc" << false << "abc";
        QTest::newRow("only quotes") << "\"\"" << false << "";
    }
    void unquote()
    {
        QFETCH(QString, text);
        QFETCH(bool, force);
        QFETCH(QString, expected);
        QCOMPARE(Unquote(text, force), expected);
        QCOMPARE(Unquote(text.toUtf8(), force), expected.toUtf8());
    }

    void textHelpers()
    {
        // TextBefore splits at the first separator and returns the default when there is none;
        // TextAfter returns the whole text in that case.
        QCOMPARE(TextBefore(QStringLiteral("key=value=x"), QStringLiteral("="), QStringLiteral("d")),
                 QStringLiteral("key"));
        QCOMPARE(TextBefore(QStringLiteral("key"), QStringLiteral("="), QStringLiteral("d")),
                 QStringLiteral("d"));
        QCOMPARE(TextAfter(QStringLiteral("key=value=x"), QStringLiteral("=")), QStringLiteral("value=x"));
        QCOMPARE(TextAfter(QStringLiteral("key"), QStringLiteral("=")), QStringLiteral("key"));
        QCOMPARE(DeleteChar(QByteArray("a-b-c"), '-'), QByteArray("abc"));
        // DigitsToInt joins every digit in the text, so "v1.2-3" gives 123. Text with no digits,
        // or with digits too large for an int, gives the default.
        QCOMPARE(DigitsToInt(QStringLiteral("v1.2-3"), -1), 123);
        QCOMPARE(DigitsToInt(QStringLiteral("none"), -1), -1);
        QCOMPARE(DigitsToInt(QStringLiteral("99999999999"), -1), -1);
        QCOMPARE(ReverseText(QByteArray("abc")), QByteArray("cba"));
        // The QString form moves a four-byte UTF-8 character, a UTF-16 surrogate pair, as one unit
        // instead of swapping its halves.
        QCOMPARE(ReverseText(QString::fromUtf8("a\xF0\x9F\x94\x91z")), QString::fromUtf8("z\xF0\x9F\x94\x91"
                                                                                         "a"));
        // Positions are 1-based with 0 for not found: the last dot in "a.b.c" is at index 3,
        // reported as 4.
        QCOMPARE(LastPos(QStringLiteral("."), QStringLiteral("a.b.c")), 4);
        QCOMPARE(LastPos(QStringLiteral("x"), QStringLiteral("a.b.c")), 0);
        // "AB" is found case-free at index 3 of "abxab", reported as 4.
        QCOMPARE(LastPosNoCase(QByteArray("AB"), QByteArray("abxab")), 4);
        QCOMPARE(PosNoCase(QStringLiteral("WORLD"), QStringLiteral("hello world")), 7);
        // The start of PosFrom is also 1-based: starting at 2 skips the first a and finds the one
        // at position 4, and a start past the end gives 0.
        QCOMPARE(PosFrom(QStringLiteral("a"), QStringLiteral("abca"), 1), 1);
        QCOMPARE(PosFrom(QStringLiteral("a"), QStringLiteral("abca"), 2), 4);
        QCOMPARE(PosFrom(QStringLiteral("a"), QStringLiteral("abca"), 5), 0);
        // The first argument is the prefix and the third turns on case folding; an empty prefix
        // never matches.
        QVERIFY(!StartsWithText(QString(), QStringLiteral("abc"), false));
        QVERIFY(StartsWithText(QStringLiteral("AB"), QStringLiteral("abc"), true));
        QVERIFY(!StartsWithText(QStringLiteral("AB"), QStringLiteral("abc"), false));
        // A prefix longer than the text fails even when case is ignored, and the suffix test
        // behaves the same.
        QVERIFY(!StartsWithText(QStringLiteral("abcd"), QStringLiteral("abc"), true));
        QVERIFY(EndsWithText(QStringLiteral(".EXE"), QStringLiteral("prog.exe"), true));
        QVERIFY(!EndsWithText(QStringLiteral(".EXE"), QStringLiteral("prog.exe"), false));
        QVERIFY(!EndsWithText(QStringLiteral("xprog.exe"), QStringLiteral("prog.exe"), true));
        // SameTextTrim trims blanks and tabs on both sides and then compares without case.
        QVERIFY(SameTextTrim(QStringLiteral("  Hello\t"), QStringLiteral("hELLO")));
        QVERIFY(!SameTextTrim(QStringLiteral("Hello"), QStringLiteral("Hell")));
        // The width is a minimum and includes the minus sign: -5 at width 3 is "-05", while 345 is
        // not cut to 2 digits.
        QCOMPARE(IntToStrZero(7, 2), QStringLiteral("07"));
        QCOMPARE(IntToStrZero(345, 2), QStringLiteral("345"));
        QCOMPARE(IntToStrZero(-5, 3), QStringLiteral("-05"));
        // With true, the GUID comes with braces and upper-case hex; each call makes a new value.
        const QString guid = NewGuidText(true);
        QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                    .match(guid)
                    .hasMatch());
        QVERIFY(NewGuidText(false) != NewGuidText(false));
        // Clamp64 takes the value first, then the lower and upper bound.
        QCOMPARE(Clamp64(5, 10, 20), 10);
        QCOMPARE(Clamp64(25, 10, 20), 20);
        QCOMPARE(Clamp64(15, 10, 20), 15);
        QCOMPARE(Min64(-1, 3), -1);
        QCOMPARE(Max64(-1, 3), 3);
        int a = 1, b = 2;
        SwapInts(a, b);
        QCOMPARE(a, 2);
        QCOMPARE(b, 1);
    }

    void decodeStoredText()
    {
        // Valid UTF-8 is decoded as UTF-8; other bytes fall back to Windows-1252.
        QCOMPARE(DecodeStoredText(QByteArray("caf\xC3\xA9")), QString::fromUtf8("caf\xC3\xA9"));
        // Windows-1252: 0xE9 is e acute, 0x80 the euro sign.
        QCOMPARE(DecodeStoredText(QByteArray("caf\xE9 \x80")), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    }

    void dates_data()
    {
        // The number counts days from 30 December 1899, and its fraction is the time of day:
        // 40544.75 is 0.75 × 24 = 18:00 on 1 January 2011. The date and time are joined by two
        // spaces.
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        QTest::newRow("zero") << 0.0 << "30-DEC-1899"
                              << "30-DEC-1899  00:00:00";
        QTest::newRow("2011") << 40544.0 << "01-JAN-2011"
                              << "01-JAN-2011  00:00:00";
        QTest::newRow("afternoon") << 40544.75 << "01-JAN-2011"
                                   << "01-JAN-2011  18:00:00";
        // For a negative number the fraction still runs forward from midnight: -1.25 is the day
        // before day zero, then a quarter day on, which gives 06:00.
        QTest::newRow("before 1899") << -1.25 << "29-DEC-1899"
                                     << "29-DEC-1899  06:00:00";
        // Times round to the nearest second: 40544.9999999999 is about 9 microseconds short of
        // midnight, so it becomes the next day at 00:00:00.
        QTest::newRow("rounds to midnight") << 40544.9999999999 << "02-JAN-2011"
                                            << "02-JAN-2011  00:00:00";
    }
    void dates()
    {
        QFETCH(double, number);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        QCOMPARE(DateText(number), date);
        QCOMPARE(DateTimeText(number), dateTime);
    }

    void dateNumbersRoundTrip()
    {
        // A leap day with milliseconds must come back exactly through the double.
        const QDateTime t(QDate(2024, 2, 29), QTime(13, 45, 30, 250));
        const double n = DateTimeToNumber(t);
        // Truncating the number gives the count of whole days since 30 December 1899.
        QCOMPARE(int(n), int(QDate(1899, 12, 30).daysTo(QDate(2024, 2, 29))));
        QCOMPARE(NumberToDateTime(n), t);
        const QDateTime early(QDate(1899, 12, 29), QTime(6, 0));
        QCOMPARE(DateTimeToNumber(early), -1.25);
        QCOMPARE(NumberToDateTime(-1.25), early);
        // NowNumber agrees with the current time to within one second, which is 1/86400 of a day.
        QVERIFY(qAbs(NowNumber() - DateTimeToNumber(QDateTime::currentDateTime())) < 1.0 / 86400);
        // Numbers outside the representable range give an invalid QDateTime and an empty date text
        // instead of a wrapped date.
        QVERIFY(!NumberToDateTime(qInf()).isValid());
        QVERIFY(DateText(1e300).isEmpty());
    }

    // Events posted before the wait run during it; the wait lasts at least ms.
    void delayProcessesEvents_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("0") << 0;
        QTest::newRow("100") << 100;
    }
    void delayProcessesEvents()
    {
        QFETCH(int, ms);
        bool fired = false;
        // The timer is posted before Delay starts, and nothing else runs the event loop here, so
        // fired is only set if Delay processes events.
        QTimer::singleShot(0, this, [&] { fired = true; });
        const qint64 start = TickCount();
        Delay(ms);
        QVERIFY(fired);
        // TickCount counts milliseconds, so the elapsed ticks must reach at least ms.
        QVERIFY(TickCount() - start >= ms);
    }

    void iniText()
    {
        // The text opens with a UTF-8 byte order mark and a comment line, and it mixes CRLF and LF
        // line ends.
        const QByteArray text = "\xEF\xBB\xBF; comment\n"
                                "[General]\r\n"
                                "  FontName = DejaVu Sans \r\n"
                                "Charset=0\n"
                                "Charset=1\n"
                                "[STRINGS]\n"
                                "Msg_01=|  spaced  |\n"
                                "Empty=\n"
                                "Eq=a=b\n"
                                "[general]\n"
                                "FontSize=9\n";
        IniText ini(text);
        // Section and key names match without case, and the value is trimmed of the surrounding
        // blanks.
        QCOMPARE(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("fontname"), QString()),
                 QStringLiteral("DejaVu Sans"));
        // With a duplicate key, the first value is the one read.
        QCOMPARE(ini.ReadString(QStringLiteral("General"), QStringLiteral("Charset"), QString()),
                 QStringLiteral("0"));
        // FontSize sits in the later "[general]" section, which merges with "[General]" because
        // section names ignore case.
        QCOMPARE(ini.ReadString(QStringLiteral("General"), QStringLiteral("FontSize"), QString()),
                 QStringLiteral("9"));
        // Only blanks outside the value are trimmed; the bars and the spaces between them are
        // returned as written.
        QCOMPARE(ini.ReadString(QStringLiteral("STRINGS"), QStringLiteral("Msg_01"), QString()),
                 QStringLiteral("|  spaced  |"));
        // A key that is present with an empty value gives an empty string, not the default.
        QCOMPARE(ini.ReadString(QStringLiteral("STRINGS"), QStringLiteral("Empty"), QStringLiteral("d")),
                 QString(""));
        // The line splits at the first "=", so the rest of the line stays in the value.
        QCOMPARE(ini.ReadString(QStringLiteral("STRINGS"), QStringLiteral("Eq"), QString()),
                 QStringLiteral("a=b"));
        QCOMPARE(ini.ReadString(QStringLiteral("STRINGS"), QStringLiteral("Missing"), QStringLiteral("d")),
                 QStringLiteral("d"));
        // Keys are listed once each in order of first appearance across the merged sections,
        // spelled as first written.
        QCOMPARE(
            ini.ReadSection(QStringLiteral("general")),
            QStringList({QStringLiteral("FontName"), QStringLiteral("Charset"), QStringLiteral("FontSize")}));
        // Sections are listed once per case-free name, using the first spelling.
        QCOMPARE(ini.Sections(), QStringList({QStringLiteral("General"), QStringLiteral("STRINGS")}));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vendor.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[VENDOR]\nComposerLanguage=Deutsch\n");
        f.close();
        // ReadIniString reads a file from disk with the same case-free lookup; for a missing file
        // it returns the default.
        QCOMPARE(ReadIniString(path, QStringLiteral("Vendor"), QStringLiteral("ComposerLanguage"), QString()),
                 QStringLiteral("Deutsch"));
        QCOMPARE(ReadIniString(dir.filePath(QStringLiteral("missing.ini")), QStringLiteral("VENDOR"),
                               QStringLiteral("ComposerLanguage"), QStringLiteral("English")),
                 QStringLiteral("English"));
    }

    void versionText()
    {
        const QString text = GetFileVersionText();
        QVERIFY(text.startsWith(QStringLiteral(KEYFORT_VERSION)));
        QStringList flags;
#ifndef NDEBUG
        flags << QStringLiteral("Debug");
#endif
#ifdef KEYFORT_PRERELEASE
        flags << QStringLiteral("Beta");
#endif
        // The expected text is the bare version, or the version followed by two spaces and the
        // build flags in parentheses, joined by ", ".
        const QString expected = flags.isEmpty()
                                     ? QStringLiteral(KEYFORT_VERSION)
                                     : QStringLiteral(KEYFORT_VERSION "  (%1)").arg(flags.join(", "));
        QCOMPARE(text, expected);
        QCOMPARE(GetFileVersionText(QCoreApplication::applicationFilePath()), expected);
        // A file without this program's version data gives an empty string.
        QCOMPARE(GetFileVersionText(QStringLiteral("/bin/sh")), QString());
        // Major is the first dot-separated part of the version string.
        QCOMPARE(TVersionInfo().Major(), QStringLiteral(KEYFORT_VERSION).section('.', 0, 0).toInt());
    }
};

KEYFORT_TEST_MAIN_CORE(TestUtils)
#include "TestUtils.moc"
