// The welcome and about dialogs on the X11 platform, with the real main window,
// real files and the real password dialog.
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DlgAbout.h"
#include "gui/app/DlgPassword.h"
#include "gui/app/DlgWelcome.h"
#include "gui/app/FeatureWiring.h"
#include "gui/app/KeyfortForm.h"
#include "platform/ProgramFolder.h"
#include "support/DatabaseTestUtils.h"
#include "support/DialogScript.h"
#include "support/EntryBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <memory>

using namespace keyfort;
using keyfort::test::ChooseFile;
using keyfort::test::ClickButton;
using keyfort::test::DialogScript;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::OpenDb;
using keyfort::test::OpensWith;
using keyfort::test::Pw;
using keyfort::test::StoreContent;
using keyfort::test::TypeInto;

namespace {

// NewPassword adds one step, for the password dialog. The step fails unless the dialog is in its
// New mode. It then types the same password into Edit2 and Edit3 and confirms with OkButton, so
// both fields of a new password always agree.
void NewPassword(DialogScript& script, const QString& password)
{
    script.then<TPasswordForm>([password](TPasswordForm* form) {
        QCOMPARE(form->Mode(), PasswordMode::New);
        TypeInto(form, "Edit2", password);
        TypeInto(form, "Edit3", password);
        ClickButton(form, "OkButton");
    });
}

} // namespace

// Each private slot is one Qt Test case, and init and cleanup run around each of them. So every
// case starts with a freshly prepared folder and a newly built main window, and Reset removes both
// afterwards.
class TestDlgWelcome : public QObject, test::MainWindowFixture
{
    Q_OBJECT

private:
private Q_SLOTS:
    // The cases show real dialogs on screen, so the whole run stops here if WaitForWindowManager
    // reports false.
    void initTestCase() { QVERIFY(keyfort::test::WaitForWindowManager()); }
    void init()
    {
        // Each test starts as a new user: no database in the data folder yet.
        QVERIFY(Prepare());
        // The window is built with the program's own KeyfortParts. Each case then starts the flow
        // it checks itself, through Start, ShowWelcomeDialog or About1Click.
        BuildWindow(KeyfortParts);
    }
    // Qt Test calls cleanup after every case, also after a failed one, so a failing case does not
    // leave its window or files to the next.
    void cleanup() { Reset(); }

