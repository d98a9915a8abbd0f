#include "cli/Terminal.h"

#include <QByteArray>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace keyfort::cli {

namespace {

// The terminal state to restore when a signal ends the program while echo is off.
termios g_saved{};
std::atomic<bool> g_echoOff{false};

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
        if (::tcgetattr(STDIN_FILENO, &g_saved) != 0)
            return;
        termios quiet = g_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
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

void WriteAll(int fd, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        left -= n;
    }
}

// Reads one line byte by byte, so that nothing beyond it is consumed.
std::optional<SecureBytes> ReadLine()
{
    QByteArray line;
    line.reserve(256); // grown by doubling: wipe what a growth leaves behind
    char c = 0;
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (line.size() == line.capacity()) {
            QByteArray bigger;
            bigger.reserve(line.capacity() * 2);
            bigger.append(line);
            SecureWipe(line);
            line = std::move(bigger);
        }
        line.append(c);
    }
    c = 0;
    if (!any)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return SecureBytes::adopt(std::move(line));
}

} // namespace

std::optional<SecureBytes> ReadSecretLine(const char* prompt)
{
    if (!::isatty(STDIN_FILENO))
        return ReadLine();
    WriteErr(prompt);
    WriteErr(" ");
    const EchoOff quiet;
    return ReadLine();
}

void WriteOut(QByteArrayView bytes)
{
    WriteAll(STDOUT_FILENO, bytes);
}

void WriteErr(QByteArrayView bytes)
{
    WriteAll(STDERR_FILENO, bytes);
}

} // namespace keyfort::cli
