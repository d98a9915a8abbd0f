// The entry editor opened from the real main window with the program's wiring:
// entries written through it land in the database file on disk.

#include "core/database/DelimitedList.h"
#include "gui/app/DlgPassword.h"
#include "gui/app/EntryRowPainter.h"
#include "gui/app/FeatureWiring.h"
#include "gui/app/KeyfortForm.h"
#include "gui/help/QHelp.h"
#include "gui/launch/DlgNewEntry.h"
#include "gui/launch/EntryLauncher.h"
#include "gui/tools/DlgGeneratePass.h"
#include "platform/AppReg.h"
#include "platform/ProgramFolder.h"
#include "platform/SecretClipboard.h"
#include "support/DatabaseTestUtils.h"
#include "support/DialogAnswer.h"
#include "support/DialogScript.h"
#include "support/EntryBuilder.h"
#include "support/FeedRecorder.h"
#include "support/MainWindowFixture.h"
#include "support/MsgBoxAnswer.h"
#include "support/OpenEntryEditor.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>

using namespace keyfort;
using keyfort::test::ClickButton;
using keyfort::test::DialogScript;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::NamesInFileOrder;
using keyfort::test::OpenDb;
using keyfort::test::Pw;
using keyfort::test::StoreContent;
using keyfort::test::Stored;
using keyfort::test::TypeInto;

namespace {

const QByteArray Password = "secret1";

QByteArray Record(const QByteArray& address, const QByteArray& user, const QByteArray& pass)
{
    return test::EntryBuilder().Address(address).Fields({user, pass}).Browser("Firefox").Content();
}

// Runs action(editor) once, from the event loop, when the entry editor is shown;
// the editor's opening command waits in its own loop meanwhile. A step that did not
// run within the time closes nothing: the test then fails on its own checks.
class EditorStep : public QObject
{
public:
    explicit EditorStep(std::function<void(TNewEntryForm*)> action) : m_action(std::move(action))
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            TNewEntryForm* editor = test::OpenEntryEditor();
            if (!editor || !editor->isVisible() || QApplication::activeModalWidget())
                return;
            m_poll.stop();
            m_action(editor);
            m_done = true;
        });
        m_poll.start();
    }
    bool done() const { return m_done; }

private:
    QTimer m_poll;
    std::function<void(TNewEntryForm*)> m_action;
    bool m_done = false;
};

} // namespace

class TestEntryEditorFeature : public QObject, test::MainWindowFixture
{
    Q_OBJECT

private:
    std::unique_ptr<DatabaseSession> FileOnDisk() { return MainWindowFixture::FileOnDisk(Password); }

    // Another program adds an entry to the file behind the open window.
    void AnotherProgramSaves()
    {
        const auto other = test::OpenDb(DatabasePath(), Password.constData());
        test::StoreContent(*other, "WebSite", "theirs", Record("https://theirs.example", "tom", "t-pass"),
                           "DP");
    }

    static void TypeShopApplyAndClose(TNewEntryForm* editor)
    {
        TypeInto(editor, "Edit1", QStringLiteral("Shop"));
        TypeInto(editor, "Value1", QStringLiteral("carol"));
        ClickButton(editor, "ApplyButton");
        ClickButton(editor, "CloseButton");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(keyfort::test::WaitForWindowManager()); }

    void init()
    {
        QVERIFY(Prepare({}));
        {
            const auto db = OpenDb(DatabasePath(), Password.constData());
            StoreContent(*db, "WebSite", "beta", Record("https://beta.example", "bob", "b-pass"), "DP");
            StoreContent(*db, "WebSite", "gamma", Record("https://gamma.example", "gil", "g-pass"), "DP");
        }
        UseDatabase();
        QVERIFY(ShowWindow(KeyfortParts));
        QVERIFY(OpenDatabaseFile(Password));
    }

    void cleanup() { Reset(); }

