/*
 * Checks a list model over a DatabaseSession that init builds again before each test, with groups
 * Web and Tools and four entries in Web. Each test gets its model from Model, which sets the
 * content kind and group and then attaches the session, and reads back names, row numbers and
 * roles. The later tests change the database only through the session's store, rename, delete,
 * group, batch and reload calls, or by switching the model to another session. They then expect
 * the rows to follow on their own, counting modelReset signals to see how often the model re-read.
 */
#include "core/common/SecureBytes.h"
#include "core/database/DatabaseSession.h"
#include "gui/app/SessionListModel.h"
#include "support/EntryBuilder.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace keyfort;
using keyfort::test::EntryBuilder;

// The rows the group selector and the entry list show, and the roles the row
// painter draws from, over a real database file.
class TestSessionListModel : public QObject
{
    Q_OBJECT

    using Kind = SessionListModel::Kind;

    // Created once for the whole test object, so each init writes the same list.kfdb again rather
    // than a new file.
    QTemporaryDir m_dir;
    // Models get only the raw pointer; addressesAreReadAtEachPaint resets this while a model still
    // shows it and expects the rows to stay.
    std::unique_ptr<DatabaseSession> m_session;

    // A model that shows and follows the session.
    std::unique_ptr<SessionListModel> Model(SessionListModel::Content content, const QByteArray& group = {})
    {
        // The group is set before the session is attached; Groups models pass the empty default
        // group.
        auto model = std::make_unique<SessionListModel>(content);
        model->SetGroup(group);
        model->SetSession(m_session.get());
        return model;
    }

private Q_SLOTS:
    void init()
    {
        // Replace mode overwrites the file the previous test left, so every test starts from the
        // same two groups and four entries.
        m_session = DatabaseSession::Create(m_dir.filePath(QStringLiteral("list.kfdb")),
                                            SecureBytes(QByteArrayView("secret")),
                                            DatabaseSession::OpenMode::Replace);
        QVERIFY(m_session);
        // Web is listed before Tools, and groupsInListOrder expects that order back rather than
        // name order.
        m_session->SetGroups({"Web", "Tools"});
        // Each address aims at one icon kind: a program path, a lower-case web scheme, a
        // four-character text and an upper-case FTP scheme, stored out of name order.
        for (const auto& [name, address] :
             std::initializer_list<std::pair<QByteArray, QByteArray>>{{"beta", "https://beta.example"},
                                                                      {"Alpha", "/usr/bin/xterm"},
                                                                      {"gamma", "www"},
                                                                      {"delta", "FTP://files.example"}})
            m_session->StoreEntry("Web", EntryBuilder(name).Address(address));
    }

    void entriesInNameOrderWithTheirRoles()
    {
        // The group is asked for as "web" though it was stored as "Web".
        const auto owned = Model(SessionListModel::Content::Entries, "web"); // letter case ignored
        SessionListModel& model = *owned;
        // Stored as beta, Alpha, gamma, delta, the rows come back sorted by name.
        QCOMPARE(model.Names(), (QByteArrayList{"Alpha", "beta", "delta", "gamma"}));
        const auto kind = [&](int row) {
            // KindRole carries the enum as an int, cast back here for comparing.
            return Kind(model.index(row).data(SessionListModel::KindRole).toInt());
        };
        // Row 0 is Alpha with a program path, rows 1 and 2 are beta and delta with web schemes,
        // row 3 is gamma with "www".
        QCOMPARE(kind(0), Kind::Program);
        QCOMPARE(kind(1), Kind::Web);
        QCOMPARE(kind(2), Kind::Web);  // "ftp://" in any letter case
        QCOMPARE(kind(3), Kind::None); // 4 characters or fewer: no icon
        // AddressRole is text, NameRole the raw name bytes, and DisplayRole the same name as text.
        QCOMPARE(model.index(1).data(SessionListModel::AddressRole).toString(),
                 QStringLiteral("https://beta.example"));
        QCOMPARE(model.index(1).data(SessionListModel::NameRole).toByteArray(), QByteArray("beta"));
        QCOMPARE(model.index(1).data(Qt::DisplayRole).toString(), QStringLiteral("beta"));
    }

