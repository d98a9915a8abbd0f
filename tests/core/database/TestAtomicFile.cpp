// Saving and reading files on a real disk: links, owners and modes, permissions,
// files that are no regular files, locks, and what a killed save leaves.
#include "core/common/KeyfortError.h"
#include "core/database/AtomicFile.h"
#include "support/DatabaseTestUtils.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace keyfort;
using namespace keyfort::test;

namespace {

// Used as both the user and the group id in chown calls, and as the uid that AsUser switches to.
constexpr uid_t Nobody = 65534;

struct stat StatOf(const QString& path)
{
    // Uses lstat, so a link reports itself rather than its target. If the call fails, the
    // zero-initialised struct comes back unchanged.
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Runs the file calls of this process as another user while it lives (root only),
// so that permissions apply as they do to everyone else.
class AsUser
{
public:
    // The effective uid is switched only when running as root. For any other user nothing changes
    // and ok() is true, because that user is already bound by permissions. ok() is false only when
    // root fails to switch.
    explicit AsUser(uid_t uid) : m_active(::geteuid() == 0) { m_ok = !m_active || ::seteuid(uid) == 0; }
    // Returns to root when the object leaves its scope, so later steps regain root's rights. The
    // result is ignored because a destructor cannot report it.
    ~AsUser()
    {
        if (m_active)
            (void)::seteuid(0);
    }
    bool ok() const { return m_ok; }

private:
    bool m_active;
    bool m_ok;
};

// Runs the action and returns the message of a FileError it throws, or an empty string when it
// throws none. Other exceptions pass through to the test.
QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const FileError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QStringList folderEntries(const QString& folder) const
    {
        // Hidden and System are included so that dot-prefixed temporaries left by a save are
        // listed too.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // A folder that another user owns, reachable by that user.
    QString folderOf(uid_t uid, const QString& name)
    {
        const QString folder = path(name);
        // After the folder is created, the temporary root is made traversable by others (0711), so
        // another user can reach this folder inside it.
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0711);
        // Only root can hand the folder to another uid. Otherwise it stays with the running user,
        // and the permission checks then apply to that user.
        if (::geteuid() == 0)
            (void)::chown(QFile::encodeName(folder).constData(), uid, uid);
        return folder;
    }

private Q_SLOTS:
    void wholeChainOfLinksIsFollowed()
    {
        const QString real = path("real.kfdb");
        WriteBytes(real, "old");
        QVERIFY(QFile::link("real.kfdb", path("middle.kfdb"))); // relative links
        QVERIFY(QFile::link("middle.kfdb", path("first.kfdb")));
        // Saving through the first link must write the file at the end of the chain, while both
        // links stay links instead of being replaced by regular files.
        SaveFileAtomically(path("first.kfdb"), "new");
        QCOMPARE(ReadBytes(real), QByteArray("new"));
        QVERIFY(S_ISLNK(StatOf(path("first.kfdb")).st_mode));
        QVERIFY(S_ISLNK(StatOf(path("middle.kfdb")).st_mode));
        QCOMPARE(ResolveLinks(path("first.kfdb")), real);

        // A chain that ends nowhere yet creates its last file.
        QVERIFY(QFile::link("later.kfdb", path("dangling.kfdb")));
        // later.kfdb does not exist yet, so the save has to create it at the link's target rather
        // than replace the dangling link.
        SaveFileAtomically(path("dangling.kfdb"), "created");
        QCOMPARE(ReadBytes(path("later.kfdb")), QByteArray("created"));
        QVERIFY(S_ISLNK(StatOf(path("dangling.kfdb")).st_mode));

        // Two links that point at each other never end. The save must fail with an error that
        // names the path it was given.
        QVERIFY(QFile::link("loop-b", path("loop-a")));
        QVERIFY(QFile::link("loop-a", path("loop-b")));
        QVERIFY(ErrorOf([&] { SaveFileAtomically(path("loop-a"), "x"); }).contains(path("loop-a")));
    }