    // First start: no database yet, so the welcome dialog comes; "Create New
    // Database" asks at once for a new master password (no file dialog) and the
    // database is created in the user's data folder (this is no portable copy)
    // and opened.
    void firstStartCreatesTheDatabase()
    {
        // The expected file sits under the data folder named by XDG_DATA_HOME. For example, with
        // XDG_DATA_HOME set to /tmp/t/data it is /tmp/t/data/Keyfort/keyfort_database.kfdb. The
        // check that follows makes sure it is absent, so its existence at the end proves the
        // welcome flow created it.
        const QString expected = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) +
                                 QStringLiteral("/Keyfort/keyfort_database.kfdb");
        QVERIFY(!QFileInfo::exists(expected));
        // Only two steps are added, welcome then password. A file dialog between them would not
        // match the next step, and allDone or the checks after it would fail.
        DialogScript script;
        QString title;
        // The title is copied while the dialog is shown and compared only after Start returns.
        // WelcomeDialogOpen is true inside the step and must be false afterwards.
        script.then<TWelcomeForm>([&title](TWelcomeForm* welcome) {
            title = welcome->windowTitle();
            QVERIFY(WelcomeDialogOpen());
            ClickButton(welcome, "CreateNewDatatbaseBitBtn");
        });
        NewPassword(script, QStringLiteral("first-secret"));
        // Start runs with an empty argument. Every check after it reads the state that the welcome
        // flow left behind.
        Form().Start({});
        QVERIFY(script.allDone());
        QCOMPARE(title, QStringLiteral("Welcome to Keyfort"));
        QVERIFY(!WelcomeDialogOpen());
        QVERIFY(QFileInfo::exists(expected));
        QCOMPARE(DatabaseFileName(), expected);
        QVERIFY(Form().IsDatabaseOpen());
        QVERIFY(Form().Unlocked());
        // The newly created database is shown with WebSite as its current group.
        QCOMPARE(Form().CurrentGroup(), QStringLiteral("WebSite"));
        // The file is tried with the typed password and with a wrong one. This shows it is keyed
        // by the password the script typed, and does not open with any password.
        QVERIFY(OpensWith(expected, "first-secret"));
        QVERIFY(!OpensWith(expected, "other-secret"));
    }

    // When that file exists, the file dialog comes first, then the overwrite question.
    void createWhenTheFileExists()
    {
        // The existing file is put beside the program, under the name of the default database.
        const QString path = ProgramFile(QStringLiteral("keyfort_database.kfdb"));
        {
            // The block ends the database object's life before the dialog runs. The file therefore
            // holds only what was written under old-secret.
            const auto old = OpenDb(path, "old-secret");
        }
        DialogScript script;
        // The answer object replies Yes to the overwrite question and records each box it saw. The
        // case expects exactly one box.
        MsgBoxAnswer answer(MsgYes);
        QString dialogTitle;
        script.then<TWelcomeForm>(
            [](TWelcomeForm* welcome) { ClickButton(welcome, "CreateNewDatatbaseBitBtn"); });
        script.then<QFileDialog>([&dialogTitle, path](QFileDialog* dialog) {
            dialogTitle = dialog->windowTitle();
            ChooseFile(dialog, path);
        });
        NewPassword(script, QStringLiteral("new-secret"));
        // ShowWelcomeDialog is called directly here. Its result is true when the dialog ends with
        // a database, and false in the cases below where it is closed without one.
        QVERIFY(ShowWelcomeDialog(Form().Commands()));
        QVERIFY(script.allDone());
        QCOMPARE(dialogTitle, QStringLiteral("New Keyfort File"));
        QCOMPARE(answer.seen().size(), 1);
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("File Already Exists!")));
        // The file now opens with new-secret, so the old content was replaced rather than kept.
        QVERIFY(OpensWith(path, "new-secret"));
    }

    // The path for opening a database: welcome, then the file dialog, then the password dialog.
    // The password goes into Edit1, whereas a new password uses Edit2 and Edit3.
    void openExistingDatabase()
    {
        const QString path = Path(QStringLiteral("mine.kfdb"));
        {
            const auto database = OpenDb(path, "mine-secret");
            // The stored entry Email/My Mail is checked at the end. It shows that the window
            // opened the chosen file, not a new or empty one.
            StoreContent(*database, "Email", "My Mail",
                         test::EntryBuilder().Address("https://mail.example.com").Field(1, "me").Content(),
                         "*");
        }
        DialogScript script;
        script.then<TWelcomeForm>([](TWelcomeForm* welcome) { ClickButton(welcome, "OpenExistingButton"); });
        script.then<QFileDialog>([path](QFileDialog* dialog) { ChooseFile(dialog, path); });
        script.then<TPasswordForm>([](TPasswordForm* form) {
            TypeInto(form, "Edit1", QStringLiteral("mine-secret"));
            ClickButton(form, "OkButton");
        });
        QVERIFY(ShowWelcomeDialog(Form().Commands()));
        QVERIFY(script.allDone());
        QCOMPARE(DatabaseFileName(), path);
        QVERIFY(Form().Session()->HasEntry("Email", "My Mail"));
    }

    // A cancelled password inside the dialog leaves it open; closing it leaves
    // the program without a database.
    void cancelledChoicesKeepTheDialogOpen()
    {
        // The third step expects the welcome dialog again after the password dialog is cancelled.
        // It records that the dialog is still visible and then closes it with Escape.
        DialogScript script;
        bool stillOpen = false;
        script.then<TWelcomeForm>(
            [](TWelcomeForm* welcome) { ClickButton(welcome, "CreateNewDatatbaseBitBtn"); });
        script.then<TPasswordForm>([](TPasswordForm* form) { ClickButton(form, "CancelButton"); });
        script.then<TWelcomeForm>([&stillOpen](TWelcomeForm* welcome) {
            stillOpen = welcome->isVisible();
            QTest::keyClick(welcome, Qt::Key_Escape);
        });
        // The dialog is closed without a database, so the result is false.
        QVERIFY(!ShowWelcomeDialog(Form().Commands()));
        QVERIFY(script.allDone());
        QVERIFY(stillOpen);
        QVERIFY(!Form().IsDatabaseOpen());
        // Both places a new database could go are checked, beside the program and the default file
        // name. A cancelled create leaves a file in neither.
        QVERIFY(!QFileInfo::exists(ProgramFile(QStringLiteral("keyfort_database.kfdb"))));
        QVERIFY(!QFileInfo::exists(DefaultDatabaseFileName()));
    }

    void welcomeTextAndTutorials()
    {
        // The two files are created empty; only their names matter. The menu shows each name
        // without the QuickStart_ prefix and the .pdf ending, for example "QuickStart_Getting
        // Started.pdf" becomes "Getting Started", as checked at the end.
        for (const char* name : {"QuickStart_Getting Started.pdf", "QuickStart_Launching an Entry.pdf"}) {
            QFile file(ProgramFile(QStringLiteral("QuickStart/") + QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        DialogScript script;
        QString text;
        QStringList bold;
        QStringList items;
        script.then<TWelcomeForm>([&](TWelcomeForm* welcome) {
            // The welcome dialog is checked for a fixed size of 481 by 428 pixels.
            QCOMPARE(welcome->size(), QSize(481, 428));
            auto* rich = welcome->findChild<QTextEdit*>(QStringLiteral("RichEdit1"));
            text = rich->toPlainText();
            // Every fragment of every text block is walked, and the text of each fragment whose
            // weight is at least QFont::Bold is kept. The checks therefore see which words are
            // shown bold, not which markup produced them.
            for (QTextBlock block = rich->document()->begin(); block.isValid(); block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                        bold.append(it.fragment().text());
            QCOMPARE(welcome->findChild<QAbstractButton*>(QStringLiteral("TutorialBitBtn"))->text(),
                     QStringLiteral("Quick Start Tutorial"));
            ClickButton(welcome, "TutorialBitBtn");
            auto* menu = welcome->findChild<QMenu*>(QStringLiteral("TutorialPopupMenu"));
            // The menu may appear only after the click is handled by the event loop, so its
            // visibility is polled.
            QTRY_VERIFY(menu->isVisible());
            // The button's top-left corner is mapped to global coordinates. The menu's top must be
            // below that corner, so the menu opens downward from the button and does not cover it.
            const QPoint corner =
                welcome->findChild<QWidget*>(QStringLiteral("TutorialBitBtn"))->mapToGlobal(QPoint(0, 0));
            QVERIFY(menu->geometry().top() > corner.y());
            for (QAction* action : menu->actions())
                items.append(action->text());
            // The popup is closed before reject, so no menu stays open when the dialog goes away.
            menu->close();
            welcome->reject();
        });
        QVERIFY(!ShowWelcomeDialog(Form().Commands()));
        QVERIFY(script.allDone());
        QVERIFY(
            text.startsWith(QStringLiteral("Welcome to Keyfort\n\nKeyfort is a secured password manager & "
                                           "launcher.\n")));
        QVERIFY(text.endsWith(QStringLiteral("click the [Open Existing Database] button.")));
        // The plain text has no '<', so the welcome text is shown formatted and not as raw tags.
        QVERIFY(!text.contains(QLatin1Char('<')));
        QVERIFY(bold.contains(QStringLiteral("Welcome to Keyfort")));
        QVERIFY(bold.contains(QStringLiteral("[Create New Database]")));
        // Sorting makes the comparison independent of the order of the menu entries.
        items.sort();
        QCOMPARE(items, (QStringList{"Getting Started", "Launching an Entry"}));
    }

    // From the menu the caption names the program and the thanks page shows.
    void aboutFromTheMenu()
    {
        DialogScript script;
        QString caption;
        QMap<QString, QString> labels;
        bool thanksVisible = false;
        QString thanks;
        bool open = false;
        // Every value is copied while the dialog is open and compared after it closes.
        // AboutDialogOpen must be true inside the step and false afterwards.
        script.then<TAboutForm>([&](TAboutForm* about) {
            open = AboutDialogOpen();
            caption = about->windowTitle();
            for (const char* name :
                 {"Label00", "Label0", "Label1", "Label2", "Label4", "Label5", "Label6", "Label104"})
                labels[QString::fromLatin1(name)] =
                    about->findChild<QLabel*>(QString::fromLatin1(name))->text();
            auto* pages = about->findChild<QTabWidget*>(QStringLiteral("PC1"));
            // Tab 1 of PC1 is the Thanks page; both its title and its visibility are checked.
            thanksVisible = pages->isTabVisible(1);
            QCOMPARE(pages->tabText(1), QStringLiteral("Thanks"));
            thanks = about->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
            ClickButton(about, "OKButton1");
        });
        About1Click(Form());
        QVERIFY(script.allDone());
        QVERIFY(open);
        QVERIFY(!AboutDialogOpen());
        QCOMPARE(caption, QStringLiteral("About - Keyfort"));
        QCOMPARE(labels["Label00"], QStringLiteral("Keyfort"));
        QCOMPARE(labels["Label0"], QStringLiteral("Keyfort - Secured Password Organizer & Launcher"));
        QVERIFY(labels["Label1"].isEmpty());
        // KEYFORT_VERSION is joined to "Version: " by string-literal concatenation at compile
        // time, so the label must start with the exact built version.
        QVERIFY(labels["Label2"].startsWith(QStringLiteral("Version: " KEYFORT_VERSION)));
        QVERIFY(labels["Label4"].contains(QStringLiteral("    (")));
        QVERIFY(!labels["Label5"].isEmpty());
        // The pattern accepts a whole positive number without leading zeros: "Memory available to
        // windows: 2048 MB" matches, while "... 0 MB" and "... 2048MB" do not.
        QVERIFY(QRegularExpression(QStringLiteral("^Memory available to windows: [1-9][0-9]* MB$"))
                    .match(labels["Label6"])
                    .hasMatch());
        QVERIFY(labels["Label104"].contains(QLatin1Char('@')));
        QVERIFY(thanksVisible);
        QVERIFY(thanks.contains(QStringLiteral("Twofish")));
    }

    void aboutWithDefaults()
    {
        DialogScript script;
        QString caption;
        // thanksVisible starts as true. The final check can then pass only if the step really ran
        // and found tab 1 hidden.
        bool thanksVisible = true;
        script.then<TAboutForm>([&](TAboutForm* about) {
            caption = about->windowTitle();
            thanksVisible = about->findChild<QTabWidget*>(QStringLiteral("PC1"))->isTabVisible(1);
            QTest::keyClick(about, Qt::Key_Escape);
        });
        // With three empty arguments, the caption has no dash and the Thanks tab is hidden.
        ShowAboutDialog(Form(), {}, {}, {});
        QVERIFY(script.allDone());
        QCOMPARE(caption, QStringLiteral("About Keyfort"));
        QVERIFY(!thanksVisible);
    }
};

KEYFORT_TEST_MAIN_GUI(TestDlgWelcome)
#include "TestDlgWelcome.moc"
