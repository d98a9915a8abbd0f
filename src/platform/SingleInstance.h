#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace keyfort {

// One running copy per user and display session. The first copy listens on a
// local socket in the user's private runtime folder, named after the display; a
// second copy connects, sends one activation request and waits until the first
// has handled it (which may include the master password dialog).

// The socket path for this user and display session.
QString SingleInstanceSocketPath(const QString& name);

// True when a copy already listens on the socket of that name; with notify set
// it first hands that copy one activation request and waits for its answer.
bool IsAlreadyRunning(const QString& name, bool notify);

class InstanceServer : public QObject
{
    Q_OBJECT

public:
    // Listens on the socket of that name; Listening() tells whether it could.
    explicit InstanceServer(const QString& name, QObject* parent = nullptr);
    ~InstanceServer() override;

    bool Listening() const;
    QString SocketPath() const { return m_path; }

Q_SIGNALS:
    // A second copy asks to be shown; the answer goes back when every slot returned.
    void activationRequested();

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);

    QString m_path;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace keyfort
