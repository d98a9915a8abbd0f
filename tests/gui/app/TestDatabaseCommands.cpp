// The database file commands with real files, the real main window and the real
// dialogs on the X11 platform.
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DlgPassword.h"
#include "gui/app/KeyfortForm.h"
#include "platform/ProgramFolder.h"
#include "support/DatabaseTestUtils.h"
#include "support/DialogScript.h"
#include "support/EntryBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>

using namespace keyfort;
using keyfort::test::ChooseFile;
using keyfort::test::ClickButton;
using keyfort::test::DecryptFile;
using keyfort::test::DialogScript;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::OpenDb;
using keyfort::test::OpensWith;
using keyfort::test::Pw;
using keyfort::test::ReadBytes;
using keyfort::test::StoreContent;
using keyfort::test::TypeInto;

namespace {

// A database with one entry in "Email", so that it can be told from another.
QString MakeDatabase(const QString& path, const char* password, const char* entry)
{
    // Creates or opens the database at path with the password, stores one entry named entry in
    // "Email", and returns path so the result can be used directly as a file name.
    const auto database = OpenDb(path, password);
    StoreContent(*database, "Email", entry,
                 test::EntryBuilder().Address("https://mail.example.com").Field(1, "user").Content(), "*");
    return path;
}

void EnterPassword(DialogScript& script, const QString& password)
{
    // Adds a step for the next password dialog: types the password into Edit1 and confirms.
    script.then<TPasswordForm>([password](TPasswordForm* form) {
        TypeInto(form, "Edit1", password);
        ClickButton(form, "OkButton");
    });
}

void NewPassword(DialogScript& script, const QString& password)
{
    // Adds a step that checks the dialog asks for a new password, types it into both new-password
    // boxes, Edit2 and Edit3, and confirms.
    script.then<TPasswordForm>([password](TPasswordForm* form) {
        QCOMPARE(form->Mode(), PasswordMode::New);
        TypeInto(form, "Edit2", password);
        TypeInto(form, "Edit3", password);
        ClickButton(form, "OkButton");
    });
}

void CancelPassword(DialogScript& script)
{
    script.then<TPasswordForm>([](TPasswordForm* form) { ClickButton(form, "CancelButton"); });
}

// Adds a step for the next file dialog. It first records its title and the first file it proposes,
// then either chooses path or, if path is empty, rejects the dialog as Cancel would.
void ChooseInFileDialog(DialogScript& script, const QString& path, QString* shownTitle = nullptr,
                        QString* shownFile = nullptr)
{
    script.then<QFileDialog>([path, shownTitle, shownFile](QFileDialog* dialog) {
        if (shownTitle)
            *shownTitle = dialog->windowTitle();
        if (shownFile)
            *shownFile = dialog->selectedFiles().value(0);
        if (path.isEmpty())
            dialog->reject();
        else
            ChooseFile(dialog, path);
    });
}

} // namespace

// Each test starts with Prepare and a shown main window, and cleanup resets the fixture. The tests
// queue dialog steps with DialogScript and message box answers with MsgBoxAnswer before calling a
// command, and afterwards check that all of them were used.
class TestDatabaseCommands : public QObject, test::MainWindowFixture
{
    Q_OBJECT

private:
    DatabaseCommands& Commands() { return Form().Commands(); }

    // Returns false when no database session exists, so it can be asked before anything is open.
    bool HasEntry(const char* group, const char* entry)
    {
        return Form().Session() && Form().Session()->HasEntry(group, entry);
    }

    // Opens a database the way a user does at start: the path given, the password typed.
    void OpenWithPassword(const QString& path, const QString& password)
    {
        // The steps are set up before OpenDatabase, which shows the password dialog while it runs;
        // allDone then confirms the dialog really came up.
        DialogScript script;
        EnterPassword(script, password);
        QVERIFY(Commands().OpenDatabase(path, {}));
        QVERIFY(script.allDone());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(keyfort::test::WaitForWindowManager()); }
    void init()
    {
        // Each test starts as a new user: no database in the data folder yet.
        QVERIFY(Prepare());
        QVERIFY(ShowWindow());
    }
    void cleanup() { Reset(); }

