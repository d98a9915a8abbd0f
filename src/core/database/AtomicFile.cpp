/*
 * Saves a file by writing a new file in the target's folder and renaming it over the target, and
 * reads files together with a stamp that later shows whether they were changed by someone else.
 * SaveFileAtomically resolves links, takes a FileLock on the target, checks the expected stamp,
 * writes and syncs an unnamed O_TMPFILE or a named temporary, gives it a name, renames it over the
 * target, and then moves the process's flock to the new file. FileLock counts holders per resolved
 * path in one process-wide table guarded by a mutex, and only the first holder opens and flocks
 * the file. A stamp holds device, inode, size, a modification time in nanoseconds and a SHA-1
 * digest of the content. IsSameVersion trusts identity and time only when the time has sub-second
 * precision, and otherwise falls back to the digest.
 */
#include "core/database/AtomicFile.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/crypto/Sha1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace keyfort {

namespace {

// Loops run depth 0..40, so a chain of 41 links ends ResolveLinks with ELOOP and
// OwnDescriptorOfPath with no descriptor.
constexpr int MaxLinkDepth = 40;
constexpr int TemporarySuffixLength = 6; // as mkostemp's "XXXXXX"
// Between the file's name and the random letters: no other program names its
// files so, and the cleanup of killed saves removes only these.
constexpr char TemporaryMark[] = ".keyfort-save-";
// The alphabet has 62 letters and digits; sizeof - 1 in RandomSuffix leaves out the terminating
// NUL, and IsTemporaryName accepts only these characters after the prefix.
constexpr char TemporaryAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void Fail(const QString& action, const QString& path, const QString& reason)
{
    throw FileError(QStringLiteral("%1 \"%2\": %3").arg(action, path, reason).toStdString());
}

[[noreturn]] void Fail(const QString& action, const QString& path, int error)
{
    Fail(action, path, ErrorText(error));
}

FileStamp StampOf(const struct stat& info)
{
    // The time becomes nanoseconds: 5 s plus 7 ns gives 5000000007. The digest is left empty for
    // the caller to fill.
    return {static_cast<quint64>(info.st_dev),
            static_cast<quint64>(info.st_ino),
            static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            {}};
}

// ---------------------------------------------------------------- locks

struct HeldLock
{
    // Several FileLock objects for one path share this descriptor, and it is closed only when
    // count drops to zero.
    int fd = -1; // -1: the file did not exist or cannot be locked
    int count = 0;
};

std::mutex& LockTableMutex()
{
    // Function-local statics exist from the first use, whenever the first lock is taken.
    static std::mutex mutex;
    return mutex;
}

std::map<QByteArray, HeldLock>& LockTable()
{
    static std::map<QByteArray, HeldLock> table;
    return table;
}

// The lock of target moves to fd (the new file, already locked). False when
// target is not locked in this process.
bool MoveLock(const QByteArray& target, int fd)
{
    const std::lock_guard guard(LockTableMutex());
    const auto found = LockTable().find(target);
    if (found == LockTable().end())
        return false;
    // Closing the old descriptor releases the flock on the replaced file; the new file's
    // descriptor already holds its own lock.
    if (found->second.fd >= 0)
        ::close(found->second.fd);
    found->second.fd = fd;
    return true;
}

// Opens and locks target, waiting for another holder up to the deadline; -1
// when there is no regular file to lock.
int LockFile(const QByteArray& target, const QString& shown, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        // O_NONBLOCK keeps a FIFO from blocking the open, and read access is enough for flock.
        const int fd = ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return -1; // missing or unreadable: the save or the read tells why
        struct stat held
        {
        };
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            return -1;
        }
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) { // a file system without locks
                ::close(fd);
                return -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                throw FileError(QStringLiteral("The file \"%1\" is being changed by another program; "
                                               "try again in a moment.")
                                    .arg(shown)
                                    .toStdString());
            }
            std::this_thread::sleep_for(pause);
            // The pause doubles from 2 ms to 4, 8 and 16 ms, then stays at 20 ms until the
            // deadline.
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
        // The holder before us may have replaced the file: then lock the new one.
        struct stat now
        {
        };
        // The lock counts only if the path still names the inode that was locked; otherwise the
        // loop opens whatever the path now names.
        if (::stat(target.constData(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            return fd;
        ::close(fd);
    }
}

QByteArray LockKey(const QString& path)
{
    // Every name of one file maps to one key: a link to it and a path such as "a/../db" both
    // resolve to the same cleaned absolute path.
    return QFile::encodeName(QDir::cleanPath(QFileInfo(ResolveLinks(path)).absoluteFilePath()));
}

// ---------------------------------------------------------------- temporaries

bool IsTemporaryName(const char* name, const QByteArray& prefix)
{
    const size_t length = std::strlen(name);
    // The name must be exactly the prefix plus 6 characters: with the prefix ".db.keyfort-save-"
    // (17 characters) only 23-character names pass.
    if (length != static_cast<size_t>(prefix.size()) + TemporarySuffixLength ||
        std::strncmp(name, prefix.constData(), static_cast<size_t>(prefix.size())) != 0)
        return false;
    for (const char* c = name + prefix.size(); *c; ++c) {
        if (!std::strchr(TemporaryAlphabet, *c))
            return false;
    }
    return true;
}

// Removes our own temporaries of target that a killed save left behind. Runs
// under the file's lock, so no save of ours is using one.
void RemoveStaleTemporaries(const QByteArray& folder, const QByteArray& prefix)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name, prefix))
            continue;
        struct stat info
        {
        };
        // The entry is not followed if it is a link, and only regular files owned by the effective
        // user are removed.
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid())
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

