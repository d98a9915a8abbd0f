// The tool commands through the real main window on X11: synchronization with
// the primary re-opened after it, export and print behind the master password,
// and the options applied once the dialog closes.

#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/Export.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DlgPassword.h"
#include "gui/app/FeatureWiring.h"
#include "gui/app/KeyfortForm.h"
#include "gui/database/WizardSynchronize.h"
#include "gui/tools/DlgOptions.h"
#include "gui/tools/WizardInstall.h"
#include "platform/AppReg.h"
#include "platform/Options.h"
#include "platform/ProgramFolder.h"
#include "support/DialogScript.h"
#include "support/EntryBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

using namespace keyfort;
using namespace keyfort::test;

namespace {

// The primary database's password; EnterPassword and OpenDatabaseFile use it.
const char* const Password = "primary1";
// Only the secondary file of the synchronization test uses this one.
const char* const SecondaryPassword = "second1";

// A raw record with a web address, an empty password in field 2, the given field 1, a browser and
// a stamp; the synchronization test gives the secondary's Shared stamp 300 against 100 in the
// primary and expects the secondary's field 1 to win.
QByteArray Record(const QByteArray& stamp, const QByteArray& field1)
{
    return test::EntryBuilder()
        .Address("https://example.org")
        .Password(2, {})
        .Field(1, field1)
        .Browser("firefox")
        .StampText(stamp)
        .Record();
}

// Queues a step for the next password dialog: type the password into Edit1 and press OK.
void EnterPassword(DialogScript& script, const char* password)
{
    // The step keeps its own copy of the pointer, so the string it points to must outlive the
    // script's run.
    script.then<TPasswordForm>([password](TPasswordForm* form) {
        TypeInto(form, "Edit1", QString::fromLatin1(password));
        ClickButton(form, "OkButton");
    });
}

// The window's _NET_WM_STATE as the window manager sees it (the X window of
// the platform window: it can be newer than the widget's own id).
QString WindowState(QWidget* window)
{
    // Runs xprop on the platform window's id and returns what it prints for _NET_WM_STATE.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->windowHandle()->winId()),
                 QStringLiteral("_NET_WM_STATE")});
    // After ten seconds without an answer the result is empty, so checks for an ABOVE state read
    // it as absent.
    if (!xprop.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

} // namespace

class TestToolCommands : public QObject, test::MainWindowFixture
{
    Q_OBJECT

private:
private Q_SLOTS:
    // The stay-on-top and active-window checks below need a running window manager.
    void initTestCase() { QVERIFY(WaitForWindowManager()); }

    void init()
    {
        QVERIFY(Prepare({QStringLiteral("Options"), QStringLiteral("SynchronizeWizardForm")}));
        const QString primary = Path("primary.kfdb");
        {
            // The block closes the file before the window opens it: two groups and three records,
            // with Mail's field 1 holding a comma and quotes for the export escaping checks.
            const auto db = OpenDb(primary, Password);
            db->SetGroups({"WebSite", "Email"});
            PutRecord(*db, "WebSite", "Shared", Record("100", "p-old"));
            PutRecord(*db, "WebSite", "OnlyPrimary", Record("100", "p"));
            PutRecord(*db, "Email", "Mail", Record("100", "me, \"quoted\""));
        }
        UseDatabase(primary);
        // The window is shown, then asks for the database password before the tests start.
        QVERIFY(ShowWindow(KeyfortParts));
        QVERIFY(OpenDatabaseFile(Password));
    }

    // Puts the fixture back after each test so the next init starts from a new primary file.
    void cleanup() { Reset(); }

