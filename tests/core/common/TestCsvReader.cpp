// Reading CSV as password exports write it: quoting, line breaks inside values,
// byte-order marks, both line ends, and damaged text refused with its line.

#include "core/common/CsvReader.h"
#include "core/common/KeyfortError.h"
#include "support/TestMain.h"

using namespace keyfort;

using Rows = QList<QByteArrayList>;
// Lets the Rows type serve as a QTest data column.
Q_DECLARE_METATYPE(Rows)

class TestCsvReader : public QObject
{
    Q_OBJECT

    static Rows Values(const QList<CsvRecord>& records)
    {
        // Keeps only the values of each record, so comparing rows ignores line numbers, which
        // readsAwkwardFiles checks on its own.
        Rows rows;
        for (const CsvRecord& r : records)
            rows.append(r.values);
        return rows;
    }

private Q_SLOTS:
    void readsAwkwardFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Rows>("rows");
        // The line each record starts on, counted from 1 in the input text.
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("plain LF") << QByteArray("a,b\nc,d\n") << Rows{{"a", "b"}, {"c", "d"}}
                                  << QList<int>{1, 2};
        QTest::newRow("CR LF, no final line end")
            << QByteArray("a,b\r\nc,d") << Rows{{"a", "b"}, {"c", "d"}} << QList<int>{1, 2};
        // The byte-order mark is dropped, so the first value is exactly name.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBFname,url\n") << Rows{{"name", "url"}} << QList<int>{1};
        // A doubled quote inside quotes reads as a single quote, and a pair of quotes with nothing
        // between them gives an empty value.
        QTest::newRow("quotes and commas") << QByteArray("\"a,b\",\"say \"\"hi\"\"\",\"\"\n")
                                           << Rows{{"a,b", "say \"hi\"", ""}} << QList<int>{1};
        QTest::newRow("line breaks inside a value")
            << QByteArray("x,\"one\r\ntwo\nthree\"\ny,z\n") << Rows{{"x", "one\r\ntwo\nthree"}, {"y", "z"}}
            << QList<int>{1, 4};
        QTest::newRow("empty values and empty lines")
            << QByteArray(",,\n\n\r\nlast,,\n") << Rows{{"", "", ""}, {"last", "", ""}} << QList<int>{1, 4};
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9,\xE2\x82\xAC\n")
                               << Rows{{"caf\xC3\xA9", "\xE2\x82\xAC"}} << QList<int>{1};
    }
    void readsAwkwardFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(Rows, rows);
        QFETCH(QList<int>, lines);
        const QList<CsvRecord> records = ReadCsv(text);
        QCOMPARE(Values(records), rows);
        QList<int> starts;
        for (const CsvRecord& r : records)
            starts.append(r.line);
        QCOMPARE(starts, lines);
    }

    // Each message starts with the line of the fault; for a quote that is never closed, that is
    // the line where the quote opened.
    void refusesDamagedText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("not UTF-8") << QByteArray("a,b\nc,\xE9t\xE9\n")
                                   << QStringLiteral("Line 2: the text is not UTF-8.");
        QTest::newRow("quote inside a value")
            << QByteArray("a,b\"c\n") << QStringLiteral("Line 1: a double quote inside a value");
        QTest::newRow("text after the closing quote")
            << QByteArray("ok\n\"a\"b,c\n") << QStringLiteral("Line 2: text after the closing double quote");
        QTest::newRow("never closed") << QByteArray("a\n\"open,\nmore\n")
                                      << QStringLiteral("Line 2: a value in double quotes is never closed.");
    }
    void refusesDamagedText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            ReadCsv(text);
            // Reached only if ReadCsv returns without throwing.
            QFAIL("damaged text was read");
        } catch (const FormatError& e) {
            // A prefix match, so the message may go on after the expected text.
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
    }
};

KEYFORT_TEST_MAIN_CORE(TestCsvReader)
#include "TestCsvReader.moc"
