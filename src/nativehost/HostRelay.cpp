/*
 * Relays native-messaging frames between the browser on standard input and output and a local
 * Unix-socket server. run() polls standard input and, while connected, the socket. readBrowser()
 * and readKeyfort() feed their own FrameReader and forward each checked frame to the other side. A
 * lost server connection is retried once a second. reportStatus() tells the browser whenever
 * connectivity changes. m_status carries a nonzero exit code from the read handlers back to run().
 */
#include "HostRelay.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace keyfort::nativehost {

namespace {

// write() may write only part of the data, so this loops. It retries on EINTR and reports false on
// an error or a zero-byte write.
bool WriteAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void Tell(const char* text)
{
    std::fprintf(stderr, "keyfort-browser-host: %s\n", text);
}

QByteArray Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

std::optional<Caller> IdentifyCaller(const QStringList& arguments, const QString& chromiumOrigin,
                                     const QString& geckoId)
{
    if (arguments.size() >= 2 && arguments.at(1).startsWith(QLatin1String("chrome-extension://"))) {
        if (!chromiumOrigin.isEmpty() && arguments.at(1) == chromiumOrigin)
            return Caller{QStringLiteral("chromium"), arguments.at(1)};
        return std::nullopt;
    }
    if (arguments.size() >= 3 && !geckoId.isEmpty() && arguments.at(2) == geckoId)
        return Caller{QStringLiteral("firefox"), arguments.at(2)};
    return std::nullopt;
}

QString SocketPath()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // This fallback is used when XDG_RUNTIME_DIR is unset or empty.
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    return runtime + QStringLiteral("/keyfort/browser.sock");
}

HostRelay::HostRelay(Caller caller, QString socketPath)
    : m_caller(std::move(caller)), m_socketPath(std::move(socketPath))
{}

HostRelay::~HostRelay()
{
    disconnect();
}

bool HostRelay::toBrowser(const QByteArray& json)
{
    return WriteAll(STDOUT_FILENO, EncodeFrame(json));
}

bool HostRelay::sendError(const QString& error)
{
    return toBrowser(
        Compact({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("error"), error}}));
}

bool HostRelay::reportStatus(bool keyfort)
{
    // A status frame is sent only on a change. m_reported starts empty and never equals a bool, so
    // the first call always sends.
    if (m_reported == keyfort)
        return true;
    m_reported = keyfort;
    return toBrowser(
        Compact({{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("keyfort"), keyfort}}));
}

bool HostRelay::connectToKeyfort()
{
    const QByteArray path = m_socketPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep room for a terminating zero, which the zeroed address already supplies.
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    // Whoever can create the socket file could listen in Keyfort's place: talk
    // only to a server of our own user.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        // The refusal is printed only once, so retries every second do not repeat it on stderr.
        if (!m_peerRefusalTold)
            Tell("the socket's server runs as another user; not connecting");
        m_peerRefusalTold = true;
        return false;
    }
    m_socket = fd;
    // A fresh reader discards any partial frame left from an earlier connection.
    m_fromKeyfort = FrameReader();
    // The hello frame names the caller checked by IdentifyCaller and gives the parent process id
    // as the browser's pid.
    const QJsonObject hello{{QStringLiteral("type"), QStringLiteral("hello")},
                            {QStringLiteral("browser"), m_caller.browser},
                            {QStringLiteral("extension"), m_caller.extension},
                            {QStringLiteral("browserPid"), static_cast<qint64>(::getppid())},
                            {QStringLiteral("version"), 1}};
    // If the hello cannot be written, the socket is closed, so the connection counts as failed.
    if (!WriteAll(m_socket, EncodeFrame(Compact(hello)))) {
        disconnect();
        return false;
    }
    return true;
}

void HostRelay::disconnect()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

