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

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <unistd.h>

using namespace keyfort;
using namespace keyfort::test;

class TestDatabaseSession : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_count = 0;

    // Each call gives a new name under the one temporary folder: db1.kfdb, then db2.kfdb and so
    // on. No two tests share a database.
    QString fresh() { return m_dir.filePath(QStringLiteral("db%1.kfdb").arg(++m_count)); }

    // A database of 40 entries, as text.
    static QByteArray FortyEntries()
    {
        // The [Main] section with FileVersion 3.0 and the tab list comes first, then group WebSite
        // with entry0 to entry39 and a closing blank line. The fixed layout lets the data rows cut
        // it at known places.
        QByteArray text = "[Main]\r\nFileVersion=3.0\r\nTabs=|WebSite|Email|\r\n\r\n[WebSite]\r\n";
        for (int i = 0; i < 40; ++i)
            text += "entry" + QByteArray::number(i) + "=" +
                    EntryBuilder()
                        .Address("https://example.org/" + QByteArray::number(i))
                        .Field(1, "me")
                        .Record() +
                    "\r\n";
        return text + "\r\n";
    }

private Q_SLOTS:
    // A file cut short opens for reading with a word about it; nothing is saved
    // over it until the damaged file is kept beside it.
    void damagedDatabaseIsToldAndKept_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("damage");
        const QByteArray whole = FortyEntries();
        // Cutting right before "entry39=" leaves 39 whole entry lines but no blank line after the
        // group, and that is reported as ending inside a group.
        const qsizetype lastEntry = whole.lastIndexOf("entry39=");
        QTest::newRow("cut inside an entry") << whole.left(1500) << true << "it ends inside an entry";
        QTest::newRow("cut after a whole entry") << whole.left(lastEntry) << true << "it ends inside a group";
        QTest::newRow("plain text cut inside an entry")
            << whole.left(1500) << false << "it ends inside an entry";
        QTest::newRow("whole") << whole << true << "";
        // The same text with LF line ends only must count as undamaged.
        QTest::newRow("whole, lines ending in LF only")
            << QByteArray(whole).replace("\r\n", "\n") << true << "";
    }
    void damagedDatabaseIsToldAndKept()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, encrypted);
        QFETCH(QString, damage);
        const QString path = fresh();
        // A plain-text row writes the text without the KF03 header, and that file must open as
        // well.
        const QByteArray bytes = encrypted ? EncryptedFile(text, "abcdef") : text;
        WriteBytes(path, bytes);
        auto session = DatabaseSession::Open(path, Pw("abcdef"));
        QVERIFY(session);
        // Damage() is empty exactly when the data row expects no damage.
        QCOMPARE(session->Damage().isEmpty(), damage.isEmpty());
        Entry entry;
        entry.name = "added";
        if (damage.isEmpty()) {
            QCOMPARE(session->EntryNames("WebSite").size(), 40);
            // An undamaged database saves normally and keeps no .damaged copy.
            session->StoreEntry("WebSite", entry);
            QVERIFY(!QFileInfo::exists(path + ".damaged"));
            return;
        }
        QVERIFY2(session->Damage().startsWith("The database appears damaged: " + damage),
                 qPrintable(session->Damage()));
        QVERIFY(session->EntryNames("WebSite").size() < 40);
        // While the file is damaged, entry saves and password changes both throw
        // DamagedDatabaseError, and the bytes on disk stay unchanged.
        QVERIFY_THROWS_EXCEPTION(DamagedDatabaseError, session->StoreEntry("WebSite", entry));
        QVERIFY_THROWS_EXCEPTION(DamagedDatabaseError, session->ChangePassword(Pw("another1")));
        QCOMPARE(ReadBytes(path), bytes);
        QVERIFY(!session->HasEntry("WebSite", "added"));

        // The user's choice: the damaged file stays beside the repaired one.
        WriteBytes(path + ".damaged", "someone else's");
        const QString kept = session->KeepDamagedCopy();
        QCOMPARE(kept, path + ".damaged-2");
        QCOMPARE(ReadBytes(kept), bytes);
        // The kept copy gets no read permission for group or others.
        QCOMPARE(QFile::permissions(kept) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // Once the copy is kept, saving is allowed again, and the repaired file opens with no
        // damage reported.
        session->StoreEntry("WebSite", entry);
        const auto repaired = DatabaseSession::Open(path, Pw("abcdef"), DatabaseSession::OpenMode::ReadOnly);
        QVERIFY(repaired);
        QVERIFY(repaired->Damage().isEmpty());
        QVERIFY(repaired->HasEntry("WebSite", "added"));
        QCOMPARE(ReadBytes(path + ".damaged"), QByteArray("someone else's"));
    }

    // A "2.0" database that looks damaged is converted in memory only.
    void damaged20DatabaseIsNotConvertedOnDisk()
    {
        const QString path = fresh();
        // The text stops right after the first entry's value, with no line end, so the session
        // reports damage.
        const QByteArray bytes = EncryptedFile(
            "[Main]\r\nFileVersion=2.0\r\nTabs=|WebSite|\r\n\r\n[WebSite]\r\na=|u|f1|f2", "abcdef");
        WriteBytes(path, bytes);
        const auto session = DatabaseSession::Open(path, Pw("abcdef"));
        QVERIFY(session);
        QVERIFY(!session->Damage().isEmpty());
        // In memory the version reads as 3.0, while the file on disk keeps its original bytes.
        QCOMPARE(session->FileVersion(), QByteArray("3.0"));
        QCOMPARE(ReadBytes(path), bytes);
    }

    // Every database begins with a section header: a decrypted start that does
    // not is a wrong password (or no database), told without decrypting the rest.
    void implausibleStartIsAWrongPassword_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("opens");
        const QByteArray valid = "[Main]\r\nFileVersion=3.0\r\n\r\n";
        QTest::newRow("database") << EncryptedFile(valid, "abcdef") << true;
        QTest::newRow("a line before the first section")
            << EncryptedFile("junk\r\n" + valid, "abcdef") << false;
        // Zeros after the header decrypt to bytes that do not start like a section header.
        QTest::newRow("zeros") << "KF03\r\n" + QByteArray(1 << 20, '\0') << false;
        // A first section name of 70000 bytes runs past the part that is checked at the start. The
        // check must accept it rather than require the closing bracket within that part.
        QTest::newRow("a first line longer than the part checked")
            << EncryptedFile("[" + QByteArray(70000, 'g') + "]\r\nx=y\r\n\r\n" + valid, "abcdef") << true;
    }
    void implausibleStartIsAWrongPassword()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        const QString path = fresh();
        WriteBytes(path, bytes);
        QCOMPARE(DatabaseSession::Open(path, Pw("abcdef"), DatabaseSession::OpenMode::ReadOnly) != nullptr,
                 opens);
        // Opening read-only never rewrites the file, whether the open succeeds or not.
        QCOMPARE(ReadBytes(path), bytes);
    }

    // A file far beyond any database is refused before it is read.
    void hugeFileIsRefusedBeforeReading()
    {
        const QString path = fresh();
        WriteBytes(path, "KF03\r\n");
        // Extends the file to 300 MB without writing any data. Open must throw a FileError from
        // the size alone.
        QVERIFY(::truncate(QFile::encodeName(path).constData(), qint64(300) * 1024 * 1024) == 0);
        try {
            DatabaseSession::Open(path, Pw("abcdef"));
            QFAIL("a 300 MB file was opened");
        } catch (const FileError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains("far more than any database"), error.what());
        }
        // CheckPassword gives an empty optional for the same file instead of throwing.
        QVERIFY(!DatabaseSession::CheckPassword(path, Pw("abcdef")));
    }

    void opensWithEachStoredFormOfThePassword_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("opens");
        QTest::newRow("UTF-8") << QByteArray("M\xC3\xBCller1") << QByteArray("M\xC3\xBCller1") << true;
        // The database is stored in Windows-1252, with one byte for the u-umlaut, but the password
        // is typed in UTF-8. Open must also try that stored form of the typed password.
        QTest::newRow("Windows-1252") << QByteArray("M\xFCller1") << QByteArray("M\xC3\xBCller1") << true;
        QTest::newRow("ASCII") << QByteArray("plain-pass") << QByteArray("plain-pass") << true;
        // Dropping the umlaut matches neither form.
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
            // Password() gives back the form the file was created with, while MatchesPassword
            // accepts the typed form.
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
        // Encoding again gives the record byte for byte, including the "|" and "^" inside values
        // and the stamp.
        QCOMPARE(EncodeEntry(entry), record);
        // Surrounding spaces are ignored, so " opera " finds index 4. An unknown name gives -1.
        QCOMPARE(EntryBrowserIndex(" opera "), 4);
        QCOMPARE(EntryBrowserIndex("Lynx"), -1);
    }

    void groupsMatchEverySpellingOfAName()
    {
        auto session = DatabaseSession::Create(fresh(), Pw("secret1"));
        // "Caf\xE9" is the Windows-1252 spelling and "caf\xC3\xA9" the UTF-8 spelling of one name.
        // Group lookups treat both, in any case, as the same group.
        session->SetGroups({"Web", "Caf\xE9"});
        QCOMPARE(session->FindGroup("caf\xC3\xA9"), 1);
        // The same name in upper case with spaces around it is refused as a duplicate.
        QVERIFY_THROWS_EXCEPTION(InvalidValueError, session->AddGroup(" CAF\xC3\x89 "));
        session->StoreEntry("Caf\xE9", EntryBuilder("Bank").Field(1, "me"));
        // Renaming through the other spelling moves the group's entries to Bistro and removes the
        // old section.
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
        // A different new name stores Gamma and drops BETA in one call, keeping the group at two
        // entries.
        session->StoreEntry("Web", EntryBuilder("Gamma").Field(1, "four"), "BETA");
        QCOMPARE(session->EntryNames("Web"), QByteArrayList({"Alpha", "Gamma"}));
        QCOMPARE(session->ReadEntry("Web", "gamma")->Field(1), QByteArray("four"));
        // Storing sets the stamp itself; the test only requires it to be above 40000.
        QVERIFY(session->ReadEntry("Web", "gamma")->stamp > 40000);
        session->MoveEntry("Web", "Email", "Gamma", "Delta");
        // A move within the same group only renames the entry.
        session->MoveEntry("Web", "Web", "Alpha", "Omega");
        session->DeleteEntry("Email", "delta");
        // The file is reopened from disk, so every command above must already have been saved.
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
        // Appends a line with no "=" straight into the stored text through EditFileText, so
        // Entries must skip that line.
        EditFileText(*session, "secret1",
                     [](const QByteArray& text) { return text + "a line without an equals sign\r\n"; });

        // "web" in lower case still finds group Web. Entries come in EntryNames order, which puts
        // Alpha before beta here.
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
            // Halfway through, a single NUL byte is inserted before an entry. Everything after it
            // must be ignored, which leaves 3000 names.
            if (nul && i == entries / 2)
                text += QByteArray(1, '\0');
            text += "e" + QByteArray::number(i) + "=" +
                    EntryBuilder().Field(1, QByteArray(80, 'x')).Record() + lineEnd;
        }
        const QString path = fresh();
        WriteBytes(path, EncryptedFile(text, "secret1"));
        // The encrypted file is decrypted and parsed piece by piece, while the plain copy below is
        // read whole. Both must give the same document text.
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
        // Renaming a group reports the entries under both the old and the new name.
        QTest::newRow("rename group") << 8 << QStringList{"groups", "entries Web", "entries Www"};
        QTest::newRow("remove group") << 9 << QStringList{"groups"};
        QTest::newRow("set groups") << 10 << QStringList{"groups"};
        // A password change reports nothing, because the groups and entries are unchanged.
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
        // The lambdas capture heard by reference. The session ends within this function, so they
        // never outlive it.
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
            // The other session's save changed the file's stamp, so this save throws
            // FileChangedError and nothing is reported.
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
        // Another session adds a group and saves it. After Reload that group is the last one.
        DatabaseSession::Open(path, Pw("secret1"))->AddGroup("Other");
        QVERIFY(session->Reload());
        QCOMPARE(session->FindGroup("Other"), session->Groups().size() - 1);
        DatabaseSession::Open(path, Pw("secret1"))->ChangePassword(Pw("secret2"));
        // After the password was changed elsewhere, Reload returns false and the groups read
        // before are kept.
        QVERIFY(!session->Reload());
        QVERIFY(session->FindGroup("Other") >= 0);
    }
    // A reload never starts a new database in place of the content: not for a
    // session that replaced its file, nor when the file has gone.
    void reloadNeverStartsANewDatabase()
    {
        const QString path = fresh();
        // Replace mode starts a new database at the path. Later reloads must still read the file,
        // never start over.
        auto session = DatabaseSession::Create(path, Pw("secret1"), DatabaseSession::OpenMode::Replace);
        session->SetGroups({"Kept"});
        session->StoreEntry("Kept", EntryBuilder("entry"));
        DatabaseSession::Open(path, Pw("secret1"))->StoreEntry("Kept", EntryBuilder("outside"));
        QVERIFY(session->Reload());
        QCOMPARE(session->Groups(), QByteArrayList{"Kept"});
        QCOMPARE(session->EntryNames("Kept"), (QByteArrayList{"entry", "outside"}));
        // With the file gone, Reload throws a FileError, the entries stay in memory and no new
        // file is created.
        QVERIFY(QFile::remove(path));
        QVERIFY_THROWS_EXCEPTION(FileError, session->Reload());
        QCOMPARE(session->EntryNames("Kept"), (QByteArrayList{"entry", "outside"}));
        QVERIFY(!QFileInfo::exists(path));
    }
    // Saves re-encrypt from the first changed byte; the file stays what a whole
    // encryption of its text gives, after changes at its start, its end, in the
    // middle, a password change and a reload.
    void everySaveIsAWholeEncryptionOfTheText()
    {
        const QString path = fresh();
        auto session = DatabaseSession::Create(path, Pw("secret1"));
        QByteArray password = "secret1";
        // check decrypts the file and encrypts its text again from scratch. The file must equal
        // that result, so a partial save leaves the same bytes as a full one.
        const auto check = [&](const char* step) {
            const QByteArray content = ReadBytes(path);
            if (content != EncryptedFile(DecryptFileBytes(content, password), password))
                QFAIL(step);
        };
        session->SetGroups({"First", "Middle", "Last"});
        check("groups");
        // Sixty entries over three groups put changes near the start, the middle and the end of
        // the text.
        for (const QByteArray group : {"First", "Middle", "Last"}) {
            for (int i = 0; i < 20; ++i)
                session->StoreEntry(group, EntryBuilder("Entry " + QByteArray::number(i)).Field(1, "me"));
        }
        check("entries");
        session->StoreEntry("Last", EntryBuilder("Entry 19").Field(1, "changed"));
        check("last entry");
        // A longer value shifts every later byte, so everything after entry 0 must be encrypted
        // again.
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
        // Twenty entries, the one saved from outside and the one stored after the reload make 22.
        QCOMPARE(session->EntryNames("Last").size(), 22);
    }
};

KEYFORT_TEST_MAIN_CORE(TestDatabaseSession)
#include "TestDatabaseSession.moc"
