/*
 * Tests printing and CSV export of a database. Each test builds a database file with OpenDb and
 * StoreContent, then reopens it read-only. Printing goes to a PDF through a QPrinter set up like
 * the print dialog's PDF output, and the external pdfinfo and pdftotext tools, run through Run,
 * read the result back. The tests check the page count, each page's header, how mixed text
 * encodings come out, and the PDF's file permissions. Export checks cover the error for a path
 * that cannot be written and the CSV header for one that can. All files go into the one
 * QTemporaryDir member, which the test object owns.
 */
#include "core/common/KeyfortError.h"
#include "core/common/SecureBytes.h"
#include "core/database/DatabaseSession.h"
#include "gui/database/ExportCommand.h"
#include "gui/database/PrintDatabase.h"
#include "support/DatabaseTestUtils.h"
#include "support/EntryBuilder.h"
#include "support/TestMain.h"

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace keyfort;
using keyfort::test::OpenDb;
using keyfort::test::StoreContent;

namespace {

// Prints as the print dialog's "Print to File (PDF)" does; the number of pages.
int PrintToPdf(const DatabaseSession& db, const QString& dbPath, const QString& pdf)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(600);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // PrintDatabaseTo returns the page count, which multiPagePdf later compares with the count
    // pdfinfo reports.
    return PrintDatabaseTo(printer, db, dbPath);
}

// A run longer than 30 seconds or a non-zero exit only logs the arguments and stderr. The caller
// still gets whatever was on stdout, so its own text checks are what fail.
QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qWarning() << program << args << p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestPrintDatabase : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // A database long enough for several pages.
    QString makeDatabase()
    {
        const QString path = m_dir.filePath(QStringLiteral("print.kfdb"));
        // Three groups of 25 entries make 75 entries, which multiPagePdf expects to fill at least
        // three pages.
        const auto db = OpenDb(path, "printer1");
        db->SetGroups({"Alpha", "Beta", "Gamma"});
        for (const char* group : {"Alpha", "Beta", "Gamma"}) {
            for (int i = 0; i < 25; ++i) {
                const QByteArray content =
                    test::EntryBuilder()
                        .Address("https://example.org/" + QByteArray::number(i))
                        .Fields({"user" + QByteArray::number(i), "pass" + QByteArray::number(i)})
                        .Browser("Default")
                        .Content();
                // Names run from "Alpha entry 100" to "Gamma entry 124" (100 + 24). The last of
                // these is what multiPagePdf looks for to show that the last page was printed.
                StoreContent(*db, group, QByteArray(group) + " entry " + QByteArray::number(100 + i), content,
                             "DP");
            }
        }
        return path;
    }

private Q_SLOTS:
    void multiPagePdf()
    {
        const QString dbPath = makeDatabase();
        const auto opened = OpenDb(dbPath, "printer1", OpenMode::ReadOnly);
        const DatabaseSession& db = *opened;
        const QString pdf = m_dir.filePath(QStringLiteral("out.pdf"));
        const int pages = PrintToPdf(db, dbPath, pdf);
        // The failure message carries the actual page count.
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        // KEYFORT_PRINT_SAMPLE=file.pdf keeps a copy to look at.
        if (const QString keep = qEnvironmentVariable("KEYFORT_PRINT_SAMPLE"); !keep.isEmpty())
            QFile::copy(pdf, keep);

        const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
        // The \b keeps a count of 3 from matching "Pages: 30".
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(pages))));
        QVERIFY(info.contains(QStringLiteral("Keyfort")));
        // Every page must repeat the header text, its own page number and the database's file
        // name.
        for (int page = 1; page <= pages; ++page) {
            const QString text = Run(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                                      QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
            QVERIFY2(text.contains(QStringLiteral("Keyfort Database")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("Page %1").arg(page)));
            QVERIFY(text.contains(QFileInfo(dbPath).fileName()));
        }
        const QString all = Run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(all.contains(QStringLiteral("[Beta]")));
        // The fields were given as user<i> and pass<i>, so "#2=pass7" is the second field of entry
        // 7.
        QVERIFY(all.contains(QStringLiteral("#2=pass7")));
        // No stored value contains "<B>", so finding it would mean the printout's own markup came
        // out as text.
        QVERIFY(!all.contains(QStringLiteral("<B>")));
        QVERIFY(all.contains(QStringLiteral("Gamma entry 124"))); // the last entry reached the last page
    }

    // The printout holds every password in clear: the new PDF is the owner's
    // only. Each stored text is decoded by itself, so a Windows-1252 value
    // beside UTF-8 ones garbles neither, and a value is never read as markup.
    void pdfIsPrivateAndEachTextDecodedAlone()
    {
        const QString dbPath = m_dir.filePath(QStringLiteral("mixed.kfdb"));
        {
            const auto db = OpenDb(dbPath, "printer1");
            db->SetGroups(ListItems("|Caf\xc3\xa9s|"));
            // Per the comment above, the first field is a lone Windows-1252 byte. The second is
            // UTF-8 and looks like markup.
            const QByteArray content = test::EntryBuilder()
                                           .Address("https://example.org/")
                                           .Fields({"Jos\xe9", "cr\xc3\xa8me <B>x</B>"})
                                           .Browser("Default")
                                           .Content();
            StoreContent(*db, "Caf\xc3\xa9s",
                         "Entr\xc3\xa9"
                         "e",
                         content, "DP");
        }
        const auto opened = OpenDb(dbPath, "printer1", OpenMode::ReadOnly);
        const DatabaseSession& db = *opened;
        const QString pdf = m_dir.filePath(QStringLiteral("private.pdf"));
        // A single entry fits on one page.
        QCOMPARE(PrintToPdf(db, dbPath, pdf), 1);
        // Only the group and other bits are masked, so the owner's own permissions are not checked
        // here.
        QCOMPARE(QFile::permissions(pdf) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        const QString all = Run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        // Each expected string is in decoded form. Both accented values must come out right side
        // by side, and "<B>x</B>" must appear literally, not as formatting.
        for (const QString& shown :
             {QStringLiteral("[Caf\u00e9s]"), QStringLiteral("Entry=Entr\u00e9e"),
              QStringLiteral("#1=Jos\u00e9"), QStringLiteral("#2=cr\u00e8me <B>x</B>")})
            QVERIFY2(all.contains(shown), qPrintable(all));
    }

    void exportFailureIsReported()
    {
        const QString dbPath = makeDatabase();
        const auto opened = OpenDb(dbPath, "printer1", OpenMode::ReadOnly);
        const DatabaseSession& db = *opened;
        // The folder "no-such-folder" is never created, so the file cannot be opened for writing.
        const QString target = m_dir.filePath(QStringLiteral("no-such-folder/out.csv"));
        try {
            ExportDatabaseToFile(db, target, ExportFormat::Csv);
            // QFAIL is reached only if the export returned without throwing.
            QFAIL("no error for an unwritable export file");
        } catch (const FileError& error) {
            QVERIFY(QString::fromUtf8(error.what()).contains(target));
        }
        const QString ok = m_dir.filePath(QStringLiteral("out.csv"));
        // The same export into an existing folder must succeed and start with the CSV header line,
        // ending in CRLF.
        ExportDatabaseToFile(db, ok, ExportFormat::Csv);
        QFile f(ok);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("FileVersion=3.0\r\n"));
    }
};

KEYFORT_TEST_MAIN_GUI(TestPrintDatabase)
#include "TestPrintDatabase.moc"
