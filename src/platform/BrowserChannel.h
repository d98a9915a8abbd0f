#pragma once

// Keyfort's end of the browser channel: a local socket in the user's runtime
// folder where the browser's native host (`keyfort-browser-host`, started by
// the browser for our extension) connects. Only a peer of this user running
// that program is accepted. Each message is one frame: a 32-bit length in the
// machine's byte order, then that many bytes (64 KiB at most) of a JSON object
// with a string "type". A connection that sends anything else is dropped.

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <map>

class QLocalServer;
class QLocalSocket;

namespace keyfort {

inline constexpr int BrowserFrameLimit = 64 * 1024;

class BrowserChannel : public QObject
{
    Q_OBJECT

public:
    // What a connected host told in its hello.
    struct Peer
    {
        QString browser;
        qint64 browserPid = 0;
    };

    static constexpr const char* HostProgram = "keyfort-browser-host";

    // allowedProgram: the file name of the only program that may connect
    // (another one only for tests of the channel itself).
    explicit BrowserChannel(QObject* parent = nullptr,
                            QString allowedProgram = QString::fromLatin1(HostProgram));
    ~BrowserChannel() override;

    // $XDG_RUNTIME_DIR/keyfort/browser.sock (/run/user/UID without the variable).
    static QString DefaultSocketPath();

    // Listens at the path: its folder is made private to this user, a socket
    // left behind there is replaced only when nobody answers on it. False (and a
    // trace line) when that cannot be done.
    bool Listen(const QString& path = DefaultSocketPath());
    bool Listening() const;
    QString SocketPath() const { return m_path; }

    // Connections that have said hello.
    QList<int> Connections() const;
    Peer PeerOf(int connection) const;
    // The browser processes of the connected hosts.
    QList<qint64> BrowserPids() const;

    // Sends one message; false when the connection is gone or the message is
    // over the limit. The frame's bytes are wiped after handing them over.
    bool Send(int connection, const QJsonObject& message);
    void Broadcast(const QJsonObject& message);

Q_SIGNALS:
    // A host said hello.
    void PeerConnected(int connection);
    // A message after the hello.
    void MessageReceived(int connection, const QJsonObject& message);
    void PeerDisconnected(int connection);

private:
    struct Connection
    {
        QLocalSocket* socket = nullptr;
        QByteArray buffer;
        bool hello = false;
        Peer peer;
    };

    void Accept();
    bool PeerAllowed(QLocalSocket* socket) const;
    void Read(int connection);
    void Drop(int connection, const char* why);

    QString m_allowedProgram;
    QString m_path;
    QLocalServer* m_server = nullptr;
    std::map<int, Connection> m_connections;
    int m_nextId = 1;
};

} // namespace keyfort