    void defaultPlaces()
    {
        // The expected folder comes from XDG_DATA_HOME as the fixture sets it, with "/Keyfort"
        // appended.
        const QString dataFolder =
            QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Keyfort");
        // A build tree or an installed program, writable or not: the user's data folder,
        // so that cleaning the build never takes the passwords with it.
        QCOMPARE(DefaultDatabaseFileName(), dataFolder + QStringLiteral("/keyfort_database.kfdb"));
        QCOMPARE(DefaultDatabaseFolder(), dataFolder);
        QCOMPARE(DatabaseFileName(), DefaultDatabaseFileName());
        QCOMPARE(BackupFileName(), QDir::homePath() + QStringLiteral("/keyfort_database.kfdb"));
        // A program folder that does not exist changes nothing: the data folder is still used.
        SetProgramFolder(QStringLiteral("/nonexistent/keyfort"));
        QCOMPARE(DefaultDatabaseFileName(), dataFolder + QStringLiteral("/keyfort_database.kfdb"));

        // A portable copy (the installation wizard leaves its marker) keeps it beside itself.
        SetProgramFolder(Path(QStringLiteral("program")));
        // An empty marker file in the program folder switches to portable mode; it is removed
        // again below, so the last checks run without it.
        QFile marker(Path(QStringLiteral("program/keyfort.portable")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QCOMPARE(DefaultDatabaseFileName(), Path(QStringLiteral("program/keyfort_database.kfdb")));
        QCOMPARE(DefaultDatabaseFolder(), Path(QStringLiteral("program")));
        QVERIFY(marker.remove());

        // A database an earlier version created beside the program is still found there.
        MakeDatabase(Path(QStringLiteral("program/keyfort_database.kfdb")), "abcdef", "Old Mail");
        // With the marker gone, the existing database beside the program still takes precedence
        // over the data folder.
        QCOMPARE(DefaultDatabaseFileName(), Path(QStringLiteral("program/keyfort_database.kfdb")));
        QCOMPARE(DatabaseFileName(), Path(QStringLiteral("program/keyfort_database.kfdb")));
    }

    // Another program saved the open database: a change here is refused, the user is
    // told and offered a reload, which shows the other change.
    void changeOnDiskIsNotOverwrittenAndOffersReload()
    {
        const QString path = MakeDatabase(Path(QStringLiteral("main.kfdb")), "abcdef", "Main Mail");
        OpenWithPassword(path, QStringLiteral("abcdef"));
        {
            // The second handle lives in an inner block, so it is closed before the form acts; the
            // file then holds "Their Mail" as well as "Main Mail".
            const auto other = OpenDb(path, "abcdef");
            StoreContent(*other, "Email", "Their Mail",
                         test::EntryBuilder().Address("https://theirs.example").Content(), "*");
        }
        // The bytes the other program wrote, compared later to prove the form saved nothing over
        // them.
        const QByteArray theirs = ReadBytes(path);
        Form().SelectGroup(QStringLiteral("Email"));
        Form().FillEntries();
        Form().SelectEntry(QStringLiteral("Main Mail"));
        // Answers are given in the order the questions come: first the delete confirmation, then
        // the reload offer.
        MsgBoxAnswer answer(MsgYes); // "Delete Entry?"
        answer.then(MsgYes);         // "Reload the database now ...?"
        Form().DeleteEntry1Click();
        QVERIFY(answer.allAnswered());
        QCOMPARE(answer.seen().size(), 2);
        QVERIFY2(answer.seen()[1].text.contains(QStringLiteral("changed by another program")),
                 qPrintable(answer.seen()[1].text));
        QVERIFY(answer.seen()[1].text.contains(QStringLiteral("Reload")));
        QCOMPARE(ReadBytes(path), theirs); // nothing overwritten
        // The reload may finish after DeleteEntry1Click returns, so this is polled for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(HasEntry("Email", "Their Mail"), 5000);
        // "Main Mail" is still there: the delete was refused, and the reloaded file holds both
        // entries.
        QVERIFY(HasEntry("Email", "Main Mail"));
        QVERIFY(!Form().Session()->ChangedOnDisk());
        // Loaded again, changes save as before.
        MsgBoxAnswer again(MsgYes);
        // The groups and entries are shown again after the reload before the entry is selected.
        Form().SelectGroup(QStringLiteral("Email"));
        Form().FillEntries();
        Form().SelectEntry(QStringLiteral("Main Mail"));
        Form().DeleteEntry1Click();
        QVERIFY(again.allAnswered());
        QVERIFY(!HasEntry("Email", "Main Mail"));
        // Entries appear in the decrypted text as "name=" lines, so a missing "Main Mail=" proves
        // the delete was saved.
        QVERIFY(!DecryptFile(path, "abcdef").contains("Main Mail="));
    }

    // A stick that is not plugged in: the file is not silently made a new,
    // empty database (restore and unlock take this path too).
    void missingFileIsCreatedOnlyWhenAsked()
    {
        // Neither the file nor its "stick" folder exists.
        const QString missing = Path(QStringLiteral("stick/keyfort_database.kfdb"));
        {
            MsgBoxAnswer answer(MsgNo);
            // Answering No refuses the open and creates neither the file nor its folder.
            QVERIFY(!Commands().OpenDatabase(missing, {}));
            QVERIFY(answer.allAnswered());
            QVERIFY2(answer.seen().value(0).text.contains(QStringLiteral("does not exist")),
                     qPrintable(answer.seen().value(0).text));
            QVERIFY(!QFileInfo::exists(missing));
            QVERIFY(!QFileInfo::exists(QFileInfo(missing).absolutePath()));
        }
        {
            // A password handed over (a reload after the file went) asks the same.
            MsgBoxAnswer answer(MsgNo);
            // Handing a password over does not skip the question either.
            QVERIFY(!Commands().OpenDatabase(missing, Pw("abcdef")));
            QVERIFY(answer.allAnswered());
            QVERIFY(!QFileInfo::exists(missing));
        }
        // Yes: a new database, its password given twice.
        MsgBoxAnswer answer(MsgYes);
        DialogScript script;
        NewPassword(script, QStringLiteral("newpass1"));
        // After Yes and the new password typed twice, the new file is written and becomes the
        // current database.
        QVERIFY(Commands().OpenDatabase(missing, {}));
        QVERIFY(script.allDone());
        QVERIFY(answer.allAnswered());
        // A new database's decrypted text begins with the Main section and file version 3.0.
        QVERIFY(DecryptFile(missing, "newpass1").startsWith("[Main]\r\nFileVersion=3.0"));
        // Both sides are made absolute, so only the file they name is compared.
        QCOMPARE(QFileInfo(Form().DatabaseFileName()).absoluteFilePath(),
                 QFileInfo(missing).absoluteFilePath());
    }

    // A database cut short opens with a word about it; without the user's choice
    // nothing is saved over it, with it the damaged file is kept beside.
    void damagedDatabaseIsRepairedOnlyWhenChosen_data()
    {
        // Runs the same damaged file once with the repair declined and once accepted.
        QTest::addColumn<bool>("repair");
        QTest::newRow("read only") << false;
        QTest::newRow("repair") << true;
    }
    void damagedDatabaseIsRepairedOnlyWhenChosen()
    {
        QFETCH(bool, repair);
        const QString path = Path(repair ? QStringLiteral("repair.kfdb") : QStringLiteral("readonly.kfdb"));
        // Plain database text with 40 Email entries; after encryption only the first 1500 bytes
        // are kept, so the file ends inside an entry, as the message checked below says.
        QByteArray text = "[Main]\r\nFileVersion=3.0\r\nTabs=|WebSite|Email|\r\n\r\n[Email]\r\n";
        for (int i = 0; i < 40; ++i)
            text += "entry" + QByteArray::number(i) + "=" +
                    test::EntryBuilder().Address("https://mail.example.com").Record() + "\r\n";
        const QByteArray cut = test::EncryptedFile(text + "\r\n", "abcdef").left(1500);
        test::WriteBytes(path, cut);
        // The first answer decides: Yes repairs, No opens read only. With a repair, one more
        // message names where the damaged copy went and is acknowledged with OK.
        MsgBoxAnswer answer(repair ? MsgYes : MsgNo);
        if (repair)
            answer.then(MsgOk); // where the damaged file is kept
        OpenWithPassword(path, QStringLiteral("abcdef"));
        QVERIFY(answer.allAnswered());
        QVERIFY2(answer.seen().value(0).text.contains(QStringLiteral("The database appears damaged: it ends "
                                                                     "inside an entry.")),
                 qPrintable(answer.seen().value(0).text));
        // entry1 is still read from the part that survived the cut.
        QVERIFY(HasEntry("Email", "entry1"));
        Form().SelectGroup(QStringLiteral("Email"));
        Form().FillEntries();
        Form().SelectEntry(QStringLiteral("entry1"));
        // Without a repair, the delete is confirmed and then refused, and that refusal needs an OK
        // as well.
        MsgBoxAnswer remove(MsgYes); // "Delete Entry?"
        if (!repair)
            remove.then(MsgOk); // the refusal
        Form().DeleteEntry1Click();
        QVERIFY(remove.allAnswered());
        // In read-only mode the entry stays, the file keeps its cut bytes and no ".damaged" copy
        // exists.
        if (!repair) {
            QVERIFY2(remove.seen().value(1).text.contains(QStringLiteral("damaged")),
                     qPrintable(remove.seen().value(1).text));
            QCOMPARE(ReadBytes(path), cut);
            QVERIFY(HasEntry("Email", "entry1"));
            QVERIFY(!QFileInfo::exists(path + ".damaged"));
            return;
        }
        // With a repair, the cut original is kept unchanged as path + ".damaged", and the
        // rewritten file no longer holds entry1.
        QCOMPARE(ReadBytes(path + ".damaged"), cut);
        QVERIFY(!HasEntry("Email", "entry1"));
        QVERIFY(!DecryptFile(path, "abcdef").contains("entry1="));
    }

    void withDatabaseExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Only the file name's last suffix is replaced, and a dot in a folder name is ignored:
        // "/a/b.c/keys.old.bak" becomes "/a/b.c/keys.old.kfdb". A name that only begins with a dot
        // counts as having none, so "/a/.keys" becomes "/a/.keys.kfdb".
        QTest::newRow("missing") << "/a/b/keys"
                                 << "/a/b/keys.kfdb";
        QTest::newRow("other") << "/a/b/keys.txt"
                               << "/a/b/keys.kfdb";
        QTest::newRow("same") << "/a/b/keys.kfdb"
                              << "/a/b/keys.kfdb";
        QTest::newRow("two dots") << "/a/b.c/keys.old.bak"
                                  << "/a/b.c/keys.old.kfdb";
        QTest::newRow("hidden") << "/a/.keys"
                                << "/a/.keys.kfdb";
    }
    void withDatabaseExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(WithDatabaseExtension(path), expected);
    }

