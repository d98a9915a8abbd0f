/*
 * Diagnostic lines go out through one process-wide Channel, built on first use by channel(), which
 * holds a non-blocking datagram socket aimed at the path from DebugTraceSocketPath. InitDebugTrace
 * and TraceLine each take the channel's mutex and call open(), which does its setup once.
 * TraceLine adds CR LF and sends the line as TracePieceSize-byte datagrams. TraceException builds
 * a line with a fixed prefix and passes it to TraceLine.
 */
#include "core/common/DebugTrace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace keyfort {
namespace {

// State shared by every thread; the shown callers call open and send only while holding lock.
struct Channel
{
    std::mutex lock;
    int fd = -1;
    sockaddr_un address{};
    socklen_t addressLength = 0;
    bool ready = false;

    ~Channel()
    {
        if (fd >= 0)
            ::close(fd);
    }

    void open()
    {
        if (ready)
            return;
        // Set before any check, so an empty or too-long path or a failed socket is not retried on
        // each line; the channel then stays silent for the rest of the process.
        ready = true;
        const QByteArray path = QFile::encodeName(DebugTraceSocketPath());
        // sun_path needs room for the path and a terminating zero; address{} starts zero-filled,
        // so the copy below stays terminated.
        if (path.isEmpty() || path.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
            return;
        // When this fails, fd stays -1 and send drops every piece.
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        // The length counts the terminating zero: a 30-byte path gives offsetof(sun_path) + 31.
        addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    }

    void send(const char* data, size_t size)
    {
        if (fd < 0)
            return;
        // A missing or slow monitor drops the piece; the writer never waits.
        ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), addressLength);
    }
};

Channel& channel()
{
    // Built on the first call with thread-safe initialization; its destructor closes the socket at
    // exit.
    static Channel instance;
    return instance;
}

} // namespace

QString DebugTraceSocketPath()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(QFile::decodeName(runtime)).filePath(QStringLiteral("keyfort-trace.socket"));
    // A shared folder such as /tmp would let another user bind the name first:
    // use a folder of our own there, private to us, or none at all.
    const QByteArray folder =
        QFile::encodeName(QDir::tempPath()) + "/keyfort-" + QByteArray::number(::getuid());
    // EEXIST is accepted because the folder may be left from an earlier run; the lstat check below
    // decides whether it can be used.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info
    {
    };
    // lstat does not follow a symbolic link, so a link fails S_ISDIR; the folder must belong to
    // this user and give no rights to group or others.
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return QFile::decodeName(folder) + QStringLiteral("/trace.socket");
}

void InitDebugTrace()
{
    Channel& c = channel();
    const std::lock_guard guard(c.lock);
    c.open();
}

void TraceLine(QByteArrayView line)
{
    Channel& c = channel();
    const std::lock_guard guard(c.lock);
    c.open();
    // A copy, so that CR LF can be appended to the line.
    QByteArray text(line.data(), line.size());
    text.append("\r\n");
    // A 300-byte line becomes 302 bytes and goes as pieces of 128, 128 and 46; only the last ends
    // with CR LF.
    for (qsizetype pos = 0; pos < text.size(); pos += TracePieceSize) {
        const qsizetype n = std::min<qsizetype>(TracePieceSize, text.size() - pos);
        c.send(text.constData() + pos, static_cast<size_t>(n));
    }
}

void TraceException(const char* routine)
{
    QByteArray line("KEYFORT Exception ---- ");
    line.append(routine);
    line.append("()");
    TraceLine(line);
}

} // namespace keyfort