QByteArray RandomSuffix()
{
    QByteArray suffix(TemporarySuffixLength, Qt::Uninitialized);
    for (char& c : suffix)
        c = TemporaryAlphabet[QRandomGenerator::system()->bounded(int(sizeof(TemporaryAlphabet) - 1))];
    return suffix;
}

// The file being written: closed and, while it has a name of its own, removed
// unless it took the place of the target.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile()
    {
        // The destructor removes the name only while it still belongs to the temporary; after the
        // rename that name refers to nothing of ours.
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.isEmpty() && !m_renamed)
            ::unlink(m_name.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd; }
    void setFd(int fd) { m_fd = fd; }
    const QByteArray& name() const { return m_name; }
    void setName(QByteArray name) { m_name = std::move(name); }
    void renamed() { m_renamed = true; }
    // Hands the descriptor to the caller, so the destructor no longer closes it.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
    QByteArray m_name;
    bool m_renamed = false;
};

bool FolderIsTheCause(int error)
{
    // These errors make the save report the folder rather than the file as the cause.
    return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR;
}

} // namespace

// ---------------------------------------------------------------- system calls

int FileOps::OpenUnnamed(const QByteArray& folder)
{
    // O_TMPFILE creates a file with no name in the folder, so a crash before the link leaves
    // nothing behind.
    return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

ssize_t FileOps::Write(int fd, const char* data, size_t size)
{
    return ::write(fd, data, size);
}

int FileOps::Sync(int fd)
{
    return ::fsync(fd);
}

int FileOps::Link(int fd, const QByteArray& path)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // Linking through /proc/self/fd with AT_SYMLINK_FOLLOW gives the unnamed file a name without
    // special rights.
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT) // no /proc: needs CAP_DAC_READ_SEARCH
        return -1;
    return ::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH);
}

int FileOps::Rename(const QByteArray& from, const QByteArray& to)
{
    return ::rename(from.constData(), to.constData());
}

FileOps& SystemFileOps()
{
    // Tests can pass their own FileOps through SaveOptions; every other save uses this one
    // instance.
    static FileOps ops;
    return ops;
}

// ---------------------------------------------------------------- paths and locks

