// What help links may open, the search-all context lines, and which document the
// editor's Help button shows for a language.
#include "gui/help/HelpDocuments.h"
#include "platform/AppReg.h"
#include "platform/ProgramFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace keyfort;

namespace {

// Creates the parent folders first, because QFile cannot open a file in a folder that does not
// exist. The default content is a minimal rich-text document. A failed open is recorded as a test
// failure, but it only returns from this helper.
void WriteFile(const QString& path, const QByteArray& bytes = "{\\rtf1 x}")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestHelpDocuments : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every test resolves against this folder, which lies under the program folder set in
    // initTestCase.
    QString helpFolder() const { return m_dir.filePath(QStringLiteral("program/HELP")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Sets the program folder so that helpers taking no folder argument, such as
        // LearnNewEntryDocument, find the files written below.
        SetProgramFolder(m_dir.filePath(QStringLiteral("program")));
        WriteFile(helpFolder() + QStringLiteral("/Options.rtf"));
        WriteFile(helpFolder() + QStringLiteral("/LearnNewEntry_English.rtf"));
        // Only the German document lives in a language subfolder. No Hebrew one is written, and
        // learnDocumentByLanguage relies on that for its fallback case.
        WriteFile(helpFolder() + QStringLiteral("/Deutsch/LearnNewEntry_Deutsch.rtf"));
        // notes.txt and run.sh exist in the folder, so their refusals in links_data come from
        // their kind and not from their absence.
        WriteFile(helpFolder() + QStringLiteral("/notes.txt"));
        // outside.rtf sits one level above HELP. It is the target of both the "../" path and the
        // symbolic link, and both must be refused.
        WriteFile(m_dir.filePath(QStringLiteral("outside.rtf")));
        // Escape.rtf lies inside the folder by name but resolves outside it. The resolver is
        // expected to refuse it, while HelpDocumentFiles still lists it.
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("outside.rtf")),
                            helpFolder() + QStringLiteral("/Escape.rtf")));
        WriteFile(helpFolder() + QStringLiteral("/run.sh"), "#!/bin/sh\n");
    }

    void cleanup()
    {
        // Removes the language setting after each test, so a language written by
        // learnDocumentByLanguage cannot change the document that other tests expect.
        AppRegistry().DeleteKey(QStringLiteral("QMainForm"), QStringLiteral("ComposerLanguage"));
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("target");
        // The kinds are stored as ints because the kind column is declared as int.
        const int web = int(HelpLink::Kind::Web), document = int(HelpLink::Kind::Document),
                  refused = int(HelpLink::Kind::Refused);
        const QString options = helpFolder() + QStringLiteral("/Options.rtf");
        // Web rows expect the target unchanged, with two exceptions: a bare www name gains an
        // https scheme, and surrounding quotes and a trailing full stop are dropped.
        QTest::newRow("https") << "https://example.org/a?b=c" << web << "https://example.org/a?b=c";
        QTest::newRow("http") << "http://example.org" << web << "http://example.org";
        QTest::newRow("www name") << "www.example.org" << web << "https://www.example.org";
        QTest::newRow("quoted, with a full stop")
            << "\"https://example.org/x\"." << web << "https://example.org/x";
        // All three document rows expect the same absolute path. A missing .rtf extension is added
        // and a "#place" part is left out of the target.
        QTest::newRow("help document") << "Options.rtf" << document << options;
        QTest::newRow("help document without extension") << "Options" << document << options;
        QTest::newRow("help document with place") << "Options.rtf#general" << document << options;
        // Every refused row expects an empty target. A link must name an existing .rtf file that
        // stays inside the folder; other schemes (file, mailto, javascript), absolute program
        // paths, a leading dash and the empty string are refused.
        QTest::newRow("missing document") << "Nothing.rtf" << refused << QString();
        QTest::newRow("program") << "/usr/bin/xterm" << refused << QString();
        QTest::newRow("script beside the documents") << "run.sh" << refused << QString();
        QTest::newRow("other file beside the documents") << "notes.txt" << refused << QString();
        QTest::newRow("file address") << "file:///etc/passwd" << refused << QString();
        QTest::newRow("file address of a document") << "file:Options.rtf" << refused << QString();
        QTest::newRow("path out of the folder") << "../outside.rtf" << refused << QString();
        QTest::newRow("symbolic link out of the folder") << "Escape.rtf" << refused << QString();
        QTest::newRow("mail") << "mailto:a@b.c" << refused << QString();
        QTest::newRow("javascript") << "javascript:alert(1)" << refused << QString();
        QTest::newRow("option-like") << "--help" << refused << QString();
        QTest::newRow("empty") << "" << refused << QString();
    }

    void links()
    {
        QFETCH(QString, link);
        QFETCH(int, kind);
        QFETCH(QString, target);
        // The help folder is passed explicitly, so resolution here does not depend on the program
        // folder.
        const HelpLink resolved = ResolveHelpLink(link, helpFolder());
        QCOMPARE(int(resolved.kind), kind);
        QCOMPARE(resolved.target, target);
    }

    void context_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("hit");
        QTest::addColumn<QString>("expected");
        // A short line comes back whole, with only its outer blanks trimmed.
        QTest::newRow("short line whole") << "  The entry is armed.  "
                                          << "armed"
                                          << "The entry is armed.";
        const QString longStart =
            QStringLiteral("one two three four five six seven eight nine ten eleven twelve HIT "
                           "after");
        // Worked: HIT starts at index 63, and 63 − 30 = 33 is the blank after "seven", so the
        // context begins at "eight".
        QTest::newRow("from a blank 30 before") << longStart << "HIT"
                                                << "eight nine ten eleven twelve HIT after";
        const QString longEnd =
            QStringLiteral("HIT alpha bravo charlie delta echo foxtrot golf hotel india juliet "
                           "kilo lima mike");
        // Worked: HIT ends at index 3. The last blank at or before 3 + 60 = 63 is at 59, just
        // after "india", so "juliet" and the words after it are cut.
        QTest::newRow("to the last blank within 60 after")
            << longEnd << "HIT"
            << "HIT alpha bravo charlie delta echo foxtrot golf hotel india";
        // With no blank to cut at, the context is exactly 30 characters before the hit and 60
        // after it.
        QTest::newRow("no blanks") << QString(100, QLatin1Char('x')) + QStringLiteral("HIT") +
                                          QString(100, QLatin1Char('y'))
                                   << "HIT"
                                   << QString(30, QLatin1Char('x')) + QStringLiteral("HIT") +
                                          QString(60, QLatin1Char('y'));
    }

    void context()
    {
        QFETCH(QString, line);
        QFETCH(QString, hit);
        QFETCH(QString, expected);
        // indexOf gives the first occurrence; each row holds its hit exactly once.
        QCOMPARE(HitContext(line, int(line.indexOf(hit)), int(hit.size())), expected);
    }

    void learnDocumentByLanguage()
    {
        const QString english = helpFolder() + QStringLiteral("/LearnNewEntry_English.rtf");
        // false means Ctrl is not held. With no language setting, the English document at the top
        // of HELP is chosen.
        QCOMPARE(LearnNewEntryDocument(false), english);
        AppRegistry().WriteString(QStringLiteral("QMainForm"), QStringLiteral("ComposerLanguage"),
                                  QStringLiteral("Deutsch"));
        // The language name picks both the subfolder and the file-name suffix.
        QCOMPARE(LearnNewEntryDocument(false),
                 helpFolder() + QStringLiteral("/Deutsch/LearnNewEntry_Deutsch.rtf"));
        // Ctrl held: the English document.
        QCOMPARE(LearnNewEntryDocument(true), english);
        // A language without its own document falls back to the English one.
        AppRegistry().WriteString(QStringLiteral("QMainForm"), QStringLiteral("ComposerLanguage"),
                                  QStringLiteral("Hebrew"));
        // The fallback is the English path itself, not an empty string.
        QCOMPARE(LearnNewEntryDocument(false), english);
    }

    void documentList()
    {
        // Only top-level .rtf files are expected, in name order. notes.txt, run.sh and the file in
        // the Deutsch subfolder are left out, while the symbolic link Escape.rtf is listed.
        const QStringList files = HelpDocumentFiles(helpFolder());
        QStringList names;
        for (const QString& file : files)
            names += QFileInfo(file).fileName();
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Escape.rtf"), QStringLiteral("LearnNewEntry_English.rtf"),
                              QStringLiteral("Options.rtf")}));
    }
};

KEYFORT_TEST_MAIN_GUI(TestHelpDocuments)
#include "TestHelpDocuments.moc"
