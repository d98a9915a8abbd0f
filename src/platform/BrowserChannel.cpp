/*
 * Accepts local-socket connections from the browser host, checks that each peer is this user
 * running the allowed program, and splits incoming bytes into length-prefixed JSON frames. Listen
 * prepares a private folder and the socket. Accept stores each admitted peer in m_connections
 * under the next id. Read buffers bytes per connection, requires a hello first and emits later
 * messages as signals. Drop forgets a connection, while Send and Broadcast frame outgoing messages
 * only for connections that said hello; buffers and frames are wiped after use.
 */
#include "platform/BrowserChannel.h"

#include "core/common/DebugTrace.h"
#include "core/common/SecureBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyfort {

namespace {

// The length prefix is copied raw with memcpy, so both ends must share the machine's byte order.
constexpr int HeaderSize = 4;
// How long a probe waits for an answer on an existing socket file before that file is treated as
// left behind and removed.
constexpr int StaleCheckMs = 300;

void Trace(const QByteArray& text)
{
    TraceLine("BROWSER CHANNEL: " + text);
}

// The folder of the socket, made and kept private to this user.
bool PrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // An existing folder (EEXIST) is accepted here and checked below like a new one.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    // lstat does not follow links, so a symbolic link in place of the folder fails S_ISDIR; the
    // folder must also belong to the calling user.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // The mode is tightened to 0700 only when it differs, and a failed chmod makes the folder
    // unusable.
    return (info.st_mode & 0777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

} // namespace

BrowserChannel::BrowserChannel(QObject* parent, QString allowedProgram)
    : QObject(parent), m_allowedProgram(std::move(allowedProgram))
{
    setObjectName(QStringLiteral("BrowserChannel"));
}

BrowserChannel::~BrowserChannel()
{
    // Signals are cut first so sockets deleted later by their parent cannot call Read or Drop on
    // this object; PeerDisconnected is not emitted here.
    for (auto& [id, connection] : m_connections) {
        connection.socket->disconnect(this);
        SecureWipe(connection.buffer);
    }
    if (m_server && m_server->isListening())
        m_server->close(); // removes the socket file
}

QString BrowserChannel::DefaultSocketPath()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    return runtime + QStringLiteral("/keyfort/browser.sock");
}

bool BrowserChannel::Listen(const QString& path)
{
    if (Listening())
        return true;
    if (!PrivateFolder(QFileInfo(path).absolutePath())) {
        Trace("no private folder for the socket");
        return false;
    }
    // exists() follows links, so isSymLink() also catches a link whose target is gone.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // Another Keyfort (of another display session) may be listening there.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(StaleCheckMs)) {
            Trace("another program listens on the socket");
            return false;
        }
        QFile::remove(path);
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        Trace("cannot listen on the socket");
        delete m_server;
        m_server = nullptr;
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    m_path = path;
    connect(m_server, &QLocalServer::newConnection, this, &BrowserChannel::Accept);
    return true;
}

bool BrowserChannel::Listening() const
{
    return m_server && m_server->isListening();
}

bool BrowserChannel::PeerAllowed(QLocalSocket* socket) const
{
    // SO_PEERCRED gives the user and process id of the connecting process, as they were when it
    // connected.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) !=
        0)
        return false;
    if (peer.uid != ::getuid() || peer.pid <= 0)
        return false;
    // The program the peer runs; a replaced or deleted file reads "... (deleted)".
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(peer.pid));
    // Only the file name is compared, e.g. "/usr/bin/keyfort-browser-host" gives
    // "keyfort-browser-host".
    return !exe.isEmpty() && QFileInfo(exe).fileName() == m_allowedProgram;
}

void BrowserChannel::Accept()
{
    // Drains every pending connection; refused ones are aborted and never get an id.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!PeerAllowed(socket)) {
            Trace("a peer that is not the browser host was refused");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int id = m_nextId++;
        m_connections[id].socket = socket;
        // The lambdas capture the id rather than a reference, so a dropped connection makes later
        // calls find nothing and return.
        connect(socket, &QLocalSocket::readyRead, this, [this, id] { Read(id); });
        connect(socket, &QLocalSocket::disconnected, this, [this, id] { Drop(id, nullptr); });
        Read(id); // bytes that came with the connection
    }
}