    // "New Entry...": typed in the editor, stored in the file, selected in the list.
    void newEntryStoredInTheFile()
    {
        QVERIFY(Action("NewEntry1")->isEnabled());
        bool closeRefused = false;
        EditorStep step([&](TNewEntryForm* editor) {
            QCOMPARE(editor->windowTitle(), QStringLiteral("New Entry"));
            // The program does not end while the editor is open.
            closeRefused = !Form().close();
            TypeInto(editor, "Edit1", QStringLiteral("Shop"));
            TypeInto(editor, "Edit2", QStringLiteral("https://shop.example/login"));
            TypeInto(editor, "Value1", QStringLiteral("carol"));
            TypeInto(editor, "Value2", QStringLiteral("c-pass"));
            ClickButton(editor, "ApplyButton");
            ClickButton(editor, "CloseButton");
        });
        Action("NewEntry1")->trigger();
        QVERIFY(step.done());
        QVERIFY(closeRefused);
        QVERIFY(!test::OpenEntryEditor());

        const auto db = FileOnDisk();
        QCOMPARE(db->EntryNames("WebSite"), (QByteArrayList{"beta", "gamma", "Shop"}));
        QCOMPARE(Stored(*db, "WebSite", "Shop").address, QByteArray("https://shop.example/login"));
        QCOMPARE(Stored(*db, "WebSite", "Shop").Field(1), QByteArray("carol"));
        QCOMPARE(Stored(*db, "WebSite", "Shop").Field(2), QByteArray("c-pass"));
        QCOMPARE(Stored(*db, "WebSite", "Shop").attributes.left(2), QByteArray("DP"));
        QCOMPARE(Form().EntryRows(), (QStringList{"beta", "gamma", "Shop"}));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("Shop"));
        QVERIFY(Form().close()); // the editor is gone: the window may close
    }

    // The wrench of a row opens it for update; a new name replaces the old entry;
    // a click on another entry of the list loads that one.
    void renamedEntryReplacesTheOld()
    {
        QString shownName;
        QString shownUser;
        QString afterClick;
        EditorStep step([&](TNewEntryForm* editor) {
            QCOMPARE(editor->windowTitle(), QStringLiteral("Update Entry"));
            shownName = editor->EntryNameText();
            shownUser = editor->RowValue(0);
            auto* edit1 = keyfort::test::Child<QLineEdit>(editor, "Edit1");
            edit1->selectAll();
            TypeInto(editor, "Edit1", QStringLiteral("Beta Bank"));
            ClickButton(editor, "ApplyButton");
            QVERIFY(LB1()->isEnabled()); // the list stays usable in update mode
            ClickRow(QStringLiteral("gamma"));
            afterClick = editor->EntryNameText();
            ClickButton(editor, "CloseButton");
        });
        ClickRow(QStringLiteral("beta"), (EntryRowPainter::EditLeft + EntryRowPainter::EditRight) / 2);
        QVERIFY(step.done());
        QCOMPARE(shownName, QStringLiteral("beta"));
        QCOMPARE(shownUser, QStringLiteral("bob"));
        QCOMPARE(afterClick, QStringLiteral("gamma"));

        const auto db = FileOnDisk();
        QCOMPARE(NamesInFileOrder(DatabasePath(), Password, "WebSite"),
                 (QByteArrayList{"gamma", "Beta Bank"}));
        QCOMPARE(Stored(*db, "WebSite", "Beta Bank").Field(2), QByteArray("b-pass"));
        QCOMPARE(Stored(*db, "WebSite", "Beta Bank").browser, QByteArray("Firefox"));
        QCOMPARE(Form().EntryRows(), (QStringList{"Beta Bank", "gamma"}));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("gamma"));
    }

    // Another program saved the file while the editor was open: the store is
    // refused with the reason and nothing is overwritten; the editor offers to
    // reload the database and store the typed entry into the reloaded one.
    void fileChangedElsewhereReloadsAndStores()
    {
        AnotherProgramSaves();
        MsgBoxAnswer answers(MsgYes); // "Reload"
        EditorStep step(TypeShopApplyAndClose);
        Action("NewEntry1")->trigger();
        QVERIFY(step.done());
        QVERIFY(answers.waitAllAnswered());
        QCOMPARE(answers.seen().size(), 1); // stored: closing asks nothing
        QVERIFY2(answers.seen()[0].text.contains(QStringLiteral("changed by another program")),
                 qPrintable(answers.seen()[0].text));
        QVERIFY2(answers.seen()[0].buttons.join(u' ').contains(QStringLiteral("Reload")),
                 qPrintable(answers.seen()[0].buttons.join(u' ')));
        QVERIFY(!test::OpenEntryEditor());
        QCOMPARE(FileOnDisk()->EntryNames("WebSite"), (QByteArrayList{"beta", "gamma", "Shop", "theirs"}));
        QCOMPARE(FileOnDisk()->ReadEntry("WebSite", "Shop")->Field(1), QByteArray("carol"));
        QTRY_COMPARE_WITH_TIMEOUT(Form().EntryRows(), (QStringList{"beta", "gamma", "Shop", "theirs"}), 5000);
    }

    // Or the typed entry goes into another database file; the open one is left
    // as the other program saved it, and its reload is offered afterwards.
    void fileChangedElsewhereStoresElsewhere()
    {
        AnotherProgramSaves();
        const QByteArray theirs = test::ReadBytes(DatabasePath());
        const QString elsewhere = Path(QStringLiteral("elsewhere.kfdb"));
        MsgBoxAnswer answers(MsgNo);     // "Save As..."
        answers.then(MsgOk).then(MsgNo); // stored there; no reload now
        DialogScript script;
        script.then<QFileDialog>([&](QFileDialog* dialog) { test::ChooseFile(dialog, elsewhere); });
        script.then<TPasswordForm>([](TPasswordForm* form) {
            TypeInto(form, "Edit2", QStringLiteral("other-pass"));
            TypeInto(form, "Edit3", QStringLiteral("other-pass"));
            ClickButton(form, "OkButton");
        });
        EditorStep step(TypeShopApplyAndClose);
        Action("NewEntry1")->trigger();
        QVERIFY(step.done());
        QVERIFY(script.waitAllDone());
        QVERIFY(answers.waitAllAnswered());
        QCOMPARE(answers.seen().size(), 3);
        QVERIFY(!test::OpenEntryEditor());
        const auto stored = test::OpenDb(elsewhere, "other-pass");
        QVERIFY(stored);
        QCOMPARE(stored->ReadEntry("WebSite", "Shop")->Field(1), QByteArray("carol"));
        QCOMPARE(test::ReadBytes(DatabasePath()), theirs);
    }

    // Unsaved work and a click on another entry: Cancel keeps the entry in the
    // editor and its row selected.
    void clickWithUnsavedChangesAsks()
    {
        ClickRow(QStringLiteral("beta"));
        bool kept = false;
        EditorStep step([&](TNewEntryForm* editor) {
            TypeInto(editor, "Value3", QStringLiteral("typed"));
            {
                MsgBoxAnswer cancel(MsgCancel);
                ClickRow(QStringLiteral("gamma"));
                QVERIFY(cancel.waitAllAnswered());
            }
            kept = editor->EntryNameText() == QLatin1String("beta") &&
                   Form().CurrentEntry() == QLatin1String("beta");
            MsgBoxAnswer no(MsgNo);
            ClickButton(editor, "CloseButton");
        });
        Action("UpdateEntry1")->trigger();
        QVERIFY(step.done());
        QVERIFY(kept);
        QCOMPARE(Stored(*FileOnDisk(), "WebSite", "beta").Field(3), QByteArray());
    }

    // Unmasking a password row with text asks for the master password, in front of
    // the editor; Cancel keeps the row masked.
    void unmaskingAsksTheMasterPassword()
    {
        ClickRow(QStringLiteral("beta"));
        QWidget* owner = nullptr;
        QWidget* editorSeen = nullptr;
        QString afterCancel;
        QString afterPassword;
        EditorStep step([&](TNewEntryForm* editor) {
            editorSeen = editor;
            DialogScript script;
            script.then<TPasswordForm>([&owner](TPasswordForm* form) {
                owner = form->parentWidget();
                ClickButton(form, "CancelButton");
            });
            script.then<TPasswordForm>([](TPasswordForm* form) {
                TypeInto(form, "Edit1", QString::fromLatin1(Password));
                ClickButton(form, "OkButton");
            });
            QTest::mouseClick(editor->ValueCell(1), Qt::LeftButton, {}, QPoint(5, 5));
            auto* regular = editor->findChild<QAction*>(QStringLiteral("Regular3"));
            regular->trigger();
            afterCancel = editor->RowAttribute(1);
            regular->trigger();
            afterPassword = editor->RowAttribute(1);
            MsgBoxAnswer no(MsgNo);
            ClickButton(editor, "CloseButton");
        });
        Action("UpdateEntry1")->trigger();
        QVERIFY(step.done());
        QCOMPARE(owner, editorSeen);
        QCOMPARE(afterCancel, QStringLiteral("P"));
        QCOMPARE(afterPassword, QStringLiteral("D"));
        QCOMPARE(Stored(*FileOnDisk(), "WebSite", "beta").attributes.left(2),
                 QByteArray("DP")); // not applied
    }

    // While an entry is updated, a feed run types the editor's fields, not the stored ones;
    // once it closes, the selected entry's again.
    void feedingReadsTheEditor()
    {
        EntryLauncher* launcher = LauncherOf(Form());
        QVERIFY(launcher);
        ClickRow(QStringLiteral("beta"));
        QByteArray whileOpen;
        EditorStep step([&](TNewEntryForm* editor) {
            auto* user = keyfort::test::Child<QLineEdit>(editor, "Value1");
            user->selectAll();
            TypeInto(editor, "Value1", QStringLiteral("bobby"));
            whileOpen = launcher->Engine().ReadEntryField(0).view().toByteArray();
            MsgBoxAnswer no(MsgNo);
            ClickButton(editor, "CloseButton");
        });
        Action("UpdateEntry1")->trigger();
        QVERIFY(step.done());
        QCOMPARE(whileOpen, QByteArray("bobby"));
        QCOMPARE(launcher->Engine().ReadEntryField(0).view().toByteArray(), QByteArray("bob"));
    }

    // Closing the main window while a feed run is going ends the run first; a
    // run's end report never reaches the window's half-destroyed list. A
    // regression is a use-after-free: the sanitizer build reports it, a release
    // build may not crash.
    void closingTheWindowDuringARun()
    {
        auto target = std::make_unique<keyfort::test::FeedRecorder>();
        keyfort::test::FeedRecorder& recorder = *target;
        recorder.realPauseMs = 20;
        auto* launcher = new EntryLauncher(LauncherHostFor(Form()), std::move(target));
        launcher->Engine().SetTarget(LaunchTarget{QStringLiteral("/usr/bin/true"), 0, true});
        ClickRow(QStringLiteral("beta"));
        launcher->ArmEntry();
        QVERIFY(launcher->Engine().HandleMouseHookMessage(WM_LBUTTONDBLCLK));
        QTRY_VERIFY(recorder.script().contains(QStringLiteral("clear")));
        QVERIFY(launcher->Engine().Feeding());
        // The end report of a run, still queued when the window goes.
        Q_EMIT launcher->Engine().FeedEntryDone();
        DestroyWindow();
    }

    // "Learn New Entry..." opens the editor in its learning layout; closing it empties the clipboard.
    void learnMode()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("copied while editing"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied while editing"));
        QString apply;
        bool getUrlHidden = false;
        QString helpText;
        EditorStep step([&](TNewEntryForm* editor) {
            QCOMPARE(editor->windowTitle(), QStringLiteral("Learn New Entry"));
            apply = keyfort::test::Child<QPushButton>(editor, "ApplyButton")->text();
            getUrlHidden = !keyfort::test::Child<QPushButton>(editor, "GetUrlButton")->isVisible();
            // No help documents in the test's program folder: the box names the missing one.
            MsgBoxAnswer ok(MsgOk);
            ClickButton(editor, "HelpBitBtn");
            QVERIFY(ok.waitAllAnswered());
            helpText = ok.seen().at(0).text;
            ClickButton(editor, "CloseButton");
        });
        Action("LearnNewEntry2")->trigger();
        QVERIFY(step.done());
        QCOMPARE(apply, QStringLiteral("OK"));
        QVERIFY(getUrlHidden);
        QVERIFY(helpText.contains(QStringLiteral("HELP/LearnNewEntry_English.rtf")));
        QVERIFY(helpText.contains(QStringLiteral("File Not Found!")));
        QTRY_VERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }

    // With the help documents beside the program, the learning editor's Help button
    // shows the learning document in the help viewer, which closes with the editor.
    void learnModeHelp()
    {
        const QDir built(QStringLiteral(KEYFORT_BIN_DIR "/HELP"));
        const QDir help(Path(QStringLiteral("program/HELP")));
        QVERIFY(help.mkpath(QStringLiteral(".")));
        QVERIFY(QFile::copy(built.filePath(QStringLiteral("LearnNewEntry_English.rtf")),
                            help.filePath(QStringLiteral("LearnNewEntry_English.rtf"))));
        bool shown = false;
        QString title, document, text;
        EditorStep step([&](TNewEntryForm* editor) {
            ClickButton(editor, "HelpBitBtn");
            shown = IsHelpVisible();
            if (HelpForm()) {
                title = HelpForm()->windowTitle();
                document = HelpForm()->DocumentPath();
                text = HelpForm()->View()->toPlainText();
            }
            ClickButton(editor, "CloseButton");
        });
        Action("LearnNewEntry2")->trigger();
        QVERIFY(step.done());
        QVERIFY(shown);
        QCOMPARE(title, QStringLiteral("Help"));
        QCOMPARE(document, help.filePath(QStringLiteral("LearnNewEntry_English.rtf")));
        QVERIFY(text.startsWith(QStringLiteral("Learning a New Entry")));
        QTRY_VERIFY(!IsHelpVisible());
    }

    // "Generate Password..." of the main window: the password goes to the clipboard,
    // marked for password managers.
    void generatorFromTheMenu()
    {
        QVERIFY(Action("GeneratePassword1")->isEnabled());
        DialogScript script;
        QString generated;
        script.then<TGeneratePassForm>([&generated](TGeneratePassForm* generator) {
            ClickButton(generator, "GenerateButton");
            generated = generator->Result();
            ClickButton(generator, "OkButton");
        });
        Action("GeneratePassword1")->trigger();
        QVERIFY(script.allDone());
        QVERIFY(generated.size() >= 6);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), generated);
        QVERIFY(data->hasFormat(QString::fromLatin1(PasswordManagerHintMime)));
    }
};

KEYFORT_TEST_MAIN_GUI(TestEntryEditorFeature)
#include "TestEntryEditorFeature.moc"