    void armedFollowsTheEngine()
    {
        const auto owned = Model(SessionListModel::Content::Entries, "Web");
        SessionListModel& model = *owned;
        // With no probe set, ArmedRole reads false.
        QVERIFY(!model.index(0).data(SessionListModel::ArmedRole).toBool());
        bool armed = true;
        // The probe holds the local by reference and ArmedRole calls it on each read, so flipping
        // the local changes the next result with no reload or signal.
        model.SetArmedProbe([&armed] { return armed; });
        QVERIFY(model.index(0).data(SessionListModel::ArmedRole).toBool());
        armed = false;
        QVERIFY(!model.index(0).data(SessionListModel::ArmedRole).toBool());
    }

    void addressesAreReadAtEachPaint()
    {
        const auto owned = Model(SessionListModel::Content::Entries, "Web");
        SessionListModel& model = *owned;
        // Replacing gamma with a web address turns row 3 to Web at once, since the kind is worked
        // out from the address each time the role is read.
        m_session->StoreEntry("Web", EntryBuilder("gamma").Address("https://gamma.example"));
        QCOMPARE(Kind(model.index(3).data(SessionListModel::KindRole).toInt()), Kind::Web);
        // With the database closed the rows stay, without addresses.
        m_session.reset();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(Kind(model.index(3).data(SessionListModel::KindRole).toInt()), Kind::None);
        // Reload with no session keeps the four rows; only Clear empties the model.
        model.Reload();
        QCOMPARE(model.rowCount(), 4);
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void addedRowTakesItsPlaceInNameOrder()
    {
        const auto owned = Model(SessionListModel::Content::Entries, "Web");
        SessionListModel& model = *owned;
        // Counts rowsInserted so the test can see AddRow inserts one row instead of resetting the
        // model.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // Charlie sorts between beta (row 1) and delta, so it goes in at row 2 and delta and gamma
        // move down to 3 and 4.
        QCOMPARE(model.AddRow("Charlie"), 2);
        QCOMPARE(inserted.size(), 1);
        // RowOf takes bytes and RowOfText takes text; both find the row whatever the letter case,
        // and -1 means no such name.
        QCOMPARE(model.RowOf("CHARLIE"), 2);
        QCOMPARE(model.RowOfText(QStringLiteral("charlie")), 2);
        QCOMPARE(model.RowOf("nobody"), -1);
        // Reload rebuilds from the file, which drops the row AddRow made.
        model.Reload(); // the file has no such entry
        QCOMPARE(model.RowOf("Charlie"), -1);
    }

    void groupsInListOrder()
    {
        const auto owned = Model(SessionListModel::Content::Groups);
        SessionListModel& model = *owned;
        QCOMPARE(model.Names(), (QByteArrayList{"Web", "Tools"}));
        QCOMPARE(model.RowOf(" tools "), 1); // trimmed, letter case ignored
        // Group rows never report armed.
        QVERIFY(!model.index(0).data(SessionListModel::ArmedRole).toBool());
        // Out of range on either side, -1 or 2 with only two rows, NameAt gives an empty name.
        QCOMPARE(model.NameAt(-1), QByteArray());
        QCOMPARE(model.NameAt(2), QByteArray());
    }

    // What the session tells after a save reads the rows again; nobody refills them.
    void rowsFollowTheSavedChanges()
    {
        const auto entries = Model(SessionListModel::Content::Entries, "Web");
        const auto groups = Model(SessionListModel::Content::Groups);
        // Both spies count resets, the only sign here of how often each model re-read.
        QSignalSpy entriesReset(entries.get(), &QAbstractItemModel::modelReset);
        QSignalSpy groupsReset(groups.get(), &QAbstractItemModel::modelReset);

        // The entries model for "Web" follows "WEB" as well, and the groups model stays untouched
        // because the group list did not change.
        m_session->StoreEntry("WEB", EntryBuilder("epsilon")); // the group as another caller spells it
        QCOMPARE(entries->Names(), (QByteArrayList{"Alpha", "beta", "delta", "epsilon", "gamma"}));
        QCOMPARE(groupsReset.size(), 0);

        m_session->StoreEntry("Tools", EntryBuilder("hammer")); // another group: these rows stay
        // Still only the reset from epsilon: the Tools store did not reach the Web model.
        QCOMPARE(entriesReset.size(), 1);

        // Rename and delete each reach the model; Bravo takes beta's place in name order and gamma
        // leaves the end.
        m_session->RenameEntry("Web", "beta", "Bravo");
        m_session->DeleteEntry("Web", "gamma");
        QCOMPARE(entries->Names(), (QByteArrayList{"Alpha", "Bravo", "delta", "epsilon"}));

        m_session->AddGroup("Mail");
        // Groups keep list order: a new one goes at the end, and a removed one closes its gap.
        QCOMPARE(groups->Names(), (QByteArrayList{"Web", "Tools", "Mail"}));
        m_session->RemoveGroup("Tools");
        QCOMPARE(groups->Names(), (QByteArrayList{"Web", "Mail"}));

        // Several changes in one save: read once.
        entriesReset.clear();
        // Both deletes are saved together, so the entries model resets once, not twice.
        m_session->ChangeTogether([this] {
            m_session->DeleteEntry("Web", "Alpha");
            m_session->DeleteEntry("Web", "delta");
        });
        QCOMPARE(entriesReset.size(), 1);
        QCOMPARE(entries->Names(), (QByteArrayList{"Bravo", "epsilon"}));

        // A change that cannot be saved tells nothing and the rows stay.
        entriesReset.clear();
        // The exception comes out of ChangeTogether; the delete made before it is not saved, so
        // Bravo stays and no reset is sent.
        QVERIFY_THROWS_EXCEPTION(std::exception, m_session->ChangeTogether([this] {
            m_session->DeleteEntry("Web", "Bravo");
            throw std::runtime_error("refused");
        }));
        QCOMPARE(entriesReset.size(), 0);
        QCOMPARE(entries->Names(), (QByteArrayList{"Bravo", "epsilon"}));
    }

    // Another program saved the file; the session reads it again and the rows follow.
    void rowsFollowAReload()
    {
        const auto entries = Model(SessionListModel::Content::Entries, "Web");
        const auto groups = Model(SessionListModel::Content::Groups);
        {
            // A second session on the same file; it ends with the block, before m_session reads
            // the file again.
            const auto other =
                DatabaseSession::Open(m_session->FileName(), SecureBytes(QByteArrayView("secret")));
            QVERIFY(other);
            other->StoreEntry("Web", EntryBuilder("omega"));
            other->AddGroup("Mail");
        }
        // m_session has not read the file yet, so the model still lacks omega.
        QCOMPARE(entries->RowOf("omega"), -1);
        // Reload reads the other session's changes and both models follow: the new entry and the
        // Mail group at the end.
        QVERIFY(m_session->Reload());
        QVERIFY(entries->RowOf("omega") >= 0);
        QCOMPARE(groups->Names(), (QByteArrayList{"Web", "Tools", "Mail"}));
    }

    // Another database shown: the old one is no longer followed.
    void anotherSessionIsFollowedAlone()
    {
        const auto entries = Model(SessionListModel::Content::Entries, "Web");
        const auto other = DatabaseSession::Create(m_dir.filePath(QStringLiteral("other.kfdb")),
                                                   SecureBytes(QByteArrayView("secret")),
                                                   DatabaseSession::OpenMode::Replace);
        QVERIFY(other);
        other->SetGroups({"Web"});
        other->StoreEntry("Web", EntryBuilder("kappa"));
        // Switching the session refills the rows from the other file, which holds only kappa.
        entries->SetSession(other.get());
        QCOMPARE(entries->Names(), (QByteArrayList{"kappa"}));
        // A change in the old session no longer reaches this model.
        m_session->StoreEntry("Web", EntryBuilder("stale"));
        QCOMPARE(entries->Names(), (QByteArrayList{"kappa"}));
        // Changes in the new session do, with lambda placed after kappa by name.
        other->StoreEntry("Web", EntryBuilder("lambda"));
        QCOMPARE(entries->Names(), (QByteArrayList{"kappa", "lambda"}));
        // With no session the model has no rows.
        entries->SetSession(nullptr);
        QCOMPARE(entries->rowCount(), 0);
    }
};

KEYFORT_TEST_MAIN_GUI(TestSessionListModel)
#include "TestSessionListModel.moc"