bool HostRelay::readBrowser()
{
    char chunk[16384];
    // There is one read per poll wakeup. A chunk may hold several frames or part of one, so next()
    // is drained until NeedMore.
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    m_fromBrowser.append(chunk, n);
    for (;;) {
        switch (m_fromBrowser.next()) {
        case FrameReader::Result::NeedMore:
            return true;
        case FrameReader::Result::Lost:
            // The stream cannot be resynchronised. After a best-effort error message the relay
            // ends with status 1.
            sendError(QStringLiteral("message length out of step; closing"));
            Tell("a message length from the browser is out of step; closing");
            m_status = 1;
            return false;
        case FrameReader::Result::TooLong:
            // A refused frame is reported, and reading continues with the frames after it.
            if (!sendError(QStringLiteral("message over 64 KiB refused")))
                return false;
            continue;
        case FrameReader::Result::Frame:
            break;
        }
        const std::optional<QString> type = FrameType(m_fromBrowser.frame());
        if (!type) {
            if (!sendError(QStringLiteral("message is not a JSON object with a string type")))
                return false;
            continue;
        }
        // The host alone says who is calling.
        if (*type == QLatin1String("hello")) {
            if (!sendError(QStringLiteral("hello comes from the host only")))
                return false;
            continue;
        }
        // Without Keyfort there is no one to pass it to; the extension knows
        // from the status.
        if (m_socket >= 0 && !WriteAll(m_socket, EncodeFrame(m_fromBrowser.frame()))) {
            // A failed write drops the connection and the frame. The browser then learns from a
            // status false frame.
            disconnect();
            if (!reportStatus(false))
                return false;
        }
    }
}

void HostRelay::readKeyfort()
{
    char chunk[16384];
    const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR)
        return;
    // A zero return means the server closed. Disconnecting makes run() report status false and
    // start retrying.
    if (n <= 0) {
        disconnect();
        return;
    }
    m_fromKeyfort.append(chunk, n);
    for (;;) {
        switch (m_fromKeyfort.next()) {
        case FrameReader::Result::NeedMore:
            return;
        case FrameReader::Result::Lost:
            Tell("a message length from Keyfort is out of step; reconnecting");
            // Reconnecting recovers from a desync on the server side, because connectToKeyfort()
            // resets m_fromKeyfort.
            disconnect();
            return;
        case FrameReader::Result::TooLong:
            Tell("a message over 64 KiB from Keyfort dropped");
            continue;
        case FrameReader::Result::Frame:
            break;
        }
        // Only JSON objects with a string type are passed to the browser.
        if (!FrameType(m_fromKeyfort.frame())) {
            Tell("a malformed message from Keyfort dropped");
            continue;
        }
        if (!toBrowser(m_fromKeyfort.frame())) {
            // Failing to write to standard output means the browser is gone. Setting m_status
            // makes run() return 1.
            m_status = 1;
            return;
        }
    }
}

int HostRelay::run()
{
    using Clock = std::chrono::steady_clock;
    constexpr auto RetryEvery = std::chrono::seconds(1);
    // lastTry starts now, so after a failed first connection the next try comes one second later.
    auto lastTry = Clock::now();
    // A failed first connection still starts the relay. Only a failed write of the status frame
    // ends it here.
    if (!reportStatus(connectToKeyfort()))
        return 1;
    for (;;) {
        // The socket entry is polled only while connected. The count passed to poll() leaves it
        // out otherwise.
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {m_socket, POLLIN, 0}};
        int timeout = -1;
        if (m_socket < 0) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(lastTry + RetryEvery - Clock::now());
            // While disconnected, poll waits until the next retry is due, clamped at zero. For
            // example, after a try 700 ms ago it waits 300 ms. While connected it waits with no
            // limit.
            timeout = static_cast<int>(qMax<qint64>(0, wait.count()));
        }
        const int ready = ::poll(fds, m_socket >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR)
            return 1;
        // revents are read only when poll reported ready descriptors. A false return from
        // readBrowser ends the loop, with status 0 for closed input or a failed error write, and 1
        // for a lost stream.
        if (ready > 0 && fds[0].revents != 0 && !readBrowser())
            return m_status;
        if (m_status != 0)
            return m_status;
        // The m_socket check matters because readBrowser may have disconnected during this pass.
        if (m_socket >= 0 && ready > 0 && fds[1].revents != 0) {
            readKeyfort();
            if (m_status != 0)
                return m_status;
        }
        // The retry runs on the timeout as well as after traffic, once a full second has passed
        // since the last try.
        if (m_socket < 0 && Clock::now() - lastTry >= RetryEvery) {
            lastTry = Clock::now();
            connectToKeyfort();
        }
        // This reports any change in connectivity caused in this pass by a disconnect or a
        // reconnect.
        if (!reportStatus(m_socket >= 0))
            return 1;
    }
}

} // namespace keyfort::nativehost
