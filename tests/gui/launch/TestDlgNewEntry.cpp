// The entry editor on the X11 platform, driven by its component names, storing
// into a real database file.
#include "core/database/DatabaseSession.h"
#include "gui/common/InputDlg.h"
#include "gui/launch/DlgNewEntry.h"
#include "gui/tools/DlgGeneratePass.h"
#include "platform/AppReg.h"
#include "support/DatabaseTestUtils.h"
#include "support/DialogScript.h"
#include "support/EditorTestHost.h"
#include "support/EntryBuilder.h"
#include "support/MsgBoxAnswer.h"
#include "support/OpenEntryEditor.h"
#include "support/TestMain.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

using namespace keyfort;
using keyfort::test::Child;
using keyfort::test::ClickButton;
using keyfort::test::DialogScript;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::OpenDb;
using keyfort::test::StoreContent;
using keyfort::test::Stored;
using keyfort::test::TypeInto;

namespace {

// Every test stores into, and reads back from, this one group of the database.
const QByteArray Group("WebSite");

using TestHost = test::EditorTestHost;

// Address, fields and browser of a stored entry, built as the program builds them.
QByteArray Content(const QByteArray& address, const QByteArrayList& fields,
                   const QByteArray& browser = "Default")
{
    // The browser defaults to "Default", the text the editor's browser box shows for a new entry.
    return test::EntryBuilder().Address(address).Fields(fields).Browser(browser).Content();
}

// Looks the action up by object name anywhere under the form, menus included. It warns before
// returning null, so a renamed action shows up in the log at the point where the test then uses
// it.
QAction* Action(QWidget* form, const char* name)
{
    auto* action = form->findChild<QAction*>(QLatin1String(name));
    if (!action)
        qWarning("no action %s", name);
    return action;
}

// The Apply button turns bold while the editor holds changes worth storing. The tests use its font
// as the sign of pending work, and often wait for it with QTRY_VERIFY, since the update can come
// after the triggering event has been handled.
bool ApplyBold(QWidget* form)
{
    return Child<QPushButton>(form, "ApplyButton")->font().bold();
}

} // namespace

class TestDlgNewEntry : public QObject
{
    Q_OBJECT

private:
    // Each test function gets a fresh temporary folder; init creates it and cleanup deletes it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Bound to the database file in m_dir; the tests read its session, its confirmations count and
    // its masterPasswordKnown switch.
    std::unique_ptr<TestHost> m_host;

    // The file lies in a "db" subfolder that init creates. failedSaveKeepsTheContent briefly puts
    // a folder at this very path.
    QString DatabasePath() const { return m_dir->filePath(QStringLiteral("db/keyfort.kfdb")); }

    // An editor shown as ShowEntryEditor shows it, for the test to drive.
    std::unique_ptr<TNewEntryForm> Open(EntryEditorMode mode, const QByteArray& name = {})
    {
        // The form is constructed on the host for the shared group, so every editor a test opens
        // writes to the same database file.
        auto form = std::make_unique<TNewEntryForm>(*m_host, Group, mode);
        // An empty name means a new entry, filled from the template: row 0 regular ("D") and row 1
        // password ("P").
        if (name.isEmpty()) {
            form->LoadEntryIntoEditor(Group, NewEntryTemplate());
        } else {
            // Otherwise the entry is read as stored, through the host, so the editor starts from
            // the file's current content.
            form->LoadEntryIntoEditor(Group, m_host->StoredEntry(Group, name));
        }
        form->show();
        form->activateWindow();
        // Keyboard input from QTest only reaches an active window. A failure here is only a
        // warning, so the later checks report what actually went wrong.
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("editor not active");
        return form;
    }

    void Click(TNewEntryForm* form, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The click lands at (5, 5) inside the row's value cell. With Qt::ShiftModifier it extends
        // the marked block from the anchor row, as blockMovesUpAndDown shows.
        QTest::mouseClick(form->ValueCell(row), Qt::LeftButton, modifiers, QPoint(5, 5));
    }

