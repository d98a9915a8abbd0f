// The database session: opening with the password as typed or in the Windows
// program's stored form, the entry codec, group and entry commands.

#include "StoreTestUtils.h"
#include "core/common/KeyfortError.h"
#include "core/database/DatabaseSession.h"
#include "core/database/EntryRecord.h"
#include "core/database/QIniFile.h"
#include "support/DatabaseTestUtils.h"
#include "support/EntryBuilder.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

using namespace keyfort;
using namespace keyfort::test;

class TestDatabaseSession : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_count = 0;

    QString fresh() { return m_dir.filePath(QStringLiteral("db%1.kfdb").arg(++m_count)); }

private Q_SLOTS:
    void opensWithEachStoredFormOfThePassword_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("opens");
        QTest::newRow("UTF-8") << QByteArray("M\xC3\xBCller1") << QByteArray("M\xC3\xBCller1") << true;
        QTest::newRow("Windows-1252") << QByteArray("M\xFCller1") << QByteArray("M\xC3\xBCller1") << true;
        QTest::newRow("ASCII") << QByteArray("plain-pass") << QByteArray("plain-pass") << true;
        QTest::newRow("wrong") << QByteArray("M\xFCller1") << QByteArray("Muller1") << false;
    }
    void opensWithEachStoredFormOfThePassword()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, typed);
        QFETCH(bool, opens);
        const QString path = fresh();
        DatabaseSession::Create(path, Pw(stored));
        const auto session = DatabaseSession::Open(path, Pw(typed), DatabaseSession::OpenMode::ReadOnly);
        QCOMPARE(session != nullptr, opens);
        if (session) {
            QVERIFY(session->Password() == Pw(stored));
            QVERIFY(session->MatchesPassword(Pw(typed)));
        }
        QCOMPARE(DatabaseSession::CheckPassword(path, Pw(typed)).has_value(), opens);
    }

    // The codec gives back the bytes it read: a record decoded and encoded again
    // is the same record.
    void codecKeepsTheRecordBytes()
    {
        const QByteArray record = EntryBuilder("Mail")
                                      .Address("https://mail.example/?a=b|c")
                                      .Field(1, "me@example.org")
                                      .Password(2, "p^ss")
                                      .Note(15, "last")
                                      .Browser("Firefox")
                                      .Stamp(46000.5208333333)
                                      .Record();
        const Entry entry = DecodeEntry("Mail", record);
        QCOMPARE(entry.address, QByteArray("https://mail.example/?a=b|c"));
        QCOMPARE(entry.Field(2), QByteArray("p^ss"));
        QCOMPARE(entry.Attribute(2), PasswordField);
        QCOMPARE(entry.Attribute(15), NoteField);
        QCOMPARE(entry.BrowserName(), QByteArray("Firefox"));
        QCOMPARE(EncodeEntry(entry), record);
        QCOMPARE(EntryBrowserIndex(" opera "), 4);
        QCOMPARE(EntryBrowserIndex("Lynx"), -1);
    }

    void groupsMatchEverySpellingOfAName()
    {
        auto session = DatabaseSession::Create(fresh(), Pw("secret1"));
        session->SetGroups({"Web", "Caf\xE9"});
        QCOMPARE(session->FindGroup("caf\xC3\xA9"), 1);
        QVERIFY_THROWS_EXCEPTION(InvalidValueError, session->AddGroup(" CAF\xC3\x89 "));
        session->StoreEntry("Caf\xE9", EntryBuilder("Bank").Field(1, "me"));
        session->RenameGroup("caf\xC3\xA9", "Bistro");
        QCOMPARE(session->Groups(), QByteArrayList({"Web", "Bistro"}));
        QVERIFY(session->HasEntry("Bistro", "bank"));
        QVERIFY(!session->HasSection("Caf\xE9"));
        session->RemoveGroup("BISTRO");
        QCOMPARE(session->Groups(), QByteArrayList({"Web"}));
    }

    void storeUnderANewNameThenDropTheOld()
    {
        const QString path = fresh();
        auto session = DatabaseSession::Create(path, Pw("secret1"));
        session->StoreEntry("Web", EntryBuilder("beta").Field(1, "one"));
        session->StoreEntry("Web", EntryBuilder("Alpha").Field(1, "two"));
        session->StoreEntry("Web", EntryBuilder("BETA").Field(1, "three"), "beta"); // same name: in place
        QCOMPARE(session->EntryNames("Web"), QByteArrayList({"Alpha", "BETA"}));
        session->StoreEntry("Web", EntryBuilder("Gamma").Field(1, "four"), "BETA");
        QCOMPARE(session->EntryNames("Web"), QByteArrayList({"Alpha", "Gamma"}));
        QCOMPARE(session->ReadEntry("Web", "gamma")->Field(1), QByteArray("four"));
        QVERIFY(session->ReadEntry("Web", "gamma")->stamp > 40000);
        session->MoveEntry("Web", "Email", "Gamma", "Delta");
        session->MoveEntry("Web", "Web", "Alpha", "Omega");
        session->DeleteEntry("Email", "delta");
        const auto reopened = DatabaseSession::Open(path, Pw("secret1"));
        QCOMPARE(reopened->EntryNames("Web"), QByteArrayList({"Omega"}));
        QVERIFY(reopened->EntryNames("Email").isEmpty());
    }

    // A group's entries at once: EntryNames order, each under its stored name and
    // as ReadEntry gives it; a line without "=" is no entry.
    void entriesOfAGroupAtOnce()
    {
        const auto session = DatabaseSession::Create(fresh(), Pw("secret1"));
        session->StoreEntry("Web", EntryBuilder("beta").Address("https://b.example").Password(2, "pw"));
        session->StoreEntry("Web", EntryBuilder("Alpha").Field(1, "me").Browser("Firefox"));
        EditFileText(*session, "secret1",
                     [](const QByteArray& text) { return text + "a line without an equals sign\r\n"; });

        const QList<Entry> entries = session->Entries("web");
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, QByteArray("Alpha"));
        QCOMPARE(entries[1].name, QByteArray("beta"));
        for (const Entry& entry : entries) {
            const std::optional<Entry> alone = session->ReadEntry("Web", entry.name);
            QVERIFY(alone);
            QCOMPARE(entry.address, alone->address);
            QCOMPARE(entry.fields, alone->fields);
            QCOMPARE(entry.attributes, alone->attributes);
            QCOMPARE(entry.browser, alone->browser);
            QCOMPARE(entry.stamp, alone->stamp);
        }
        QCOMPARE(entries[1].Field(2), QByteArray("pw"));
        QVERIFY(session->Entries("Email").isEmpty());
    }

    // Reading while decrypting gives the document of the whole text, whatever
    // the line breaks and wherever the pieces end; a NUL ends the text.
    void streamedOpenReadsEveryLine_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<bool>("nul");
        QTest::newRow("CR LF") << QByteArray("\r\n") << false;
        QTest::newRow("LF") << QByteArray("\n") << false;
        QTest::newRow("CR") << QByteArray("\r") << false;
        QTest::newRow("NUL inside") << QByteArray("\r\n") << true;
    }
    void streamedOpenReadsEveryLine()
    {
        QFETCH(QByteArray, lineEnd);
        QFETCH(bool, nul);
        QByteArray text =
            "[Main]" + lineEnd + "FileVersion=3.0" + lineEnd + "Tabs=|G|" + lineEnd + "[G]" + lineEnd;
        const int entries = 6000; // some 600 kB: many pieces
        for (int i = 0; i < entries; ++i) {
            if (nul && i == entries / 2)
                text += QByteArray(1, '\0');
            text += "e" + QByteArray::number(i) + "=" +
                    EntryBuilder().Field(1, QByteArray(80, 'x')).Record() + lineEnd;
        }
        const QString path = fresh();
        WriteBytes(path, EncryptedFile(text, "secret1"));
        TQMemIniFile streamed(path, Pw("secret1"), TQMemIniFile::OpenMode::ReadOnly);
        const QString plain = fresh(); // the same text unencrypted: read whole
        WriteBytes(plain, text);
        TQMemIniFile whole(plain, Pw("secret1"), TQMemIniFile::OpenMode::ReadOnly);
        QCOMPARE(streamed.DocumentText().view(), whole.DocumentText().view());
        QCOMPARE(Names(streamed, "G").size(), nul ? entries / 2 : entries);
    }
    // After each successful save the session tells what changed; a refused or
    // failed change tells nothing.
    void tellsWhatChangedAfterEachSave_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("told");
        const QStringList none;
        QTest::newRow("add group") << 0 << QStringList{"groups"};
        QTest::newRow("add a group that exists") << 1 << none;
        QTest::newRow("store entry") << 2 << QStringList{"entries Web"};
        QTest::newRow("store under a new name") << 3 << QStringList{"entries Web"};
        QTest::newRow("move to another group") << 4 << QStringList{"entries Web", "entries Mail"};
        QTest::newRow("move a missing entry") << 5 << none;
        QTest::newRow("rename entry") << 6 << QStringList{"entries Web"};
        QTest::newRow("delete entry") << 7 << QStringList{"entries Web"};
        QTest::newRow("rename group") << 8 << QStringList{"groups", "entries Web", "entries Www"};
        QTest::newRow("remove group") << 9 << QStringList{"groups"};
        QTest::newRow("set groups") << 10 << QStringList{"groups"};
        QTest::newRow("change password") << 11 << none;
        QTest::newRow("reload") << 12 << QStringList{"reloaded"};
        QTest::newRow("failed save") << 13 << none;
    }
    void tellsWhatChangedAfterEachSave()
    {
        QFETCH(int, step);
        QFETCH(QStringList, told);
        const QString path = fresh();
        auto session = DatabaseSession::Create(path, Pw("secret1"));
        session->SetGroups({"Web", "Mail"});
        session->StoreEntry("Web", EntryBuilder("Bank").Field(1, "me"));
        QStringList heard;
        connect(session.get(), &DatabaseSession::GroupsChanged, this, [&] { heard << "groups"; });
        connect(session.get(), &DatabaseSession::EntriesChanged, this,
                [&](const QByteArray& group) { heard << "entries " + QString::fromUtf8(group); });
        connect(session.get(), &DatabaseSession::Reloaded, this, [&] { heard << "reloaded"; });
        switch (step) {
        case 0:
            session->AddGroup("Shop");
            break;
        case 1:
            QVERIFY_THROWS_EXCEPTION(InvalidValueError, session->AddGroup("web"));
            break;
        case 2:
            session->StoreEntry("Web", EntryBuilder("Mail").Field(1, "x"));
            break;
        case 3:
            session->StoreEntry("Web", EntryBuilder("Bank2").Field(1, "x"), "Bank");
            break;
        case 4:
            session->MoveEntry("Web", "Mail", "Bank", "Bank");
            break;
        case 5:
            session->MoveEntry("Web", "Mail", "Nothing", "Nothing");
            break;
        case 6:
            session->MoveEntry("Web", "Web", "Bank", "Savings");
            break;
        case 7:
            session->DeleteEntry("Web", "Bank");
            break;
        case 8:
            session->RenameGroup("Web", "Www");
            break;
        case 9:
            session->RemoveGroup("Mail");
            break;
        case 10:
            session->SetGroups({"Mail", "Web"});
            break;
        case 11:
            session->ChangePassword(Pw("secret2"));
            break;
        case 12:
            QVERIFY(session->Reload());
            break;
        case 13: {
            // Another program saved the file: this save is refused.
            DatabaseSession::Open(path, Pw("secret1"))->AddGroup("Other");
            QVERIFY_THROWS_EXCEPTION(FileChangedError, session->StoreEntry("Web", EntryBuilder("New")));
            break;
        }
        }
        QCOMPARE(heard, told);
    }

    // A reload reads what another program saved; a password that no longer
    // opens the file keeps the content.
    void reloadReadsTheFileAgain()
    {
        const QString path = fresh();
        auto session = DatabaseSession::Create(path, Pw("secret1"));
        DatabaseSession::Open(path, Pw("secret1"))->AddGroup("Other");
        QVERIFY(session->Reload());
        QCOMPARE(session->FindGroup("Other"), session->Groups().size() - 1);
        DatabaseSession::Open(path, Pw("secret1"))->ChangePassword(Pw("secret2"));
        QVERIFY(!session->Reload());
        QVERIFY(session->FindGroup("Other") >= 0);
    }
    // Saves re-encrypt from the first changed byte; the file stays what a whole
    // encryption of its text gives, after changes at its start, its end, in the
    // middle, a password change and a reload.
    void everySaveIsAWholeEncryptionOfTheText()
    {
        const QString path = fresh();
        auto session = DatabaseSession::Create(path, Pw("secret1"));
        QByteArray password = "secret1";
        const auto check = [&](const char* step) {
            const QByteArray content = ReadBytes(path);
            if (content != EncryptedFile(DecryptFileBytes(content, password), password))
                QFAIL(step);
        };
        session->SetGroups({"First", "Middle", "Last"});
        check("groups");
        for (const QByteArray group : {"First", "Middle", "Last"}) {
            for (int i = 0; i < 20; ++i)
                session->StoreEntry(group, EntryBuilder("Entry " + QByteArray::number(i)).Field(1, "me"));
        }
        check("entries");
        session->StoreEntry("Last", EntryBuilder("Entry 19").Field(1, "changed"));
        check("last entry");
        session->StoreEntry("First", EntryBuilder("Entry 0").Field(1, "much longer than before"));
        check("first entry");
        session->DeleteEntry("Middle", "Entry 5");
        check("deleted");
        session->ChangePassword(Pw("secret2"));
        password = "secret2";
        check("password");
        session->RenameGroup("First", "Start");
        check("renamed group");
        DatabaseSession::Open(path, Pw("secret2"))->StoreEntry("Last", EntryBuilder("Outside"));
        QVERIFY(session->Reload());
        session->StoreEntry("Last", EntryBuilder("After reload"));
        check("after reload");
        QCOMPARE(session->EntryNames("Last").size(), 22);
    }
};

KEYFORT_TEST_MAIN_CORE(TestDatabaseSession)
#include "TestDatabaseSession.moc"