    void synchronizeShowsTheMergedPrimary()
    {
        const QString secondary = Path("secondary.kfdb");
        {
            // The secondary shares WebSite, adds the Bank group, carries a newer Shared and has an
            // entry the primary lacks.
            const auto db = OpenDb(secondary, SecondaryPassword);
            db->SetGroups({"WebSite", "Bank"});
            PutRecord(*db, "WebSite", "Shared", Record("300", "s-new"));
            PutRecord(*db, "WebSite", "FromSecondary", Record("200", "s"));
            PutRecord(*db, "Bank", "Savings", Record("200", "iban"));
        }
        // Before the merge the window must not show the secondary's entry yet.
        QVERIFY(!Rows(QStringLiteral("WebSite")).contains(QStringLiteral("FromSecondary")));

        // Steps run in the queued order: first the password dialog, then the wizard.
        DialogScript script;
        EnterPassword(script, Password);
        script.then<TSynchronizeWizardForm>([secondary](TSynchronizeWizardForm* w) {
            // The wizard is clicked only once it is the active window.
            QVERIFY(QTest::qWaitForWindowActive(w, 20000));
            ClickButton(w, "NextButton");
            // Each Next is followed by a page check, so a wizard that stops or skips a page fails
            // here and not later.
            QCOMPARE(w->CurrentPage(), int(TSynchronizeWizardForm::PageOpenSecondary));
            Child<QLineEdit>(w, "Edit1")->setText(secondary);
            TypeInto(w, "Edit2", QString::fromLatin1(SecondaryPassword));
            ClickButton(w, "NextButton");
            QCOMPARE(w->CurrentPage(), int(TSynchronizeWizardForm::PageOptions));
            ClickButton(w, "NextButton");
            QCOMPARE(w->CurrentPage(), int(TSynchronizeWizardForm::PageReady));
            ClickButton(w, "NextButton");
            // The merge runs after Ready and can take up to thirty seconds to reach the last page.
            QTRY_COMPARE_WITH_TIMEOUT(w->CurrentPage(), int(TSynchronizeWizardForm::PageComplete), 30000);
            ClickButton(w, "NextButton"); // "&Finish"
        });
        // waitAllDone returns once both scripted steps have run.
        Trigger("Synchronize1");
        QVERIFY(script.waitAllDone());

        // The window shows the file as the merge left it.
        QVERIFY(Form().IsDatabaseOpen());
        // Shared takes the secondary's field 1, the record with the higher stamp.
        QCOMPARE(Stored(*Form().Session(), "WebSite", "Shared").Field(1), QByteArray("s-new"));
        const QStringList rows = Rows(QStringLiteral("WebSite"));
        QVERIFY2(rows.contains(QStringLiteral("FromSecondary")), qPrintable(rows.join(u',')));
        QVERIFY(rows.contains(QStringLiteral("OnlyPrimary")));
        QCOMPARE(Rows(QStringLiteral("Bank")), QStringList{QStringLiteral("Savings")});
        // The secondary, opened read-only, now holds the primary's own entry too, so the merge
        // wrote both files.
        const auto back = OpenDb(secondary, SecondaryPassword, OpenMode::ReadOnly);
        QVERIFY(back->HasEntry("WebSite", "OnlyPrimary"));
    }

    void installationWizardFromTheMenu()
    {
        DialogScript script;
        // Cancelled on its first page, the install wizard must leave the database open.
        script.then<TInstallWizardForm>([](TInstallWizardForm* w) {
            QVERIFY(QTest::qWaitForWindowActive(w, 20000));
            QCOMPARE(w->CurrentPage(), int(TInstallWizardForm::PagePreface));
            ClickButton(w, "CancelButton");
        });
        Trigger("InstallationWizard1");
        QVERIFY(script.waitAllDone());
        QVERIFY(Form().IsDatabaseOpen());
    }

    void cancelledPasswordStartsNoWizard()
    {
        DialogScript script;
        // Only the password step is scripted; cancelling it must leave the database open.
        script.then<TPasswordForm>([](TPasswordForm* form) { ClickButton(form, "CancelButton"); });
        Trigger("Synchronize1");
        QVERIFY(script.waitAllDone());
        QVERIFY(Form().IsDatabaseOpen());
    }

    void exportAfterThePassword_data()
    {
        // Each row names the menu action and whether CSV or plain text is expected.
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<bool>("csv");
        QTest::newRow("text") << QByteArray("ExportToTxtFile1") << false;
        QTest::newRow("csv") << QByteArray("ExportToCsvFile1") << true;
    }
    void exportAfterThePassword()
    {
        QFETCH(QByteArray, action);
        QFETCH(bool, csv);
        const QString out = Path(csv ? "out.csv" : "out.txt");
        QString proposed;
        DialogScript script;
        EnterPassword(script, Password);
        // Records the file the dialog proposes before choosing the test's own target.
        script.then<QFileDialog>([out, &proposed](QFileDialog* dialog) {
            proposed = dialog->selectedFiles().value(0);
            ChooseFile(dialog, out);
        });
        Trigger(action.constData());
        QVERIFY(script.waitAllDone());
        // The proposed name is the database's base name with the export's extension.
        QCOMPARE(QFileInfo(proposed).fileName(), QLatin1String(csv ? "primary.csv" : "primary.txt"));

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // A separate read-only session gives the expected bytes, built by the same export call
        // with "[" and "]" as its two text arguments.
        const auto session = DatabaseSession::Open(DatabasePath(), SecureBytes(QByteArrayView(Password)),
                                                   DatabaseSession::OpenMode::ReadOnly);
        QVERIFY(session);
        QCOMPARE(written, csv ? ExportCsv(*session, "[", "]") : ExportText(*session, "[", "]"));
        // CSV wraps the field in quotes and doubles the inner quotes, while text writes "#1=" and
        // the value as stored.
        QVERIFY(written.contains(csv ? "\"me, \"\"quoted\"\"\"" : "#1=me, \"quoted\""));
    }