void BrowserChannel::Read(int id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection& connection = it->second;
    QByteArray chunk = connection.socket->readAll();
    connection.buffer.append(chunk);
    SecureWipe(chunk);
    // Example: a prefix of 10 with 14 buffered bytes yields one message; with 12 bytes it waits
    // for more. A prefix over 65536 drops at once without waiting for the body.
    while (connection.buffer.size() >= HeaderSize) {
        quint32 length = 0;
        std::memcpy(&length, connection.buffer.constData(), HeaderSize);
        if (length > quint32(BrowserFrameLimit))
            return Drop(id, "a message over the size limit");
        if (connection.buffer.size() < HeaderSize + qsizetype(length))
            return;
        QByteArray json = connection.buffer.mid(HeaderSize, length);
        connection.buffer.remove(0, HeaderSize + length);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        SecureWipe(json);
        // object() gives an empty object for arrays, so the "type" check below rejects them too.
        const QJsonObject message = document.object();
        if (error.error != QJsonParseError::NoError || !document.isObject() ||
            !message.value("type").isString())
            return Drop(id, "a malformed message");
        const QString type = message.value("type").toString();
        if (!connection.hello) {
            // A missing browserPid reads as 0 and fails the check.
            const qint64 pid = message.value("browserPid").toInteger();
            if (type != QLatin1String("hello") || pid <= 0)
                return Drop(id, "no hello first");
            connection.hello = true;
            connection.peer.browser = message.value("browser").toString();
            connection.peer.browserPid = pid;
            // Only the first 20 bytes of the browser name go to the trace.
            Trace("host connected for " + connection.peer.browser.toUtf8().left(20));
            Q_EMIT PeerConnected(id);
        } else {
            Q_EMIT MessageReceived(id, message);
        }
        // A slot may have dropped the connection.
        it = m_connections.find(id);
        if (it == m_connections.end())
            return;
    }
}

void BrowserChannel::Drop(int id, const char* why)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    // The entry is erased before any signal, so a PeerDisconnected handler no longer sees this id
    // in Connections().
    QLocalSocket* socket = it->second.socket;
    const bool said = it->second.hello;
    SecureWipe(it->second.buffer);
    m_connections.erase(it);
    socket->disconnect(this);
    // A null reason means the peer hung up itself: there is nothing to trace or abort.
    if (why) {
        Trace(QByteArray("connection dropped: ") + why);
        socket->abort();
    }
    // deleteLater, because Drop can run inside one of this socket's own signals.
    socket->deleteLater();
    if (said)
        Q_EMIT PeerDisconnected(id);
}

QList<int> BrowserChannel::Connections() const
{
    QList<int> ids;
    for (const auto& [id, connection] : m_connections) {
        if (connection.hello)
            ids.append(id);
    }
    return ids;
}

BrowserChannel::Peer BrowserChannel::PeerOf(int id) const
{
    const auto it = m_connections.find(id);
    // An unknown or dropped id gives an empty Peer with browserPid 0.
    return it == m_connections.end() ? Peer{} : it->second.peer;
}

QList<qint64> BrowserChannel::BrowserPids() const
{
    QList<qint64> pids;
    for (const auto& [id, connection] : m_connections) {
        if (connection.hello)
            pids.append(connection.peer.browserPid);
    }
    return pids;
}

bool BrowserChannel::Send(int id, const QJsonObject& message)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end() || !it->second.hello)
        return false;
    QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // The limit applies to the compact JSON text, not counting the 4-byte prefix, matching the
    // check in Read.
    if (json.size() > BrowserFrameLimit) {
        SecureWipe(json);
        Trace("a message over the size limit was not sent");
        return false;
    }
    const quint32 length = quint32(json.size());
    QByteArray frame(HeaderSize, Qt::Uninitialized);
    std::memcpy(frame.data(), &length, HeaderSize);
    frame.append(json);
    SecureWipe(json);
    // True only when the socket accepted the whole frame into its buffer; delivery is not awaited.
    const bool written = it->second.socket->write(frame) == frame.size();
    SecureWipe(frame);
    return written;
}

void BrowserChannel::Broadcast(const QJsonObject& message)
{
    // Failures are ignored, and connections that have not said hello are skipped.
    for (const int id : Connections())
        Send(id, message);
}

} // namespace keyfort
