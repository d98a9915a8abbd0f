/*
 * Tests the synchronization of two password-protected databases. Each test builds a fresh primary
 * and secondary pair through makePair, runs PerformSync, SynchronizeSessions or MergeNewer, and
 * then reopens the files from disk to check which entries moved and where. Every entry carries a
 * stamp through StampedRecord. The checks show that the larger stamp wins, that equal or
 * unparsable stamps move nothing, and that the "all" flag decides whether entries present on only
 * one side are copied. SyncStoreTo chooses which file is written, and several tests compare raw
 * bytes or modification times to prove that a file was left alone. makePair sets m_primary and
 * m_secondary, which sync() and the test bodies read afterwards.
 */
#include "StoreTestUtils.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/QIniFile.h"
#include "core/database/Synchronize.h"
#include "support/DatabaseTestUtils.h"
#include "support/FailingFileOps.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace keyfort;
using namespace keyfort::test;

namespace {

// Gives the modification time in whole seconds, so it can be compared with a QDateTime truncated
// the same way by toSecsSinceEpoch.
qint64 Modified(const QString& path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

// Returns field 1 of the stored record. In these tests that field always equals the second
// argument given to StampedRecord, so each check names the side that supplied the record.
QByteArray Field1(const TQMemIniFile& db, QByteArrayView group, QByteArrayView entry)
{
    return StoredIn(db, group, entry).Field(1);
}

} // namespace

// m_dir lives as long as the fixture, so the files of all tests share one temporary directory,
// which is removed when the object is destroyed.
class TestSynchronize : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_primary, m_secondary;
    // Numbers each makePair call. The third call, for example, creates p3.kfdb and s3.kfdb, so
    // data-driven rows never reopen a file left by an earlier test.
    int m_count = 0;

    // Two databases with the group "Web"; each test fills them.
    void makePair(const std::function<void(TQMemIniFile&, TQMemIniFile&)>& fill)
    {
        ++m_count;
        m_primary = m_dir.filePath(QStringLiteral("p%1.kfdb").arg(m_count));
        m_secondary = m_dir.filePath(QStringLiteral("s%1.kfdb").arg(m_count));
        // Both databases use fixed passwords that sync() and the test bodies reuse. The groups are
        // set before fill runs, so fill can replace them.
        TQMemIniFile p(m_primary, Pw("primary1"));
        TQMemIniFile s(m_secondary, Pw("second1"));
        p.SetGroups("|Web|");
        s.SetGroups("|Web|");
        fill(p, s);
        // The filled contents reach disk only here. The local objects are dropped on return, so
        // tests must reopen the paths to see the data.
        p.UpdateFile();
        s.UpdateFile();
    }

