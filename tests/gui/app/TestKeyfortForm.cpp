// The main window on the X11 platform: enabling rules, the list and its memory,
// group and entry commands with their questions, minimizing and locking.

#include "core/common/SteadyClock.h"
#include "core/database/DelimitedList.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DlgPassword.h"
#include "gui/app/KeyfortForm.h"
#include "gui/app/TrayLockController.h"
#include "platform/AppReg.h"
#include "platform/DesktopWindows.h"
#include "platform/Options.h"
#include "platform/ProgramFolder.h"
#include "support/DatabaseTestUtils.h"
#include "support/DialogScript.h"
#include "support/EntryBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

using namespace keyfort;
using keyfort::test::DialogScript;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::OpenDb;
using keyfort::test::Pw;
using keyfort::test::StoreContent;
using keyfort::test::Stored;

namespace {

// Every test uses this master password: CreateDatabase stores with it, Open unlocks with it,
// HasEntry reads the file with it and the password dialogs are typed with it, so all four must
// agree.
const QByteArray Password = "secret1";

// Builds one entry's stored content, which differs only by address; the address is what later
// shows which of two same-named entries survived a move.
QByteArray Record(const QByteArray& address)
{
    return test::EntryBuilder().Address(address).Fields({"user", "pass"}).Browser("firefox").Content();
}

// The editor and the launcher as the window sees them: they count what they are asked.
struct EditorCalls final : EntryEditorService
{
    // Refers to TestKeyfortForm::m_editorCalls, so the record outlives the window that owns this
    // object; each Run appends the entry name and the mode it was asked for.
    QList<QPair<QByteArray, EntryEditorMode>>& calls;
    // Tests set these two flags by hand to fake an editor state; no editor window ever appears.
    bool open = false;
    bool updateMode = false;

    explicit EditorCalls(QList<QPair<QByteArray, EntryEditorMode>>& calls) : calls(calls) {}
    // Only records the request, so rowButtons can check which entry the wrench area opened and in
    // which mode.
    void Run(const QByteArray&, const QByteArray& entry, EntryEditorMode mode) override
    {
        calls.append({entry, mode});
    }
    bool IsOpen() const override { return open; }
    // updateMode alone reports nothing: the editor must also be open.
    bool InUpdateMode() const override { return open && updateMode; }
    void LoadEntry(const QByteArray&, const QByteArray&) override {}
};

// Only LaunchSelected has an effect, incrementing the referenced counter; every other call does
// nothing, and IsAtGroupStart always answers false.
struct LaunchCounter final : LaunchService
{
    // Refers to TestKeyfortForm::m_launches, which init sets to zero before each test.
    int& launches;

    explicit LaunchCounter(int& launches) : launches(launches) {}
    void LaunchSelected() override { ++launches; }
    void ArmEntry() override {}
    void DisarmEntry() override {}
    bool IsAtGroupStart() override { return false; }
    void RestartActivePeriod() override {}
    void SetCredentialOptions() override {}
    void InstallHooks() override {}
    void RemoveHooks() override {}
};

} // namespace

// Each test starts from init with a freshly written database and a newly built, shown window;
// cleanup calls Reset after it.
class TestKeyfortForm : public QObject, test::MainWindowFixture
{
    Q_OBJECT

private:
    // Hand-driven clock starting at 1,000,000 ms and given to the lock controller; tests move it
    // forward to stand for time spent hidden, so restore decisions never wait on real time.
    ManualClock m_clock{1000000};
    QList<QPair<QByteArray, EntryEditorMode>> m_editorCalls;
    int m_launches = 0;
    // Non-owning pointer to the editor inside the current window; each NewForm reassigns it, so it
    // is only meaningful for the window built last.
    EditorCalls* m_editor = nullptr;

    // Writes five entries in two groups: "WebSite" gets beta, Alpha and gamma out of order and in
    // mixed case so sorting shows, gamma has an empty address, and both groups hold an "Alpha" so
    // a move meets a name clash.
    void CreateDatabase()
    {
        const auto db = OpenDb(DatabasePath(), Password.constData());
        StoreContent(*db, "WebSite", "beta", Record("https://beta.example"), "DP");
        StoreContent(*db, "WebSite", "Alpha", Record("/usr/bin/xterm"), "DP");
        StoreContent(*db, "WebSite", "gamma", Record(""), "DP");
        StoreContent(*db, "Email", "Mail", Record("www.mail.example"), "DP");
        StoreContent(*db, "Email", "Alpha", Record("ftp://other.example"), "DP");
    }

