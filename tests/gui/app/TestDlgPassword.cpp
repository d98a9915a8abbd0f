// The master password dialog on the real X11 platform, driven by its component names.
#include "core/common/TextEncoding.h"
#include "core/database/DatabaseSession.h"
#include "gui/app/DlgPassword.h"
#include "support/DatabaseTestUtils.h"
#include "support/DialogScript.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace keyfort;
using keyfort::test::ClickButton;
using keyfort::test::DialogScript;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::OpenDb;
using keyfort::test::OpensWith;
using keyfort::test::Pw;
using keyfort::test::TypeInto;

// Tests the master password dialog by showing real TPasswordForm windows and reaching their child
// widgets by object name. Table-driven cases check the layout of each PasswordMode and when the OK
// button is enabled. Scripted cases queue steps in a DialogScript that act on the dialog while a
// blocking Ask… call waits for it to close, and a MsgBoxAnswer answers every message box and
// records its title and text. After the call returns, each test checks the result, that the script
// ran to its end, and which messages were seen. Declaring PasswordMode as a metatype lets QTest
// data columns carry it.
Q_DECLARE_METATYPE(keyfort::PasswordMode)

namespace {

// Leaves a database at name inside dir that opens with password, and returns its full path. The
// handle from OpenDb lives only until the return; callers use just the path.
QString MakeDatabase(const QTemporaryDir& dir, const QString& name, const SecureBytes& password)
{
    const QString path = dir.filePath(name);
    const auto database = OpenDb(path, password.view());
    return path;
}

// Waits until the dialog's 100 ms enabling rules have run once more.
void WaitForEnablingRules(TPasswordForm& form)
{
    // The timer is looked up by object name, so renaming it in the dialog breaks every caller. A
    // failing QVERIFY here returns only from this helper, not from the calling test.
    auto* timer = form.findChild<QTimer*>(QStringLiteral("EnableDisableTimer"));
    QVERIFY(timer);
    // The spy is attached after the typing, so the next timeout is a run that has seen the new box
    // contents. The 2000 ms bound is twenty periods of the timer.
    QSignalSpy tick(timer, &QTimer::timeout);
    QVERIFY(tick.wait(2000));
}

} // namespace

