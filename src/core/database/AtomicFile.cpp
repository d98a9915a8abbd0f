#include "core/database/AtomicFile.h"

#include "core/common/KeyfortError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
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

constexpr int MaxLinkDepth = 40;
constexpr int TemporarySuffixLength = 6; // as mkostemp's "XXXXXX"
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
    return {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
            static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// ---------------------------------------------------------------- locks

struct HeldLock
{
    int fd = -1; // -1: the file did not exist or cannot be locked
    int count = 0;
};

std::mutex& LockTableMutex()
{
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
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
        // The holder before us may have replaced the file: then lock the new one.
        struct stat now
        {
        };
        if (::stat(target.constData(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            return fd;
        ::close(fd);
    }
}

QByteArray LockKey(const QString& path)
{
    return QFile::encodeName(QDir::cleanPath(QFileInfo(ResolveLinks(path)).absoluteFilePath()));
}

// ---------------------------------------------------------------- temporaries

bool IsTemporaryName(const char* name, const QByteArray& prefix)
{
    const size_t length = std::strlen(name);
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
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
    QByteArray m_name;
    bool m_renamed = false;
};

bool FolderIsTheCause(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR;
}

} // namespace

// ---------------------------------------------------------------- system calls

int FileOps::OpenUnnamed(const QByteArray& folder)
{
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
        QByteArray target(static_cast<qsizetype>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length =
            ::readlink(current.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length < 0)
            return QFile::decodeName(current);
        target.truncate(length);
        if (!target.startsWith('/')) {
            const qsizetype slash = current.lastIndexOf('/');
            target.prepend(slash < 0 ? QByteArray() : current.left(slash + 1));
        }
        current = target;
    }
    Fail(QStringLiteral("Cannot follow the link"), path, ELOOP);
}

FileLock::FileLock(const QString& path, std::chrono::milliseconds wait) : m_target(LockKey(path))
{
    {
        const std::lock_guard guard(LockTableMutex());
        const auto found = LockTable().find(m_target);
        if (found != LockTable().end()) {
            ++found->second.count;
            return;
        }
    }
    const int fd = LockFile(m_target, path, wait);
    const std::lock_guard guard(LockTableMutex());
    LockTable()[m_target] = HeldLock{fd, 1};
}

FileLock::~FileLock()
{
    const std::lock_guard guard(LockTableMutex());
    const auto found = LockTable().find(m_target);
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
        if (options.expected && StampOf(old) != *options.expected)
            throw FileChangedError(
                QStringLiteral("The file \"%1\" was changed by another program since it was opened here. "
                               "Nothing was saved, so that the other change is not lost.")
                    .arg(path)
                    .toStdString());
    } else if (errno != ENOENT) {
        failInFolder(errno);
    }

    const QByteArray prefix = '.' + QFile::encodeName(targetInfo.fileName()) + '.';
    RemoveStaleTemporaries(folder, prefix);

    TemporaryFile temp;
    temp.setFd(ops.OpenUnnamed(folder));
    if (temp.fd() < 0) {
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
    const mode_t mode = options.privateFile || !exists ? 0600 : (old.st_mode & 07777);
    if (::fchmod(temp.fd(), mode) != 0)
        Fail(action, path, errno);

    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ops.Write(temp.fd(), p, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(action, path, errno);
        }
        if (written == 0)
            Fail(action, path, ErrorText(ENOSPC));
        p += written;
        left -= written;
    }
    if (ops.Sync(temp.fd()) != 0)
        Fail(action, path, errno);
    // Locked before anyone can open it: a writer waiting for the old file's lock
    // then waits for this one.
    (void)::flock(temp.fd(), LOCK_EX | LOCK_NB);

    if (temp.name().isEmpty()) {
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
    if (ops.Rename(temp.name(), nativeTarget) != 0)
        failInFolder(errno);
    temp.renamed();

    struct stat written
    {
    };
    ::fstat(temp.fd(), &written);
    const int fd = temp.release();
    if (!MoveLock(LockKey(target), fd))
        ::close(fd);

    // Make the rename itself durable.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return StampOf(written);
}

QByteArray ReadWholeFile(const QString& path, FileStamp* stamp)
{
    const QString action = QStringLiteral("Cannot read the file");
    // Non-blocking, so that a FIFO is refused instead of waited on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        Fail(action, path, errno);
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        Fail(action, path, errno);
    if (S_ISDIR(info.st_mode))
        Fail(action, path, EISDIR);
    if (!S_ISREG(info.st_mode))
        Fail(action, path, QStringLiteral("it is not a regular file"));
    // Read straight into the result: the content may be a plain-text database.
    QByteArray content(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == content.size())
            content.resize(content.size() * 2); // the file grew while being read
        const ssize_t n = ::read(fd, content.data() + got, static_cast<size_t>(content.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(action, path, errno);
        }
        if (n == 0)
            break;
        got += n;
    }
    content.truncate(got);
    if (stamp)
        *stamp = StampOf(info);
    return content;
}

std::optional<FileStamp> CurrentFileStamp(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return StampOf(info);
}

} // namespace keyfort