    void exportNeverReplacesTheDatabase()
    {
        // The database's bytes before the export, compared at the end.
        QFile file(DatabasePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        DialogScript script;
        EnterPassword(script, Password);
        const QString target = DatabasePath();
        // The export target is the open database file itself.
        script.then<QFileDialog>([target](QFileDialog* dialog) { ChooseFile(dialog, target); });
        // The file dialog asks before replacing a file; the user says yes.
        script.then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        // Answers OK to the error box the export shows.
        MsgBoxAnswer answer(MsgOk);
        Trigger("ExportToCsvFile1");
        QVERIFY(script.waitAllDone());
        QVERIFY(answer.waitAllAnswered());
        // The refusal is an error box that names the database path, and the file stays byte for
        // byte as before.
        QCOMPARE(answer.seen().at(0).title, QStringLiteral("Error"));
        QVERIFY(answer.seen().at(0).text.contains(DatabasePath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void wrongPasswordExportsNothing()
    {
        DialogScript script;
        // A wrong password first.
        script.then<TPasswordForm>([](TPasswordForm* form) {
            TypeInto(form, "Edit1", QStringLiteral("wrong-password"));
            ClickButton(form, "OkButton");
        });
        // The dialog stays for another try: it is cancelled then.
        script.then<TPasswordForm>([](TPasswordForm* form) { ClickButton(form, "CancelButton"); });
        MsgBoxAnswer answer(MsgOk);
        Trigger("ExportToTxtFile1");
        QVERIFY(script.waitAllDone());
        // The wrong-password message has already been answered by the time the script ends.
        QVERIFY(answer.allAnswered());
        QVERIFY(answer.seen().at(0).text.contains(QStringLiteral("Wrong Password")));
        // No text export was written into the test directory.
        QVERIFY(QDir(Path("")).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
    }

    void printAfterThePasswordToPdf()
    {
        const QString pdf = Path("printed.pdf");
        DialogScript script;
        EnterPassword(script, Password);
        script.then<QPrintDialog>([pdf](QPrintDialog* dialog) {
            // The dialog's own choice of a PDF file as the printer.
            auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
            QVERIFY(printers);
            // Picks the last printer in the dialog's list.
            printers->setCurrentIndex(printers->count() - 1);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            QVERIFY(name);
            name->setText(pdf);
            dialog->accept();
        });
        Trigger("PrintDatabase1");
        QVERIFY(script.waitAllDone());
        // Printing can finish after the dialog closes, so the check retries until the PDF has
        // content.
        QTRY_VERIFY(QFileInfo(pdf).size() > 0);

        QProcess text;
        // pdftotext writes the page text to standard output, selected by the "-" argument.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        // The printed text carries the title, page number, the group in brackets and each entry as
        // "Entry=" and its name.
        QVERIFY2(printed.contains(QStringLiteral("Keyfort Database")), qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("Page 1")));
        QVERIFY(printed.contains(QStringLiteral("[WebSite]")));
        QVERIFY(printed.contains(QStringLiteral("Entry=OnlyPrimary")));
    }

    void optionsOkAppliesStayOnTop_data()
    {
        // Each row says whether the dialog closes with OK or Cancel.
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void optionsOkAppliesStayOnTop()
    {
        QFETCH(bool, ok);
        // Starts from off, applied and confirmed by the window manager, so the ABOVE state seen
        // later can only come from the dialog.
        SetStayOnTop(false);
        Form().ApplyStayOnTop();
        QTRY_VERIFY_WITH_TIMEOUT(!WindowState(&Form()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")),
                                 10000);

        DialogScript script;
        script.then<TOptionsForm>([ok](TOptionsForm* form) {
            auto* stayOnTop = Child<QCheckBox>(form, "CB_StayOnTop");
            QVERIFY(!stayOnTop->isChecked());
            // Clicks 8 pixels in from the box's left edge at half its height, where the check mark
            // sits.
            QTest::mouseClick(stayOnTop, Qt::LeftButton, {}, QPoint(8, stayOnTop->height() / 2));
            QVERIFY(stayOnTop->isChecked());
            ClickButton(form, ok ? "OkButton" : "CancelButton");
        });
        Trigger("OptionsDialog1");
        QVERIFY(script.waitAllDone());

        // Both the stored option and the window flag follow OK alone.
        QCOMPARE(GetStayOnTop(), ok);
        QCOMPARE(bool(Form().windowFlags() & Qt::WindowStaysOnTopHint), ok);
        // Changing window flags hides a Qt window, so the window must have been shown again.
        QVERIFY(Form().isVisible());
        // After OK the window manager needs time to set ABOVE; after Cancel its absence is checked
        // only once.
        if (ok)
            QTRY_VERIFY_WITH_TIMEOUT(WindowState(&Form()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")),
                                     10000);
        else
            QVERIFY(!WindowState(&Form()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    }
};

KEYFORT_TEST_MAIN_GUI(TestToolCommands)
#include "TestToolCommands.moc"
