// Finding entries of all groups by name or address, letter case and accents
// ignored.

#include "core/database/DatabaseSession.h"
#include "core/database/EntrySearch.h"
#include "support/DatabaseTestUtils.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

using namespace keyfort;
using namespace keyfort::test;

// Every row of finds searches the one database that initTestCase fills once, so the expected hits
// depend on that fixture and on the group order it sets.
class TestEntrySearch : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Created in initTestCase and shared by all rows of finds; its file lies in m_dir.
    std::unique_ptr<DatabaseSession> m_session;

    // Field 1 gets "secret-" plus the name, so the "fields are not searched" row can show that a
    // text found only in a field gives no hit.
    void Store(const QByteArray& group, const QByteArray& name, const QByteArray& address)
    {
        Entry e = NewEntryTemplate();
        e.name = name;
        e.address = address;
        e.fields[1] = "secret-" + name; // fields are never searched
        m_session->StoreEntry(group, e);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_session = DatabaseSession::Create(m_dir.filePath(QStringLiteral("db.kfdb")), Pw("pw1234"));
        // This order is the order of hits across groups: the ".example" row expects the Web
        // entries, then Mail, then Bank.
        m_session->SetGroups({"Web", "Mail", "Bank"});
        Store("Web", "Caf\xC3\xA9 Central", "https://cafe.example");
        Store("Web", "Forum", "https://forum.example/login");
        Store("Mail", "STRASSE Post", "https://post.example");
        Store("Mail", "Webmail", "https://mail.example");
        // The name bytes here are Windows-1252, not UTF-8; the "Windows-1252 name" row expects the
        // plain "epargne" to find it.
        Store("Bank", "Old \xE9pargne", "https://bank.example"); // Windows-1252 name
    }

    void finds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArrayList>("hits"); // group/name in order
        QTest::newRow("name, any case")
            << QStringLiteral("cafe") << QByteArrayList{"Web/Caf\xC3\xA9 Central"};
        QTest::newRow("accent typed") << QStringLiteral("CAFÉ") << QByteArrayList{"Web/Caf\xC3\xA9 Central"};
        QTest::newRow("address") << QStringLiteral("forum.example/log") << QByteArrayList{"Web/Forum"};
        // Webmail matches "mail" in both its name and its address, yet it is listed once.
        QTest::newRow("across groups, group order")
            << QStringLiteral("mail") << QByteArrayList{"Mail/Webmail"};
        QTest::newRow("several groups")
            << QStringLiteral(".example")
            << QByteArrayList{"Web/Caf\xC3\xA9 Central", "Web/Forum", "Mail/STRASSE Post", "Mail/Webmail",
                              "Bank/Old \xE9pargne"};
        // The typed sharp s matches the stored "SS", so the search folds it to a double s, unlike
        // SameName in TestNames.
        QTest::newRow("sharp s folds") << QStringLiteral("straße") << QByteArrayList{"Mail/STRASSE Post"};
        QTest::newRow("Windows-1252 name")
            << QStringLiteral("epargne") << QByteArrayList{"Bank/Old \xE9pargne"};
        QTest::newRow("fields are not searched") << QStringLiteral("secret") << QByteArrayList{};
        // Blanks alone return no hits rather than every entry.
        QTest::newRow("blank finds nothing") << QStringLiteral("  ") << QByteArrayList{};
    }
    void finds()
    {
        QFETCH(QString, text);
        QFETCH(QByteArrayList, hits);
        // The index is built for each row from what the session holds at that moment.
        const EntrySearchIndex index(*m_session);
        QByteArrayList found;
        for (const EntryHit& hit : index.Find(text))
            found.append(hit.group + '/' + hit.name);
        QCOMPARE(found, hits);
    }
};

KEYFORT_TEST_MAIN_CORE(TestEntrySearch)
#include "TestEntrySearch.moc"
