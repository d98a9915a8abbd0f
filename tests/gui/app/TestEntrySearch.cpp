// The search over all groups in the real main window (Ctrl+F), and File >
// Import through the message boxes a user answers.

#include "core/database/DatabaseSession.h"
#include "gui/app/ImportCommand.h"
#include "support/DatabaseTestUtils.h"
#include "support/EntryBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QLineEdit>
#include <QListView>

using namespace keyfort;
using keyfort::test::MsgBoxAnswer;
using keyfort::test::OpenDb;
using keyfort::test::StoreContent;

namespace {

// The same password serves the file written in init, OpenDatabaseFile and the read-only reopen in
// the import case.
const QByteArray Password = "secret1";

// The launcher and the editor as the window sees them: they note which entry
// was selected when they were asked.
struct Calls
{
    // Each list holds "group/entry" strings in call order.
    QStringList launched;
    QStringList edited;
};

// LaunchRecorder stands in for the window's launcher. Only LaunchSelected records anything; the
// other members do nothing, and IsAtGroupStart is always false.
struct LaunchRecorder final : LaunchService
{
    TKeyfortForm& form;
    Calls& calls;
    LaunchRecorder(TKeyfortForm& form, Calls& calls) : form(form), calls(calls) {}
    // The group and entry are read from the form at call time, so the record shows what the search
    // had selected just before the launch.
    void LaunchSelected() override { calls.launched.append(form.CurrentGroup() + '/' + form.CurrentEntry()); }
    void ArmEntry() override {}
    void DisarmEntry() override {}
    bool IsAtGroupStart() override { return false; }
    void RestartActivePeriod() override {}
    void SetCredentialOptions() override {}
    void InstallHooks() override {}
    void RemoveHooks() override {}
};

struct EditorRecorder final : EntryEditorService
{
    Calls& calls;
    explicit EditorRecorder(Calls& calls) : calls(calls) {}
    void Run(const QByteArray& group, const QByteArray& entry, EntryEditorMode mode) override
    {
        // Only Update mode is recorded, so the list shows exactly the entries that were opened for
        // editing.
        if (mode == EntryEditorMode::Update)
            calls.edited.append(QString::fromUtf8(group + '/' + entry));
    }
    // Both checks always report false, so the window never sees an open editor.
    bool IsOpen() const override { return false; }
    bool InUpdateMode() const override { return false; }
    void LoadEntry(const QByteArray&, const QByteArray&) override {}
};

} // namespace

class TestEntrySearch : public QObject, test::MainWindowFixture
{
    Q_OBJECT
    Calls m_calls;