    void replacedFileKeepsOwnerGroupAndMode()
    {
        if (::geteuid() != 0)
            QSKIP("only root can save a file of another user");
        const QString file = path("theirs.kfdb");
        WriteBytes(file, "old");
        // A different owner and the mode 0640 make the check meaningful, because a new file made
        // by root would be owned by root.
        QCOMPARE(::chown(QFile::encodeName(file).constData(), Nobody, Nobody), 0);
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0640), 0);
        SaveFileAtomically(file, "new");
        const struct stat info = StatOf(file);
        QCOMPARE(info.st_uid, Nobody);
        // The cast is needed because Nobody is declared as uid_t and QCOMPARE needs matching
        // types.
        QCOMPARE(info.st_gid, gid_t(Nobody));
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file type bits.
        QCOMPARE(info.st_mode & 07777, 0640u);
        QCOMPARE(ReadBytes(file), QByteArray("new"));
    }

    void privateFileEndsReadableByItsOwnerOnly()
    {
        const QString file = path("export.txt");
        WriteBytes(file, "old");
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        SaveOptions options;
        options.privateFile = true;
        // The existing file was readable by everyone (0644). A private save narrows it to 0600
        // instead of keeping the old mode.
        SaveFileAtomically(file, "passwords in clear", options);
        QCOMPARE(StatOf(file).st_mode & 07777, 0600u);
        // A file that did not exist before also starts at 0600.
        SaveFileAtomically(path("new-export.txt"), "x", options);
        QCOMPARE(StatOf(path("new-export.txt")).st_mode & 07777, 0600u);
    }

    void fileWithoutWritePermissionIsRefused()
    {
        const QString folder = folderOf(Nobody, QStringLiteral("readonly-file"));
        const QString file = folder + QStringLiteral("/db.kfdb");
        WriteBytes(file, "old");
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(file).constData(), Nobody, Nobody), 0);
        // The file becomes read-only while its folder stays writable, so the refusal can come only
        // from the file itself.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0444), 0);
        // From here on the save runs as Nobody, who owns the file but has no write permission on
        // it.
        const AsUser user(Nobody);
        QVERIFY(user.ok());
        const QString error = ErrorOf([&] { SaveFileAtomically(file, "new"); });
        QVERIFY2(error.contains(file) && error.contains(QStringLiteral("Permission denied")),
                 qPrintable(error));
        QCOMPARE(ReadBytes(file), QByteArray("old"));
        // After the refusal no temporary remains beside the file: only db.kfdb is listed.
        QCOMPARE(folderEntries(folder), QStringList{"db.kfdb"});
    }

    void folderIsNamedWhenItIsTheCause()
    {
        const QString folder = folderOf(Nobody, QStringLiteral("readonly-folder"));
        const QString file = folder + QStringLiteral("/db.kfdb");
        WriteBytes(file, "old");
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(file).constData(), Nobody, Nobody), 0);
        // The folder becomes read-only and searchable (0500). The file could still be written, but
        // nothing new can be created beside it.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        // The inner scope ends AsUser before the chmod below, so the folder is reopened with the
        // original rights for the checks and cleanup.
        QString error;
        {
            const AsUser user(Nobody);
            QVERIFY(user.ok());
            error = ErrorOf([&] { SaveFileAtomically(file, "new"); });
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        // The message must name the folder and not only the file, because the folder's mode is
        // what refused the save.
        QVERIFY2(error.contains(QStringLiteral("folder \"%1\"").arg(folder)), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("Permission denied")), qPrintable(error));
        QCOMPARE(ReadBytes(file), QByteArray("old"));
    }

    void onlyRegularFilesAreReadOrReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("character device") << "device";
        QTest::newRow("folder") << "folder";
    }
    void onlyRegularFilesAreReadOrReplaced()
    {
        QFETCH(QString, kind);
        const QString node = path("node-" + kind);
        const QByteArray native = QFile::encodeName(node);
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == "device") {
            if (::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 5)) != 0) // a copy of /dev/zero
                QSKIP("no permission to make a device node");
        } else {
            QVERIFY(QDir().mkdir(node));
        }
        // The node's type is recorded so the final check can confirm that neither the save nor the
        // read replaced or removed it.
        const mode_t type = StatOf(node).st_mode & S_IFMT;
        const QString saveError = ErrorOf([&] { SaveFileAtomically(node, "secret"); });
        QVERIFY2(saveError.contains(node), qPrintable(saveError));
        const QString readError = ErrorOf([&] { ReadWholeFile(node); });
        QVERIFY2(readError.contains(node), qPrintable(readError));
        // For a folder, only the path is required in the message; its wording is not fixed here.
        if (kind != "folder") {
            QVERIFY(saveError.contains(QStringLiteral("not a regular file")));
            QVERIFY(readError.contains(QStringLiteral("not a regular file")));
        }
        QCOMPARE(StatOf(node).st_mode & S_IFMT, type);
    }

    void staleTemporariesOfOurOwnAreRemoved()
    {
        const QString folder = path("stale");
        QDir().mkpath(folder);
        const QString file = folder + "/db.kfdb";
        WriteBytes(file, "old");
        // Only names of our own saves go: another program's temporary or a backup
        // of the same pattern stays.
        for (const char* name : {".db.kfdb.keyfort-save-Ab12Cd", ".db.kfdb.keyfort-save-Ab12C",
                                 ".db.kfdb.keyfort-save-Ab12Cd.keep", ".other.kfdb.keyfort-save-Ab12Cd",
                                 ".db.kfdb.Ab12Cd", ".db.kfdb.backup"})
            WriteBytes(folder + '/' + name, "left by a killed save");
        // Of the six planted names, only ".db.kfdb.keyfort-save-Ab12Cd" matches exactly: a dot,
        // the file's own name, ".keyfort-save-" and a six-character suffix. A five-character
        // suffix, an extra ".keep", another file's name or a missing tag all stay.
        SaveFileAtomically(file, "new");
        QCOMPARE(
            folderEntries(folder),
            (QStringList{".db.kfdb.Ab12Cd", ".db.kfdb.backup", ".db.kfdb.keyfort-save-Ab12C",
                         ".db.kfdb.keyfort-save-Ab12Cd.keep", ".other.kfdb.keyfort-save-Ab12Cd", "db.kfdb"}));
    }

    void lockMakesOtherWritersWait()
    {
        const QString file = path("locked.kfdb");
        WriteBytes(file, "old");
        QProcess holder; // another program holds the lock for a while
        // The flock tool holds the lock on the file for 30 seconds in another process. With -o,
        // the lock's descriptor is closed before sleep runs.
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("-o"), file, QStringLiteral("sleep"), QStringLiteral("30")});
        QVERIFY(holder.waitForStarted());
        // The lock may not be held yet just after the process starts. The attempt with a 100 ms
        // wait is therefore retried for up to 10 seconds, until it fails with the message about
        // another program.
        QTRY_VERIFY_WITH_TIMEOUT(
            ErrorOf([&] { FileLock lock(file, std::chrono::milliseconds(100)); }).contains("another program"),
            10000);
        // The holder is killed and awaited, which frees the lock for the rest of the test.
        holder.kill();
        holder.waitForFinished(5000);
        // Free again; nested locks of one process share the lock, and a save under it works.
        const FileLock outer(file, std::chrono::milliseconds(5000));
        // The second path is spelled differently ("./"), yet it must get the lock within 100 ms
        // while the outer lock is still held.
        const FileLock inner(path("./locked.kfdb"), std::chrono::milliseconds(100));
        SaveFileAtomically(file, "new");
        SaveFileAtomically(file, "newer");
        QCOMPARE(ReadBytes(file), QByteArray("newer"));
    }

    void stampTellsAnotherSave()
    {
        const QString file = path("stamped.kfdb");
        // SaveFileAtomically returns the stamp of what it wrote. Both reading the file and
        // querying it must give an equal stamp.
        const FileStamp first = SaveFileAtomically(file, "one");
        FileStamp read;
        QCOMPARE(ReadWholeFile(file, &read), QByteArray("one"));
        QCOMPARE(read, first);
        QCOMPARE(CurrentFileStamp(file), std::optional<FileStamp>(first));
        // This save has the same size as the first, so the two stamps must differ in something
        // other than size.
        const FileStamp second = SaveFileAtomically(file, "two"); // same size
        QVERIFY(second != first);
        SaveOptions options;
        options.expected = first;
        // A save that expects the outdated stamp throws FileChangedError and leaves the file as it
        // was.
        QVERIFY_THROWS_EXCEPTION(FileChangedError, SaveFileAtomically(file, "three", options));
        QCOMPARE(ReadBytes(file), QByteArray("two"));
        options.expected = second;
        // With the current stamp, the guarded save goes through.
        SaveFileAtomically(file, "three", options);
        QCOMPARE(ReadBytes(file), QByteArray("three"));
    }

    // Where the file system gives a file a new device or inode (a remount of FAT
    // or exFAT), the same bytes are still the same version; where it keeps
    // times in 2-second steps, a change of the same size is still a change.
    void versionHoldsWhereIdentityDoesNot()
    {
        const QString file = path("version.kfdb");
        const FileStamp saved = SaveFileAtomically(file, "one");
        FileStamp remounted = saved;
        // Device and inode are altered as a remount would alter them. The version check must still
        // accept the stamp, and a save that expects it must go through.
        remounted.device += 1;
        remounted.inode += 7;
        QVERIFY(IsSameVersion(saved, file));
        QVERIFY(IsSameVersion(remounted, file));
        SaveOptions options;
        options.expected = remounted;
        const FileStamp again = SaveFileAtomically(file, "two", options);

        // Another program writes the same size in place within the same
        // whole second, as FAT would show it.
        const timespec whole[2] = {{again.modified / 1000000000, 0}, {again.modified / 1000000000, 0}};
        // modified is in nanoseconds. Dividing by 10^9 drops the fraction, so 5250000000 ns
        // becomes 5 s and 0 ns for both the access and the modification time.
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), whole, 0) == 0);
        FileStamp coarse;
        // This stamp is read after the time has been truncated, so it matches what the in-place
        // write will leave behind.
        ReadWholeFile(file, &coarse);
        {
            QFile inPlace(file);
            QVERIFY(inPlace.open(QIODevice::ReadWrite));
            // Overwrites the three bytes in place with the same length, which keeps the inode. The
            // block closes the file before the time is reset.
            inPlace.write("owt");
        }
        // Setting the same whole-second time again undoes the time change that the write made.
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), whole, 0) == 0);
        QCOMPARE(CurrentFileStamp(file)->inode, coarse.inode);
        QCOMPARE(CurrentFileStamp(file)->modified, coarse.modified);
        // Inode, size and modification time all match the old stamp, yet IsSameVersion must see
        // the change, so it cannot rest on those alone.
        QVERIFY(!IsSameVersion(coarse, file));
        options.expected = coarse;
        QVERIFY_THROWS_EXCEPTION(FileChangedError, SaveFileAtomically(file, "six", options));
        QCOMPARE(ReadBytes(file), QByteArray("owt"));
    }

    void sameFileByDeviceAndInode()
    {
        const QString file = path("same.kfdb");
        WriteBytes(file, "x");
        QVERIFY(::link(QFile::encodeName(file).constData(),
                       QFile::encodeName(path("hard.kfdb")).constData()) == 0);
        // A hard link is another name for the same inode, so it counts as the same file.
        QVERIFY(IsSameFile(file, path("hard.kfdb")));
        QVERIFY(IsSameFile(file, path("./same.kfdb")));
        WriteBytes(path("other.kfdb"), "x");
        // A separate file with the same content is not the same file.
        QVERIFY(!IsSameFile(file, path("other.kfdb")));
        // A missing path is simply not the same file: IsSameFile returns false here and does not
        // throw.
        QVERIFY(!IsSameFile(file, path("missing.kfdb")));
    }

    void descriptorPathsAreDescriptors()
    {
        // /dev/stdout, /dev/fd/N and /proc/self/fd/N or /proc/<own pid>/fd/N name this process's
        // descriptors, and each gives back the number N.
        QCOMPARE(OwnDescriptorOfPath(QStringLiteral("/dev/stdout")), std::optional<int>(1));
        QCOMPARE(OwnDescriptorOfPath(QStringLiteral("/dev/fd/2")), std::optional<int>(2));
        QCOMPARE(OwnDescriptorOfPath(QStringLiteral("/proc/self/fd/0")), std::optional<int>(0));
        QCOMPARE(OwnDescriptorOfPath(QStringLiteral("/proc/%1/fd/1").arg(::getpid())), std::optional<int>(1));
        // An ordinary path gives nullopt.
        QCOMPARE(OwnDescriptorOfPath(path("plain.txt")), std::nullopt);
        // A descriptor path of another process, or of descriptor 987, throws a FileError instead
        // of returning nullopt.
        QVERIFY(!ErrorOf([] { OwnDescriptorOfPath(QStringLiteral("/proc/1/fd/1")); }).isEmpty());
        QVERIFY(!ErrorOf([] { OwnDescriptorOfPath(QStringLiteral("/dev/fd/987")); }).isEmpty());
    }
};

KEYFORT_TEST_MAIN_CORE(TestAtomicFile)
#include "TestAtomicFile.moc"
