// The entry editor learning a login from the browser, with a browser reading
// that the test sets: the recorded keys and clicks, the store offer, Reset, Get
// URL, the line that says why no page can be read, and the input monitor's
// hooks going however the editor closes.
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "gui/launch/DlgNewEntry.h"
#include "gui/launch/EntryLearner.h"
#include "support/DatabaseTestUtils.h"
#include "support/DialogScript.h"
#include "support/EditorTestHost.h"
#include "support/MsgBoxAnswer.h"
#include "support/OpenEntryEditor.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

using namespace keyfort;
using keyfort::test::Child;
using keyfort::test::ClickButton;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::Stored;

namespace {

const QByteArray Group("WebSite");
const QString LoginUrl = QStringLiteral("https://login.example.com/signin");
const QString LoginTitle = QStringLiteral("Example Sign-in");
constexpr qint64 BrowserPid = 4711;

class TestHost final : public test::EditorTestHost
{
public:
    using EditorTestHost::EditorTestHost;

    void InstallEditorHooks(QWidget*, bool keyboard) override
    {
        mouseHooked = true;
        keyboardHooked = keyboard;
    }
    void RemoveHooks() override { mouseHooked = keyboardHooked = false; }

    // Called on the learner's worker thread.
    BrowserReading ReadBrowserWindow() override
    {
        ++reads;
        if (readDelayMs > 0)
            QThread::msleep(static_cast<unsigned long>(readDelayMs.load()));
        const std::lock_guard guard(lock);
        return reading;
    }
    void EndBrowserReading() override { ++ends; }
    qint64 FocusedProcess() override { return focusedPid; }

    void SetPage(const QString& address, const QString& title)
    {
        const std::lock_guard guard(lock);
        reading = {{address, title}, {}, BrowserPid, false};
    }
    void SetProblem(const QString& problem)
    {
        const std::lock_guard guard(lock);
        reading = {{}, problem};
    }
    // The page, with the kind of its focused field.
    void SetField(FocusedField field)
    {
        const std::lock_guard guard(lock);
        reading.focusedField = field;
    }
    // A reading that failed (no answer in time, the page still loading).
    void SetFailure(const QString& problem)
    {
        const std::lock_guard guard(lock);
        reading = {{}, problem, 0, true};
    }

    qint64 focusedPid = BrowserPid;

    bool mouseHooked = false;
    bool keyboardHooked = false;
    std::atomic<int> reads{0};
    std::atomic<int> readDelayMs{0};
    int ends = 0;
    std::mutex lock;
    BrowserReading reading;
};

} // namespace

