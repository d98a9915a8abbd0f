/*
 * Tests of the encrypted ini-style store TQMemIniFile cover the group list under Main/Tabs and
 * entry records stored as delimited lists, which hold a stamp, an attribute item, an address,
 * field slots and a browser. They also cover moving, renaming and deleting entries, refusing
 * records that use up every delimiter, and stamp formatting across locales. Each test takes its
 * own database file in a temporary directory through freshPath. Several tests reopen or decrypt
 * that file with the same password to check what was persisted. A randomized test checks section
 * and key lookups, which match regardless of case, against a plain first-match model.
 */
#include "StoreTestUtils.h"
#include "core/common/KeyfortError.h"
#include "core/common/Utils.h"
#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"
#include "core/database/QIniFile.h"
#include "support/DatabaseTestUtils.h"
#include "support/EntryBuilder.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace keyfort;
using namespace keyfort::test;

namespace {

// Builds the record content that SetEntry stores, from an address, a list of field values and a
// browser name.
QByteArray Content(const QByteArray& url, const QByteArrayList& fields, const QByteArray& browser)
{
    return test::EntryBuilder().Address(url).Fields(fields).Browser(browser).Content();
}

} // namespace

class TestEntries : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_count = 0;
    // The counter is incremented before use, so the files are named db1.kfdb, db2.kfdb and so on.
    // All of them live in m_dir for as long as the test object exists.
    QString freshPath() { return m_dir.filePath(QStringLiteral("db%1.kfdb").arg(++m_count)); }