    void Type(TNewEntryForm* form, int row, const QString& text)
    {
        // The click makes the row current and gives its cell the focus. The keys are then added to
        // whatever the cell already holds.
        Click(form, row);
        QTest::keyClicks(form->ValueCell(row), text);
    }

private Q_SLOTS:
    // Placement, activation and frame checks depend on a running window manager, so the whole run
    // stops here without one.
    void initTestCase() { QVERIFY(keyfort::test::WaitForWindowManager()); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The host is given a path inside "db", so that folder must exist before the host is made.
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("db")));
        m_host = std::make_unique<TestHost>(DatabasePath());
    }
    void cleanup()
    {
        // The host goes first, so nothing still uses the database file when its folder is deleted.
        m_host.reset();
        m_dir.reset();
    }

    // A new entry: its opening state, then typed, stored and read back from the file.
    void newEntryStoredAndReadBack()
    {
        auto form = Open(EntryEditorMode::New);
        // New mode titles the window "New Entry"; Update mode titles it "Update Entry".
        QCOMPARE(form->windowTitle(), QStringLiteral("New Entry"));
        QCOMPARE(form->RowAttribute(0), QStringLiteral("D"));
        QCOMPARE(form->RowAttribute(1), QStringLiteral("P"));
        // Row 1's password attribute masks its cell, while regular row 0 shows plain text.
        QCOMPARE(form->ValueCell(1)->echoMode(), QLineEdit::Password);
        QCOMPARE(form->ValueCell(0)->echoMode(), QLineEdit::Normal);
        QCOMPARE(Child<QComboBox>(form.get(), "CB1")->currentText(), QStringLiteral("Default"));
        // A short pause lets deferred updates run, so the check that follows is not passed merely
        // by being too early.
        QTest::qWait(50);
        QVERIFY(!ApplyBold(form.get()));

        // Edit1 holds the entry name and Edit2 its address.
        TypeInto(form.get(), "Edit1", QStringLiteral("Mail"));
        TypeInto(form.get(), "Edit2", QStringLiteral("https://mail.example.org/login"));
        QVERIFY(!ApplyBold(form.get())); // no row holds text yet
        Type(form.get(), 0, QStringLiteral("alice"));
        Type(form.get(), 1, QStringLiteral("s3cret|pw"));
        Type(form.get(), 2, QStringLiteral("a note"));
        QTRY_VERIFY(ApplyBold(form.get()));
        // Row 3 becomes a note through the number cell's menu.
        Click(form.get(), 2);
        // Note2 acts on the current row, which the click above made row 2. The comment above
        // counts rows from one.
        Action(form.get(), "Note2")->trigger();
        QCOMPARE(form->RowAttribute(2), QStringLiteral("N"));
        // Index 2 of the browser box is the one the file later holds as "Firefox".
        Child<QComboBox>(form.get(), "CB1")->setCurrentIndex(2);

        ClickButton(form.get(), "ApplyButton");
        QTRY_VERIFY(!ApplyBold(form.get()));

        // The file is opened anew with its master password, apart from the host's session, so the
        // checks prove what was actually written to disk.
        const auto reread = OpenDb(DatabasePath(), "secret");
        QCOMPARE(reread->EntryNames(Group), QByteArrayList{"Mail"});
        QCOMPARE(Stored(*reread, Group, "Mail").address, QByteArray("https://mail.example.org/login"));
        // Stored fields count from one: Field(1) is row 0, Field(2) row 1, and Field(3) row 2.
        QCOMPARE(Stored(*reread, Group, "Mail").Field(1), QByteArray("alice"));
        QCOMPARE(Stored(*reread, Group, "Mail").Field(2), QByteArray("s3cret|pw"));
        QCOMPARE(Stored(*reread, Group, "Mail").Field(3), QByteArray("a note"));
        // One attribute letter per row, fifteen in all. D, P and N are the first three rows as the
        // test set them, and every untouched row stays D.
        QCOMPARE(Stored(*reread, Group, "Mail").attributes, QByteArray("DPNDDDDDDDDDDDD"));
        QCOMPARE(Stored(*reread, Group, "Mail").browser, QByteArray("Firefox"));
        // close() returns true without a question because everything was stored.
        QVERIFY(form->close()); // stored: no question
        QCOMPARE(form->isVisible(), false);
    }

    // The whole opening path: ShowEntryEditor returns once the editor has closed.
    void showEntryEditorWaitsForTheClose()
    {
        // ShowEntryEditor does not return while the editor is open, so the checks run from a 20 ms
        // timer inside its event loop.
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            TNewEntryForm* editor = test::OpenEntryEditor();
            // The seen flag limits the checks to the first tick on which the editor is visible.
            if (!editor || !editor->isVisible() || seen)
                return;
            seen = true;
            QCOMPARE(editor->windowTitle(), QStringLiteral("Update Entry"));
            QCOMPARE(editor->EntryNameText(), QStringLiteral("Bank"));
            QCOMPARE(editor->RowValue(0), QStringLiteral("bob"));
            QCOMPARE(editor->BrowserText(), QStringLiteral("Chrome"));
            // Closing the editor ends ShowEntryEditor's loop, and the test resumes below it.
            ClickButton(editor, "CloseButton");
        });
        // The record is stored with attributes "DP" before the editor is opened, so the editor
        // must show it as read from the session.
        StoreContent(*m_host->session, Group, "Bank", Content("https://bank", {"bob", "pin"}, "Chrome"),
                     "DP");
        poll.start();
        ShowEntryEditor(*m_host, Group, m_host->StoredEntry(Group, "Bank"), EntryEditorMode::Update);
        // Proves the timer ran while the editor was up; without it the checks in the lambda would
        // have been skipped silently.
        QVERIFY(seen);
        // No entry editor is left open once the call returns.
        QVERIFY(!test::OpenEntryEditor());
    }

    // Update with a new name: the old record is gone, the new one holds the fields.
    void renameOnUpdate()
    {
        StoreContent(*m_host->session, Group, "Old", Content("https://a", {"u", "p"}), "DP");
        StoreContent(*m_host->session, Group, "Other", Content("https://b", {"x"}), "D");
        auto form = Open(EntryEditorMode::Update, "Old");
        QCOMPARE(form->windowTitle(), QStringLiteral("Update Entry"));
        auto* edit1 = Child<QLineEdit>(form.get(), "Edit1");
        // Selecting all first makes the typed name replace "Old" rather than extend it.
        edit1->selectAll();
        TypeInto(form.get(), "Edit1", QStringLiteral("Renamed"));
        ClickButton(form.get(), "ApplyButton");
        QCOMPARE(m_host->session->EntryNames(Group), (QByteArrayList{"Other", "Renamed"}));
        // The fields move with the rename: row 1's "p" is now stored under the new name.
        QCOMPARE(Stored(*m_host->session, Group, "Renamed").Field(2), QByteArray("p"));

        // Renaming onto another entry asks first; No stores nothing.
        edit1->setText(QStringLiteral("other"));
        {
            // The answer object replies No to the next message box. Its scope ends before the
            // checks, so no answer is left pending for later boxes.
            MsgBoxAnswer answer(MsgNo);
            ClickButton(form.get(), "ApplyButton");
            QVERIFY(answer.waitAllAnswered());
            QVERIFY(answer.seen().at(0).text.contains(QStringLiteral("already exists")));
        }
        QCOMPARE(m_host->session->EntryNames(Group), (QByteArrayList{"Other", "Renamed"}));
        QCOMPARE(Stored(*m_host->session, Group, "Other").Field(1), QByteArray("x"));
        // After No, the typed name stays in the field for the user to change.
        QCOMPARE(edit1->text(), QStringLiteral("other"));

        // A change of letter case only keeps one record.
        edit1->setText(QStringLiteral("RENAMED"));
        ClickButton(form.get(), "ApplyButton");
        QCOMPARE(m_host->session->EntryNames(Group), (QByteArrayList{"Other", "RENAMED"}));
    }

    // Rows 3 to 5 marked and moved up and down with their values and attributes.
    void blockMovesUpAndDown()
    {
        auto form = Open(EntryEditorMode::New);
        // Six values fill rows 0 to 5. Row 1 is still P from the template.
        const QStringList values = {"r1", "r2", "r3", "r4", "r5", "r6"};
        for (int i = 0; i < values.size(); ++i)
            form->SetRowValue(i, values.at(i));
        // The attributes now read D P D P N D, so each move below can be traced by its letters.
        form->SetRowAttribute(3, QStringLiteral("P"));
        form->SetRowAttribute(4, QStringLiteral("N"));
        Click(form.get(), 2);
        // The shift-click marks rows 2 to 4: the anchor stays on 2 and the current row becomes 4.
        Click(form.get(), 4, Qt::ShiftModifier);
        QCOMPARE(form->CurrentRow(), 4);
        QCOMPARE(form->AnchorRow(), 2);
        QVERIFY(form->RowMarked(3));
        // A marked row's number cell is painted light blue and an unmarked one white.
        QCOMPARE(form->NumberCell(3)->palette().color(QPalette::Window), QColor(166, 202, 240));
        QCOMPARE(form->NumberCell(5)->palette().color(QPalette::Window), QColor(Qt::white));

        // Moving up shifts r3, r4 and r5 to rows 1 to 3, and r2 drops below them to row 4. The
        // letters follow their values: D, D, P, N, P, which gives "DDPNPDDDDDDDDDD".
        ClickButton(form.get(), "UpBitBtn");
        QCOMPARE(form->RowValue(1), QStringLiteral("r3"));
        QCOMPARE(form->RowValue(2), QStringLiteral("r4"));
        QCOMPARE(form->RowValue(3), QStringLiteral("r5"));
        QCOMPARE(form->RowValue(4), QStringLiteral("r2"));
        QCOMPARE(form->EditedEntry().attributes, QByteArray("DDPNPDDDDDDDDDD"));
        QCOMPARE(form->ValueCell(2)->echoMode(), QLineEdit::Password);
        QCOMPARE(form->ValueCell(4)->echoMode(), QLineEdit::Password); // r2 kept its attribute
        // The marking moves with the block, now rows 1 to 3.
        QVERIFY(form->RowMarked(1) && form->RowMarked(3) && !form->RowMarked(4) && !form->RowMarked(0));

        ClickButton(form.get(), "UpBitBtn");
        QCOMPARE(form->RowValue(0), QStringLiteral("r3"));
        // The block now begins at row 0, the top, so Up changes nothing. The comment counts rows
        // from one.
        ClickButton(form.get(), "UpBitBtn"); // the block starts at row 1: nothing moves
        QCOMPARE(form->RowValue(0), QStringLiteral("r3"));
        QCOMPARE(form->RowValue(2), QStringLiteral("r5"));
        QVERIFY(form->RowMarked(0) && form->RowMarked(2) && !form->RowMarked(3));

        // From rows 0 to 2, two Downs put the block back at rows 2 to 4. The rows then hold r1 to
        // r5 in order, with letters D P D P N.
        ClickButton(form.get(), "DownBitBtn");
        ClickButton(form.get(), "DownBitBtn");
        QCOMPARE(form->RowValue(1), QStringLiteral("r2"));
        QCOMPARE(form->RowValue(2), QStringLiteral("r3"));
        QCOMPARE(form->RowValue(4), QStringLiteral("r5"));
        QCOMPARE(form->EditedEntry().attributes, QByteArray("DPDPNDDDDDDDDDD"));
        // After a move, the focus sits on the value cell of the current row, which is the block's
        // last row.
        QCOMPARE(form->focusWidget(), form->ValueCell(4));

        // The arrow keys walk the rows: with Shift they mark, without they end the marking.
        QTest::keyClick(form->ValueCell(4), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(form->CurrentRow(), 5);
        QCOMPARE(form->AnchorRow(), 2);
        // The pause lets that window pass, so the plain Up below counts as a new move and ends the
        // marking.
        QTest::qWait(150); // a focus change right after a move keeps the marking
        QTest::keyClick(form->ValueCell(5), Qt::Key_Up);
        QCOMPARE(form->CurrentRow(), 4);
        QCOMPARE(form->AnchorRow(), 4);
        // Every row is emptied, so destroying the form at the end raises no save question.
        form->SetRowValue(0, QString()); // nothing left to save when closing
        for (int i = 0; i < TNewEntryForm::RowCount; ++i)
            form->SetRowValue(i, QString());
    }

    void macroMenu_data()
    {
        // item is the object name of a menu action; value is the text the action writes into the
        // current row.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("value");
        QTest::newRow("delay ms") << "DELAYMS100Pausethesequencefor100milliseconds1"
                                  << "<DELAY_MS=100>";
        QTest::newRow("paste") << "Password1"
                               << "<USE_PASTE>";
        QTest::newRow("tab") << "SENDTABSendTABtothebrowsernow1"
                             << "<SEND_TAB>";
    }
    void macroMenu()
    {
        QFETCH(QString, item);
        QFETCH(QString, value);
        auto form = Open(EntryEditorMode::New);
        // The row first holds "old". The exact match below shows that the macro replaces the text
        // rather than adding to it.
        Type(form.get(), 3, QStringLiteral("old"));
        // The "..." button follows the current row.
        auto* ellipsis = Child<QWidget>(form.get(), "EllipsisButton1");
        // The "..." button sits level with the current row, within one pixel, and reaches at least
        // to the cell's right edge.
        QVERIFY(qAbs(ellipsis->geometry().center().y() - form->ValueCell(3)->geometry().center().y()) <= 1);
        QVERIFY(ellipsis->geometry().right() >= form->ValueCell(3)->geometry().right());
        Action(form.get(), item.toLatin1().constData())->trigger();
        QCOMPARE(form->RowValue(3), value);
        // The row is emptied so the form closes without a question.
        form->SetRowValue(3, QString());
    }

    // The generator's result becomes the row's value, masked as a password.
    void generatedPassword()
    {
        auto form = Open(EntryEditorMode::New);
        // The row is regular and holds text, so the test can show whether the generator changes
        // either.
        Type(form.get(), 4, QStringLiteral("plain"));
        DialogScript script;
        // DialogScript hands each generator dialog, in order, to the next step. The first step
        // cancels.
        script.then<TGeneratePassForm>(
            [](TGeneratePassForm* generator) { ClickButton(generator, "CancelButton"); });
        QString generated;
        script.then<TGeneratePassForm>([&generated](TGeneratePassForm* generator) {
            ClickButton(generator, "GenerateButton");
            // Result is read after Generate and before OK closes the dialog.
            generated = generator->Result();
            ClickButton(generator, "OkButton");
        });
        Action(form.get(), "GeneratePassword1")->trigger();
        // A cancelled generator leaves the row's text and its D attribute as they were.
        QCOMPARE(form->RowValue(4), QStringLiteral("plain"));
        QCOMPARE(form->RowAttribute(4), QStringLiteral("D"));
        Action(form.get(), "GeneratePassword1")->trigger();
        QVERIFY(script.allDone());
        QVERIFY(!generated.isEmpty());
        QCOMPARE(form->RowValue(4), generated);
        // Accepting writes the result into the row and switches it to the password attribute.
        QCOMPARE(form->RowAttribute(4), QStringLiteral("P"));
        QCOMPARE(form->ValueCell(4)->echoMode(), QLineEdit::Password);
        form->SetRowValue(4, QString());
    }

    // The first placement (none stored yet) keeps the main window's title bar
    // in sight, wherever the main window stands, and the editor on the screen.
    void firstPlacementLeavesTheTitleBarVisible_data()
    {
        // An x of -1 stands for the right edge: the 420-pixel host is placed 430 pixels in from
        // the work area's right side.
        QTest::addColumn<QPoint>("hostAt"); // relative to the work area
        QTest::newRow("room above") << QPoint(100, 500);
        QTest::newRow("at the top") << QPoint(100, 0);
        QTest::newRow("top right corner") << QPoint(-1, 0);
    }
    void firstPlacementLeavesTheTitleBarVisible()
    {
        QFETCH(QPoint, hostAt);
        // Erasing the saved placement makes the editor fall back to its first-time placement.
        AppRegistry().EraseSection(QStringLiteral("NewEntryForm"));
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget& host = m_host->window;
        host.resize(420, 300);
        host.move(work.left() + (hostAt.x() < 0 ? work.width() - 430 : hostAt.x()), work.top() + hostAt.y());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Once the frame size differs from the client size, the window manager has put decorations
        // around the host.
        QTRY_VERIFY(host.frameGeometry().size() != host.size());
        // Extra settling time lets the window manager finish moving the window before its geometry
        // is read.
        QTest::qWait(200);
        auto form = Open(EntryEditorMode::New);
        QTRY_VERIFY(form->frameGeometry().size() != form->size());
        QTest::qWait(300);
        const QRect hostFrame = host.frameGeometry();
        // The title bar is the strip between the top of the frame and the top of the client area.
        const QRect titleBar(hostFrame.left(), hostFrame.top(), hostFrame.width(),
                             host.geometry().top() - hostFrame.top());
        // Guards the check below: with no title bar drawn, the intersects test would prove
        // nothing.
        QVERIFY(!titleBar.isEmpty());
        QVERIFY2(!form->frameGeometry().intersects(titleBar),
                 qPrintable(QStringLiteral("editor %1,%2 %3x%4 over the title bar at %5,%6")
                                .arg(form->frameGeometry().x())
                                .arg(form->frameGeometry().y())
                                .arg(form->frameGeometry().width())
                                .arg(form->frameGeometry().height())
                                .arg(titleBar.x())
                                .arg(titleBar.y())));
        // The editor's whole frame, decorations included, must stay inside the work area.
        QVERIFY(work.contains(form->frameGeometry()));
        form.reset();
        host.hide();
    }

    // "Get EXE" takes the chosen program and names the entry after it. Besides
    // the Windows kinds it offers Linux programs (no extension) and scripts.
    void getExe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("entryName");
        // The ".sh" extension is dropped from the entry name, while a name without an extension is
        // kept whole.
        QTest::newRow("script") << QStringLiteral("run-backup.sh") << QStringLiteral("run-backup");
        QTest::newRow("program") << QStringLiteral("backuptool") << QStringLiteral("backuptool");
    }
    void getExe()
    {
        QFETCH(QString, name);
        QFETCH(QString, entryName);
        const QString folder = m_dir->filePath(QStringLiteral("programs"));
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + QLatin1Char('/') + name;
        // notes.txt is not made executable. The listed check below shows that the preselected
        // filter hides it, despite its "*" pattern.
        for (const QString& path : {program, folder + QStringLiteral("/notes.txt")}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        auto form = Open(EntryEditorMode::New);
        // The address names a missing file in the programs folder; the listing below shows the
        // dialog opening on that folder's contents.
        form->findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(folder + QStringLiteral("/none"));
        DialogScript script;
        QString title;
        QStringList filters, listed;
        QString selected;
        script.then<QFileDialog>([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            selected = dialog->selectedNameFilter();
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            if (view) {
                (void)QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }, 5000);
                QTest::qWait(200);
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                    listed.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
            }
            // The dialog is answered with the program's full path.
            keyfort::test::ChooseFile(dialog, program);
        });
        ClickButton(form.get(), "GetExeButton");
        QVERIFY(script.waitAllDone());
        QCOMPARE(title, QStringLiteral("Select Executable"));
        QCOMPARE(filters,
                 (QStringList{QStringLiteral("Executable Files (*.exe *.bat)"),
                              QStringLiteral("Programs and Scripts (*)"), QStringLiteral("All Files (*)")}));
        QCOMPARE(selected, QStringLiteral("Programs and Scripts (*)"));
        QCOMPARE(listed, QStringList{name});
        // The chosen path becomes the address, and its base name becomes the entry name.
        QCOMPARE(form->AddressText(), program);
        QCOMPARE(form->EntryNameText(), entryName);
    }

    // Leaving the password attribute of a row with text needs the master password.
    void unmaskingAsksTheMasterPassword()
    {
        auto form = Open(EntryEditorMode::New);
        Type(form.get(), 1, QStringLiteral("hidden"));
        // Regular3 is the row menu's action for the current row. With text present and no master
        // password known, the host is asked to confirm once and the row stays P.
        Action(form.get(), "Regular3")->trigger();
        QCOMPARE(m_host->confirmations, 1);
        QCOMPARE(form->RowAttribute(1), QStringLiteral("P"));
        // With the master password known, the change goes through and the row is shown unmasked.
        m_host->masterPasswordKnown = true;
        Action(form.get(), "Note3")->trigger();
        QCOMPARE(form->RowAttribute(1), QStringLiteral("N"));
        QCOMPARE(form->ValueCell(1)->echoMode(), QLineEdit::Normal);
        form->SetRowValue(1, QString());
    }

    void closeQuestion_data()
    {
        // The answer is carried as an int, which is the type MsgBoxAnswer is built from here.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("stored");
        QTest::newRow("yes") << int(MsgYes) << true << true;
        QTest::newRow("no") << int(MsgNo) << true << false;
        QTest::newRow("cancel") << int(MsgCancel) << false << false;
        // Shutting the message box by its close box acts like Cancel: the editor stays open and
        // nothing is stored.
        QTest::newRow("close box") << int(MsgClosed) << false << false;
    }
    void closeQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(bool, stored);
        auto form = Open(EntryEditorMode::New);
        TypeInto(form.get(), "Edit1", QStringLiteral("Shop"));
        Type(form.get(), 0, QStringLiteral("carol"));
        MsgBoxAnswer box(answer);
        ClickButton(form.get(), "CloseButton");
        QVERIFY(box.waitAllAnswered());
        QCOMPARE(box.seen().at(0).title, QStringLiteral("Confirm"));
        QVERIFY(box.seen().at(0).text.contains(
            QStringLiteral("Entry data changed but not saved!\n\nDo you want to save the entry?")));
        QCOMPARE(form->isVisible(), !closes);
        QCOMPARE(m_host->session->HasEntry(Group, "Shop"), stored);
        // An editor left open keeps what was typed and still counts as changed. No is answered so
        // that it then closes without storing.
        if (!closes) {
            QCOMPARE(form->RowValue(0), QStringLiteral("carol"));
            QVERIFY(form->IsEntryChanged());
            MsgBoxAnswer no(MsgNo);
            QVERIFY(form->close());
        }
    }

    // "=" cannot be part of a name: it is dropped as it is typed.
    void nameFilter()
    {
        auto form = Open(EntryEditorMode::New);
        // TypeInto sends real key presses, so the filter acts on input as it arrives, not only on
        // Apply.
        TypeInto(form.get(), "Edit1", QStringLiteral("a=b=c"));
        QCOMPARE(form->EntryNameText(), QStringLiteral("abc"));
    }

    // Without a name the editor asks for one; no answer stores nothing and keeps what was typed.
    void emptyNameAsksForOne()
    {
        auto form = Open(EntryEditorMode::New);
        // A name made only of spaces counts as no name at all.
        TypeInto(form.get(), "Edit1", QStringLiteral("   "));
        Type(form.get(), 0, QStringLiteral("dave"));
        DialogScript script;
        QString caption;
        QString label;
        bool masked = false;
        // Three input dialogs follow, one for each ApplyEntry below: Cancel, then a blank answer,
        // then a name with spaces around it.
        script.then<TInputForm>([&](TInputForm* input) {
            caption = input->windowTitle();
            label = Child<QLabel>(input, "Label0")->text();
            masked = Child<QLineEdit>(input, "Edit0")->echoMode() == QLineEdit::Password;
            ClickButton(input, "CancelButton");
        });
        script.then<TInputForm>([](TInputForm* input) {
            TypeInto(input, "Edit0", QStringLiteral("  "));
            ClickButton(input, "OkButton");
        });
        script.then<TInputForm>([](TInputForm* input) {
            TypeInto(input, "Edit0", QStringLiteral(" Dave's mail "));
            ClickButton(input, "OkButton");
        });
        // Cancelling the name dialog makes ApplyEntry return false and store nothing.
        QVERIFY(!form->ApplyEntry());
        QCOMPARE(caption, QStringLiteral("Entry Name"));
        QCOMPARE(label, QStringLiteral(" Enter Entry Name:"));
        QVERIFY(masked);
        // A blank answer is refused just like a cancel.
        QVERIFY(!form->ApplyEntry());
        QVERIFY(m_host->session->EntryNames(Group).isEmpty());
        QCOMPARE(form->RowValue(0), QStringLiteral("dave"));
        QVERIFY(form->IsEntryChanged());

        // The third answer is trimmed to "Dave's mail", written into the name field, and stored.
        QVERIFY(form->ApplyEntry());
        QVERIFY(script.allDone());
        QCOMPARE(form->EntryNameText(), QStringLiteral("Dave's mail"));
        QCOMPARE(m_host->session->EntryNames(Group), QByteArrayList{"Dave's mail"});
        QCOMPARE(Stored(*m_host->session, Group, "Dave's mail").Field(1), QByteArray("dave"));
        QVERIFY(!form->IsEntryChanged());
    }

    // Names the file cannot hold and saves that fail lose nothing typed.
    void badNameIsRefused()
    {
        auto form = Open(EntryEditorMode::New);
        TypeInto(form.get(), "Edit1", QStringLiteral(";comment"));
        Type(form.get(), 0, QStringLiteral("erin"));
        // The single OK dismisses the refusal message; the test then checks that everything typed
        // is still there.
        MsgBoxAnswer box(MsgOk);
        ClickButton(form.get(), "ApplyButton");
        QVERIFY(box.waitAllAnswered());
        QVERIFY(box.seen().at(0).text.contains(QStringLiteral("cannot begin with")));
        QCOMPARE(form->EntryNameText(), QStringLiteral(";comment"));
        QCOMPARE(form->RowValue(0), QStringLiteral("erin"));
        QVERIFY(m_host->session->EntryNames(Group).isEmpty());
        QVERIFY(form->IsEntryChanged());
        MsgBoxAnswer no(MsgNo);
        // No is answered to the save question that the still changed editor raises on closing.
        QVERIFY(form->close());
    }

    void failedSaveKeepsTheContent()
    {
        StoreContent(*m_host->session, Group, "Old", Content("https://a", {"u", "p"}), "DP");
        auto form = Open(EntryEditorMode::Update, "Old");
        auto* edit1 = Child<QLineEdit>(form.get(), "Edit1");
        // The entry is renamed in Update mode and also gains text in row 2.
        edit1->setText(QStringLiteral("New"));
        Type(form.get(), 2, QStringLiteral("more"));
        // The file's place is taken by a folder: the new file cannot replace it.
        QVERIFY(QFile::remove(DatabasePath()));
        // mkpath on the file's own path leaves a folder where the database file was.
        QVERIFY(QDir().mkpath(DatabasePath()));
        {
            MsgBoxAnswer box(MsgOk);
            ClickButton(form.get(), "ApplyButton");
            QVERIFY(box.waitAllAnswered());
            QVERIFY(box.seen().at(0).text.contains(QStringLiteral("The entry was not stored.")));
        }
        QVERIFY(form->isVisible());
        QCOMPARE(form->EntryNameText(), QStringLiteral("New"));
        QCOMPARE(form->RowValue(2), QStringLiteral("more"));
        QVERIFY(form->IsEntryChanged());
        // The session keeps the old name: a failed save applies neither the rename nor the new
        // field.
        QCOMPARE(m_host->session->EntryNames(Group), QByteArrayList{"Old"});

        // Once the file can be written again, the same Apply stores it.
        QVERIFY(QDir().rmdir(DatabasePath()));
        ClickButton(form.get(), "ApplyButton");
        QCOMPARE(m_host->session->EntryNames(Group), QByteArrayList{"New"});
        // Row 2's text is stored as the third field, under the new name.
        QCOMPARE(Stored(*m_host->session, Group, "New").Field(3), QByteArray("more"));
        QVERIFY(!form->IsEntryChanged());
    }

    // Update mode follows the list, except to an entry of the same address.
    void loadAnotherEntry()
    {
        StoreContent(*m_host->session, Group, "A", Content("https://same", {"a1"}), "D");
        StoreContent(*m_host->session, Group, "B", Content("https://same", {"b1"}), "D");
        StoreContent(*m_host->session, Group, "C", Content("https://c", {"c1", "c2"}), "NP");
        auto form = Open(EntryEditorMode::Update, "A");
        // B has the same address as A, so the editor stays on A.
        form->LoadEntryIntoEditor(Group, m_host->StoredEntry(Group, "B"));
        QCOMPARE(form->EntryNameText(), QStringLiteral("A"));
        form->LoadEntryIntoEditor(Group, m_host->StoredEntry(Group, "C"));
        // C has another address and is loaded in full, rows and attributes alike.
        QCOMPARE(form->EntryNameText(), QStringLiteral("C"));
        QCOMPARE(form->RowValue(1), QStringLiteral("c2"));
        // The stored "NP" covers the first two rows; every other row falls back to D.
        QCOMPARE(form->EditedEntry().attributes, QByteArray("NPDDDDDDDDDDDDD"));
    }

    // A click on another entry does not drop unsaved work: Cancel keeps it, Yes stores it first.
    void loadingAnotherEntryOffersToSave()
    {
        StoreContent(*m_host->session, Group, "A", Content("https://a", {"a1"}), "D");
        StoreContent(*m_host->session, Group, "C", Content("https://c", {"c1"}), "D");
        auto form = Open(EntryEditorMode::Update, "A");
        Type(form.get(), 2, QStringLiteral("typed"));
        // LoadEntryIntoEditor returns whether the editor actually moved to the new entry.
        const auto loadC = [&] { return form->LoadEntryIntoEditor(Group, m_host->StoredEntry(Group, "C")); };
        {
            MsgBoxAnswer box(MsgCancel);
            QVERIFY(!loadC());
            QVERIFY(box.waitAllAnswered());
            QVERIFY(box.seen().at(0).text.contains(QStringLiteral("Entry data changed but not saved!")));
        }
        QCOMPARE(form->EntryNameText(), QStringLiteral("A"));
        QCOMPARE(form->RowValue(2), QStringLiteral("typed"));
        // After Cancel the editor still edits A, by its key as well as by its shown name.
        QCOMPARE(form->EntryKey(), QByteArray("A"));
        {
            MsgBoxAnswer box(MsgYes);
            QVERIFY(loadC());
            QVERIFY(box.waitAllAnswered());
        }
        // Yes stores the edit under A first, and only then loads C.
        QCOMPARE(Stored(*m_host->session, Group, "A").Field(3), QByteArray("typed"));
        QCOMPARE(form->EntryNameText(), QStringLiteral("C"));
        // C holds one field only, so row 2 ends up empty after the load.
        QCOMPARE(form->RowValue(2), QString());
        QVERIFY(!form->IsEntryChanged());
    }

    // The menus as the user reaches them: the context menu of a row number shows the
    // row's attribute checked and sets another; the "..." button opens the row menu.
    void contextMenus()
    {
        auto form = Open(EntryEditorMode::New);
        Click(form.get(), 1);
        QLabel* number = form->NumberCell(1);
        // A context menu event sent straight to row 1's number label stands in for a right click
        // there.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), number->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(number, &event);
        QMenu* attributes = form->AttributeMenu();
        QTRY_VERIFY(attributes->isVisible());
        // The row's current attribute, P from the template, is the checked item in the menu.
        QVERIFY(Action(form.get(), "Password2")->isChecked());
        QVERIFY(!Action(form.get(), "Regular2")->isChecked());
        QAction* note = Action(form.get(), "Note2");
        // The click goes to the Note action's place in the open menu, as a user would click it.
        QTest::mouseClick(attributes, Qt::LeftButton, {}, attributes->actionGeometry(note).center());
        QTRY_VERIFY(!attributes->isVisible());
        QCOMPARE(form->RowAttribute(1), QStringLiteral("N")); // an empty row needs no password
        QCOMPARE(m_host->confirmations, 0);

        // Row 5 is made current; the "..." button's menu then applies to it.
        Click(form.get(), 5);
        ClickButton(form.get(), "EllipsisButton1");
        QMenu* rowMenu = form->RowMenu();
        QTRY_VERIFY(rowMenu->isVisible());
        // Regular3 is checked because row 5 has the default D attribute.
        QVERIFY(Action(form.get(), "Regular3")->isChecked());
        rowMenu->close();
        QTRY_VERIFY(!rowMenu->isVisible());
        // Closing the row menu leaves the current row where it was.
        QCOMPARE(form->CurrentRow(), 5);
    }
};

// Builds the GUI test entry point that runs the slots above.
KEYFORT_TEST_MAIN_GUI(TestDlgNewEntry)
#include "TestDlgNewEntry.moc"
