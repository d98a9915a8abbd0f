// Importing password exports: each format's small file (written by hand after
// the format's documentation), the duplicate choices, one save, and a refused
// file that leaves the database byte for byte as it was.

#include "core/common/KeyfortError.h"
#include "core/database/DatabaseSession.h"
#include "core/database/Export.h"
#include "core/database/Import.h"
#include "support/DatabaseTestUtils.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

using namespace keyfort;
using namespace keyfort::test;

// Registered so that DuplicateChoice can be a QTest data column in duplicateChoices_data.
Q_DECLARE_METATYPE(keyfort::DuplicateChoice)

namespace {

// Reads a file of the import folder in the source tree, chosen by its name.
QByteArray Fixture(const char* name)
{
    return ReadBytes(QStringLiteral(KEYFORT_SOURCE_DIR "/tests/core/database/import/") +
                     QLatin1StringView(name));
}

// group|name|address|field 1|field 2|attributes of 1, 2 and 15|field 15
QByteArray Described(const ImportedEntry& i)
{
    // The attribute letters of fields 1, 2 and 15 are joined with no separator. The expected
    // "DPN|likes cats", for example, means the attributes D, P and N and a field 15 that reads
    // "likes cats".
    const Entry& e = i.entry;
    return i.group + '|' + e.name + '|' + e.address + '|' + e.Field(1) + '|' + e.Field(2) + '|' +
           e.Attribute(1) + e.Attribute(2) + e.Attribute(15) + '|' + e.Field(15);
}

} // namespace

class TestImport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_count = 0;

    // Each test starts from a new file holding the group "Mail" with one entry named "Mail". That
    // entry's fields[0] is what Field(1) reads, "old-user", and duplicateChoices and
    // refusedImportLeavesTheFileAsItWas rely on it.
    std::unique_ptr<DatabaseSession> Fresh()
    {
        auto session =
            DatabaseSession::Create(m_dir.filePath(QStringLiteral("db%1.kfdb").arg(++m_count)), Pw("pw1234"));
        session->AddGroup("Mail");
        Entry stored = NewEntryTemplate();
        stored.name = "Mail";
        stored.address = "https://old.example";
        stored.fields[0] = "old-user";
        session->StoreEntry("Mail", stored);
        return session;
    }