// Each private slot is one test case. m_dir lives for the whole run, so database files made by
// different tests share one directory and are told apart by name.
class TestDlgPassword : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Runs once before any test, because the size, exposure and focus checks need a running window
    // manager.
    void initTestCase() { QVERIFY(keyfort::test::WaitForWindowManager()); }
    // Each row gives a mode, the expected height in pixels, whether Panel1 and Panel2 are visible,
    // and Label1's text. Change shows both panels and is the tallest at 258. New hides Panel1 and
    // shows Panel2, giving 210. Enter and Verify show only Panel1, giving 185.
    void layoutPerMode_data()
    {
        QTest::addColumn<PasswordMode>("mode");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("panel1");
        QTest::addColumn<bool>("panel2");
        QTest::addColumn<QString>("label1");
        QTest::newRow("enter") << PasswordMode::Enter << 185 << true << false << "Enter Password:";
        QTest::newRow("verify") << PasswordMode::Verify << 185 << true << false << "Enter Password:";
        QTest::newRow("new") << PasswordMode::New << 210 << false << true << "Enter Password:";
        QTest::newRow("change") << PasswordMode::Change << 258 << true << true << "Current Password:";
    }
    void layoutPerMode()
    {
        QFETCH(PasswordMode, mode);
        QFETCH(int, height);
        QFETCH(bool, panel1);
        QFETCH(bool, panel2);
        QFETCH(QString, label1);
        TPasswordForm form(nullptr);
        form.SetMode(mode);
        // The path feeds only the read-only Edit0 box, which shows the file name while its tooltip
        // keeps the full path.
        form.SetDataFile(QStringLiteral("/home/user/db/keyfort_database.kfdb"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Sizes are read only after the window is exposed, once the window manager has mapped it.
        QCOMPARE(form.height(), height);
        QCOMPARE(form.width(), 378);
        QCOMPARE(form.windowTitle(), QStringLiteral("Keyfort"));
        QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("Panel1"))->isVisible(), panel1);
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("Panel2"))->isVisible(), panel2);
        QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label1"))->text(), label1);
        auto* edit0 = form.findChild<QLineEdit*>(QStringLiteral("Edit0"));
        QCOMPARE(edit0->text(), QStringLiteral("keyfort_database.kfdb"));
        QCOMPARE(edit0->toolTip(), QStringLiteral("/home/user/db/keyfort_database.kfdb"));
        QVERIFY(edit0->isReadOnly());
        QCOMPARE(edit0->focusPolicy(), Qt::NoFocus);
        // All three password boxes mask their text, including any box hidden in the current mode.
        for (const char* name : {"Edit1", "Edit2", "Edit3"})
            QCOMPARE(form.findChild<QLineEdit*>(QString::fromLatin1(name))->echoMode(), QLineEdit::Password);
        QCOMPARE(form.findChild<QLabel*>(QStringLiteral("Label5"))->text(),
                 QStringLiteral("A password must be at least 6 characters long."));
        // The first password box takes the keyboard.
        QCOMPARE(form.focusWidget()->objectName(),
                 QString::fromLatin1(mode == PasswordMode::New ? "Edit2" : "Edit1"));
    }

    // The rows trace ShortDataFileName. A Windows path keeps its drive and drops the folders, so
    // "C:\Data\keyfort_database.kfdb" becomes "C:keyfort_database.kfdb". A POSIX path keeps only
    // its last part, and a bare name comes back unchanged.
    void shortDataFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("drive") << "C:\\Data\\keyfort_database.kfdb"
                               << "C:keyfort_database.kfdb";
        QTest::newRow("linux path") << "/media/stick/keys.kfdb"
                                    << "keys.kfdb";
        QTest::newRow("bare name") << "keys.kfdb"
                                   << "keys.kfdb";
    }
    void shortDataFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(TPasswordForm::ShortDataFileName(path), shown);
    }

    // OK stays disabled until every shown box holds six characters.
    void sixCharacterMinimum_data()
    {
        // boxes lists the password boxes visible in each mode, in typing order.
        QTest::addColumn<PasswordMode>("mode");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("enter") << PasswordMode::Enter << QStringList{"Edit1"};
        QTest::newRow("verify") << PasswordMode::Verify << QStringList{"Edit1"};
        QTest::newRow("new") << PasswordMode::New << QStringList{"Edit2", "Edit3"};
        QTest::newRow("change") << PasswordMode::Change << QStringList{"Edit1", "Edit2", "Edit3"};
    }
    void sixCharacterMinimum()
    {
        QFETCH(PasswordMode, mode);
        QFETCH(QStringList, boxes);
        TPasswordForm form(nullptr);
        form.SetMode(mode);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* ok = form.findChild<QPushButton*>(QStringLiteral("OkButton"));
        // Right after showing, every box is empty and OK starts disabled.
        QVERIFY(!ok->isEnabled());
        // Each box but the last gets six characters, the last one five: still disabled.
        for (int i = 0; i < boxes.size(); ++i)
            TypeInto(&form, boxes[i].toLatin1().constData(), i + 1 < boxes.size() ? "abcdef" : "abcde");
        // Without this wait the next check could pass just because the timer had not yet looked at
        // the five-character box.
        WaitForEnablingRules(form);
        QVERIFY(!ok->isEnabled());
        // The sixth character enables it at once, so an Enter right after it is not lost.
        TypeInto(&form, boxes.last().toLatin1().constData(), QStringLiteral("f"));
        // No wait here: the check proves the enable happens on the keystroke itself, not on the
        // next timer tick.
        QVERIFY(ok->isEnabled());
        // Taking one away disables it again; Enter right away (before the timer ran) accepts nothing.
        auto* last = form.findChild<QLineEdit*>(boxes.last());
        QTest::keyClick(last, Qt::Key_Backspace);
        QTest::keyClick(last, Qt::Key_Return);
        QVERIFY(form.isVisible());
        // Rejected is a dialog's result until something accepts it, so it shows that the Return
        // press accepted nothing.
        QCOMPARE(form.result(), int(QDialog::Rejected));
        // QTRY_VERIFY keeps polling, up to its default five seconds, until the timer has disabled
        // OK.
        QTRY_VERIFY(!ok->isEnabled());
    }

    // A wrong password makes AskFilePassword show an "Error" box, empty Edit1 and give it the
    // focus. The dialog stays open, so the second step types again into the same dialog.
    void enterChecksTheFile()
    {
        const QString path = MakeDatabase(m_dir, QStringLiteral("enter.kfdb"), Pw("correct horse"));
        DialogScript script;
        MsgBoxAnswer answer(MsgOk);
        script.then<TPasswordForm>([](TPasswordForm* form) {
            TypeInto(form, "Edit1", QStringLiteral("wrong horse"));
            ClickButton(form, "OkButton"); // the error box is answered inside
            QVERIFY(form->isVisible());
            QVERIFY(form->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text().isEmpty());
            QCOMPARE(form->focusWidget()->objectName(), QStringLiteral("Edit1"));
        });
        script.then<TPasswordForm>([](TPasswordForm* form) {
            TypeInto(form, "Edit1", QStringLiteral("correct horse"));
            ClickButton(form, "OkButton");
        });
        // Blocks until the dialog closes and returns the password bytes that opened the file.
        const SecureBytes password = AskFilePassword(nullptr, path);
        QVERIFY(script.allDone());
        QVERIFY(password == Pw("correct horse"));
        // Exactly one box was shown, for the single wrong attempt.
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].title, QStringLiteral("Error"));
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("Wrong Password --- Please try again...")));
        QVERIFY(!PasswordDialogOpen());
    }

    // A path without a file (a stick not plugged in) is said so: opening never
    // creates an empty database in its place, whatever password is typed.
    void enterOnMissingFileCreatesNothing()
    {
        // The path is only built here; no file is ever written to it.
        const QString path = m_dir.filePath(QStringLiteral("missing.kfdb"));
        DialogScript script;
        MsgBoxAnswer answer(MsgOk);
        script.then<TPasswordForm>([](TPasswordForm* form) {
            TypeInto(form, "Edit1", QStringLiteral("anything"));
            ClickButton(form, "OkButton"); // the error box is answered inside
            QVERIFY(form->isVisible());
            ClickButton(form, "CancelButton");
        });
        // After the error and Cancel, the result is empty.
        QVERIFY(AskFilePassword(nullptr, path).isEmpty());
        QVERIFY(script.allDone());
        QCOMPARE(answer.seen().size(), 1);
        QVERIFY2(answer.seen()[0].text.contains(QStringLiteral("does not exist")),
                 qPrintable(answer.seen()[0].text));
        // The file is still absent after the failed open.
        QVERIFY(!QFileInfo::exists(path));
    }

    // The two rows close the dialog by different routes and expect the same empty result.
    void cancelAndEscapeGiveNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape key") << true;
    }
    void cancelAndEscapeGiveNothing()
    {
        QFETCH(bool, escape);
        // The correct password is typed below, so an empty result can only come from the cancel.
        const QString path = MakeDatabase(m_dir, QStringLiteral("cancel.kfdb"), Pw("secret99"));
        DialogScript script;
        script.then<TPasswordForm>([escape](TPasswordForm* form) {
            TypeInto(form, "Edit1", QStringLiteral("secret99"));
            if (escape)
                QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("Edit1")), Qt::Key_Escape);
            else
                ClickButton(form, "CancelButton");
        });
        QVERIFY(AskFilePassword(nullptr, path).isEmpty());
        QVERIFY(script.allDone());
    }

    // Letter case counts: the right password typed with Caps Lock on is refused.
    void verifyComparesWithCase()
    {
        // AskKnownPassword opens the dialog in Verify mode, compares the typed text with the given
        // password, and returns whether they matched.
        DialogScript script;
        MsgBoxAnswer answer(MsgOk);
        script.then<TPasswordForm>([](TPasswordForm* form) {
            QCOMPARE(form->Mode(), PasswordMode::Verify);
            TypeInto(form, "Edit1", QStringLiteral("SECRET99"));
            ClickButton(form, "OkButton");
            QVERIFY(form->isVisible());
            ClickButton(form, "CancelButton");
        });
        // False here, because the refused attempt was followed by Cancel.
        QVERIFY(!AskKnownPassword(nullptr, Pw("secret99"), QStringLiteral("/tmp/x.kfdb")));
        QCOMPARE(answer.seen().size(), 1);
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("Wrong Password --- Please try again...")));

        // A fresh script for a second, separate dialog.
        DialogScript right;
        right.then<TPasswordForm>([](TPasswordForm* form) {
            TypeInto(form, "Edit1", QStringLiteral("secret99"));
            ClickButton(form, "OkButton");
        });
        QVERIFY(AskKnownPassword(nullptr, Pw("secret99"), QStringLiteral("/tmp/x.kfdb")));
    }

    // In New mode, two different entries empty both boxes and put the focus back in Edit2, leaving
    // the dialog open for the second step.
    void newPasswordsMustMatch()
    {
        DialogScript script;
        MsgBoxAnswer answer(MsgOk);
        script.then<TPasswordForm>([](TPasswordForm* form) {
            QCOMPARE(form->Mode(), PasswordMode::New);
            TypeInto(form, "Edit2", QStringLiteral("first-one"));
            TypeInto(form, "Edit3", QStringLiteral("second-one"));
            ClickButton(form, "OkButton");
            QVERIFY(form->findChild<QLineEdit*>(QStringLiteral("Edit2"))->text().isEmpty());
            QVERIFY(form->findChild<QLineEdit*>(QStringLiteral("Edit3"))->text().isEmpty());
            QCOMPARE(form->focusWidget()->objectName(), QStringLiteral("Edit2"));
        });
        script.then<TPasswordForm>([](TPasswordForm* form) {
            TypeInto(form, "Edit2", QStringLiteral("same-one"));
            TypeInto(form, "Edit3", QStringLiteral("same-one"));
            ClickButton(form, "OkButton");
        });
        // With an empty current password, AskNewPassword opens New mode, as the Mode check above
        // shows. The Change test passes the old password and gets Change mode.
        QVERIFY(AskNewPassword(nullptr, {}, QStringLiteral("/tmp/new.kfdb")) == Pw("same-one"));
        QCOMPARE(answer.seen().size(), 1);
        QVERIFY(answer.seen()[0].text.contains(
            QStringLiteral("New Passwords does not match --- Please try again!")));
    }

    // Wrong current password and two different new ones: all boxes emptied, the
    // wrong password reported, the focus in "New Password:".
    void changeWithEverythingWrong()
    {
        DialogScript script;
        MsgBoxAnswer answer(MsgOk);
        script.then<TPasswordForm>([](TPasswordForm* form) {
            QCOMPARE(form->Mode(), PasswordMode::Change);
            TypeInto(form, "Edit1", QStringLiteral("not-the-one"));
            TypeInto(form, "Edit2", QStringLiteral("new-first"));
            TypeInto(form, "Edit3", QStringLiteral("new-second"));
            ClickButton(form, "OkButton");
            for (const char* name : {"Edit1", "Edit2", "Edit3"})
                QVERIFY(form->findChild<QLineEdit*>(QString::fromLatin1(name))->text().isEmpty());
            QCOMPARE(form->focusWidget()->objectName(), QStringLiteral("Edit2"));
        });
        script.then<TPasswordForm>([](TPasswordForm* form) {
            TypeInto(form, "Edit1", QStringLiteral("old-secret"));
            TypeInto(form, "Edit2", QStringLiteral("new-secret"));
            TypeInto(form, "Edit3", QStringLiteral("new-secret"));
            ClickButton(form, "OkButton");
        });
        // Both faults are shown at once, yet only one message appears: the wrong-password one. The
        // call returns the new password.
        QVERIFY(AskNewPassword(nullptr, Pw("old-secret"), QStringLiteral("/tmp/c.kfdb")) == Pw("new-secret"));
        QCOMPARE(answer.seen().size(), 1);
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("Wrong Password --- Please try again...")));
    }

    // A database of the Windows program whose password has accented letters was
    // written with the Windows-1252 bytes of that password.
    void windows1252PasswordOpensOldDatabase()
    {
        const QString typed = QStringLiteral("Pässwörd");
        // Gives the Windows-1252 bytes of the typed text; the optional is checked before use.
        const std::optional<SecureBytes> legacy = Windows1252Password(SecureBytes(typed.toUtf8()));
        QVERIFY(legacy);
        const SecureBytes& legacyBytes = *legacy;
        const QString path = MakeDatabase(m_dir, QStringLiteral("legacy.kfdb"), legacyBytes);
        // The UTF-8 bytes do not open this file, so the success below can only come from trying
        // the Windows-1252 form.
        QVERIFY(!OpensWith(path, typed.toUtf8()));

        DialogScript script;
        script.then<TPasswordForm>([typed](TPasswordForm* form) {
            TypeInto(form, "Edit1", typed);
            ClickButton(form, "OkButton");
        });
        // The bytes returned are the legacy ones that actually opened the file, not the UTF-8 text
        // that was typed.
        QVERIFY(AskFilePassword(nullptr, path) == legacyBytes);
        // Re-confirming it later works with the same typed text.
        DialogScript again;
        again.then<TPasswordForm>([typed](TPasswordForm* form) {
            TypeInto(form, "Edit1", typed);
            ClickButton(form, "OkButton");
        });
        // A known password held in legacy bytes is still matched by the same typed text.
        QVERIFY(AskKnownPassword(nullptr, legacyBytes, path));
    }

    void newPasswordsAreUtf8()
    {
        // PasswordForms lists the byte forms to try, the UTF-8 form first and the Windows-1252
        // form second.
        const QList<SecureBytes> candidates = PasswordForms(SecureBytes(QStringLiteral("Grüße!").toUtf8()));
        QCOMPARE(candidates.size(), 2);
        QVERIFY(candidates[0] == SecureBytes(QStringLiteral("Grüße!").toUtf8()));
        // The literal is split after the last escape so that the following "e" is not read as
        // another hex digit of it.
        QVERIFY(candidates[1] == SecureBytes(QByteArrayView("Gr\xFC\xDF"
                                                            "e!")));
        // Pure ASCII yields a single form, since both encodings give the same bytes.
        QCOMPARE(PasswordForms(SecureBytes(QByteArrayView("plain-ascii"))).size(), 1);
    }

    // Once the dialog has its answer, no password stays in its boxes.
    void boxesAreEmptiedOnClose()
    {
        // The form is used directly, not through an Ask… call, so its result and accepted password
        // can still be read after it closes.
        TPasswordForm form(nullptr);
        form.SetMode(PasswordMode::Verify);
        form.SetKnownPassword(Pw("secret99"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TypeInto(&form, "Edit1", QStringLiteral("secret99"));
        // In Verify mode the typed text matches the known password, so the click accepts.
        ClickButton(&form, "OkButton");
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(form.AcceptedPassword() == Pw("secret99"));
        // Edit1 is emptied even on success, while AcceptedPassword still returns the value.
        QVERIFY(form.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text().isEmpty());
    }
};

// Supplies main for this GUI test. The moc include is needed because the Q_OBJECT class is defined
// in this .cpp.
KEYFORT_TEST_MAIN_GUI(TestDlgPassword)
#include "TestDlgPassword.moc"