QString ResolveLinks(const QString& path)
{
    QByteArray current = QFile::encodeName(path);
    for (int depth = 0; depth <= MaxLinkDepth; ++depth) {
        struct stat info
        {
        };
        if (::lstat(current.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return QFile::decodeName(current);
        // The buffer is one byte larger than the reported length, and 4096 bytes are used where
        // the file system reports a size of zero.
        QByteArray target(static_cast<qsizetype>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length =
            ::readlink(current.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length < 0)
            return QFile::decodeName(current);
        target.truncate(length);
        // A relative target is read from the link's folder: the link "/a/b/link" pointing to "x"
        // becomes "/a/b/x".
        if (!target.startsWith('/')) {
            const qsizetype slash = current.lastIndexOf('/');
            target.prepend(slash < 0 ? QByteArray() : current.left(slash + 1));
        }
        current = target;
    }
    Fail(QStringLiteral("Cannot follow the link"), path, ELOOP);
}

std::optional<int> OwnDescriptorOfPath(const QString& path)
{
    // Matches /proc/self/fd/N, /proc/<pid>/fd/N and /dev/fd/N; for /dev/fd the owner capture is
    // empty and the path counts as this process's own.
    static const QRegularExpression descriptorPath(QStringLiteral("^/(?:proc/(self|\\d+)|dev)/fd/(\\d+)$"));
    QByteArray current = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    for (int depth = 0; depth <= MaxLinkDepth; ++depth) {
        const QRegularExpressionMatch match = descriptorPath.match(QFile::decodeName(current));
        if (match.hasMatch()) {
            const QString owner = match.captured(1);
            if (!owner.isEmpty() && owner != QLatin1String("self") && owner.toLongLong() != ::getpid())
                Fail(QStringLiteral("Cannot write to"), path,
                     QStringLiteral("it is an open file of another program"));
            const int fd = match.captured(2).toInt();
            // The descriptor number must be open in this process, or the path's error is reported.
            if (::fcntl(fd, F_GETFD) < 0)
                Fail(QStringLiteral("Cannot write to"), path, errno);
            return fd;
        }
        struct stat info
        {
        };
        if (::lstat(current.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return std::nullopt;
        QByteArray target(4096, '\0');
        const ssize_t length =
            ::readlink(current.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length < 0)
            return std::nullopt;
        target.truncate(length);
        if (!target.startsWith('/')) {
            const qsizetype slash = current.lastIndexOf('/');
            target.prepend(slash < 0 ? QByteArray() : current.left(slash + 1));
        }
        // Each step is cleaned before matching again, so a link into "/proc/self/../self/fd/3"
        // still matches.
        current = QFile::encodeName(QDir::cleanPath(QFile::decodeName(target)));
    }
    return std::nullopt;
}

FileLock::FileLock(const QString& path, std::chrono::milliseconds wait) : m_target(LockKey(path))
{
    {
        const std::lock_guard guard(LockTableMutex());
        const auto found = LockTable().find(m_target);
        // A path already locked in this process only counts one more holder; flock on the same
        // open file would not block, and a second descriptor would lock against this process
        // itself.
        if (found != LockTable().end()) {
            ++found->second.count;
            return;
        }
    }
    // LockFile may wait up to the given time, so it runs outside the table mutex; a descriptor of
    // -1 is stored as well and makes the lock a no-op.
    const int fd = LockFile(m_target, path, wait);
    const std::lock_guard guard(LockTableMutex());
    LockTable()[m_target] = HeldLock{fd, 1};
}

FileLock::~FileLock()
{
    const std::lock_guard guard(LockTableMutex());
    const auto found = LockTable().find(m_target);
    // Only the last holder closes the descriptor, which releases the flock, and removes the entry.
    if (found == LockTable().end() || --found->second.count > 0)
        return;
    if (found->second.fd >= 0)
        ::close(found->second.fd);
    LockTable().erase(found);
}

// ---------------------------------------------------------------- save and read

FileStamp SaveFileAtomically(const QString& path, QByteArrayView bytes, const SaveOptions& options)
{
    if (path.isEmpty())
        throw FileError("Cannot save the file: no file name");
    FileOps& ops = options.ops ? *options.ops : SystemFileOps();
    const QString action = QStringLiteral("Cannot save the file");
    // Links are resolved first, so the save replaces the file a link points to and leaves the link
    // itself in place.
    const QString target = QDir::cleanPath(QFileInfo(ResolveLinks(path)).absoluteFilePath());
    const QByteArray nativeTarget = QFile::encodeName(target);
    const QFileInfo targetInfo(target);
    const QString folderPath = targetInfo.absolutePath();
    const QByteArray folder = QFile::encodeName(folderPath);
    const auto failInFolder = [&](int error) {
        if (FolderIsTheCause(error))
            Fail(action, path,
                 QStringLiteral("the folder \"%1\" cannot be written: %2").arg(folderPath, ErrorText(error)));
        Fail(action, path, error);
    };

    // The lock is taken before the target is examined, so the version check and the replacement
    // happen without another saver in between.
    const FileLock lock(target);
    struct stat old
    {
    };
    const bool exists = ::stat(nativeTarget.constData(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            Fail(action, path, EISDIR);
        if (!S_ISREG(old.st_mode))
            Fail(action, path, QStringLiteral("it is not a regular file"));
        // Replacing the file needs only the folder; refuse as writing it would.
        if (::faccessat(AT_FDCWD, nativeTarget.constData(), W_OK, AT_EACCESS) != 0)
            Fail(action, path, QStringLiteral("%1 (the file may not be written)").arg(ErrorText(errno)));
        // The expected stamp is compared under the lock, so a change made by another program since
        // opening stops the save before anything is written.
        if (options.expected && !IsSameVersion(*options.expected, target))
            throw FileChangedError(
                QStringLiteral("The file \"%1\" was changed by another program since it was opened here. "
                               "Nothing was saved, so that the other change is not lost.")
                    .arg(path)
                    .toStdString());
    } else if (errno != ENOENT) {
        // stat failed for a reason other than a missing file, which points at the folder.
        failInFolder(errno);
    }

    const QByteArray prefix = '.' + QFile::encodeName(targetInfo.fileName()) + TemporaryMark;
    // Stale temporaries are cleared under the lock, where no save of this process is using one.
    RemoveStaleTemporaries(folder, prefix);

    TemporaryFile temp;
    temp.setFd(ops.OpenUnnamed(folder));
    if (temp.fd() < 0) {
        // These errors mean only that the file system or kernel has no unnamed files, so a named
        // temporary is tried instead.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
            failInFolder(errno);
        // No unnamed files here: a named one, removed on failure or at the next save.
        QByteArray pattern = folder + '/' + prefix + QByteArray(TemporarySuffixLength, 'X');
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            failInFolder(errno);
        temp.setFd(fd);
        temp.setName(pattern);
    }
    if (exists) {
        // Root saving another user's file gives it back; others keep at least the group.
        if (::fchown(temp.fd(), old.st_uid, old.st_gid) != 0)
            (void)::fchown(temp.fd(), static_cast<uid_t>(-1), old.st_gid);
    }
    // A new or private file gets 0600; otherwise the old permission bits are kept, including the
    // setuid, setgid and sticky bits.
    const mode_t mode = options.privateFile || !exists ? 0600 : (old.st_mode & 07777);
    // FAT and exFAT keep no modes (the mount decides them): their drivers refuse
    // or do not know the call, and the file was created 0600 anyway.
    if (::fchmod(temp.fd(), mode) != 0) {
        if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
            Fail(action, path, errno);
        TraceLine("SaveFileAtomically: the file system keeps no modes");
    }

    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ops.Write(temp.fd(), p, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(action, path, errno);
        }
        // A write that takes no bytes would loop forever, so it is reported as a full disk.
        if (written == 0)
            Fail(action, path, ErrorText(ENOSPC));
        p += written;
        left -= written;
    }
    // The content is synced before it gets the target's name, so a crash never leaves the name on
    // unwritten data.
    if (ops.Sync(temp.fd()) != 0)
        Fail(action, path, errno);
    // Locked before anyone can open it: a writer waiting for the old file's lock
    // then waits for this one.
    (void)::flock(temp.fd(), LOCK_EX | LOCK_NB);

    if (temp.name().isEmpty()) {
        // A random name that is already taken is retried, up to 101 attempts in all; any other
        // error stops the save.
        for (int attempt = 0;; ++attempt) {
            const QByteArray name = folder + '/' + prefix + RandomSuffix();
            if (ops.Link(temp.fd(), name) == 0) {
                temp.setName(name);
                break;
            }
            if (errno != EEXIST || attempt == 100)
                failInFolder(errno);
        }
    }
    // rename replaces the target in one step, so readers see either the old content or the new
    // content.
    if (ops.Rename(temp.name(), nativeTarget) != 0)
        failInFolder(errno);
    // From here on the temporary's name is the target's, so the destructor must not unlink it.
    temp.renamed();

    struct stat written
    {
    };
    ::fstat(temp.fd(), &written);
    // fstat on the written descriptor stamps the new inode itself, even if the path changes right
    // after the rename.
    FileStamp stamp = StampOf(written);
    stamp.digest = ContentDigest(bytes);
    const int fd = temp.release();
    // The table entry now holds the new file's descriptor; when lock is destroyed at return and no
    // other FileLock shares the key, that descriptor is closed.
    if (!MoveLock(LockKey(target), fd))
        ::close(fd);

    // Make the rename itself durable.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is passed over, and the save still succeeds.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return stamp;
}

namespace {

// An open regular file for reading; raises FileError (path and reason) when
// there is none.
class ReadableFile
{
public:
    ReadableFile(const QString& path, qint64 maxSize) : m_path(path)
    {
        // Non-blocking, so that a FIFO is refused instead of waited on.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            Fail(Action(), path, errno);
        if (::fstat(m_fd, &m_info) != 0)
            Fail(Action(), path, errno);
        if (S_ISDIR(m_info.st_mode))
            Fail(Action(), path, EISDIR);
        if (!S_ISREG(m_info.st_mode))
            Fail(Action(), path, QStringLiteral("it is not a regular file"));
        // A maxSize of -1 means no limit.
        if (maxSize >= 0 && m_info.st_size > maxSize)
            TooLarge(maxSize);
    }
    ~ReadableFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    static QString Action() { return QStringLiteral("Cannot read the file"); }
    [[noreturn]] void TooLarge(qint64 maxSize) const
    {
        Fail(Action(), m_path,
             QStringLiteral("it holds %1 MB, far more than any database (at most %2 MB)")
                 .arg(std::max<qint64>(m_info.st_size, maxSize + 1) / (1024 * 1024))
                 .arg(maxSize / (1024 * 1024)));
    }
    const struct stat& Info() const { return m_info; }

    // Up to size bytes; fewer only at the end of the file.
    qsizetype Read(char* data, qsizetype size)
    {
        qsizetype got = 0;
        while (got < size) {
            const ssize_t n = ::read(m_fd, data + got, static_cast<size_t>(size - got));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Fail(Action(), m_path, errno);
            }
            // A read of zero bytes is the end of the file, so fewer bytes than asked come back
            // only there.
            if (n == 0)
                break;
            got += n;
        }
        return got;
    }

private:
    QString m_path;
    int m_fd = -1;
    struct stat m_info
    {
    };
};

QByteArray FileDigest(const QString& path)
{
    ReadableFile file(path, -1);
    Sha1Context context;
    Sha1Init(context);
    QByteArray piece(65536, Qt::Uninitialized);
    for (;;) {
        const qsizetype got = file.Read(piece.data(), piece.size());
        Sha1Update(context, piece.constData(), std::size_t(got));
        // A short read ends the loop; a file of exactly 65536 bytes takes one more read that
        // returns 0 and adds nothing to the digest.
        if (got < piece.size())
            break;
    }
    return Sha1Final(context);
}

} // namespace

QByteArray ContentDigest(QByteArrayView bytes)
{
    return Sha1Digest(bytes);
}

bool IsSameVersion(const FileStamp& expected, const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    const FileStamp now = StampOf(info);
    // A different size settles the answer at once, without reading the file.
    if (now.size != expected.size)
        return false;
    // A time with a whole number of seconds may come from a coarse file system, so identity and
    // time are trusted only when the nanoseconds are not zero; 5000000000 falls through to the
    // digest.
    const bool exactTime = now.modified % 1000000000 != 0;
    if (exactTime && now.device == expected.device && now.inode == expected.inode &&
        now.modified == expected.modified)
        return true;
    // Without a digest nothing further can confirm the version, so it counts as changed.
    if (expected.digest.isEmpty())
        return false;
    try {
        return FileDigest(path) == expected.digest;
    } catch (const FileError&) {
        return false; // unreadable now: not the version that was read
    }
}

bool IsSameFile(const QString& first, const QString& second)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    // Same device and inode means the two paths name one file; if either stat fails the answer is
    // false.
    return ::stat(QFile::encodeName(first).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

QByteArray ReadFileStart(const QString& path, qint64 size, qint64 maxSize)
{
    ReadableFile file(path, maxSize);
    // The buffer never exceeds the file's size, and it is cut to what the reads actually got.
    QByteArray start(static_cast<qsizetype>(std::min<qint64>(size, file.Info().st_size)), Qt::Uninitialized);
    start.truncate(file.Read(start.data(), start.size()));
    return start;
}

QByteArray ReadWholeFile(const QString& path, FileStamp* stamp, qint64 maxSize)
{
    ReadableFile file(path, maxSize);
    const struct stat& info = file.Info();
    // Read straight into the result: the content may be a plain-text database.
    // The room beyond lets a save write a slightly longer content over it
    // without moving it.
    const auto size = static_cast<qsizetype>(info.st_size);
    QByteArray content;
    content.reserve(size + 1 + size / 16);
    // One byte more than the file's size lets a short read confirm the end: a file of 1000 bytes
    // reads 1000 into 1001 and stops.
    content.resize(size + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == content.size()) {
            if (maxSize >= 0 && got > maxSize) // it grew while being read
                file.TooLarge(maxSize);
            // A full buffer means the file grew: if the 1000-byte file grew to 1500, the buffer
            // doubles to 2002 and the next read stops at 1500.
            content.resize(content.size() * 2); // the file grew while being read
        }
        const qsizetype n = file.Read(content.data() + got, content.size() - got);
        got += n;
        if (got < content.size())
            break;
    }
    content.truncate(got);
    if (stamp) {
        *stamp = StampOf(info);
        // The digest is of the bytes actually read, which IsSameVersion later compares when times
        // cannot be trusted.
        stamp->digest = ContentDigest(content);
    }
    return content;
}

std::optional<FileStamp> CurrentFileStamp(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileStamp stamp = StampOf(info);
    try {
        // The digest reopens the file by path, so it covers whatever the path names at that
        // moment.
        stamp.digest = FileDigest(path);
    } catch (const FileError&) {
        // not readable: the stamp without a digest matches no version read
    }
    return stamp;
}

} // namespace keyfort