    QLineEdit* Edit() { return Form().findChild<QLineEdit*>(QStringLiteral("SearchEdit")); }
    QListView* Results() { return Form().findChild<QListView*>(QStringLiteral("SearchResults")); }
    // Shown returns the display text of column 0 for every row of the results model, in model
    // order.
    QStringList Shown()
    {
        QStringList rows;
        for (int i = 0; i < Results()->model()->rowCount(); ++i)
            rows.append(Results()->model()->index(i, 0).data().toString());
        return rows;
    }
    void Type(const QString& text) { QTest::keyClicks(Edit(), text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(Edit(), key, modifiers); }
    void OpenSearch()
    {
        // Ctrl+F is sent to the entry list. The search edit must then be shown in the list's place
        // and hold the focus; visibility is polled for up to 2000 ms.
        QTest::keyClick(LB1(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(Edit()->isVisible(), 2000);
        QVERIFY(!LB1()->isVisible());
        QVERIFY(Edit()->hasFocus());
    }

private Q_SLOTS:
    void init()
    {
        // The test object lives across all cases, so the recorded calls are cleared before each
        // one.
        m_calls = {};
        QVERIFY(Prepare());
        {
            const auto db = OpenDb(DatabasePath(), test::Pw(Password).view());
            const auto record = [](const char* address) {
                return test::EntryBuilder().Address(address).Fields({"user", "pass"}).Content();
            };
            StoreContent(*db, "WebSite", "beta", record("https://beta.example"), "DP");
            StoreContent(*db, "WebSite", "Alpha", record("https://alpha.example"), "DP");
            StoreContent(*db, "Email", "Alpha Mail", record("https://mail.example"), "DP");
            StoreContent(*db, "Email", "Caf\xC3\xA9", record("https://cafe.example"), "DP");
        }
        UseDatabase();
        // The factory builds the window's parts with both recorders in place of the real launcher
        // and editor, and hands them m_calls.
        QVERIFY(ShowWindow([this](TKeyfortForm& form) {
            MainWindowParts parts;
            parts.launcher = std::make_unique<LaunchRecorder>(form, m_calls);
            parts.editor = std::make_unique<EditorRecorder>(m_calls);
            return parts;
        }));
        QVERIFY(OpenDatabaseFile(Password));
        // Every case starts on WebSite/beta, so the Escape case can prove that this selection
        // comes back.
        PickGroup(QStringLiteral("WebSite"));
        ClickRow(QStringLiteral("beta"));
        Form().activateWindow();
        QVERIFY(!Form().Search()->IsOpen()); // hidden until asked for
    }
    void cleanup() { Reset(); }

    void typingFindsAllGroupsAndEnterLaunches()
    {
        OpenSearch();
        // Upper-case "ALP" finds Alpha in WebSite and Alpha Mail in Email, so the search spans
        // groups and ignores case. Each row is the name, three spaces, an em dash and the group.
        Type(QStringLiteral("ALP"));
        QCOMPARE(Shown(), (QStringList{QStringLiteral("Alpha   \u2014 WebSite"),
                                       QStringLiteral("Alpha Mail   \u2014 Email")}));
        // Down moves to the second row and Return launches it. The window then switches to
        // Email/Alpha Mail and the list view returns.
        Key(Qt::Key_Down);
        Key(Qt::Key_Return);
        QCOMPARE(m_calls.launched, QStringList{QStringLiteral("Email/Alpha Mail")});
        QVERIFY(!Form().Search()->IsOpen());
        QVERIFY(LB1()->isVisible());
        QCOMPARE(Form().CurrentGroup(), QStringLiteral("Email"));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("Alpha Mail"));
    }

    void accentsAndAddressesAndCtrlE()
    {
        OpenSearch();
        Type(QStringLiteral("cafe"));
        QCOMPARE(Shown(), QStringList{QStringLiteral("Caf\u00e9   \u2014 Email")});
        Edit()->clear();
        Type(QStringLiteral("mail.exa"));
        QCOMPARE(Shown().size(), 1);
        Key(Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(m_calls.edited, QStringList{QStringLiteral("Email/Alpha Mail")});
        QVERIFY(m_calls.launched.isEmpty());
    }

    void escapeGivesTheGroupViewBack()
    {
        OpenSearch();
        Type(QStringLiteral("mail"));
        // A row is selected with Down, yet Escape restores the group and entry from before the
        // search.
        Key(Qt::Key_Down);
        Key(Qt::Key_Escape);
        QVERIFY(!Form().Search()->IsOpen());
        QVERIFY(LB1()->isVisible());
        QCOMPARE(Form().CurrentGroup(), QStringLiteral("WebSite"));
        QCOMPARE(Form().CurrentEntry(), QStringLiteral("beta"));
        QVERIFY(m_calls.launched.isEmpty());
        // Opened again, it starts empty.
        OpenSearch();
        QCOMPARE(Edit()->text(), QString());
        QCOMPARE(Shown(), QStringList());
    }

    // Into the shown group; an existing name kept as both; confirmed summary;
    // the file kept when the user says so.
    void importIntoTheShownGroup()
    {
        const QString csv = Path("logins.csv");
        // The header row is followed by two entries. beta already exists in WebSite, and New does
        // not.
        test::WriteBytes(
            csv, "name,url,username,password\nbeta,https://beta2.example,u,p\nNew,https://new.example,n,q\n");
        // The answers are used in order: Yes imports into the shown group, No keeps both names,
        // Yes accepts the summary, No keeps the CSV file. So box 1 is the duplicate question and
        // box 2 the summary.
        MsgBoxAnswer answers(MsgYes); // into "WebSite"
        answers
            .then(MsgNo)  // keep both
            .then(MsgYes) // the summary
            .then(MsgNo); // keep the file
        QVERIFY(ImportCommand(Form(), [this] { return Form().Session(); }).ImportFile(csv));
        QVERIFY(answers.allAnswered());
        QVERIFY(answers.seen().at(1).text.contains(QStringLiteral("1 of the names exist already")));
        QVERIFY(answers.seen().at(2).text.contains(
            QStringLiteral("Import 2 entries into 1 group; 1 name exists?")));
        QVERIFY(QFile::exists(csv));
        // Keeping both adds the imported beta as "beta (2)" next to the existing one.
        QCOMPARE(Rows(QStringLiteral("WebSite")),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("beta (2)"),
                              QStringLiteral("New")}));
        // The file is reopened read-only from disk to prove the import was saved. Attribute 2 of
        // the new entry, its password column, is marked PasswordField.
        const auto onDisk = DatabaseSession::Open(DatabasePath(), test::Pw(Password), OpenMode::ReadOnly);
        QVERIFY(onDisk);
        const std::optional<Entry> added = onDisk->ReadEntry("WebSite", "New");
        QVERIFY(added);
        QCOMPARE(added->Attribute(2), PasswordField);
    }

    void refusedFileChangesNothing()
    {
        // A path is shown as it is, markup-like text and all.
        const QString csv = Path("bad & <B>odd.csv");
        test::WriteBytes(csv, "name,url,username,password\nA,https://a.example,u,\"open\n");
        // The bytes taken before the import must be unchanged afterwards, so a refused file writes
        // nothing to the database.
        const QByteArray before = test::ReadBytes(DatabasePath());
        MsgBoxAnswer answers(MsgOk);
        // A refused file makes ImportFile return false after one Error box, which is answered with
        // OK.
        QVERIFY(!ImportCommand(Form(), [this] { return Form().Session(); }).ImportFile(csv));
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Error"));
        QVERIFY(answers.seen().at(0).text.contains(
            QStringLiteral("Line 2: a value in double quotes is never closed.")));
        QCOMPARE(test::ReadBytes(DatabasePath()), before);
    }
};

KEYFORT_TEST_MAIN_GUI(TestEntrySearch)
#include "TestEntrySearch.moc"