    // m_editor is only set when the factory callback runs, so it is read only after BuildWindow
    // has built the window.
    void NewForm()
    {
        // A window whose editor and launcher only count; no tools, no shell dialogs.
        BuildWindow([this](TKeyfortForm&) {
            MainWindowParts parts;
            auto editor = std::make_unique<EditorCalls>(m_editorCalls);
            m_editor = editor.get();
            parts.editor = std::move(editor);
            parts.launcher = std::make_unique<LaunchCounter>(m_launches);
            return parts;
        });
        // The clock is installed before the window is shown and any database is opened, so every
        // minimize time the lock records comes from m_clock.
        Form().Lock().SetClock(m_clock);
        QVERIFY(ShowWindow());
    }

    // Fails the current test at once if the file does not open with Password.
    void Open() { QVERIFY(OpenDatabaseFile(Password)); }

    // Selects a row as the user does: a click on its name.
    void SelectRow(const QString& name)
    {
        // The check that follows makes a click that missed the row fail here instead of in a later
        // comparison.
        ClickRow(name);
        QCOMPARE(Form().CurrentEntry(), name);
    }

    bool HasEntry(const char* group, const char* entry)
    {
        // Opens the file on disk rather than asking the window's session, so a pass proves the
        // change was saved, not only shown.
        return FileOnDisk(Password)->HasEntry(group, entry);
    }

private Q_SLOTS:
    // Later tests need the window manager for minimizing, stacking and _NET_WM_STATE, so the whole
    // run waits for it first.
    void initTestCase() { QVERIFY(keyfort::test::WaitForWindowManager()); }

    // Order matters: the database is written before UseDatabase, and the counters are reset before
    // NewForm hands references to them to the new window.
    void init()
    {
        QVERIFY(Prepare());
        CreateDatabase();
        UseDatabase();
        m_editorCalls.clear();
        m_launches = 0;
        NewForm();
    }

    void cleanup() { Reset(); }

    void titleFromTheVersion()
    {
        const QString title = Form().windowTitle();
        // The title must be the product name, a bullet and something without dots or hyphens, so a
        // raw version string would fail.
        QVERIFY2(title.startsWith(QStringLiteral("Keyfort \u2022 ")), qPrintable(title));
        QVERIFY(!title.contains(QLatin1Char('.')));
        QVERIFY(!title.contains(QLatin1Char('-')));
    }

    void withoutDatabaseEverythingOfTheDatabaseIsOff()
    {
        // No database has been opened in this test, so this run of the enabling rules sees the
        // closed state.
        Form().EnableDisable();
        QVERIFY(!Form().IsDatabaseOpen());
        for (const char* name :
             {"GroupMenu1", "EntryMenu1", "SaveDataFileAs1", "BackupDataFile1", "SetNewPassword1"})
            QVERIFY2(!Action(name)->isEnabled(), name);
        QVERIFY(Action("NewDataFile1")->isEnabled());
        QVERIFY(Action("OpenDataFile1")->isEnabled());
        QVERIFY(Action("ExitApp1")->isEnabled());
        QVERIFY(!Form().findChild<QPushButton*>(QStringLiteral("LearnNewBitBtn"))->isEnabled());
        QVERIFY(!LB1()->isEnabled());
        QVERIFY(!CB1()->isEnabled());
        QCOMPARE(LB1()->model()->rowCount(), 0);
        // Without a database the window offers no minimize button.
        QVERIFY(!(Form().windowFlags() & Qt::WindowMinimizeButtonHint));
        // The greyed list has a base colour different from the application's;
        // withDatabaseTheCommandsAreOn checks it returns to the application's colour.
        QVERIFY(LB1()->palette().color(QPalette::Base) != QApplication::palette().color(QPalette::Base));
    }

