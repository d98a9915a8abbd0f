/*
 * Reads secret lines from standard input through one static read-ahead buffer, copying each line
 * out and wiping the consumed bytes as it goes, and writes bytes to the standard streams or an
 * open descriptor. When standard input is a terminal, ReadSecretLine prints the prompt to standard
 * error and holds an EchoOff while it reads: echo is turned off, and signal handlers restore the
 * saved terminal state if the program is ended midway. ReturnUnreadInput seeks back over buffered
 * but unused bytes so that a later reader continues after the last line taken. WriteOut and
 * WriteTo throw OutputError on an incomplete write, while WriteErr ignores failures.
 */
#include "cli/Terminal.h"

#include <QByteArray>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace keyfort::cli {

namespace {

// The terminal state to restore when a signal ends the program while echo is off.
termios g_saved{};
// Set only when tcsetattr succeeded. Because both the handler and the destructor use exchange, the
// saved state is restored at most once.
std::atomic<bool> g_echoOff{false};

// Restores the terminal first, then puts back the default action and raises the signal again, so
// the process ends or stops as it would have without this handler.
void RestoreAndReraise(int signal)
{
    if (g_echoOff.exchange(false))
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class EchoOff
{
public:
    EchoOff()
    {
        // If the attributes cannot be read, nothing is changed and no handlers are installed, so
        // m_count stays 0 and the destructor only checks g_echoOff.
        if (::tcgetattr(STDIN_FILENO, &g_saved) != 0)
            return;
        termios quiet = g_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the cursor moves on after the hidden input.
        quiet.c_lflag |= ECHONL;
        // Handlers go in before echo is turned off, so a signal right after tcsetattr already
        // finds one. m_old has room for exactly these five signals.
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
            m_old[m_count++] = {signal, std::signal(signal, RestoreAndReraise)};
        g_echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (g_echoOff.exchange(false))
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        for (int i = 0; i < m_count; ++i)
            std::signal(m_old[i].first, m_old[i].second);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    std::pair<int, sighandler_t> m_old[5];
    int m_count = 0;
};

// False when the bytes could not all be written; errno tells why.
bool WriteAll(int fd, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of zero bytes for a nonzero count would repeat forever, so it is reported as
        // ENOSPC.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Standard input read ahead. Lines are copied out and the bytes wiped at once:
// they may be passwords.
struct InputBuffer
{
    char bytes[65536];
    size_t start = 0;
    size_t end = 0;
    bool ended = false;

    void wipe(size_t from, size_t count) { SecureWipe(bytes + from, count); }
};

InputBuffer& Input()
{
    static InputBuffer input;
    return input;
}

// Appends to a line that may hold a secret: a growth leaves no copy behind.
void AppendSecret(QByteArray& line, const char* data, qsizetype size)
{
    // Growth is done by hand so that the old buffer can be wiped. For example, with capacity 256,
    // size 250 and 10 bytes to add, 512 bytes are reserved.
    if (line.size() + size > line.capacity()) {
        QByteArray bigger;
        bigger.reserve(std::max(line.capacity() * 2, line.size() + size));
        bigger.append(line);
        SecureWipe(line);
        line = std::move(bigger);
    }
    line.append(data, size);
}

std::optional<SecureBytes> ReadLine()
{
    InputBuffer& in = Input();
    QByteArray line;
    line.reserve(256);
    bool any = false;
    for (;;) {
        if (in.start == in.end) {
            if (in.ended)
                break;
            // From a terminal in canonical mode one read gives at most one line.
            const ssize_t n = ::read(STDIN_FILENO, in.bytes, sizeof in.bytes);
            // On an error or end of input, ended is set, and later calls return nothing without
            // reading again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                in.ended = true;
                break;
            }
            in.start = 0;
            in.end = static_cast<size_t>(n);
        }
        const char* from = in.bytes + in.start;
        const size_t available = in.end - in.start;
        const char* newline = static_cast<const char*>(std::memchr(from, '\n', available));
        const size_t take = newline ? static_cast<size_t>(newline - from) : available;
        // Set even when take is 0, so a bare "\n" gives an empty line rather than nullopt.
        any = true;
        AppendSecret(line, from, static_cast<qsizetype>(take));
        // The newline is consumed and wiped but not appended.
        const size_t used = take + (newline ? 1 : 0);
        in.wipe(in.start, used);
        in.start += used;
        if (newline)
            break;
    }
    // Nothing is returned only when input ended before any byte of this line; a last line without
    // a newline is still returned.
    if (!any)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return SecureBytes::adopt(std::move(line));
}

} // namespace

std::optional<SecureBytes> ReadSecretLine(const char* prompt)
{
    // Not a terminal: there is no prompt and the echo setting is left alone.
    if (!::isatty(STDIN_FILENO))
        return ReadLine();
    WriteErr(prompt);
    WriteErr(" ");
    // Created after the prompt is written and destroyed after ReadLine returns, so echo is off
    // only during the read.
    const EchoOff quiet;
    return ReadLine();
}

void ReturnUnreadInput()
{
    InputBuffer& in = Input();
    // On a pipe the seek fails and the unread bytes are lost; either way they are wiped and the
    // buffer is emptied.
    if (in.end > in.start)
        ::lseek(STDIN_FILENO, -static_cast<off_t>(in.end - in.start), SEEK_CUR);
    in.wipe(in.start, in.end - in.start);
    in.start = in.end = 0;
}

void WriteOut(QByteArrayView bytes)
{
    if (!WriteAll(STDOUT_FILENO, bytes))
        throw OutputError(std::string("Cannot write to standard output: ") + std::strerror(errno));
}

void WriteTo(int fd, QByteArrayView bytes, const QString& name)
{
    if (!WriteAll(fd, bytes))
        throw OutputError(QStringLiteral("Cannot write to \"%1\": %2")
                              .arg(name, QString::fromLocal8Bit(std::strerror(errno)))
                              .toStdString());
}

void WriteErr(QByteArrayView bytes)
{
    WriteAll(STDERR_FILENO, bytes);
}

} // namespace keyfort::cli