    // Runs the file-level sync with the passwords from makePair. all chooses whether entries found
    // on one side only are copied, and to chooses which file or files are written.
    SyncResult sync(bool all, SyncStoreTo to)
    {
        return PerformSync(m_primary, Pw("primary1"), m_secondary, Pw("second1"), {all, to});
    }

private Q_SLOTS:
    // The secondary cannot be saved after the primary was: the error tells
    // what was saved, so the wizard shows the primary's count, not 0.
    void failedSecondarySaveTellsWhatWasSaved()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile& s) {
            p.WriteString("Web", "fromPrimary", StampedRecord("45000", "p"));
            s.WriteString("Web", "fromSecondary", StampedRecord("45000", "s"));
        });
        // Only the secondary's session gets the failing file operations, so its save fails after
        // the primary has already been saved.
        FailingFileOps failing(SaveFault::RenameFails);
        DatabaseSession primary(std::make_unique<TQMemIniFile>(m_primary, Pw("primary1")));
        DatabaseSession secondary(std::make_unique<TQMemIniFile>(m_secondary, Pw("second1"),
                                                                 TQMemIniFile::OpenMode::Normal, &failing));
        // Captured so the test can prove that the failed save leaves the secondary file byte for
        // byte unchanged.
        const QByteArray secondaryBefore = ReadBytes(m_secondary);
        try {
            SynchronizeSessions(primary, secondary, {true, SyncStoreTo::Both});
            QFAIL("the failed save was not told");
        } catch (const SyncSaveError& error) {
            QCOMPARE(error.Saved().toPrimary, 1);
            QCOMPARE(error.Saved().toSecondary, 0);
            // The message must contain the secondary's path, so the reader knows which file was
            // not saved.
            QVERIFY2(QString::fromUtf8(error.what()).contains(m_secondary), error.what());
        }
        // Reopening from disk shows that the primary really holds the secondary's entry, which
        // matches Saved().toPrimary being 1.
        QCOMPARE(Field1(TQMemIniFile(m_primary, Pw("primary1")), "Web", "fromSecondary"), QByteArray("s"));
        QCOMPARE(ReadBytes(m_secondary), secondaryBefore);
    }

    // A group the target already lists under another spelling of the same
    // name (Windows-1252 there, UTF-8 here; other letter case) is not listed twice.
    void groupListedUnderAnotherSpellingIsNotAddedAgain_data()
    {
        // Each row pairs the target's spelling of a group with the source's spelling of a name
        // that the sync treats as the same group.
        QTest::addColumn<QByteArray>("targetGroup");
        QTest::addColumn<QByteArray>("sourceGroup");
        QTest::newRow("Windows-1252 vs UTF-8") << QByteArray("Caf\xE9") << QByteArray("Caf\xC3\xA9");
        QTest::newRow("UTF-8, other case") << QByteArray("\xC3\x84rzte") << QByteArray("\xC3\xA4RZTE");
        QTest::newRow("Windows-1252, other case") << QByteArray("\xC4rzte") << QByteArray("\xC3\xA4rzte");
    }
    void groupListedUnderAnotherSpellingIsNotAddedAgain()
    {
        QFETCH(QByteArray, targetGroup);
        QFETCH(QByteArray, sourceGroup);
        makePair([&](TQMemIniFile& p, TQMemIniFile& s) {
            // Both sides list Web plus their own spelling. The entry under the source spelling
            // carries the newer stamp.
            p.SetGroups(ListFromItems({"Web", sourceGroup}));
            s.SetGroups(ListFromItems({"Web", targetGroup}));
            p.WriteString(sourceGroup, "Bank", StampedRecord("200.5", "new"));
            s.WriteString(targetGroup, "Bank", StampedRecord("100.5", "old"));
        });
        // The source stamp 200.5 beats the target's 100.5, so exactly one entry moves to the
        // secondary.
        const SyncResult r = sync(true, SyncStoreTo::Both);
        QCOMPARE(r.toSecondary, 1);
        TQMemIniFile s(m_secondary, Pw("second1"));
        // The target keeps its own spelling and gets no second item. The newer record is stored
        // under the target's group name.
        QCOMPARE(ListItems(s.GetGroups()), QByteArrayList({"Web", targetGroup}));
        QCOMPARE(Field1(s, targetGroup, "Bank"), QByteArray("new"));
    }

    void newerSecondaryWinsInBoth()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile& s) {
            p.WriteString("Web", "Bank", StampedRecord("100.5", "old"));
            s.WriteString("Web", "Bank", StampedRecord("200.5", "new"));
        });
        // The secondary's stamp 200.5 is newer than 100.5, so with Both the record is copied into
        // the primary and nothing moves the other way.
        const SyncResult r = sync(true, SyncStoreTo::Both);
        QVERIFY(r.primaryValid && r.secondaryValid);
        QCOMPARE(r.toPrimary, 1);
        QCOMPARE(r.toSecondary, 0);
        // SyncCountLine words the count: 1 gives the singular "Entry", while 0 gives the plural
        // "Entries".
        QCOMPARE(SyncCountLine(r.toPrimary, QStringLiteral("Primary")),
                 QStringLiteral("1 Entry Updated in Primary database."));
        QCOMPARE(SyncCountLine(r.toSecondary, QStringLiteral("Secondary")),
                 QStringLiteral("0 Entries Updated in Secondary database."));
        TQMemIniFile p(m_primary, Pw("primary1"));
        QCOMPARE(Field1(p, "Web", "Bank"), QByteArray("new"));
        QCOMPARE(StoredIn(p, "Web", "Bank").stamp, 200.5); // the record travels with its stamp
    }

    void onlyExistingVersusAll_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("copied");
        // When all is false, only entries present in both files are compared, so Solo, which
        // exists only in the primary, stays put. When all is true, Solo is copied once.
        QTest::newRow("only entries in both") << false << 0;
        QTest::newRow("all entries") << true << 1;
    }
    void onlyExistingVersusAll()
    {
        QFETCH(bool, all);
        QFETCH(int, copied);
        makePair(
            [](TQMemIniFile& p, TQMemIniFile&) { p.WriteString("Web", "Solo", StampedRecord("5", "x")); });
        const SyncResult r = sync(all, SyncStoreTo::Both);
        QCOMPARE(r.toSecondary, copied);
        TQMemIniFile s(m_secondary, Pw("second1"));
        QCOMPARE(s.ValueExists("Web", "Solo"), all);
    }

    void equalOrUnreadableStampsNeverTravel()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile& s) {
            p.WriteString("Web", "Same", StampedRecord("7.25", "p"));
            s.WriteString("Web", "Same", StampedRecord("7.25", "s"));
            // Neither "garbage" nor an empty stamp can be compared, so neither side counts as
            // newer. The pair 7.25 against 7.25 is a tie, and both files keep their own payload.
            p.WriteString("Web", "Junk", StampedRecord("garbage", "p"));
            s.WriteString("Web", "Junk", StampedRecord("", "s"));
        });
        const SyncResult r = sync(true, SyncStoreTo::Both);
        QCOMPARE(r.toPrimary + r.toSecondary, 0);
        TQMemIniFile p(m_primary, Pw("primary1"));
        QCOMPARE(Field1(p, "Web", "Same"), QByteArray("p"));
        QCOMPARE(Field1(p, "Web", "Junk"), QByteArray("p"));
    }

    void stampWithCommaSeparatorCounts()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile& s) {
            // The stamp 300,5 is read as 300.5 despite the comma. It therefore beats 200.5 and
            // moves to the secondary instead of being ignored like the Junk stamps above.
            p.WriteString("Web", "E", StampedRecord("300,5", "comma locale"));
            s.WriteString("Web", "E", StampedRecord("200.5", "dot locale"));
        });
        const SyncResult r = sync(true, SyncStoreTo::Both);
        QCOMPARE(r.toSecondary, 1);
        QCOMPARE(r.toPrimary, 0);
    }

    void deletedAndRenamedEntriesComeBack()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile& s) {
            p.WriteString("Web", "Kept", StampedRecord("10", "k"));
            p.WriteString("Web", "OldName", StampedRecord("11", "r"));
            // Entries are matched by name, not by stamp. OldName and NewName share stamp 11 but
            // are different keys, so each is copied to the side that lacks it.
            s.WriteString("Web", "NewName", StampedRecord("11", "r")); // renamed: same stamp
        });
        const SyncResult r = sync(true, SyncStoreTo::Both);
        // Kept and OldName go to the secondary, which makes 2; NewName goes to the primary, which
        // makes 1.
        QCOMPARE(r.toSecondary, 2);
        QCOMPARE(r.toPrimary, 1);
        TQMemIniFile p(m_primary, Pw("primary1"));
        TQMemIniFile s(m_secondary, Pw("second1"));
        for (const TQMemIniFile* db : {&p, &s}) {
            QVERIFY(db->ValueExists("Web", "Kept"));
            QVERIFY(db->ValueExists("Web", "OldName"));
            QVERIFY(db->ValueExists("Web", "NewName"));
        }
    }

    void storeToOneSideOnly_data()
    {
        QTest::addColumn<int>("storeTo");
        QTest::addColumn<bool>("primaryChanged");
        QTest::addColumn<bool>("secondaryChanged");
        QTest::newRow("primary only") << int(SyncStoreTo::PrimaryOnly) << true << false;
        QTest::newRow("secondary only") << int(SyncStoreTo::SecondaryOnly) << false << true;
    }
    void storeToOneSideOnly()
    {
        QFETCH(int, storeTo);
        QFETCH(bool, primaryChanged);
        QFETCH(bool, secondaryChanged);
        makePair([](TQMemIniFile& p, TQMemIniFile& s) {
            p.WriteString("Web", "FromP", StampedRecord("1", "p"));
            s.WriteString("Web", "FromS", StampedRecord("1", "s"));
        });
        // Entries would flow both ways, but only the chosen file is rewritten. The byte comparison
        // shows the other file unchanged, even though it would have gained an entry.
        const QByteArray primaryBefore = ReadBytes(m_primary), secondaryBefore = ReadBytes(m_secondary);
        sync(true, SyncStoreTo(storeTo));
        QCOMPARE(ReadBytes(m_primary) != primaryBefore, primaryChanged);
        QCOMPARE(ReadBytes(m_secondary) != secondaryBefore, secondaryChanged);
    }

    void unlistedGroupIsAppendedToTarget()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile&) {
            // Shop is listed only in the primary. The target gains it at the end of its groups
            // list, and its entry arrives with it.
            p.SetGroups("|Web|Shop|");
            p.WriteString("Shop", "Store", StampedRecord("3", "x"));
        });
        sync(true, SyncStoreTo::SecondaryOnly);
        TQMemIniFile s(m_secondary, Pw("second1"));
        QCOMPARE(s.GetGroups(), QByteArray("|Web|Shop|"));
        QCOMPARE(Field1(s, "Shop", "Store"), QByteArray("x"));
    }

    // The merge works in memory; each file that received entries is written
    // once at the end, and a file that received nothing is not written at all.
    void savesEachChangedFileOnceAtTheEnd()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile& s) {
            p.SetGroups("|Web|Mail|Shop|");
            s.SetGroups("|Web|Mail|Shop|");
            for (const char* group : {"Web", "Mail", "Shop"})
                s.WriteString(group, "FromS", StampedRecord("9", group));
        });
        // Both files are backdated by one day, so any write during the test shows up as a changed
        // modification time.
        const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-1);
        for (const QString& path : {m_primary, m_secondary}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
        }
        const auto p = OpenDb(m_primary, "primary1");
        const auto s = OpenDb(m_secondary, "second1");
        // Merging the secondary into the primary in memory picks up the three FromS entries. The
        // unchanged timestamp on the next line shows that MergeNewer wrote nothing to disk.
        QCOMPARE(MergeNewer(*s, *p, true), 3);
        QCOMPARE(Modified(m_primary), past.toSecsSinceEpoch()); // nothing written yet

        const SyncResult r = SynchronizeSessions(*p, *s, {true, SyncStoreTo::Both});
        QCOMPARE(r.toPrimary, 0); // already merged above, now saved
        QCOMPARE(r.toSecondary, 0);
        // The secondary received nothing, so it keeps its backdated time.
        QCOMPARE(Modified(m_secondary), past.toSecsSinceEpoch());

        TQMemIniFile fresh(m_primary, Pw("primary1"));
        // Reopening from disk shows that the in-memory merge made by MergeNewer did not reach the
        // primary file.
        QVERIFY(!fresh.ValueExists("Mail", "FromS")); // a merge never saved on its own
        const auto p2 = OpenDb(m_primary, "primary1");
        const auto s2 = OpenDb(m_secondary, "second1");
        // Fresh sessions read from disk find the three entries missing from the primary again, so
        // they count 3, and the secondary is still not written.
        const SyncResult r2 = SynchronizeSessions(*p2, *s2, {true, SyncStoreTo::Both});
        QCOMPARE(r2.toPrimary, 3);
        QCOMPARE(Modified(m_secondary), past.toSecsSinceEpoch());
        TQMemIniFile merged(m_primary, Pw("primary1"));
        for (const char* group : {"Web", "Mail", "Shop"})
            QCOMPARE(Field1(merged, group, "FromS"), QByteArray(group));
    }

    // The merge opens each file as the password dialog does: a password typed
    // as UTF-8 also opens a database of the Windows program, whose password
    // was stored as Windows-1252; the session then tells what it received.
    void opensWithEitherFormOfThePassword()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile&) { p.WriteString("Web", "A", StampedRecord("3", "x")); });
        QFile::remove(m_secondary);
        // The secondary is recreated with one byte form of the password, while PerformSync
        // receives the other form. Both files must still open and merge.
        OpenDb(m_secondary, "M\xFCller1")->SetGroups({"Web"});
        const SyncResult r = PerformSync(m_primary, Pw("primary1"), m_secondary, Pw("M\xC3\xBCller1"),
                                         {true, SyncStoreTo::Both});
        QVERIFY(r.primaryValid && r.secondaryValid);
        QCOMPARE(r.toSecondary, 1);
        // A read-only reopen with the original form shows that the entry arrived and that this
        // password still opens the file.
        QVERIFY(OpenDb(m_secondary, "M\xFCller1", OpenMode::ReadOnly)->HasEntry("Web", "A"));
    }

    // Each session that received entries tells its groups once it is saved.
    void sessionsTellWhatTheMergeChanged()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile& s) {
            p.SetGroups("|Web|Shop|");
            p.WriteString("Shop", "Store", StampedRecord("3", "x"));
            s.WriteString("Web", "Mail", StampedRecord("4", "y"));
        });
        const auto p = OpenDb(m_primary, "primary1");
        const auto s = OpenDb(m_secondary, "second1");
        // These lists record, in order, the signals each session emits during the sync.
        QStringList heardP, heardS;
        connect(p.get(), &DatabaseSession::EntriesChanged, this,
                [&](const QByteArray& group) { heardP << QString::fromUtf8(group); });
        connect(s.get(), &DatabaseSession::EntriesChanged, this,
                [&](const QByteArray& group) { heardS << QString::fromUtf8(group); });
        connect(s.get(), &DatabaseSession::GroupsChanged, this, [&] { heardS << QStringLiteral("groups"); });
        SynchronizeSessions(*p, *s, {true, SyncStoreTo::Both});
        // The primary gained only Web/Mail, so it reports the Web group once.
        QCOMPARE(heardP, QStringList{"Web"});
        // The secondary gained the Shop group along with its entry, so GroupsChanged is heard
        // before EntriesChanged for Shop.
        QCOMPARE(heardS, (QStringList{"groups", "Shop"}));
    }

    void wrongSecondaryPasswordMergesNothing()
    {
        makePair([](TQMemIniFile& p, TQMemIniFile&) { p.WriteString("Web", "A", StampedRecord("3", "x")); });
        const QByteArray before = ReadBytes(m_secondary);
        // The sync runs with default options. The wrong password makes the secondary invalid, both
        // counts stay 0, and the secondary file remains byte for byte the same.
        const SyncResult r = PerformSync(m_primary, Pw("primary1"), m_secondary, Pw("wrong!!"), {});
        QVERIFY(r.primaryValid);
        QVERIFY(!r.secondaryValid);
        QCOMPARE(r.toPrimary + r.toSecondary, 0);
        QCOMPARE(ReadBytes(m_secondary), before);
    }
};

// Expands to the test's entry point for the core tests. The moc include below supplies the
// Q_OBJECT code for the class defined in this file.
KEYFORT_TEST_MAIN_CORE(TestSynchronize)
#include "TestSynchronize.moc"