private Q_SLOTS:
    void readsEachFormat_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArrayList>("entries");
        // The Chromium and Firefox rows expect an empty group. In the Chromium row the password,
        // which holds a comma and a quote, comes back with no CSV quoting.
        QTest::newRow("Chromium")
            << Fixture("chromium.csv") << QStringLiteral("Chromium CSV")
            << QByteArrayList{"|example.com|https://example.com/login|alice|pa,ss\"word|DPD|",
                              "|Bank|https://bank.example/|bob@bank.example|s3cret!|DPN|line one line two"};
        QTest::newRow("Firefox") << Fixture("firefox.csv") << QStringLiteral("Firefox CSV")
                                 << QByteArrayList{
                                        "|example|https://accounts.example.org|carol|p\xC3\xA4ss|DPD|",
                                        "|example|https://www.shop.example.co.uk|dave|pw2|DPD|"};
        // The KeePassXC groups keep their whole path, such as "Root/Email".
        QTest::newRow("KeePassXC") << Fixture("keepassxc.csv") << QStringLiteral("KeePassXC CSV")
                                   << QByteArrayList{
                                          "Root/Email|Mail|https://mail.example|erin|m@il|DPD|",
                                          "Root|Forum|https://forum.example|frank|f0rum|DPN|likes cats"};
        // The second Bitwarden entry has no address, so its address part is empty.
        QTest::newRow("Bitwarden") << Fixture("bitwarden.json") << QStringLiteral("Bitwarden JSON")
                                   << QByteArrayList{
                                          "Work|Intranet|https://intranet.example|gina|g1na!|DPN|VPN first",
                                          "|Caf\xC3\xA9||hugo|h\xE2\x82\xAC"
                                          "llo|DPD|"};
        QTest::newRow("Keyfort") << Fixture("keyfort.csv") << QStringLiteral("Keyfort CSV")
                                 << QByteArrayList{"Mail|Post|https://post.example|ivan|p0st|DPD|"};
    }
    void readsEachFormat()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, format);
        QFETCH(QByteArrayList, entries);
        const ImportSource source = ReadImportFile(file);
        QCOMPARE(ImportFormatName(source.format), format);
        QByteArrayList described;
        for (const ImportedEntry& i : source.entries)
            described.append(Described(i));
        QCOMPARE(described, entries);
        // Every imported entry gets the browser "Default", whatever the format.
        for (const ImportedEntry& i : source.entries)
            QCOMPARE(i.entry.BrowserName(), QByteArray("Default"));
    }

    // An export of a database comes back with its groups, names, addresses and fields.
    void keyfortExportComesBack()
    {
        auto from = Fresh();
        from->AddGroup("Web, \"Sites\"");
        Entry e = NewEntryTemplate();
        e.name = "Shop, \"big\"";
        e.address = "https://shop.example/?a=1,b=2";
        e.fields[0] = "me";
        e.fields[1] = "p\"w,1";
        e.fields[3] = "<SEND_ENTER>";
        from->StoreEntry("Web, \"Sites\"", e);
        // The export is read back as Keyfort CSV. Entry 0 is the "Mail" entry from Fresh, so the
        // new entry is at index 1.
        const ImportSource source = ReadImportFile(ExportCsv(*from, "[", "]"));
        QCOMPARE(source.entries.size(), 2);
        const ImportedEntry& back = source.entries[1];
        QCOMPARE(back.group, QByteArray("Web, \"Sites\""));
        QCOMPARE(back.entry.name, e.name);
        QCOMPARE(back.entry.address, e.address);
        // All the fields match, including "<SEND_ENTER>" in field 4, so the quotes and commas in
        // group, name, address and password survive the round trip.
        QCOMPARE(back.entry.fields, e.fields);
    }

    void refusesBadFilesWithWhere_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        // Each message begins with the line or position where reading stopped. Only the start of
        // the message is compared, so "Position 13:" matches whatever text follows it.
        QTest::newRow("no password column") << QByteArray("name,url,user\na,b,c\n")
                                            << QStringLiteral("Line 1: the file has no column \"password\"");
        QTest::newRow("short row") << QByteArray("name,url,username,password\na,b,c,d\ne,f\n")
                                   << QStringLiteral("Line 3: 2 values where the header names 4.");
        QTest::newRow("not UTF-8") << QByteArray("name,url,username,password\na,b,c,\xFC\n")
                                   << QStringLiteral("Line 2: the text is not UTF-8.");
        QTest::newRow("broken JSON") << QByteArray("{\"items\": [ }") << QStringLiteral("Position 13:");
        QTest::newRow("encrypted Bitwarden") << QByteArray("{\"encrypted\": true, \"items\": []}")
                                             << QStringLiteral("This Bitwarden export is encrypted.");
        // A Keyfort entry line holds 18 values: the name, the date, the address and 15 fields. The
        // line "name,1,addr,f1" holds only 4.
        QTest::newRow("Keyfort line cut") << QByteArray("FileVersion=KF03\r\n[G]\r\nname,1,addr,f1\r\n")
                                          << QStringLiteral("Line 3: an entry line holds 18 values");
    }
    void refusesBadFilesWithWhere()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        try {
            ReadImportFile(file);
            QFAIL("a bad file was read");
        } catch (const FormatError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
        }
    }

    void duplicateChoices_data()
    {
        QTest::addColumn<DuplicateChoice>("choice");
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QByteArray>("storedMailUser");
        QTest::addColumn<QString>("summary");
        // With Replace, the file's "mail" takes the place of the stored "Mail", and field 1
        // becomes "new-1". With KeepBoth it is stored as "mail (2)", and with Skip it is left out,
        // which writes 2 entries instead of 3. In every row the two "Web" logins become "Web" and
        // "Web (2)".
        QTest::newRow("replace") << DuplicateChoice::Replace << QByteArrayList{"mail", "Web", "Web (2)"}
                                 << QByteArray("new-1")
                                 << QStringLiteral("3 entries into 1 group; 1 name exists");
        QTest::newRow("keep both") << DuplicateChoice::KeepBoth
                                   << QByteArrayList{"Mail", "mail (2)", "Web", "Web (2)"}
                                   << QByteArray("old-user")
                                   << QStringLiteral("3 entries into 1 group; 1 name exists");
        QTest::newRow("skip") << DuplicateChoice::Skip << QByteArrayList{"Mail", "Web", "Web (2)"}
                              << QByteArray("old-user")
                              << QStringLiteral("2 entries into 1 group; 1 name exists");
    }
    // Two logins of the file with one name are both kept, whatever the choice.
    void duplicateChoices()
    {
        QFETCH(DuplicateChoice, choice);
        QFETCH(QByteArrayList, names);
        QFETCH(QByteArray, storedMailUser);
        QFETCH(QString, summary);
        auto session = Fresh();
        const ImportSource source = ReadImportFile("name,url,username,password\n"
                                                   "mail,https://a.example,new-1,x\n"
                                                   "Web,https://b.example,w1,y\n"
                                                   "Web,https://c.example,w2,z\n");
        // "mail" matches the stored "Mail" when letter case is ignored, so one name already
        // exists.
        QCOMPARE(CountExistingNames(*session, source, "Mail"), 1);
        const ImportPlan plan = PlanImport(*session, source, "Mail", choice);
        QCOMPARE(ImportSummary(plan), summary);
        ApplyImport(*session, plan);
        QCOMPARE(session->EntryNames("Mail"), names);
        QCOMPARE(session->ReadEntry("Mail", "Mail")->Field(1), storedMailUser);
    }

    // Source groups are created; the import is one save of the whole file.
    void sourceGroupsAndOneSave()
    {
        auto session = Fresh();
        const ImportSource source = ReadImportFile(Fixture("keepassxc.csv"));
        // With no target group the entries go to the groups of the file: "Root/Email" lands in
        // "Email", and the entries of "Root" land in the new group "Imported".
        const ImportPlan plan = PlanImport(*session, source, {}, DuplicateChoice::KeepBoth);
        // A new database lists "Email" already.
        QCOMPARE(plan.newGroups, QByteArrayList{"Imported"});
        // The two groups are Email and Imported.
        QCOMPARE(ImportSummary(plan), QStringLiteral("2 entries into 2 groups"));
        ApplyImport(*session, plan);
        // Reopening from the file shows that the import was saved and is not only held in memory.
        const auto reopened = DatabaseSession::Open(session->FileName(), Pw("pw1234"));
        QVERIFY(reopened);
        QCOMPARE(reopened->Groups().last(), QByteArray("Imported"));
        QCOMPARE(reopened->EntryNames("Email"), QByteArrayList{"Mail"});
        const std::optional<Entry> forum = reopened->ReadEntry("Imported", "Forum");
        QVERIFY(forum);
        QCOMPARE(forum->Field(2), QByteArray("f0rum"));
        // After import, field 2 carries the PasswordField attribute.
        QCOMPARE(forum->Attribute(2), PasswordField);
    }

    // A login that the database cannot hold refuses the whole import.
    void refusedImportLeavesTheFileAsItWas()
    {
        auto session = Fresh();
        const QByteArray before = ReadBytes(session->FileName());
        ImportSource source = ReadImportFile(Fixture("chromium.csv"));
        // Every delimiter candidate in one field: no record can hold it.
        source.entries[1].entry.fields[2] = "|^!~@#$&*\xFF";
        const ImportPlan plan = PlanImport(*session, source, "Mail", DuplicateChoice::KeepBoth);
        // Planning succeeds, and ApplyImport is the step that throws.
        QVERIFY_THROWS_EXCEPTION(KeyfortError, ApplyImport(*session, plan));
        // Neither the file nor the session's entries change when the import is refused.
        QCOMPARE(ReadBytes(session->FileName()), before);
        QCOMPARE(session->EntryNames("Mail"), QByteArrayList{"Mail"});
    }
};

KEYFORT_TEST_MAIN_CORE(TestImport)
#include "TestImport.moc"