class TestEntryLearner : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHost> m_host;

    std::unique_ptr<TNewEntryForm> Open(EntryEditorMode mode)
    {
        auto form = std::make_unique<TNewEntryForm>(*m_host, Group, mode);
        form->LoadEntryIntoEditor(Group, NewEntryTemplate());
        form->show();
        return form;
    }

    // A learning editor that shows the page of the browser.
    std::unique_ptr<TNewEntryForm> OpenLearning()
    {
        m_host->SetPage(LoginUrl, LoginTitle);
        auto form = Open(EntryEditorMode::Learn);
        if (!QTest::qWaitFor([&] { return form->AddressText() == LoginUrl; }, 5000))
            qWarning("no address from the browser");
        return form;
    }

    static void Keys(TNewEntryForm* form, const QString& keys)
    {
        for (const char32_t ch : keys.toUcs4())
            form->LearnKey(ch);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(keyfort::test::WaitForWindowManager()); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_host = std::make_unique<TestHost>(m_dir->filePath(QStringLiteral("learn.kfdb")));
    }
    void cleanup() { m_host.reset(); }

    // A login typed into the page: user name, Tab, password, Enter; the offer
    // answered Yes stores the entry and closes the editor.
    void learnLoginAndStore()
    {
        auto form = OpenLearning();
        QCOMPARE(form->EntryNameText(), LoginTitle);
        QVERIFY(!form->IsEntryChanged());
        const QString password = QString::fromUtf8("pä$ß-W@é€");
        Keys(form.get(), QStringLiteral("bob.smith\t") + password);
        QCOMPARE(form->RowValue(0), QStringLiteral("bob.smith"));
        QCOMPARE(form->RowValue(1), password);
        QCOMPARE(form->CurrentRow(), 1);
        QCOMPARE(form->Learner().UrlAtLastKey(), LoginUrl);
        {
            MsgBoxAnswer yes(MsgYes);
            form->LearnKey(13);
            QVERIFY(yes.waitAllAnswered());
            QVERIFY(yes.seen().at(0).text.contains(QStringLiteral("store the new Entry")));
        }
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(m_host->session->EntryNames(Group), QByteArrayList{LoginTitle.toUtf8()});
        QCOMPARE(Stored(*m_host->session, Group, LoginTitle.toUtf8()).address, LoginUrl.toUtf8());
        QCOMPARE(Stored(*m_host->session, Group, LoginTitle.toUtf8()).Field(1), QByteArray("bob.smith"));
        QCOMPARE(Stored(*m_host->session, Group, LoginTitle.toUtf8()).Field(2), password.toUtf8());
        QVERIFY(Stored(*m_host->session, Group, LoginTitle.toUtf8()).attributes.startsWith("DP"));
        QVERIFY(form->Learner().UrlAtLastKey().isEmpty());
    }

    // What single keys do to the rows.
    void learnKeys_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QString>("startValue");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::newRow("tab after 3 characters stays") << 0 << ""
                                                      << "abc\t" << 0 << "abc";
        QTest::newRow("tab after 4 characters moves on") << 0 << ""
                                                         << "abcd\t" << 1 << "";
        QTest::newRow("backspace on an empty row") << 0 << ""
                                                   << "\b" << 0 << "";
        QTest::newRow("backspace drops the last character") << 0 << ""
                                                            << "abcd\b" << 0 << "abc";
        QTest::newRow("backspace drops a whole non-BMP character")
            << 0 << QString::fromUtf8("a\U0001F600") << "\b" << 0 << "a";
        QTest::newRow("enter on row 1 offers nothing") << 0 << ""
                                                       << "abcd\r" << 0 << "abcd";
        QTest::newRow("tab on row 15 stays") << 14 << "long value"
                                             << "\t" << 14 << "long value";
        QTest::newRow("escape is no character") << 0 << "" << QString(QChar(27)) << 0 << "";
    }
    void learnKeys()
    {
        QFETCH(int, startRow);
        QFETCH(QString, startValue);
        QFETCH(QString, keys);
        QFETCH(int, row);
        QFETCH(QString, value);
        auto form = OpenLearning();
        form->SetRowValue(startRow, startValue);
        form->SelectRow(startRow);
        Keys(form.get(), keys);
        QTest::qWait(700); // an Enter that wrongly offered would show its box by now
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(form->CurrentRow(), row);
        QCOMPARE(form->RowValue(row), value);
    }

    // Without a web page, keys and clicks change nothing, and the editor says why.
    void noPageRecordsNothing()
    {
        m_host->SetProblem(QStringLiteral("the accessibility bus is missing"));
        auto form = Open(EntryEditorMode::Learn);
        QTRY_COMPARE(form->BrowserProblemText(),
                     QStringLiteral("The address cannot be read: the accessibility bus is missing."));
        QVERIFY(Child<QLabel>(form.get(), "BrowserProblem")->isVisible());
        Keys(form.get(), QStringLiteral("abcd\t"));
        form->LearnClick();
        QCOMPARE(form->RowValue(0), QString());
        QCOMPARE(form->CurrentRow(), 0);
        QCOMPARE(form->Learner().LearnClicks(), 0);
        // A page read later takes the line away.
        m_host->SetPage(LoginUrl, LoginTitle);
        QTRY_VERIFY_WITH_TIMEOUT(form->AddressText() == LoginUrl, 5000);
        QTRY_VERIFY(form->BrowserProblemText().isEmpty());
    }

    // A long reason shows whole, at the editor's default size.
    void longProblemShowsWhole()
    {
        const QString reason = QStringLiteral(
            "no browser window on the accessibility bus shows a web page (a browser that was running "
            "before Learn mode was opened cannot be read: start it again, or use the Keyfort browser "
            "extension)");
        m_host->SetProblem(reason);
        auto form = Open(EntryEditorMode::Learn);
        QTRY_VERIFY(!form->BrowserProblemText().isEmpty());
        auto* line = Child<QLabel>(form.get(), "BrowserProblem");
        QTRY_VERIFY(line->height() >= line->heightForWidth(line->width()));
        QVERIFY(line->geometry().bottom() < form->height());
        QVERIFY(line->heightForWidth(line->width()) > 3 * line->fontMetrics().height());
    }

    // Keys typed while another program has the focus (a terminal) are not
    // the login's, even while the browser's page is known.
    void keysOfAnotherProgramAreNotRecorded()
    {
        auto form = OpenLearning();
        m_host->focusedPid = BrowserPid + 1;
        Keys(form.get(), QStringLiteral("terminal-secret\t"));
        form->LearnClick();
        QCOMPARE(form->RowValue(0), QString());
        QCOMPARE(form->CurrentRow(), 0);
        m_host->focusedPid = BrowserPid;
        Keys(form.get(), QStringLiteral("bob"));
        QCOMPARE(form->RowValue(0), QStringLiteral("bob"));
    }

    // A three-field login: the rows take the kind of the page's fields, so
    // the user name is not masked and the password is.
    void rowsTakeTheKindOfThePageFields()
    {
        auto form = OpenLearning();
        const auto typeInto = [&](const QString& text, FocusedField field) {
            m_host->SetField(field);
            Keys(form.get(), text);
            const int before = m_host->reads;
            QTRY_VERIFY_WITH_TIMEOUT(m_host->reads > before + 1, 5000);
            QTest::qWait(50);
        };
        typeInto(QStringLiteral("acme"), FocusedField::Text);
        Keys(form.get(), QStringLiteral("\t"));
        typeInto(QStringLiteral("bob.smith"), FocusedField::Text);
        Keys(form.get(), QStringLiteral("\t"));
        typeInto(QStringLiteral("s3cret!"), FocusedField::Password);
        QCOMPARE(form->RowAttribute(0), QStringLiteral("D"));
        QCOMPARE(form->RowAttribute(1), QStringLiteral("D"));
        QCOMPARE(form->RowAttribute(2), QStringLiteral("P"));
    }

    // Ctrl+V into the page records what was pasted.
    void pasteRecordsThePastedText()
    {
        auto form = OpenLearning();
        Keys(form.get(), QStringLiteral("x"));
        form->LearnPaste(QStringLiteral("bob@example.org\n"));
        QCOMPARE(form->RowValue(0), QStringLiteral("xbob@example.org"));
        m_host->focusedPid = BrowserPid + 1;
        form->LearnPaste(QStringLiteral("elsewhere"));
        QCOMPARE(form->RowValue(0), QStringLiteral("xbob@example.org"));
    }

    // A reading that fails (the page still loading, no answer in time) does
    // not forget the page: no key typed meanwhile is lost, also none typed
    // before the first page was found.
    void failedReadingLosesNoKey()
    {
        auto form = OpenLearning();
        Keys(form.get(), QStringLiteral("bo"));
        const int before = m_host->reads;
        m_host->SetFailure(QStringLiteral("the browser did not answer in time"));
        QTRY_VERIFY_WITH_TIMEOUT(m_host->reads > before + 1, 5000);
        Keys(form.get(), QStringLiteral("b.smith"));
        QCOMPARE(form->RowValue(0), QStringLiteral("bob.smith"));

        // Learning that starts while the readings fail keeps the keys for
        // the page found next.
        m_host->SetFailure(QStringLiteral("the page is still loading"));
        auto second = Open(EntryEditorMode::Learn);
        form.reset();
        const int now = m_host->reads;
        QTRY_VERIFY_WITH_TIMEOUT(m_host->reads > now, 5000);
        QTest::qWait(50);
        Keys(second.get(), QStringLiteral("alice"));
        m_host->SetPage(LoginUrl, LoginTitle);
        QTRY_VERIFY_WITH_TIMEOUT(second->AddressText() == LoginUrl, 5000);
        QTRY_COMPARE(second->RowValue(0), QStringLiteral("alice"));
    }

    // A click into the next field moves on; a click on the page's button after
    // which the browser shows another address brings the offer, once.
    void clickSubmitOffersOnceAfterAddressChange()
    {
        auto form = OpenLearning();
        Keys(form.get(), QStringLiteral("user"));
        form->LearnClick();
        QCOMPARE(form->CurrentRow(), 1);
        Keys(form.get(), QStringLiteral("pw12"));
        form->LearnClick();
        QCOMPARE(form->CurrentRow(), 2);
        QCOMPARE(form->Learner().LearnClicks(), 1);
        {
            MsgBoxAnswer no(MsgNo);
            m_host->SetPage(QStringLiteral("https://login.example.com/home"), QStringLiteral("Welcome"));
            QVERIFY(no.waitAllAnswered());
        }
        QVERIFY(form->isVisible());
        QVERIFY(form->Learner().UrlAtLastKey().isEmpty());
        QTest::qWait(2500);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(form->RowValue(0), QStringLiteral("user"));
        QCOMPARE(form->RowValue(1), QStringLiteral("pw12"));
        QVERIFY(m_host->session->EntryNames(Group).isEmpty());
    }

    void resetClearsAndReadsAgain()
    {
        auto form = OpenLearning();
        Keys(form.get(), QStringLiteral("user\tsecret"));
        form->SetRowAttribute(3, QStringLiteral("N"));
        m_host->SetPage(QStringLiteral("https://other.example.org/"), QStringLiteral("Other"));
        ClickButton(form.get(), "ResetButton");
        QTRY_COMPARE_WITH_TIMEOUT(form->AddressText(), QStringLiteral("https://other.example.org/"), 5000);
        QCOMPARE(form->EntryNameText(), QStringLiteral("Other"));
        for (int row = 0; row < TNewEntryForm::RowCount; ++row) {
            QCOMPARE(form->RowValue(row), QString());
            QCOMPARE(form->RowAttribute(row), QStringLiteral("D"));
        }
        QCOMPARE(form->CurrentRow(), 0);
        QVERIFY(!form->IsEntryChanged());
    }

    // "Get URL" outside learning fills the name and address, which alone are no change.
    void getUrlInNewAndUpdateMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("new") << int(EntryEditorMode::New);
        QTest::newRow("update") << int(EntryEditorMode::Update);
    }
    void getUrlInNewAndUpdateMode()
    {
        QFETCH(int, mode);
        m_host->SetPage(LoginUrl, LoginTitle);
        auto form = Open(EntryEditorMode(mode));
        QTest::qWait(1200);
        QCOMPARE(m_host->reads.load(), 0); // no reading without learning or Get URL
        form->SetRowValue(0, QStringLiteral("kept"));
        form->RememberCurrent();
        ClickButton(form.get(), "GetUrlButton");
        QTRY_COMPARE_WITH_TIMEOUT(form->AddressText(), LoginUrl, 5000);
        QCOMPARE(form->EntryNameText(), LoginTitle);
        QCOMPARE(form->RowValue(0), QStringLiteral("kept"));
        QVERIFY(!form->IsEntryChanged());
        // No page: both boxes are emptied and the editor says why.
        m_host->SetProblem(QStringLiteral("no browser window is open"));
        ClickButton(form.get(), "GetUrlButton");
        QTRY_VERIFY_WITH_TIMEOUT(form->AddressText().isEmpty(), 5000);
        QVERIFY(form->BrowserProblemText().contains(QStringLiteral("no browser window is open")));
    }

    // The page comes through as the browser shows it: a backslash in the
    // address and a quote, comma, quote in the title are kept.
    void getUrlKeepsThePageAsRead()
    {
        const QString address = QStringLiteral("https://files.example/a\\b?q=\"x\",\"y\"");
        const QString title = QStringLiteral("Say \"hi\",\"there\"");
        m_host->SetPage(address, title);
        auto form = Open(EntryEditorMode::New);
        ClickButton(form.get(), "GetUrlButton");
        QTRY_COMPARE_WITH_TIMEOUT(form->AddressText(), address, 5000);
        QCOMPARE(form->EntryNameText(), title);
    }

    // Readings run once a second at most, off the GUI thread: a slow browser
    // does not hold up the editor's timer.
    void readingIsPacedAndNeverBlocks()
    {
        m_host->readDelayMs = 800;
        m_host->SetPage(LoginUrl, LoginTitle);
        auto form = Open(EntryEditorMode::Learn);
        int ticks = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(3500);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(m_host->reads.load() <= elapsed / EntryLearner::PollIntervalMs + 1,
                 qPrintable(QString::number(m_host->reads.load())));
        QVERIFY(m_host->reads.load() >= 2);
        // A blocked GUI thread would have seen a handful of ticks, not hundreds.
        QVERIFY2(ticks > 100, qPrintable(QString::number(ticks)));
        QCOMPARE(form->AddressText(), LoginUrl);
    }

    // The hooks (the key monitor of learning above all) go however the editor
    // closes; the announcement for reading is withdrawn with it.
    void hooksGoOnEveryClose_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "button";
        QTest::newRow("window close") << "window";
        QTest::newRow("stored after learning") << "stored";
    }
    void hooksGoOnEveryClose()
    {
        QFETCH(QString, how);
        m_host->SetPage(LoginUrl, LoginTitle);
        bool keyboardWhileOpen = false;
        MsgBoxAnswer answers(MsgYes);
        QTimer::singleShot(0, this, [&] {
            TNewEntryForm* form = test::OpenEntryEditor();
            QVERIFY(form);
            keyboardWhileOpen = m_host->keyboardHooked;
            QVERIFY(QTest::qWaitFor([&] { return form->AddressText() == LoginUrl; }, 5000));
            if (how == QLatin1String("button")) {
                ClickButton(form, "CloseButton");
            } else if (how == QLatin1String("window")) {
                form->close();
            } else {
                Keys(form, QStringLiteral("user\tpass\r"));
            }
        });
        ShowEntryEditor(*m_host, Group, NewEntryTemplate(), EntryEditorMode::Learn);
        QVERIFY(keyboardWhileOpen);
        QVERIFY(!m_host->keyboardHooked);
        QVERIFY(!m_host->mouseHooked);
        QVERIFY(m_host->ends >= 1);
        QVERIFY(!test::OpenEntryEditor());
        QCOMPARE(m_host->session->EntryNames(Group).size(), how == QLatin1String("stored") ? 1 : 0);
    }
};

KEYFORT_TEST_MAIN_GUI(TestEntryLearner)
#include "TestEntryLearner.moc"
