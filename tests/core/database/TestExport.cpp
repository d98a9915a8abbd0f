/*
 * Checks the text and CSV exports of a database session. Each test creates a new
 * password-protected database under its own file name, writes groups and raw entry records into
 * it, and compares what ExportText and ExportCsv produce byte for byte with the expected output.
 * The tests cover the groups of a new database, how empty fields are written, case-insensitive
 * entry order, a stamp that is not a number, the rules of CsvQuote, and a group name that holds a
 * comma.
 */
#include "core/common/Utils.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/Export.h"
#include "support/DatabaseTestUtils.h"
#include "support/EntryBuilder.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

using namespace keyfort;
using namespace keyfort::test;

namespace {

// An entry record with a fixed stamp: address, then fields 1 to 15.
QByteArray Record(const QByteArray& stamp, const QByteArray& url, const QByteArrayList& fields)
{
    // The stamp is given as text, so a test can pass one that is not a number, as
    // missingStampShowsDayZero does.
    return test::EntryBuilder().Address(url).Fields(fields).Browser("Default").StampText(stamp).Record();
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_count = 0;
    // Each call gives a new name, such as db1.kfdb and then db2.kfdb, so no test opens another
    // test's database.
    QString freshPath() { return m_dir.filePath(QStringLiteral("db%1.kfdb").arg(++m_count)); }
    // A new database, opened as the program opens one; the tests write into its store.
    std::unique_ptr<DatabaseSession> freshSession()
    {
        return DatabaseSession::Create(freshPath(), Pw("secret1"));
    }

private Q_SLOTS:
    void emptyDatabaseListsEveryGroup()
    {
        const auto session = freshSession();
        // A new database lists six groups, and each header is followed by a blank line even when
        // the group is empty.
        QCOMPARE(ExportText(*session, "[", "]"),
                 QByteArray("FileVersion=3.0\r\n\r\n[WebSite]\r\n\r\n[Internet]\r\n\r\n[Email]\r\n"
                            "\r\n[Personal]\r\n\r\n[Applications]\r\n\r\n[Miscellaneous]\r\n"));
        // With no entries, the CSV export is the same bytes as the text export.
        QCOMPARE(ExportCsv(*session, "[", "]"), ExportText(*session, "[", "]"));
    }

    void textSkipsEmptyFieldsCsvKeepsThem()
    {
        const auto session = freshSession();
        session->SetGroups({"Mail"});
        // The three given values fill fields 1 to 3, and field 2 is empty.
        PutRecord(*session, "Mail", "Box", Record("2.5", "https://mail.example", {"joe", "", "x=1"}));
        const QByteArray stamp = DateTimeText(2.5).toUtf8();
        // The text form leaves out the empty field 2 but keeps the numbering, so "#1" is followed
        // by "#3". The value "x=1" is written as it is after "#3=".
        QCOMPARE(ExportText(*session, "[", "]"),
                 "FileVersion=3.0\r\n\r\n[Mail]\r\n\r\n    Entry=Box\r\n        Date=" + stamp +
                     "\r\n        URL=https://mail.example\r\n        #1=joe\r\n        #3=x=1\r\n");
        // A CSV row is the name, the date and the address, then all 15 fields. Three are given
        // here, so the 12 empty fields 4 to 15 add 12 trailing commas.
        QCOMPARE(ExportCsv(*session, "[", "]"), "FileVersion=3.0\r\n\r\n[Mail]\r\nBox," + stamp +
                                                    ",https://mail.example,joe,,x=1" + QByteArray(12, ',') +
                                                    "\r\n");
    }

    // Groups and entries as the session lists them: a blank group name and a
    // line without "=" stand for nothing, in the windows and in the export.
    void onlyWhatTheSessionLists()
    {
        const auto session = freshSession();
        session->SetGroups({"Mail"});
        PutRecord(*session, "Mail", "Box", Record("2.5", "https://mail.example", {"joe"}));
        // EditFileText rewrites the decrypted file text. It adds a blank group " " to the Tabs
        // line and appends a line without "=", and the export must show neither.
        EditFileText(*session, "secret1", [](QByteArray text) {
            return text.replace("Tabs=|Mail|", "Tabs=|Mail| |") + "a line without an equals sign\r\n";
        });
        QCOMPARE(session->Groups(), QByteArrayList{"Mail"});
        QCOMPARE(ExportText(*session, "[", "]"),
                 "FileVersion=3.0\r\n\r\n[Mail]\r\n\r\n    Entry=Box\r\n        Date=" +
                     DateTimeText(2.5).toUtf8() +
                     "\r\n        URL=https://mail.example\r\n        #1=joe\r\n");
    }

    void entriesSortedIgnoringCase()
    {
        const auto session = freshSession();
        session->SetGroups({"G"});
        for (const char* name : {"delta", "Bravo", "alpha", "Charlie"})
            PutRecord(*session, "G", name, Record("1", "", {}));
        // The brackets are empty here; only the order of the "Entry=" lines is checked.
        const QByteArray text = ExportText(*session, "", "");
        const qsizetype a = text.indexOf("Entry=alpha"), b = text.indexOf("Entry=Bravo"),
                        c = text.indexOf("Entry=Charlie"), d = text.indexOf("Entry=delta");
        // The check a > 0 also proves that alpha was found, since indexOf returns -1 for a text it
        // does not find.
        QVERIFY(a > 0 && a < b && b < c && c < d);
    }

    void missingStampShowsDayZero()
    {
        const auto session = freshSession();
        session->SetGroups({"G"});
        PutRecord(*session, "G", "E", Record("not a number", "", {}));
        // A stamp that cannot be read is shown as day zero, and the next line pins day zero to a
        // date text beginning with 30 December 1899.
        QVERIFY(ExportText(*session, "", "").contains("Date=" + DateTimeText(0).toUtf8() + "\r\n"));
        QVERIFY(DateTimeText(0).startsWith(QStringLiteral("30-DEC-1899  00")));
    }

    void csvQuote_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("quoted");
        // Only a quote or a comma causes quoting. Semicolons, leading blanks and line breaks are
        // left as they are, and an empty value stays empty.
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
        // A quote inside the value is doubled, and the whole value is wrapped in quotes.
        QTest::newRow("quote") << QByteArray("a\"b") << QByteArray("\"a\"\"b\"");
        QTest::newRow("comma") << QByteArray("a,b") << QByteArray("\"a,b\"");
        QTest::newRow("semicolon and blank") << QByteArray(" a;b") << QByteArray(" a;b");
        QTest::newRow("line break") << QByteArray("a\nb") << QByteArray("a\nb");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void csvQuote()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, quoted);
        QCOMPARE(CsvQuote(value), quoted);
    }

    void groupWithCommaIsQuotedInsideBrackets()
    {
        const auto session = freshSession();
        session->SetGroups({"Work, old"});
        // The group name is quoted first and then put inside the given brackets.
        QCOMPARE(ExportCsv(*session, "[", "]"), QByteArray("FileVersion=3.0\r\n\r\n[\"Work, old\"]\r\n"));
    }
};

KEYFORT_TEST_MAIN_CORE(TestExport)
#include "TestExport.moc"