    void withDatabaseTheCommandsAreOn()
    {
        Open();
        for (const char* name :
             {"GroupMenu1", "EntryMenu1", "SaveDataFileAs1", "BackupDataFile1", "SetNewPassword1"})
            QVERIFY2(Action(name)->isEnabled(), name);
        QVERIFY(Form().findChild<QPushButton*>(QStringLiteral("LearnNewBitBtn"))->isEnabled());
        QVERIFY(LB1()->isEnabled());
        QVERIFY(CB1()->isEnabled());
        QVERIFY(Form().windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(LB1()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
        // A feature nobody plugged in stays off rather than pretending to work.
        QVERIFY(!Action("InstallationWizard1")->isEnabled());
        QVERIFY(!Action("PrintDatabase1")->isEnabled());

        // Closing the database turns the list grey and empty again.
        Form().CloseDatabase();
        // The enabling rules run again after closing, before the list state is checked.
        Form().EnableDisable();
        QCOMPARE(LB1()->model()->rowCount(), 0);
        QVERIFY(!LB1()->isEnabled());
    }

    void whileTheEditorIsOpen_data()
    {
        QTest::addColumn<bool>("updateMode");
        QTest::newRow("new or learn") << false;
        QTest::newRow("update") << true;
    }
    // In both rows every tray menu action, the group menu and NewDataFile1 go off; the list and
    // group box stay usable only when the editor is in update mode.
    void whileTheEditorIsOpen()
    {
        QFETCH(bool, updateMode);
        Open();
        m_editor->open = true;
        m_editor->updateMode = updateMode;
        Form().EnableDisable();
        for (QAction* action : Form().TrayPopupMenu()->actions())
            QVERIFY(!action->isEnabled());
        QVERIFY(!Action("GroupMenu1")->isEnabled());
        QVERIFY(!Action("NewDataFile1")->isEnabled());
        QCOMPARE(LB1()->isEnabled(), updateMode);
        QCOMPARE(CB1()->isEnabled(), updateMode);
        // Closing is refused while the editor is open.
        QVERIFY(!Form().close());
        QVERIFY(Form().isVisible());
    }

    void rowsSortedAndSelectionRemembered()
    {
        Open();
        QCOMPARE(Form().CurrentGroup(), QStringLiteral("WebSite"));
        QCOMPARE(Form().EntryRows(), (QStringList{"Alpha", "beta", "gamma"}));
        PickGroup(QStringLiteral("Email"));
        QCOMPARE(Form().EntryRows(), (QStringList{"Alpha", "Mail"}));
        // The editor holds its own selection here, so the check covers the remembered entry's
        // absence.
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("Alpha")); // nothing remembered: the first row
        SelectRow(QStringLiteral("Mail"));

        // The next start on this database comes back to the same group and entry.
        DestroyWindow();
        NewForm();
        Open();
        QCOMPARE(Form().CurrentGroup(), QStringLiteral("Email"));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("Mail"));

        // A remembered entry that is gone selects the first row.
        AppRegistry().WriteString(ProgramDriveSection() + QStringLiteral("\\Default\\test.kfdb"),
                                  QStringLiteral("WebSite"), QStringLiteral("deleted"));
        PickGroup(QStringLiteral("WebSite"));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("Alpha"));
        // Still three rows: a stale memory adds no row of its own.
        QCOMPARE(Form().EntryRows().size(), 3);
    }

    // A change saved through the session, by whoever, shows in the lists at once;
    // the window refills nothing, and a selection the change keeps stays.
    void listsFollowTheSession()
    {
        Open();
        SelectRow(QStringLiteral("beta"));
        DatabaseSession& session = *Form().Session();
        // Stored straight through the session rather than a window command, so the new row can
        // only come from the window following the session.
        session.StoreEntry("WebSite", test::EntryBuilder("delta").Address("https://delta.example"));
        QCOMPARE(Form().EntryRows(), (QStringList{"Alpha", "beta", "delta", "gamma"}));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("beta"));
        const QStringList groups = Form().GroupItems();
        session.AddGroup("Notes");
        // A new group is appended after the existing items, and the current group does not move to
        // it.
        QCOMPARE(Form().GroupItems(), groups + QStringList{"Notes"});
        QCOMPARE(Form().CurrentGroup(), QStringLiteral("WebSite"));

        // Another program saves the file; the session reads it again.
        {
            // A second handle on the same file stands for the other program; its block closes
            // before Reload reads the file again.
            const auto other = OpenDb(DatabasePath(), Password.constData());
            other->StoreEntry("WebSite", test::EntryBuilder("epsilon"));
            other->RemoveGroup("Email");
        }
        // Reload must succeed; afterwards the lists show both the added "epsilon" and the removed
        // "Email" group while "beta" stays selected.
        QVERIFY(session.Reload());
        QCOMPARE(Form().EntryRows(), (QStringList{"Alpha", "beta", "delta", "epsilon", "gamma"}));
        QStringList left = groups + QStringList{"Notes"};
        left.removeOne(QStringLiteral("Email"));
        QCOMPARE(Form().GroupItems(), left);
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("beta"));

        // The selected row goes: none is selected, and that is no click (the
        // remembered entry stays).
        session.DeleteEntry("WebSite", "beta");
        QCOMPARE(Form().EntryRows(), (QStringList{"Alpha", "delta", "epsilon", "gamma"}));
        QCOMPARE(Form().CurrentEntry(), QString());
        // The memory for "WebSite" still names "beta", because the row vanishing was not a user's
        // choice.
        QCOMPARE(Form().List().ReadDatabaseMemory(QStringLiteral("WebSite"), {}), QStringLiteral("beta"));
        Form().EnableDisable();
        // With no current entry the update command is off.
        QVERIFY(!Action("UpdateEntry1")->isEnabled());
    }

    // The list shows a group's entries in the one order of the command-line
    // listing and the exports, also where a plain collator would differ (the C
    // locale: fullwidth letters and emoji).
    void rowsInTheSharedNameOrder()
    {
        const QByteArray fullwidth = "\xEF\xBC\xA1"
                                     "BC";                // U+FF21 "BC"
        const QByteArray emoji = "\xF0\x9F\x8F\xA6 Bank"; // U+1F3E6 " Bank"
        {
            // Both entries are written before Open, so the window reads them when it opens the
            // file.
            const auto db = OpenDb(DatabasePath(), Password.constData());
            StoreContent(*db, "Email", emoji, Record("https://bank.example"), "DP");
            StoreContent(*db, "Email", fullwidth, Record("https://abc.example"), "DP");
        }
        // The old default locale comes back through the scope guard even when a comparison ends
        // the test early, so later tests keep their locale.
        const QLocale before;
        QLocale::setDefault(QLocale::c());
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        // The expected order puts the plain names first, then the fullwidth name, then the emoji
        // name.
        const QStringList expected{QStringLiteral("Alpha"), QStringLiteral("Mail"),
                                   QString::fromUtf8(fullwidth), QString::fromUtf8(emoji)};
        Open();
        PickGroup(QStringLiteral("Email"));
        QCOMPARE(Form().EntryRows(), expected);
    }

    void rowButtons()
    {
        Open();
        const QModelIndex beta = RowIndex(QStringLiteral("beta"));
        QVERIFY(beta.isValid());
        const QRect rect = LB1()->visualRect(beta);
        // The clicks are placed from the viewport's right edge: the test relies on x = w - 28
        // lying in the wrench area and x = w - 10 in the GO area.
        const int w = LB1()->viewport()->width();
        // The wrench area of a row not selected before: selects it and opens it for update.
        QTest::mouseClick(LB1()->viewport(), Qt::LeftButton, {}, QPoint(w - 28, rect.center().y()));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("beta"));
        QCOMPARE(m_editorCalls.size(), 1);
        QCOMPARE(m_editorCalls.first().first, QByteArray("beta"));
        QCOMPARE(m_editorCalls.first().second, EntryEditorMode::Update);
        // The GO area launches.
        const QModelIndex gamma = RowIndex(QStringLiteral("gamma"));
        QVERIFY(gamma.isValid());
        // A single click on GO both selects gamma and launches it, without asking the editor for
        // anything.
        QTest::mouseClick(LB1()->viewport(), Qt::LeftButton, {},
                          QPoint(w - 10, LB1()->visualRect(gamma).center().y()));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("gamma"));
        QCOMPARE(m_launches, 1);
        QCOMPARE(m_editorCalls.size(), 1);
        // A click on the name only selects.
        SelectRow(QStringLiteral("Alpha"));
        QCOMPARE(m_launches, 1);
        QCOMPARE(m_editorCalls.size(), 1);
        // A double click on the name launches once; on GO, too: one double click, one launch.
        const int alphaY = LB1()->visualRect(LB1()->currentIndex()).center().y();
        // A double click at x = 20 on the name launches once: the count goes from 1 to 2.
        QTest::mouseDClick(LB1()->viewport(), Qt::LeftButton, {}, QPoint(20, alphaY));
        QCOMPARE(m_launches, 2);
        // Across this click, press and double click on GO the count rises by one only, from 2 to
        // 3, so one double click on GO is not counted as two launches.
        QTest::mouseClick(LB1()->viewport(), Qt::LeftButton, {}, QPoint(w - 10, alphaY));
        QTest::mousePress(LB1()->viewport(), Qt::LeftButton, {}, QPoint(w - 10, alphaY));
        QTest::mouseDClick(LB1()->viewport(), Qt::LeftButton, {}, QPoint(w - 10, alphaY));
        QCOMPARE(m_launches, 3);
        QCOMPARE(m_editorCalls.size(), 1);
    }

    void deleteEntryAsksWithYesAsDefault()
    {
        Open();
        SelectRow(QStringLiteral("beta"));
        {
            // Answers No; the entry must still be on disk afterwards.
            MsgBoxAnswer answer(MsgNo);
            Action("DeleteEntry1")->trigger();
            QVERIFY(answer.allAnswered());
            QCOMPARE(answer.seen().first().focusedButton, 0); // Yes
            // The question names the entry and asks "Delete Entry?"; focused button 0 makes Yes
            // the default.
            QVERIFY(answer.seen().first().text.contains(QStringLiteral("beta")));
            QVERIFY(answer.seen().first().text.contains(QStringLiteral("Delete Entry?")));
        }
        QVERIFY(HasEntry("WebSite", "beta"));
        MsgBoxAnswer answer(MsgYes);
        Action("DeleteEntry1")->trigger();
        QVERIFY(answer.allAnswered());
        // After Yes the entry is gone from the file and from the list, and no row is selected.
        QVERIFY(!HasEntry("WebSite", "beta"));
        QCOMPARE(Form().EntryRows(), (QStringList{"Alpha", "gamma"}));
        QCOMPARE(Form().CurrentEntry(), QString());
    }

    void moveEntryMenuAndOverwriteQuestion()
    {
        Open();
        SelectRow(QStringLiteral("Alpha"));
        QMenu* entryMenu = Form().findChild<QMenu*>(QStringLiteral("EntryMenu1"));
        // Emitting aboutToShow by hand fills the MoveEntry1 submenu as opening the menu would, so
        // it can be read right away.
        Q_EMIT entryMenu->aboutToShow();
        QMenu* move = Form().findChild<QMenu*>(QStringLiteral("MoveEntry1"));
        QStringList captions;
        for (QAction* action : move->actions()) {
            captions << action->text();
            // Every group is offered; only the current group, "WebSite", is disabled, since moving
            // there would change nothing.
            QCOMPARE(action->isEnabled(), action->text() != QStringLiteral("WebSite"));
        }
        // Captions come in the group box's order, so a group's index in GroupItems is also its
        // action's index in the submenu.
        QCOMPARE(captions, Form().GroupItems());

        // "Email" has an "Alpha" too: No leaves both as they were.
        QAction* toEmail = move->actions().at(Form().GroupItems().indexOf(QStringLiteral("Email")));
        {
            MsgBoxAnswer answer(MsgNo);
            toEmail->trigger();
            QVERIFY(answer.allAnswered());
            QCOMPARE(answer.seen().first().title, QStringLiteral("Attention"));
            QVERIFY(answer.seen().first().text.contains(
                QStringLiteral("An entry by the name: \"Alpha\" already exists in the group: \"Email\".")));
            // The clash question has No as its default: focused button 1.
            QCOMPARE(answer.seen().first().focusedButton, 1); // No
        }
        QVERIFY(HasEntry("WebSite", "Alpha"));
        // After No, Email's own Alpha keeps its ftp address and WebSite's Alpha stays on disk.
        QCOMPARE(Stored(*Form().Session(), "Email", "Alpha").address, QByteArray("ftp://other.example"));

        MsgBoxAnswer answer(MsgYes);
        toEmail->trigger();
        QVERIFY(answer.allAnswered());
        QVERIFY(!HasEntry("WebSite", "Alpha"));
        // After Yes, Email's Alpha carries the moved entry's address, so the moved entry replaced
        // the one already there.
        QCOMPARE(Stored(*Form().Session(), "Email", "Alpha").address, QByteArray("/usr/bin/xterm"));
        QCOMPARE(Form().EntryRows(), (QStringList{"beta", "gamma"}));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("beta")); // the same row index
    }

    void renameEntry()
    {
        Open();
        SelectRow(QStringLiteral("beta"));
        // Only a change of letter case: no question.
        DialogScript script;
        script.then<QDialog>([](QDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            edit->selectAll();
            // keyClicks types each character in turn; "=" is not accepted, so "Be=ta" ends up as
            // "Beta".
            QTest::keyClicks(edit, QStringLiteral("Be=ta"));
            QCOMPARE(edit->text(), QStringLiteral("Beta")); // "=" is refused
            test::ClickButton(dialog, "OkButton");
        });
        Action("RenameEntry1")->trigger();
        QVERIFY(script.allDone());
        // The case-only rename is saved, keeps its sorted place and stays selected.
        QCOMPARE(Form().EntryRows(), (QStringList{"Alpha", "Beta", "gamma"}));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("Beta"));
        QVERIFY(HasEntry("WebSite", "Beta"));

        // Onto another entry's name: asked first; No keeps both.
        DialogScript again;
        again.then<QDialog>([](QDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("gamma"));
            test::ClickButton(dialog, "OkButton");
        });
        // The clash question is answered No, so the list keeps "Beta" and "gamma" apart.
        MsgBoxAnswer answer(MsgNo);
        Action("RenameEntry1")->trigger();
        QVERIFY(again.allDone());
        QVERIFY(answer.allAnswered());
        QCOMPARE(Form().EntryRows(), (QStringList{"Alpha", "Beta", "gamma"}));
    }

    void groupCommands()
    {
        Open();
        const QStringList before = Form().GroupItems();
        // A name in use, typed in other letter case and with blanks: refused.
        {
            DialogScript script;
            script.then<QDialog>([](QDialog* dialog) {
                // A known name in other case with leading and trailing blanks is refused with an
                // error; the group list is unchanged.
                QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("  email "));
                test::ClickButton(dialog, "OkButton");
            });
            MsgBoxAnswer answer(MsgOk);
            Action("NewGroup1")->trigger();
            QVERIFY(script.allDone());
            QVERIFY(answer.allAnswered());
            QVERIFY(answer.seen().first().text.contains(QStringLiteral("--- Group Already Exists!")));
            QCOMPARE(Form().GroupItems(), before);
        }
        // Delete "Email" (No is the default), then create it again: its entries come back.
        PickGroup(QStringLiteral("Email"));
        {
            MsgBoxAnswer answer(MsgYes);
            Action("DeleteGroup1")->trigger();
            QVERIFY(answer.allAnswered());
            // The delete question has No as its default: focused button 1.
            QCOMPARE(answer.seen().first().focusedButton, 1);
            QVERIFY(answer.seen().first().text.contains(
                QStringLiteral("Email --- Delete Group? (this operation can not be undone!)")));
        }
        QVERIFY(!Form().GroupItems().contains(QStringLiteral("Email")));
        // After deleting, the current group is the one that followed "Email" in the old list, e.g.
        // {…, "Email", "X", …} selects "X".
        QCOMPARE(Form().CurrentGroup(), before.at(before.indexOf(QStringLiteral("Email")) + 1));
        {
            DialogScript script;
            script.then<QDialog>([](QDialog* dialog) {
                QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("Email"));
                test::ClickButton(dialog, "OkButton");
            });
            Action("NewGroup1")->trigger();
            QVERIFY(script.allDone());
        }
        // The recreated group is appended last and selected, and its earlier entries show again.
        QCOMPARE(Form().GroupItems().last(), QStringLiteral("Email"));
        QCOMPARE(Form().CurrentGroup(), QStringLiteral("Email"));
        QCOMPARE(Form().EntryRows(), (QStringList{"Alpha", "Mail"}));

        // Rename "WebSite" to "Sites": entries move with it; it goes last and is remembered.
        PickGroup(QStringLiteral("WebSite"));
        {
            DialogScript script;
            script.then<QDialog>([](QDialog* dialog) {
                auto* edit = dialog->findChild<QLineEdit*>();
                // The rename box starts filled with the current group's name.
                QCOMPARE(edit->text(), QStringLiteral("WebSite"));
                edit->selectAll();
                QTest::keyClicks(edit, QStringLiteral("Sites"));
                test::ClickButton(dialog, "OkButton");
            });
            Action("RenameGroup1")->trigger();
            QVERIFY(script.allDone());
        }
        QCOMPARE(Form().GroupItems().last(), QStringLiteral("Sites"));
        QCOMPARE(Form().CurrentGroup(), QStringLiteral("Sites"));
        QVERIFY(HasEntry("Sites", "beta"));
        QVERIFY(!HasEntry("WebSite", "beta"));
        // The new name becomes the remembered default group, so the next start opens on "Sites".
        QCOMPARE(Form().ReadDatabaseMemory(QStringLiteral("_DefaultTab"), {}), QStringLiteral("Sites"));
        // A read-only handle checks the stored group order: the renamed group is last in the file
        // too.
        const auto db = OpenDb(DatabasePath(), Password.constData(), OpenMode::ReadOnly);
        QCOMPARE(db->Groups().last(), QByteArray("Sites"));
    }

    void minimizeClearsTheClipboardAndStopsTheTimer()
    {
        Open();
        QVERIFY(Form().Lock().MinimizeTimerActive());
        // 600000 ms, ten minutes, in this setup.
        QCOMPARE(Form().Lock().MinimizeTimerInterval(), 600000);
        QGuiApplication::clipboard()->setText(QStringLiteral("left-over password"));
        Form().MinimizeToTray();
        QTRY_VERIFY(Form().IsMinimized());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QVERIFY(!Form().Lock().MinimizeTimerActive());
        // The minimize time is taken from m_clock; lockOnRestore measures time hidden from it.
        QCOMPARE(Form().Lock().OutOfSightAt(), m_clock.NowMs());
    }

    void minimizeTimer()
    {
        // Zero means never: the timer is not started on open.
        SetMinimizeToTrayAfter(0);
        Open();
        QVERIFY(!Form().Lock().MinimizeTimerActive()); // never
        SetMinimizeToTrayAfter(1);
        Form().RestartMinimizeTimer();
        // The setting is in seconds: 1 becomes a 1000 ms interval.
        QCOMPARE(Form().Lock().MinimizeTimerInterval(), 1000);

        // While a dialog is open the timer does not hide the window.
        QDialog dialog(&Form());
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        // Waits until the dialog really is the active modal widget before counting ticks.
        QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
        QTimer* timer = Form().findChild<QTimer*>(QStringLiteral("MinimizeToTrayTimer"));
        QSignalSpy ticks(timer, &QTimer::timeout);
        // At least one timeout passes while the dialog is open and the window stays shown; after
        // the dialog closes, the window is minimized within five seconds.
        QVERIFY(ticks.wait(5000));
        QVERIFY(!Form().IsMinimized());
        dialog.close();
        QTRY_VERIFY_WITH_TIMEOUT(Form().IsMinimized(), 5000);
    }

    void lockOnRestore_data()
    {
        // queryAfter is the restore setting in seconds and hiddenFor the seconds the clock moves
        // while hidden: 0 always asks, 60 with 30 hidden does not, 60 with 61 does.
        QTest::addColumn<int>("queryAfter");
        QTest::addColumn<int>("hiddenFor");
        QTest::addColumn<bool>("asks");
        QTest::newRow("always") << 0 << 1 << true;
        QTest::newRow("within the minute") << 60 << 30 << false;
        QTest::newRow("after the minute") << 60 << 61 << true;
    }
    void lockOnRestore()
    {
        QFETCH(int, queryAfter);
        QFETCH(int, hiddenFor);
        QFETCH(bool, asks);
        SetQueryPasswordOnRestoreAfter(queryAfter);
        Open();
        Form().MinimizeToTray();
        QTRY_VERIFY(Form().IsMinimized());
        // Seconds into milliseconds: hiddenFor 61 moves the clock 61000 ms past the minimize time,
        // beyond the 60000 ms limit.
        m_clock.Advance(hiddenFor * 1000);

        bool asked = false;
        DialogScript script;
        // The script types the password only if the dialog comes; asked records whether it did.
        script.then<TPasswordForm>([&asked](TPasswordForm* dialog) {
            asked = true;
            test::TypeInto(dialog, "Edit1", QString::fromLatin1(Password));
            test::ClickButton(dialog, "OkButton");
        });
        Form().RestoreFromTray();
        QTRY_VERIFY(Form().isVisible() && !Form().isMinimized());
        QCOMPARE(asked, asks);
        QVERIFY(Form().IsDatabaseOpen());
        QVERIFY(Form().Unlocked());
        // After an unlock the recorded minimize time is cleared to zero.
        if (asks)
            QCOMPARE(Form().Lock().OutOfSightAt(), 0); // a new period starts at the next minimize
    }

    void cancelledUnlockClosesTheDatabase()
    {
        Open();
        Form().MinimizeToTray();
        QTRY_VERIFY(Form().IsMinimized());
        // Five seconds hidden is enough to bring the password dialog with this setup's restore
        // setting.
        m_clock.Advance(5000);
        DialogScript script;
        script.then<TPasswordForm>([](TPasswordForm* dialog) { test::ClickButton(dialog, "CancelButton"); });
        Form().RestoreFromTray();
        QVERIFY(script.allDone());
        QTRY_VERIFY(Form().isVisible() && !Form().isMinimized());
        QVERIFY(!Form().IsDatabaseOpen());
        QCOMPARE(LB1()->model()->rowCount(), 0);
        // Cancelling closes the database but keeps it as the current file, so the hint can reopen
        // it without a file dialog.
        QCOMPARE(DatabaseFileName(), DatabasePath()); // still the current database

        // The empty list says how to get in again; a click asks for the password.
        auto* hint = Form().findChild<QLabel*>(QStringLiteral("LockedHint"));
        QVERIFY(hint && hint->isVisible());
        QVERIFY(hint->text().contains(QStringLiteral("click here to unlock")));
        DialogScript again;
        again.then<TPasswordForm>([](TPasswordForm* dialog) {
            test::TypeInto(dialog, "Edit1", QString::fromLatin1(Password));
            test::ClickButton(dialog, "OkButton");
        });
        QTest::mouseClick(hint, Qt::LeftButton, {}, hint->rect().center());
        // waitAllDone, not allDone: the password dialog is not assumed to have come and gone
        // within the click.
        QVERIFY(again.waitAllDone());
        QTRY_VERIFY(Form().IsDatabaseOpen());
        QVERIFY(Form().Unlocked());
        QVERIFY(LB1()->model()->rowCount() > 0);
        QTRY_VERIFY(!hint->isVisible());
    }

    // "Stay On Top" holds after every way back: the window manager both keeps
    // the window in its layer above others (the state) and stacks it there.
    void stayOnTopSurvivesEveryRestore_data()
    {
        QTest::addColumn<bool>("titleBar"); // minimized by the title-bar button, else from the tray
        QTest::newRow("title-bar minimize, tray restore") << true;
        QTest::newRow("tray minimize, tray restore") << false;
    }
    void stayOnTopSurvivesEveryRestore()
    {
        QFETCH(bool, titleBar);
        SetStayOnTop(true);
        // 600 seconds keeps the short hide below the password limit, so no password dialog needs
        // scripting.
        SetQueryPasswordOnRestoreAfter(600);
        Open();
        QWidget other;
        other.setWindowTitle(QStringLiteral("Other program"));
        // The other window is 20 pixels larger on every side, so it fully covers the form when
        // raised.
        other.setGeometry(Form().geometry().adjusted(-20, -20, 20, 20));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        // Reads the form's _NET_WM_STATE through xprop; stderr is appended so an error shows in
        // the failure message, and a run over ten seconds yields an empty result.
        const auto netWmState = [this] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), QString::number(Form().windowHandle()->winId()),
                         QStringLiteral("_NET_WM_STATE")});
            return xprop.waitForFinished(10000) ? xprop.readAllStandardOutput() + xprop.readAllStandardError()
                                                : QByteArray();
        };
        // The above state must be in place before any minimize, or the later check would prove
        // nothing.
        QTRY_VERIFY(netWmState().contains("_NET_WM_STATE_ABOVE"));

        if (titleBar)
            Form().showMinimized(); // the window manager iconifies it, as with its button
        else
            Form().MinimizeToTray();
        QTRY_VERIFY_WITH_TIMEOUT(Form().IsMinimized(), 5000);
        // A short pause after the minimize is seen, before restoring.
        QTest::qWait(300);
        Form().RestoreFromTray();
        QTRY_VERIFY(Form().isVisible() && !Form().isMinimized());

        // The other program comes to the front; the window must stay above it.
        other.raise();
        other.activateWindow();
        QTest::qWait(500);
        const QByteArray state = netWmState();
        QVERIFY2(state.contains("_NET_WM_STATE_ABOVE"), state.constData());
        // Index 0 is the top window, so a lower index means higher in the stack.
        const QList<WindowId> stacking = TopLevelWindows(); // top first
        const qsizetype form = stacking.indexOf(WindowId(Form().windowHandle()->winId()));
        const qsizetype below = stacking.indexOf(WindowId(other.windowHandle()->winId()));
        QVERIFY(form >= 0 && below >= 0);
        // The form must come before the other window in the list, that is, above it.
        QVERIFY2(form < below, "the window fell under the other program");
    }

    void closeSavesThePlacement()
    {
        Open();
        Form().move(100, 120);
        // Waits for the window manager to apply the move before closing.
        QTRY_COMPARE(Form().pos(), QPoint(100, 120));
        QVERIFY(Form().close());
        // Closing stores the placement under "KeyfortForm" and a window state of "0".
        QVERIFY(AppRegistry().ValueExists(QStringLiteral("KeyfortForm"), QStringLiteral("XYWH")));
        QCOMPARE(AppRegistry().ReadString(QStringLiteral("KeyfortForm"), QStringLiteral("WindowState"), {}),
                 QStringLiteral("0"));
    }
};

// Builds the test program's main for this GUI test class.
KEYFORT_TEST_MAIN_GUI(TestKeyfortForm)

#include "TestKeyfortForm.moc"
