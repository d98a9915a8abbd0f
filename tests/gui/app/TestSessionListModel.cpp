#include "core/common/SecureBytes.h"
#include "core/database/DatabaseSession.h"
#include "gui/app/SessionListModel.h"
#include "support/EntryBuilder.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace keyfort;
using keyfort::test::EntryBuilder;

// The rows the group selector and the entry list show, and the roles the row
// painter draws from, over a real database file.
class TestSessionListModel : public QObject
{
    Q_OBJECT

    using Kind = SessionListModel::Kind;

    QTemporaryDir m_dir;
    std::unique_ptr<DatabaseSession> m_session;

    SessionListModel::SessionSource Source()
    {
        return [this]() -> const DatabaseSession* { return m_session.get(); };
    }

private Q_SLOTS:
    void init()
    {
        m_session = DatabaseSession::Create(m_dir.filePath(QStringLiteral("list.kfdb")),
                                            SecureBytes(QByteArrayView("secret")),
                                            DatabaseSession::OpenMode::Replace);
        QVERIFY(m_session);
        m_session->SetGroups({"Web", "Tools"});
        for (const auto& [name, address] :
             std::initializer_list<std::pair<QByteArray, QByteArray>>{{"beta", "https://beta.example"},
                                                                      {"Alpha", "/usr/bin/xterm"},
                                                                      {"gamma", "www"},
                                                                      {"delta", "FTP://files.example"}})
            m_session->StoreEntry("Web", EntryBuilder(name).Address(address));
    }

    void entriesInNameOrderWithTheirRoles()
    {
        SessionListModel model(SessionListModel::Content::Entries, Source());
        model.SetGroup("web"); // names compare without letter case
        model.Reload();
        QCOMPARE(model.Names(), (QByteArrayList{"Alpha", "beta", "delta", "gamma"}));
        const auto kind = [&](int row) {
            return Kind(model.index(row).data(SessionListModel::KindRole).toInt());
        };
        QCOMPARE(kind(0), Kind::Program);
        QCOMPARE(kind(1), Kind::Web);
        QCOMPARE(kind(2), Kind::Web);  // "ftp://" in any letter case
        QCOMPARE(kind(3), Kind::None); // 4 characters or fewer: no icon
        QCOMPARE(model.index(1).data(SessionListModel::AddressRole).toString(),
                 QStringLiteral("https://beta.example"));
        QCOMPARE(model.index(1).data(SessionListModel::NameRole).toByteArray(), QByteArray("beta"));
        QCOMPARE(model.index(1).data(Qt::DisplayRole).toString(), QStringLiteral("beta"));
    }

    void armedFollowsTheEngine()
    {
        SessionListModel model(SessionListModel::Content::Entries, Source());
        model.SetGroup("Web");
        model.Reload();
        QVERIFY(!model.index(0).data(SessionListModel::ArmedRole).toBool());
        bool armed = true;
        model.SetArmedProbe([&armed] { return armed; });
        QVERIFY(model.index(0).data(SessionListModel::ArmedRole).toBool());
        armed = false;
        QVERIFY(!model.index(0).data(SessionListModel::ArmedRole).toBool());
    }

    void addressesAreReadAtEachPaint()
    {
        SessionListModel model(SessionListModel::Content::Entries, Source());
        model.SetGroup("Web");
        model.Reload();
        m_session->StoreEntry("Web", EntryBuilder("gamma").Address("https://gamma.example"));
        QCOMPARE(Kind(model.index(3).data(SessionListModel::KindRole).toInt()), Kind::Web);
        // With the database closed the rows stay, without addresses.
        m_session.reset();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(Kind(model.index(3).data(SessionListModel::KindRole).toInt()), Kind::None);
        model.Reload();
        QCOMPARE(model.rowCount(), 4);
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void addedRowTakesItsPlaceInNameOrder()
    {
        SessionListModel model(SessionListModel::Content::Entries, Source());
        model.SetGroup("Web");
        model.Reload();
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QCOMPARE(model.AddRow("Charlie"), 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.RowOf("CHARLIE"), 2);
        QCOMPARE(model.RowOfText(QStringLiteral("charlie")), 2);
        QCOMPARE(model.RowOf("nobody"), -1);
        model.Reload(); // the file has no such entry
        QCOMPARE(model.RowOf("Charlie"), -1);
    }

    void groupsInListOrder()
    {
        SessionListModel model(SessionListModel::Content::Groups, Source());
        model.Reload();
        QCOMPARE(model.Names(), (QByteArrayList{"Web", "Tools"}));
        QCOMPARE(model.RowOf(" tools "), 1); // trimmed, letter case ignored
        QVERIFY(!model.index(0).data(SessionListModel::ArmedRole).toBool());
        QCOMPARE(model.NameAt(-1), QByteArray());
        QCOMPARE(model.NameAt(2), QByteArray());
    }
};

KEYFORT_TEST_MAIN_GUI(TestSessionListModel)
#include "TestSessionListModel.moc"