private Q_SLOTS:
    void groups()
    {
        const QString file = freshPath();
        TQMemIniFile doc(file, Pw("abcdef"));
        // With the Tabs key removed, GetGroups falls back to DefaultGroups.
        doc.DeleteKey("Main", "Tabs");
        QCOMPARE(doc.GetGroups(), QByteArray(DefaultGroups.toByteArray()));
        doc.SetGroups("|Work|Home|");
        QCOMPARE(doc.GetGroups(), QByteArray("|Work|Home|"));
        // SetGroups writes through to the encrypted file, and the line ends in CRLF.
        QVERIFY(DecryptFile(file, "abcdef").contains("Tabs=|Work|Home|\r\n"));
    }

    void attributesStored_data()
    {
        QTest::addColumn<QByteArray>("letters");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("read");
        // Trailing 'D' letters are dropped after a leading "*" when stored, and reading pads back
        // to 15 letters with 'D'. For example, "DP" plus 13 'D' is stored as "*DP".
        QTest::newRow("DP then D") << "DP" + QByteArray(13, 'D') << QByteArray("*DP")
                                   << "DP" + QByteArray(13, 'D');
        QTest::newRow("all regular") << QByteArray(15, 'D') << QByteArray("*") << QByteArray(15, 'D');
        QTest::newRow("NDDP") << "NDDP" + QByteArray(11, 'D') << QByteArray("*NDDP")
                              << "NDDP" + QByteArray(11, 'D');
        // No letters at all are stored as a bare "*" and read back as 15 'D'.
        QTest::newRow("empty") << QByteArray() << QByteArray("*") << QByteArray(15, 'D');
    }
    void attributesStored()
    {
        QFETCH(QByteArray, letters);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, read);
        TQMemIniFile doc(freshPath(), Pw("abcdef"));
        SetEntry(doc, "WebSite", "e", Content("u", {"a", "b"}, "Firefox"), letters);
        // Item 1 of the raw record is the attribute item.
        QCOMPARE(ListItem(doc.ReadString("WebSite", "e", ""), 1), stored);
        QCOMPARE(StoredIn(doc, "WebSite", "e").attributes, read);
    }

    void entryReaders()
    {
        const QString file = freshPath();
        {
            TQMemIniFile doc(file, Pw("abcdef"));
            // The stamp must fall between the times taken before and after the write, with 1e-6 of
            // slack.
            const double before = DateTimeToNumber(QDateTime::currentDateTime());
            SetEntry(doc, "Email", "Mail", Content("https://mail", {"me", "pa|ss", "", "note"}, "Chrome"),
                     "DP");
            const double after = DateTimeToNumber(QDateTime::currentDateTime());
            const double stamp = StoredIn(doc, "Email", "Mail").stamp;
            QVERIFY(stamp >= before - 1e-6 && stamp <= after + 1e-6);
        }
        TQMemIniFile doc(file, Pw("abcdef"));
        // The file is reopened and read with a different case for both section and key.
        const QByteArray record = doc.ReadString("email", "MAIL", "");
        // The field "pa|ss" forces "^" as the delimiter.
        QCOMPARE(record.front(), '^'); // a field holds "|"
        // The 19 items are the stamp, the attribute item, the address, 15 field slots and the
        // browser.
        QCOMPARE(ListCount(record), 19);
        QCOMPARE(StoredIn(doc, "Email", "Mail").address, QByteArray("https://mail"));
        QCOMPARE(StoredIn(doc, "Email", "Mail").Field(1), QByteArray("me"));
        QCOMPARE(StoredIn(doc, "Email", "Mail").Field(2), QByteArray("pa|ss"));
        QCOMPARE(StoredIn(doc, "Email", "Mail").Field(4), QByteArray("note"));
        // Field numbers start at 1 and stop at 15, so Field(16) is empty even though the browser
        // follows.
        QCOMPARE(StoredIn(doc, "Email", "Mail").Field(16), QByteArray());
        QCOMPARE(StoredIn(doc, "Email", "Mail").browser, QByteArray("Chrome"));
        // FieldsList counts from 0: it holds the 15 fields followed by the browser, so item 1 is
        // Field(2) and item 15 is "Chrome".
        const QByteArray fields = StoredIn(doc, "Email", "Mail").FieldsList();
        QCOMPARE(ListCount(fields), 16);
        QCOMPARE(ListItem(fields, 1), QByteArray("pa|ss"));
        QCOMPARE(ListItem(fields, 15), QByteArray("Chrome"));
        // A missing entry reads as all empty.
        QCOMPARE(StoredIn(doc, "Email", "none").address, QByteArray());
        // A missing entry has a stamp of 0.0 and attributes padded to 15 'D'.
        QCOMPARE(StoredIn(doc, "Email", "none").stamp, 0.0);
        QCOMPARE(StoredIn(doc, "Email", "none").attributes, QByteArray(15, 'D'));
        QCOMPARE(Names(doc, "Email"), QByteArrayList({"Mail"}));
    }

    void shortRecordHasNoBrowser()
    {
        TQMemIniFile doc(freshPath(), Pw("abcdef"));
        // Eighteen items end right before the browser slot, so the browser reads empty while
        // Field(15) is the last item.
        QByteArrayList items(18, "x");
        doc.WriteString("G", "e", ListFromItems(items));
        QCOMPARE(StoredIn(doc, "G", "e").browser, QByteArray());
        QCOMPARE(StoredIn(doc, "G", "e").Field(15), QByteArray("x"));
    }

    void moveAndRename()
    {
        const QString file = freshPath();
        TQMemIniFile doc(file, Pw("abcdef"));
        doc.WriteString("A", "e", "|1.5|*|old|");
        doc.WriteString("B", "target", "|2.5|*|replaced|");
        doc.WriteString("B", "other", "|3.5|*|x|");
        // The destination already holds "target". Its line is overwritten in place with the moved
        // value and takes the new spelling "TARGET".
        doc.MoveEntry("A", "B", "e", "TARGET");
        QCOMPARE(Names(doc, "A"), QByteArrayList());
        QCOMPARE(Names(doc, "B"), QByteArrayList({"TARGET", "other"}));
        QCOMPARE(doc.ReadString("B", "target", ""), QByteArray("|1.5|*|old|"));
        QCOMPARE(StoredIn(doc, "B", "target").stamp, 1.5);
        // A rename within the same section keeps the entry's position.
        doc.MoveEntry("B", "B", "other", "Zed");
        QCOMPARE(Names(doc, "B"), QByteArrayList({"TARGET", "Zed"}));
        // Moving into a section that does not exist yet creates it.
        doc.MoveEntry("B", "New", "Zed", "Zed");
        QCOMPARE(doc.ReadString("New", "zed", ""), QByteArray("|3.5|*|x|"));
        // Moving a missing entry creates nothing.
        doc.MoveEntry("B", "C", "missing", "m");
        QVERIFY(!doc.SectionExists("C"));
        // Deletion matches regardless of case, so "target" removes "TARGET" and leaves B empty.
        doc.DeleteEntry("B", "target");
        QCOMPARE(Names(doc, "B"), QByteArrayList());
        // Reopening from disk confirms that the moves were saved.
        TQMemIniFile reread(file, Pw("abcdef"));
        QCOMPARE(Names(reread, "New"), QByteArrayList({"Zed"}));
        // A name containing "=" or starting with ";" throws InvalidValueError, and the entry stays
        // where it was.
        QVERIFY_THROWS_EXCEPTION(InvalidValueError, doc.MoveEntry("New", "B", "Zed", "a=b"));
        QVERIFY_THROWS_EXCEPTION(InvalidValueError, doc.MoveEntry("New", "New", "Zed", ";comment"));
        QCOMPARE(Names(doc, "New"), QByteArrayList({"Zed"}));
    }

    void recordUsingEveryDelimiterRefused()
    {
        const QString file = freshPath();
        TQMemIniFile doc(file, Pw("abcdef"));
        // These file bytes are kept so that a refused write can be shown to leave the file
        // untouched.
        const QByteArray before = ReadBytes(file);
        // "*" is always in the attribute item; the fields take the nine others.
        QVERIFY_THROWS_EXCEPTION(InvalidValueError,
                                 SetEntry(doc, "G", "e", Content("|^!~", {"@#$&", "\xff"}, ""), "D"));
        QVERIFY(!doc.SectionExists("G"));
        QCOMPARE(ReadBytes(file), before);
        // Without "\xff" in the fields, "\xff" is still free, and the record is stored with it as
        // the delimiter.
        SetEntry(doc, "G", "e", Content("|^!~", {"@#$&"}, ""), "D");
        QCOMPARE(StoredIn(doc, "G", "e").address, QByteArray("|^!~"));
        QCOMPARE(doc.ReadString("G", "e", "").front(), '\xff');
        // SetGroups refuses a group item that uses every candidate in the same way.
        QVERIFY_THROWS_EXCEPTION(InvalidValueError, doc.SetGroups(ListFromItems({"|^!~@#$&*\xff"})));
    }

    void stampSeparators()
    {
        // Stamps are written with 13 decimal digits, using the given locale's decimal separator.
        QCOMPARE(FormatStamp(1.5, QLocale::c()), QByteArray("1.5000000000000"));
        QCOMPARE(FormatStamp(40544.75, QLocale(QLocale::German)), QByteArray("40544,7500000000000"));
        // Parsing accepts either "," or "." whatever the locale, and unparseable or empty text
        // gives 0.0.
        QCOMPARE(ParseStamp("40544,75"), 40544.75);
        QCOMPARE(ParseStamp("40544.75", QLocale(QLocale::German)), 40544.75);
        QCOMPARE(ParseStamp("garbage"), 0.0);
        QCOMPARE(ParseStamp(""), 0.0);
        // Day 0 is 1899-12-30 at midnight, so noon on 1899-12-31 is 1.5.
        const QDateTime noon(QDate(1899, 12, 31), QTime(12, 0));
        QCOMPARE(DateTimeToNumber(noon), 1.5);
        QCOMPARE(NumberToDateTime(1.5), noon);
        QCOMPARE(NumberToDateTime(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    }

    void stampWrittenInLocale()
    {
        // Under a German default locale the stamp is written with a comma. The default is reset to
        // C before the checks, so a failed check cannot leave German set for later tests.
        QLocale::setDefault(QLocale(QLocale::German));
        TQMemIniFile doc(freshPath(), Pw("abcdef"));
        SetEntry(doc, "G", "e", "|u|", "");
        const QByteArray stamp = ListItem(doc.ReadString("G", "e", ""), 0);
        QLocale::setDefault(QLocale::c());
        QVERIFY(stamp.contains(','));
        QCOMPARE(stamp.size() - stamp.indexOf(',') - 1, 13);
        // The comma stamp still parses back to a current day number above 40000.
        QVERIFY(StoredIn(doc, "G", "e").stamp > 40000);
    }

    // Random changes against a plain model: the index must always find what a
    // linear first-match scan finds.
    void indexAgreesWithLinearScan()
    {
        TQMemIniFile doc(freshPath(), Pw("abcdef"));
        // The document is cleared so that the model and the document both start empty.
        doc.Clear();
        using Model = std::vector<std::pair<QByteArray, std::vector<std::pair<QByteArray, QByteArray>>>>;
        Model model;
        // Names compare regardless of case, matching the document's lookups.
        auto same = [](const QByteArray& a, const QByteArray& b) { return a.toLower() == b.toLower(); };
        auto findSection = [&](const QByteArray& name) {
            return std::find_if(model.begin(), model.end(), [&](auto& s) { return same(s.first, name); });
        };
        // The fixed seed makes every run take the same steps.
        QRandomGenerator random(1234);
        // The case variants make different spellings hit the same section or key.
        const QByteArrayList names{"a", "A", "b", "c", "Bb", "bB"};
        for (int step = 0; step < 3000; ++step) {
            const QByteArray section = names[random.bounded(names.size())];
            const QByteArray key = names[random.bounded(names.size())];
            const QByteArray value = QByteArray::number(step);
            switch (random.bounded(5)) {
            case 0:
            case 1: {
                // A write replaces the first matching key and takes the new key spelling, while a
                // section keeps the spelling it was created with.
                doc.WriteString(section, key, value);
                auto s = findSection(section);
                if (s == model.end()) {
                    model.push_back({section, {}});
                    s = std::prev(model.end());
                }
                auto l = std::find_if(s->second.begin(), s->second.end(),
                                      [&](auto& l) { return same(l.first, key); });
                if (l == s->second.end())
                    s->second.push_back({key, value});
                else
                    *l = {key, value};
                break;
            }
            case 2: {
                doc.DeleteKey(section, key);
                auto s = findSection(section);
                if (s != model.end()) {
                    auto l = std::find_if(s->second.begin(), s->second.end(),
                                          [&](auto& l) { return same(l.first, key); });
                    if (l != s->second.end())
                        s->second.erase(l);
                }
                break;
            }
            case 3:
                // Sections are erased only rarely, so they have time to fill up.
                if (random.bounded(10) == 0) {
                    doc.EraseSection(section);
                    auto s = findSection(section);
                    if (s != model.end())
                        model.erase(s);
                }
                break;
            case 4:
                if (random.bounded(20) == 0) {
                    // AddSection appends a new section even when one of that name exists. Lookups
                    // must still find the first match, and later sections with the same name stay
                    // as separate, shadowed blocks.
                    doc.AddSection(section);
                    model.push_back({section, {}});
                }
                break;
            }
            // All 36 section and key pairs are checked after every step, with "none" for anything
            // absent.
            for (const QByteArray& s : names) {
                for (const QByteArray& k : names) {
                    auto ms = findSection(s);
                    QByteArray expected = "none";
                    if (ms != model.end()) {
                        auto l = std::find_if(ms->second.begin(), ms->second.end(),
                                              [&](auto& l) { return same(l.first, k); });
                        if (l != ms->second.end())
                            expected = l->second;
                    }
                    QCOMPARE(doc.ReadString(s, k, "none"), expected);
                }
            }
        }
        // The expected text has a header for each section, then its key=value lines, then a blank
        // line, all ending in CRLF.
        QByteArray text;
        for (auto& [name, lines] : model) {
            text += "[" + name + "]\r\n";
            for (auto& [k, v] : lines)
                text += k + "=" + v + "\r\n";
            text += "\r\n";
        }
        const SecureBytes rendered = doc.DocumentText();
        QCOMPARE(QByteArray(rendered.constData(), rendered.size()), text);
    }
};

KEYFORT_TEST_MAIN_CORE(TestEntries)
#include "TestEntries.moc"
