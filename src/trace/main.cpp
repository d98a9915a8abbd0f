// keyfort-trace: listens on the trace channel and prints every piece that arrives.

#include "core/common/DebugTrace.h"

#include <QByteArray>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int)
{
    stopRequested = 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "Usage: keyfort-trace\nPrints the trace lines of running Keyfort programs until interrupted.\n");
        return 0;
    }
    const QByteArray path = QFile::encodeName(keyfort::DebugTraceSocketPath());
    sockaddr_un address{};
    if (path.isEmpty()) {
        std::fprintf(stderr, "keyfort-trace: no private folder for the socket: set XDG_RUNTIME_DIR, or make "
                             "keyfort-<uid> in the temporary folder yours with mode 0700\n");
        return 1;
    }
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        std::fprintf(stderr, "keyfort-trace: socket path too long: %s\n", path.constData());
        return 1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("keyfort-trace: socket");
        return 1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ::unlink(path.constData()); // a stale socket of an earlier monitor
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        std::perror("keyfort-trace: bind");
        return 1;
    }
    struct sigaction action
    {
    };
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char piece[keyfort::TracePieceSize + 1];
    while (!stopRequested) {
        const ssize_t n = ::recv(fd, piece, keyfort::TracePieceSize, 0);
        if (n < 0)
            continue; // interrupted by a signal
        std::fwrite(piece, 1, static_cast<size_t>(n), stdout);
        std::fflush(stdout);
    }
    ::close(fd);
    ::unlink(path.constData());
    return 0;
}
