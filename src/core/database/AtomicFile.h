#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <optional>
#include <sys/types.h>

namespace keyfort {

// The system calls of a save that can fail on a real disk, so that tests can make
// each of them fail. Each returns what the system call returns and sets errno.
class FileOps
{
public:
    virtual ~FileOps() = default;
    // A file without a name in folder (O_TMPFILE), open for writing with mode 0600.
    virtual int OpenUnnamed(const QByteArray& folder);
    virtual ssize_t Write(int fd, const char* data, size_t size);
    virtual int Sync(int fd);
    // Gives the unnamed file of fd the name path (which must not exist).
    virtual int Link(int fd, const QByteArray& path);
    virtual int Rename(const QByteArray& from, const QByteArray& to);
};

// The real system calls.
FileOps& SystemFileOps();

// What identifies one version of a file on disk. Every save writes a new file,
// so a file saved by anyone else has another device, inode or time, and the
// digest of the bytes settles what these cannot (see IsSameVersion).
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds
    QByteArray digest;   // SHA-1 of the bytes

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// True when the file at path still holds the version of expected. Device,
// inode and time are trusted only when all three are unchanged and the time has
// a fraction of a second: FAT and exFAT hand out new inode numbers when a file is
// read in again (and a remount gives a new device), and FAT keeps times in
// 2-second steps. In every other case the bytes decide: the same bytes are the
// same version, whatever the file system says.
bool IsSameVersion(const FileStamp& expected, const QString& path);

// The SHA-1 digest of bytes, as FileStamp::digest holds it.
QByteArray ContentDigest(QByteArrayView bytes);

// The same file (device and inode) under both paths, links followed; false when
// either does not exist.
bool IsSameFile(const QString& first, const QString& second);

struct SaveOptions
{
    // Private: the file ends readable and writable by its owner only (exports of
    // passwords in clear). Otherwise a replaced file keeps its mode; a new one
    // gets 0600.
    bool privateFile = false;
    // When set, the save refuses with FileChangedError if the file on disk has
    // another stamp (a file that has gone since is written anew).
    std::optional<FileStamp> expected;
    FileOps* ops = nullptr; // the system calls; null: the real ones
};

inline constexpr std::chrono::milliseconds DefaultLockWait{20000};

// The advisory lock (flock) of a file, at the end of its chain of symbolic
// links, so that Keyfort writers of all processes take turns: hold it from
// reading the file to writing it back. Locks of one file in one process nest
// and share one lock. A save made while it is held moves the lock to the new
// file before anyone can open that file. Waits up at most wait for another
// holder, then raises FileError. A missing file is not locked (nothing to lose).
class FileLock
{
public:
    explicit FileLock(const QString& path, std::chrono::milliseconds wait = DefaultLockWait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    QByteArray m_target;
};

// The end of a chain of symbolic links (relative links resolved against the
// folder of the link); the path itself when it is no link. The last one may not
// exist. Raises FileError for a loop.
QString ResolveLinks(const QString& path);

// The open descriptor of this process that path names ("/dev/stdout",
// "/dev/fd/N", "/proc/self/fd/N", or a link leading to one of them): such a link
// names an open file, not a path to follow (it reads "NAME (deleted)" for a
// removed file). Nothing for any other path. FileError for a descriptor of
// another process or one this process does not have open.
std::optional<int> OwnDescriptorOfPath(const QString& path);

// Replaces the regular file at the end of path's chain of symbolic links, or
// creates it, so that a reader sees either the old or the new content, never a
// part: the bytes go to a file without a name in the same folder, are flushed to
// disk, get a name and are renamed over the old file. A killed save leaves
// nothing behind (or, where the file system has no unnamed files, a temporary
// ".NAME.keyfort-save-XXXXXX" that the next save removes; no other file is). The replaced file keeps its
// owner (when the process may give it), group and mode. A file that may not be written, a folder, a device or
// a FIFO is refused. Runs under the file's lock. Raises FileError (path and reason; the folder when it is the
// cause) and leaves the old file untouched when any step fails. Returns the stamp of the new file.
FileStamp SaveFileAtomically(const QString& path, QByteArrayView bytes, const SaveOptions& options = {});

// Reads a whole regular file (never blocks on a FIFO or reads a device); raises
// FileError (path and reason) when it cannot, or when it holds more than maxSize
// bytes (before reading them). The stamp of what was read goes to stamp when given.
QByteArray ReadWholeFile(const QString& path, FileStamp* stamp = nullptr, qint64 maxSize = -1);

// The first bytes of a regular file (at most size), read as ReadWholeFile does.
QByteArray ReadFileStart(const QString& path, qint64 size, qint64 maxSize = -1);

// The stamp of the file at path now (its bytes read for the digest); nothing
// when there is none.
std::optional<FileStamp> CurrentFileStamp(const QString& path);

} // namespace keyfort