    void openShowsTheDatabaseAndMakesItCurrent()
    {
        const QString path = MakeDatabase(Path(QStringLiteral("a.kfdb")), "alpha-pass", "Alpha Mail");
        OpenWithPassword(path, QStringLiteral("alpha-pass"));
        QVERIFY(Form().IsDatabaseOpen());
        QVERIFY(Form().Unlocked());
        QCOMPARE(DatabaseFileName(), path);
        QVERIFY(HasEntry("Email", "Alpha Mail"));
        // "WebSite" is one of the groups the database offers after opening.
        QVERIFY(Form().GroupItems().contains(QStringLiteral("WebSite")));
    }

    // A wrong password and then cancel: the database that was open stays open and current.
    void wrongPasswordThenCancelKeepsTheOpenDatabase()
    {
        const QString a = MakeDatabase(Path(QStringLiteral("a.kfdb")), "alpha-pass", "Alpha Mail");
        const QString b = MakeDatabase(Path(QStringLiteral("b.kfdb")), "bravo-pass", "Bravo Mail");
        OpenWithPassword(a, QStringLiteral("alpha-pass"));

        // The sequence: choose b, type a's password, acknowledge "Wrong Password" with OK, and
        // cancel the password dialog when it comes back.
        DialogScript script;
        MsgBoxAnswer answer(MsgOk);
        ChooseInFileDialog(script, b);
        EnterPassword(script, QStringLiteral("alpha-pass")); // wrong for b
        CancelPassword(script);
        // Cancelling makes the open fail, and a stays the current database.
        QVERIFY(!Commands().OpenDatabaseDialog());
        QVERIFY(script.allDone());
        QCOMPARE(answer.seen().size(), 1);
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("Wrong Password")));
        QCOMPARE(DatabaseFileName(), a);
        QVERIFY(Form().IsDatabaseOpen());
        QVERIFY(HasEntry("Email", "Alpha Mail"));
        QVERIFY(!HasEntry("Email", "Bravo Mail"));
    }

    void openDialogStartsAtTheCurrentDatabase()
    {
        const QString a = MakeDatabase(Path(QStringLiteral("a.kfdb")), "alpha-pass", "Alpha Mail");
        const QString b = MakeDatabase(Path(QStringLiteral("b.kfdb")), "bravo-pass", "Bravo Mail");
        OpenWithPassword(a, QStringLiteral("alpha-pass"));
        DialogScript script;
        QString title;
        QString shown;
        // The file dialog must propose the database that is open, a, before b is chosen.
        ChooseInFileDialog(script, b, &title, &shown);
        EnterPassword(script, QStringLiteral("bravo-pass"));
        Commands().OpenDataFile1Click();
        QVERIFY(script.allDone());
        QCOMPARE(title, QStringLiteral("Open Keyfort File"));
        QCOMPARE(shown, a);
        QCOMPARE(DatabaseFileName(), b);
        QVERIFY(HasEntry("Email", "Bravo Mail"));
    }

    // Named without an extension: the database gets ".kfdb", and when that file
    // exists the overwrite question comes first (No keeps it).
    void newDatabaseGetsExtensionAndAsksBeforeOverwriting()
    {
        // keys.kfdb exists already; choosing "keys" must get the extension and so meet that file.
        const QString existing = MakeDatabase(Path(QStringLiteral("keys.kfdb")), "old-pass", "Old Mail");
        const QByteArray before = ReadBytes(existing);
        DialogScript script;
        QString title;
        MsgBoxAnswer answer(MsgNo);
        ChooseInFileDialog(script, Path(QStringLiteral("keys")), &title);
        // Answering No to the overwrite question ends the command with false, and the file keeps
        // its bytes.
        QVERIFY(!Commands().NewDatabase(QString(), true));
        QVERIFY(script.allDone());
        QCOMPARE(title, QStringLiteral("New Keyfort File"));
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].title, QStringLiteral("Confirm"));
        QVERIFY(answer.seen()[0].text.contains(existing));
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("File Already Exists!")));
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("Do you want to overwrite this file?")));
        QCOMPARE(ReadBytes(existing), before);

        DialogScript fresh;
        // "fresh" gets ".kfdb" too; that file does not exist, so no overwrite question comes.
        ChooseInFileDialog(fresh, Path(QStringLiteral("fresh")));
        NewPassword(fresh, QStringLiteral("fresh-pass"));
        QVERIFY(Commands().NewDatabase(QString(), true));
        QCOMPARE(DatabaseFileName(), Path(QStringLiteral("fresh.kfdb")));
        QVERIFY(OpensWith(Path(QStringLiteral("fresh.kfdb")), "fresh-pass"));
        // A new database starts in the "WebSite" group.
        QCOMPARE(Form().CurrentGroup(), QStringLiteral("WebSite"));
    }

    // A new database over the file of the open one: after Yes and a new password
    // the old content is gone and the default groups are shown.
    void newDatabaseOverTheOpenOne()
    {
        const QString path = MakeDatabase(Path(QStringLiteral("same.kfdb")), "old-pass", "Old Mail");
        OpenWithPassword(path, QStringLiteral("old-pass"));
        DialogScript script;
        MsgBoxAnswer answer(MsgYes);
        // The open database's own file is chosen; Yes allows the overwrite and a new password
        // follows.
        ChooseInFileDialog(script, path);
        NewPassword(script, QStringLiteral("new-pass"));
        Commands().NewDataFile1Click();
        QVERIFY(script.allDone());
        QVERIFY(answer.allAnswered());
        QCOMPARE(DatabaseFileName(), path);
        QVERIFY(!HasEntry("Email", "Old Mail"));
        // The six default groups, in this order.
        QCOMPARE(Form().GroupItems(),
                 (QStringList{"WebSite", "Internet", "Email", "Personal", "Applications", "Miscellaneous"}));
        QVERIFY(OpensWith(path, "new-pass"));
        QVERIFY(!OpensWith(path, "old-pass"));
    }

    void saveAsCopiesAndOpensTheCopy()
    {
        const QString path = MakeDatabase(Path(QStringLiteral("main.kfdb")), "main-pass", "Main Mail");
        OpenWithPassword(path, QStringLiteral("main-pass"));
        QDir().mkpath(Path(QStringLiteral("copies")));
        const QString copy = Path(QStringLiteral("copies/copy.kfdb"));

        DialogScript script;
        QString title;
        MsgBoxAnswer answer(MsgOk);
        // copy.txt is chosen, but the copy is written as copy.kfdb and no copy.txt is made.
        ChooseInFileDialog(script, Path(QStringLiteral("copies/copy.txt")), &title); // extension replaced
        EnterPassword(script, QStringLiteral("main-pass"));
        Commands().SaveDataFileAs1Click();
        QVERIFY(script.allDone());
        QCOMPARE(title, QStringLiteral("Save Keyfort File As"));
        // The copy is byte for byte the same as the database file.
        QCOMPARE(ReadBytes(copy), ReadBytes(path));
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("copies/copy.txt"))));
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].title, QStringLiteral("Attention"));
        // The success message names the copy, then a blank line and "Data File Saved OK!".
        QVERIFY(answer.seen()[0].text.contains(copy + QStringLiteral("\n\nData File Saved OK!")));
        QCOMPARE(DatabaseFileName(), copy);
        QVERIFY(HasEntry("Email", "Main Mail"));
    }

    void saveAsThenCancelKeepsTheOldDatabase()
    {
        const QString path = MakeDatabase(Path(QStringLiteral("main.kfdb")), "main-pass", "Main Mail");
        OpenWithPassword(path, QStringLiteral("main-pass"));
        DialogScript script;
        MsgBoxAnswer answer(MsgOk);
        // The copy is written before the password is asked, so cancelling leaves copy.kfdb on disk
        // but does not make it current.
        ChooseInFileDialog(script, Path(QStringLiteral("copy.kfdb")));
        CancelPassword(script);
        Commands().SaveDataFileAs1Click();
        QVERIFY(script.allDone());
        QVERIFY(QFileInfo::exists(Path(QStringLiteral("copy.kfdb"))));
        QCOMPARE(DatabaseFileName(), path);
        QVERIFY(Form().IsDatabaseOpen());
    }

    // A file cannot be copied onto itself: the error is shown and nothing changes.
    void saveAsOntoItselfFails()
    {
        const QString path = MakeDatabase(Path(QStringLiteral("main.kfdb")), "main-pass", "Main Mail");
        OpenWithPassword(path, QStringLiteral("main-pass"));
        const QByteArray before = ReadBytes(path);
        DialogScript script;
        MsgBoxAnswer answer(MsgOk);
        // Choosing the database's own file ends with an error message, and no password step
        // follows.
        ChooseInFileDialog(script, path);
        Commands().SaveDataFileAs1Click();
        QVERIFY(script.allDone());
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].title, QStringLiteral("Error"));
        // The message has two spaces after the colon, followed by the path.
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("Error Saving File:  ") + path));
        QCOMPARE(ReadBytes(path), before);
        QCOMPARE(DatabaseFileName(), path);
    }

    // The first backup proposes the home folder; a backup with another extension
    // elsewhere keeps its path, and the next one proposes that folder.
    void backupRemembersItsFolder()
    {
        const QString path = MakeDatabase(Path(QStringLiteral("main.kfdb")), "main-pass", "Main Mail");
        OpenWithPassword(path, QStringLiteral("main-pass"));
        QDir().mkpath(Path(QStringLiteral("stick")));
        // A backup keeps the ".bak" extension as chosen, unlike save as.
        const QString target = Path(QStringLiteral("stick/monday.bak"));

        DialogScript script;
        QString title;
        QString proposed;
        MsgBoxAnswer answer(MsgOk);
        ChooseInFileDialog(script, target, &title, &proposed);
        Commands().BackupDataFile1Click();
        QVERIFY(script.allDone());
        QCOMPARE(title, QStringLiteral("Backup Keyfort File"));
        // The first proposal is the database's own file name in the home folder, "main.kfdb".
        QCOMPARE(proposed, QDir::homePath() + QStringLiteral("/main.kfdb"));
        QCOMPARE(ReadBytes(target), ReadBytes(path));
        // The chosen backup path is remembered and decides the next proposal.
        QCOMPARE(BackupFileName(), target);
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen()[0].title, QStringLiteral("Backup OK!"));
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("Backup File:  ") + target));
        // The backup opens with the master password; the current database is unchanged.
        QVERIFY(OpensWith(target, "main-pass"));
        QCOMPARE(DatabaseFileName(), path);

        DialogScript next;
        QString proposedNext;
        // An empty path cancels the second dialog, so only the proposal is recorded.
        ChooseInFileDialog(next, QString(), nullptr, &proposedNext);
        Commands().BackupDataFile1Click();
        QVERIFY(next.allDone());
        // The next proposal joins the folder of the last backup with the database's name:
        // stick/main.kfdb.
        QCOMPARE(proposedNext, Path(QStringLiteral("stick/main.kfdb")));
    }

    void setNewPasswordRewritesTheFile()
    {
        const QString path = MakeDatabase(Path(QStringLiteral("main.kfdb")), "old-secret", "Main Mail");
        OpenWithPassword(path, QStringLiteral("old-secret"));

        // A wrong current password changes nothing until the dialog is confirmed.
        DialogScript script;
        MsgBoxAnswer answer(MsgOk);
        // First round: a wrong current password with two matching new ones.
        script.then<TPasswordForm>([](TPasswordForm* form) {
            QCOMPARE(form->Mode(), PasswordMode::Change);
            TypeInto(form, "Edit1", QStringLiteral("not-it-at-all"));
            TypeInto(form, "Edit2", QStringLiteral("new-secret"));
            TypeInto(form, "Edit3", QStringLiteral("new-secret"));
            ClickButton(form, "OkButton");
        });
        // After the wrong-password message the dialog comes back; this round types the right
        // current password.
        script.then<TPasswordForm>([](TPasswordForm* form) {
            // Only the wrong box was emptied; the matching new passwords stay.
            QVERIFY(form->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text().isEmpty());
            QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(),
                     QStringLiteral("new-secret"));
            TypeInto(form, "Edit1", QStringLiteral("old-secret"));
            ClickButton(form, "OkButton");
        });
        Commands().SetNewPassword1Click();
        QVERIFY(script.allDone());
        QCOMPARE(answer.seen().size(), 1);
        // The one message was the wrong-password notice, and the file was rewritten only after the
        // second round.
        QVERIFY(answer.seen()[0].text.contains(QStringLiteral("Wrong Password --- Please try again...")));
        QVERIFY(OpensWith(path, "new-secret"));
        QVERIFY(!OpensWith(path, "old-secret"));
        // The open session now holds the new password as well.
        QVERIFY(Form().Session()->Password() == Pw("new-secret"));
        QVERIFY(HasEntry("Email", "Main Mail"));

        // Confirming the master password now wants the new one.
        DialogScript confirm;
        // A later confirmation must accept the new password; cancelling the next one returns
        // false.
        EnterPassword(confirm, QStringLiteral("new-secret"));
        QVERIFY(Commands().ConfirmMasterPassword());
        DialogScript cancelled;
        CancelPassword(cancelled);
        QVERIFY(!Commands().ConfirmMasterPassword());
    }

    void commandsNeedAnOpenDatabase()
    {
        QVERIFY(!Form().IsDatabaseOpen());
        // Without a database the confirmation fails and no dialog is queued or shown.
        QVERIFY(!Commands().ConfirmMasterPassword());
        // None of these shows anything without a database.
        Commands().SaveDataFileAs1Click();
        Commands().BackupDataFile1Click();
        Commands().SetNewPassword1Click();
        // None of the three commands left a password dialog open.
        QVERIFY(!PasswordDialogOpen());
    }
};

KEYFORT_TEST_MAIN_GUI(TestDatabaseCommands)
#include "TestDatabaseCommands.moc"
