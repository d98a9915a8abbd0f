// The help viewer on the private display with the help documents the build
// makes: showing and hiding, find, search over all documents, links, printing.
#include "gui/help/FindAllDlg.h"
#include "gui/help/FindDlg.h"
#include "gui/help/QHelp.h"
#include "platform/AppReg.h"
#include "platform/ProgramFolder.h"
#include "support/DialogAnswer.h"
#include "support/DialogScript.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

using namespace keyfort;
using keyfort::test::MsgBoxAnswer;

namespace {

// Starts an external tool and returns its standard output as UTF-8. If the tool does not finish
// within 30 seconds the result is empty, so the caller's contains check fails and prints the empty
// text. Standard error is not read.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestQHelp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // An empty name gives the HELP folder itself, which initTestCase uses to create it.
    QString help(const QString& name) const { return m_dir.filePath(QStringLiteral("program/HELP/") + name); }
    // Returns the help window the tests share; cleanup allows for it being null.
    THelpForm* form() const { return HelpForm(); }

    // The point of the view's viewport over the middle of the first occurrence of text.
    QPoint pointOf(const QString& text) const
    {
        QTextEdit* view = form()->View();
        const QTextCursor hit = view->document()->find(text);
        // A missing text gives a null point, which LinkAt then reads as the top-left corner.
        if (hit.isNull())
            return {};
        // Moving the view's own text cursor and calling ensureCursorVisible scrolls the hit into
        // view. It also changes the selection and may scroll, so a point taken earlier can go
        // stale.
        QTextCursor middle(view->document());
        middle.setPosition(hit.selectionStart() + int(text.size()) / 2);
        view->setTextCursor(middle);
        view->ensureCursorVisible();
        // cursorRect is in viewport coordinates, the same coordinates LinkAt and the mouse events
        // sent to viewport() use.
        return view->cursorRect(middle).center();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // These tests wait for windows to be exposed and activated, which needs a running window
        // manager on the private display.
        QVERIFY(keyfort::test::WaitForWindowManager());
        QVERIFY(m_dir.isValid());
        SetProgramFolder(m_dir.filePath(QStringLiteral("program")));
        QDir().mkpath(help(QString()));
        // The documents come from the build output, so the tests exercise the real help text.
        // Later tests name several of them, hence the lower bound on the count; when it fails, the
        // message prints the names found.
        const QDir built(QStringLiteral(KEYFORT_BIN_DIR "/HELP"));
        const QStringList documents = built.entryList({QStringLiteral("*.rtf")}, QDir::Files);
        QVERIFY2(documents.size() >= 5, qPrintable(documents.join(QLatin1Char(','))));
        for (const QString& name : documents)
            QVERIFY(QFile::copy(built.filePath(name), help(name)));
        // A document with links that must not open.
        QFile bad(help(QStringLiteral("Zz_Links.rtf")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(
            "{\\rtf1{\\colortbl;\\red0\\green0\\blue255;}Start {\\cf1\\ul /usr/bin/xterm} now.\\par "
            "Run {\\field{\\*\\fldinst HYPERLINK \"../../outside.sh\"}{\\fldrslt the script}} here.\\par "
            "Read {\\cf1\\ul Options} too.}");
    }

    void cleanup()
    {
        // Each test starts with the help window hidden and no search-all window showing.
        HideHelp();
        if (form() && form()->SearchAllWindow())
            form()->SearchAllWindow()->hide();
    }

    void showAndHide()
    {
        // A missing file returns false and leaves the window hidden.
        QVERIFY(!ShowHelpDocument(help(QStringLiteral("Missing.rtf"))));
        QVERIFY(!IsHelpVisible());
        // The second argument is text to select after loading, checked through the view's
        // selection below.
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Options.rtf")), QStringLiteral("Beep is ON")));
        QVERIFY(IsHelpVisible());
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        QCOMPARE(form()->windowTitle(), QStringLiteral("Help"));
        QVERIFY(form()->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(form()->View()->textCursor().selectedText(), QStringLiteral("Beep is ON"));
        QVERIFY(form()->View()->toPlainText().startsWith(QStringLiteral("The Options")));
        QCOMPARE(form()->View()->palette().color(QPalette::Base), QColor(Qt::white));
        // One window for the process: the next document shows in it.
        THelpForm* first = form();
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Synchronization.rtf"))));
        QCOMPARE(form(), first);
        QVERIFY(form()->View()->toPlainText().startsWith(QStringLiteral("Synchronization")));
        // HideHelp reports whether it hid anything, so a second call returns false.
        QVERIFY(HideHelp());
        QVERIFY(!IsHelpVisible());
        QVERIFY(!HideHelp());
        // The placement is kept.
        QVERIFY(AppRegistry().ValueExists(QStringLiteral("HelpForm"), QStringLiteral("XYWH")));
        // Escape closes the window.
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Options.rtf"))));
        // Escape goes to the focused view, so the window must be active first. The check then
        // retries until the window is gone.
        QVERIFY(QTest::qWaitForWindowActive(form()));
        QTest::keyClick(form()->View(), Qt::Key_Escape);
        QTRY_VERIFY(!IsHelpVisible());
    }

    // A large document is read while the window goes on answering: events run
    // during the read, and a document asked for meanwhile is the one shown.
    void largeDocumentKeepsTheWindowAnswering()
    {
        const QString large = m_dir.filePath(QStringLiteral("Large.rtf"));
        {
            QFile file(large);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Large document start\\par ");
            const QByteArray paragraph = "{\\b Heading} plain words in a paragraph of a long help document, "
                                         "\\i italic\\i0 too.\\par\n";
            // The file grows in blocks of 1000 paragraphs until it is at least three times
            // THelpForm::LargeDocumentBytes, so it certainly counts as large.
            while (file.size() < 3 * THelpForm::LargeDocumentBytes)
                file.write(paragraph.repeated(1000));
            file.write("Large document end}");
        }
        bool ranDuring = false;
        // A zero-time single shot runs only when the event loop turns. ranDuring being set by the
        // time ShowHelpDocument returns proves that events ran during the read.
        QTimer::singleShot(0, this, [&] { ranDuring = true; });
        QVERIFY(ShowHelpDocument(large, QStringLiteral("Large document end")));
        QVERIFY(ranDuring);
        QVERIFY(form()->View()->toPlainText().startsWith(QStringLiteral("Large document start")));
        QCOMPARE(form()->View()->textCursor().selectedText(), QStringLiteral("Large document end"));
        // DocumentPath is absolute, so the comparison uses the absolute form of the path.
        QCOMPARE(form()->DocumentPath(), QFileInfo(large).absoluteFilePath());

        // Another document asked for while the large one is read wins.
        QTimer::singleShot(0, this, [&] { QVERIFY(ShowHelpDocument(help(QStringLiteral("Options.rtf")))); });
        QVERIFY(ShowHelpDocument(large));
        QCOMPARE(form()->DocumentPath(), QFileInfo(help(QStringLiteral("Options.rtf"))).absoluteFilePath());
        QVERIFY(form()->View()->toPlainText().startsWith(QStringLiteral("The Options")));
    }

    void findInTheDocument()
    {
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Launching_and_Feeding.rtf"))));
        QVERIFY(QTest::qWaitForWindowActive(form()));
        // History is stored as bar-separated words. Seeding "older" lets the test see the new
        // search put ahead of it.
        AppRegistry().WriteString(QStringLiteral("FindForm"), QStringLiteral("OldWords"),
                                  QStringLiteral("|older|"));
        bool disabledWhenBlank = false;
        QString allCaption, nextCaption;
        QStringList history;
        QString first, second;
        // Answers the expected "not found" message box with OK, so it cannot block the dialog.
        MsgBoxAnswer notFound(MsgOk);
        // The callback does all the dialog's work, and its Cancel click closes the dialog before
        // Find1Click returns. A QVERIFY inside the lambda only returns from the lambda, so most
        // results are captured into locals and checked afterwards.
        keyfort::test::WhenWindowShown(QStringLiteral("FindForm"), [&](QWidget* find) {
            auto* combo = keyfort::test::Child<QComboBox>(find, "ComboBox1");
            auto* button = keyfort::test::Child<QPushButton>(find, "FindButton");
            // Blanks alone count as empty, so the Find button is expected to be disabled.
            combo->setEditText(QStringLiteral("   "));
            disabledWhenBlank = !button->isEnabled();
            // The button caption follows the scope: "&Find" for all documents and "&Find Next" in
            // the current one.
            keyfort::test::Child<QRadioButton>(find, "AllRadioButton")->setChecked(true);
            allCaption = button->text();
            keyfort::test::Child<QRadioButton>(find, "CurrentRadioButton")->setChecked(true);
            nextCaption = button->text();
            combo->setEditText(QStringLiteral("DOUBLE CLICK"));
            button->click();
            first = form()->View()->textCursor().selectedText();
            // The second click must find a later occurrence, starting at or after where the first
            // one ended.
            const int firstEnd = form()->View()->textCursor().selectionEnd();
            button->click();
            second = form()->View()->textCursor().selectedText();
            QVERIFY(form()->View()->textCursor().selectionStart() >= firstEnd);
            // Case sensitive: the capitals are nowhere in the document.
            keyfort::test::Child<QCheckBox>(find, "CaseCheckBox")->setChecked(true);
            button->click(); // answered by notFound
            // The history is read before Cancel closes the dialog. It is expected newest first,
            // with the new search ahead of the seeded word.
            for (int i = 0; i < combo->count(); ++i)
                history += combo->itemText(i);
            keyfort::test::Child<QPushButton>(find, "CancelButton")->click();
        });
        form()->Find1Click();
        QVERIFY(notFound.waitAllAnswered());
        QVERIFY(disabledWhenBlank);
        QCOMPARE(allCaption, QStringLiteral("&Find"));
        QCOMPARE(nextCaption, QStringLiteral("&Find Next"));
        QCOMPARE(first.toLower(), QStringLiteral("double click"));
        QCOMPARE(second.toLower(), QStringLiteral("double click"));
        // The not-found text is the search string, a blank line, then the message.
        QCOMPARE(notFound.seen().at(0).text, QStringLiteral("DOUBLE CLICK\n\nSearch string not found!"));
        QCOMPARE(history, (QStringList{QStringLiteral("DOUBLE CLICK"), QStringLiteral("older")}));
        // Both the whole history and the last search are written back to the registry.
        QCOMPARE(AppRegistry().ReadString(QStringLiteral("FindForm"), QStringLiteral("OldWords"), {}),
                 QStringLiteral("|DOUBLE CLICK|older|"));
        QCOMPARE(AppRegistry().ReadString(QStringLiteral("FindForm"), QStringLiteral("LastWord"), {}),
                 QStringLiteral("DOUBLE CLICK"));
    }

    // A language file in the language's help folder translates the find dialog
    // and its texts.
    void findDialogInAnotherLanguage()
    {
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Options.rtf"))));
        QDir().mkpath(help(QStringLiteral("Deutsch")));
        QFile language(help(QStringLiteral("Deutsch/Corvix.language.ini")));
        QVERIFY(language.open(QIODevice::WriteOnly));
        // Values are wrapped in bars. The expected results show the bars dropped, the <B> tags
        // removed and <?> replaced by the search text.
        language.write("[STRINGS]\nFindDlg_01=|<B><?></B> nicht gefunden |\nFindDlg_02=&Weitersuchen\n"
                       "[FindForm]\nFind=|Suchen|\nCaseCheckBox=|Gro\xc3\x9f/klein|\n");
        language.close();
        AppRegistry().WriteString(QStringLiteral("QMainForm"), QStringLiteral("ComposerLanguage"),
                                  QStringLiteral("Deutsch"));
        QString caption, button, check;
        MsgBoxAnswer notFound(MsgOk);
        keyfort::test::WhenWindowShown(QStringLiteral("FindForm"), [&](QWidget* find) {
            caption = find->windowTitle();
            button = keyfort::test::Child<QPushButton>(find, "FindButton")->text();
            check = keyfort::test::Child<QCheckBox>(find, "CaseCheckBox")->text();
            keyfort::test::Child<QComboBox>(find, "ComboBox1")->setEditText(QStringLiteral("xyzzy"));
            keyfort::test::Child<QPushButton>(find, "FindButton")->click();
            keyfort::test::Child<QPushButton>(find, "CancelButton")->click();
        });
        form()->Find1Click();
        // The language setting and folder are removed before the checks, because a failing check
        // returns early and would otherwise leave them for later tests.
        AppRegistry().DeleteKey(QStringLiteral("QMainForm"), QStringLiteral("ComposerLanguage"));
        QDir(help(QStringLiteral("Deutsch"))).removeRecursively();
        QVERIFY(notFound.waitAllAnswered());
        QCOMPARE(caption, QStringLiteral("Suchen"));
        QCOMPARE(button, QStringLiteral("&Weitersuchen"));
        QCOMPARE(check, QStringLiteral("Gro\u00df/klein"));
        QCOMPARE(notFound.seen().at(0).text, QStringLiteral("xyzzy nicht gefunden "));
    }

    void historyKeepsTwenty()
    {
        QStringList history;
        // Worked: the values 0 to 21 go in once each, then 0, 1 and 2 go in again. The list stays
        // at MaxHistory, the re-entered "2" is newest, and it appears only once, so an existing
        // entry is moved to the front rather than duplicated.
        for (int i = 0; i < 25; ++i)
            history = TFindForm::WithNewest(history, QString::number(i % 22));
        QCOMPARE(history.size(), TFindForm::MaxHistory);
        QCOMPARE(history.first(), QStringLiteral("2"));
        QCOMPARE(history.count(QStringLiteral("2")), 1);
    }

    void searchAllDocuments()
    {
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Options.rtf"))));
        // Types "master password", picks all documents and starts the search, which opens the
        // search-all window.
        keyfort::test::WhenWindowShown(QStringLiteral("FindForm"), [](QWidget* find) {
            keyfort::test::Child<QComboBox>(find, "ComboBox1")
                ->setEditText(QStringLiteral("master password"));
            keyfort::test::Child<QRadioButton>(find, "AllRadioButton")->setChecked(true);
            keyfort::test::Child<QPushButton>(find, "FindButton")->click();
        });
        form()->Find1Click();
        TFindAll* all = form()->SearchAllWindow();
        QVERIFY(all);
        QCOMPARE(all->windowTitle(), QStringLiteral("Search All"));
        // The search goes on after Find1Click returns; the wait polls for up to 20 seconds for it
        // to end.
        QTRY_VERIFY_WITH_TIMEOUT(!all->Running(), 20000);
        QTreeWidget* list = all->List();
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("Help Document"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("Text"));
        QStringList documents;
        QTreeWidgetItem* synchronization = nullptr;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            // The first column holds the document name without its .rtf extension. The second
            // holds a piece of the matching line, at most 200 characters long.
            documents += row->text(0);
            QVERIFY2(row->text(1).contains(QStringLiteral("master password"), Qt::CaseInsensitive),
                     qPrintable(row->text(1)));
            QVERIFY(row->text(1).size() <= 200);
            // Only the first Synchronization row is kept, since one document can give several
            // rows.
            if (row->text(0) == QLatin1String("Synchronization") && !synchronization)
                synchronization = row;
        }
        QVERIFY2(documents.contains(QStringLiteral("Starting_Keyfort")), qPrintable(documents.join(',')));
        QVERIFY(synchronization);
        // A click shows the hit in the help window.
        list->scrollToItem(synchronization);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(synchronization).center());
        QTRY_VERIFY(form()->DocumentPath().endsWith(QStringLiteral("Synchronization.rtf")));
        // The click opens the document with the hit selected. The comparison is in lower case
        // because the document's capitals can differ from the search.
        QCOMPARE(form()->View()->textCursor().selectedText().toLower(), QStringLiteral("master password"));
    }

    void stopEndsTheSearch()
    {
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Options.rtf"))));
        // "e" occurs in nearly every line, so the search is still running when SearchAll returns.
        form()->SearchAll(QStringLiteral("e"), {});
        TFindAll* all = form()->SearchAllWindow();
        QVERIFY(all->Running());
        keyfort::test::Child<QPushButton>(all, "StopButton")->click();
        // Stop takes effect at once, not on a later event.
        QVERIFY(!all->Running());
        const int rows = all->List()->topLevelItemCount();
        // The wait lets any queued work run; an unchanged row count shows that no rows arrive
        // after Stop.
        QTest::qWait(100);
        QCOMPARE(all->List()->topLevelItemCount(), rows);
    }

    void links()
    {
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Options.rtf"))));
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        // Plain text gives an empty link.
        QVERIFY(form()->LinkAt(pointOf(QStringLiteral("Stay On Top"))).isEmpty());
        // pointOf scrolls the text into view: the point of the link is taken last.
        const QPoint link = pointOf(QStringLiteral("Launching an Entry and Feeding Credentials"));
        QCOMPARE(form()->LinkAt(link), QStringLiteral("Launching_and_Feeding.rtf"));
        // The pointer over the link, then beside it: the view's mouse moves, as
        // the display reports them.
        QWidget* viewport = form()->View()->viewport();
        // Sends a synthetic mouse move straight to the viewport and returns the pointer shape the
        // view set in answer.
        auto hover = [viewport](const QPoint& at) {
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            return viewport->cursor().shape();
        };
        QCOMPARE(hover(link), Qt::PointingHandCursor);
        // 400 pixels lower the pointer is off the link and back to the text beam. Moving back
        // restores the hand, so the shape follows each move.
        QCOMPARE(hover(link + QPoint(0, 400)), Qt::IBeamCursor);
        QCOMPARE(hover(link), Qt::PointingHandCursor);
        // A click on a help-document link opens that document in the same window.
        QTest::mouseClick(form()->View()->viewport(), Qt::LeftButton, {}, link);
        QTRY_VERIFY(form()->DocumentPath().endsWith(QStringLiteral("Launching_and_Feeding.rtf")));

        // Blue underlined text names its target; only help documents and web addresses open.
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Zz_Links.rtf"))));
        // LinkAt reports the named target even when opening it is refused.
        QCOMPARE(form()->LinkAt(pointOf(QStringLiteral("xterm"))), QStringLiteral("/usr/bin/xterm"));
        QCOMPARE(form()->LinkAt(pointOf(QStringLiteral("the script"))), QStringLiteral("../../outside.sh"));
        for (const char* text : {"xterm", "the script"}) {
            // Each refused click brings up one message box, answered with OK, and the shown
            // document stays Zz_Links.rtf.
            MsgBoxAnswer refused(MsgOk);
            QTest::mouseClick(form()->View()->viewport(), Qt::LeftButton, {},
                              pointOf(QString::fromLatin1(text)));
            QVERIFY(refused.waitAllAnswered());
            QVERIFY2(refused.seen().at(0).text.contains(QStringLiteral("This link is not opened")),
                     qPrintable(refused.seen().at(0).text));
            QVERIFY(form()->DocumentPath().endsWith(QStringLiteral("Zz_Links.rtf")));
        }
        // The bare blue underlined name, without an extension, opens as a help document.
        QTest::mouseClick(form()->View()->viewport(), Qt::LeftButton, {}, pointOf(QStringLiteral("Options")));
        QTRY_VERIFY(form()->DocumentPath().endsWith(QStringLiteral("Options.rtf")));
    }

    void printToPdf()
    {
        QVERIFY(ShowHelpDocument(help(QStringLiteral("Synchronization.rtf"))));
        const QString pdf = m_dir.filePath(QStringLiteral("help.pdf"));
        // Printing to a PDF file lets the output be checked with text tools, without a real
        // printer.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // PrintTo returns the number of pages printed.
        QVERIFY(form()->PrintTo(printer) >= 1);
        // The PDF's metadata must carry the help title.
        const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Corvix Help"))),
                 qPrintable(info));
        const QString text = Run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Synchronization")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("How entries are merged")));
        // Three quarters of an inch (54 points) of margin on the left and at the top.
        const QString boxes =
            Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        // Matches each word's box from the extractor for its left and top edges, in points.
        const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\""));
        auto it = word.globalMatch(boxes);
        QVERIFY(it.hasNext());
        // Starting high lets the first word set both minimums. The smallest values found are the
        // left and top edges of the printed text.
        double left = 1e9, top = 1e9;
        while (it.hasNext()) {
            const auto match = it.next();
            left = std::min(left, match.captured(1).toDouble());
            top = std::min(top, match.captured(2).toDouble());
        }
        QVERIFY2(left >= 53 && left < 60, qPrintable(QString::number(left)));
        QVERIFY2(top >= 53 && top < 75, qPrintable(QString::number(top)));
    }
};

KEYFORT_TEST_MAIN_GUI(TestQHelp)
#include "TestQHelp.moc"
