#include "platform/SingleInstance.h"

#include "core/common/DebugTrace.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <unistd.h>

namespace keyfort {

namespace {

const QByteArray ActivateRequest = "activate\n";
const QByteArray ActivateAnswer = "done\n";

QString SafeName(QString text)
{
    for (QChar& c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    return text;
}

// The user's private runtime folder; without one a folder of our own in /tmp
// that only this user may enter.
QString RuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    const QString folder = QDir::tempPath() + QStringLiteral("/keyfort-") + QString::number(getuid());
    QDir().mkpath(folder);
    const QFileInfo info(folder);
    if (info.isDir() && !info.isSymLink() && info.ownerId() == getuid()) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }
    // Someone else made that folder: keep to the home folder.
    const QString own = QDir::homePath() + QStringLiteral("/.cache/keyfort");
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

QString DisplaySession()
{
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = QStringLiteral("nodisplay");
    return SafeName(display);
}

} // namespace

QString SingleInstanceSocketPath(const QString& name)
{
    return RuntimeFolder() + QLatin1Char('/') + SafeName(name) + QLatin1Char('-') + DisplaySession() +
           QStringLiteral(".socket");
}

bool IsAlreadyRunning(const QString& name, bool notify)
{
    QLocalSocket socket;
    socket.connectToServer(SingleInstanceSocketPath(name));
    if (!socket.waitForConnected(2000))
        return false;
    if (!notify)
        return true;
    socket.write(ActivateRequest);
    socket.flush();
    // Synchronous: the running copy answers once it has handled the request,
    // which may take as long as the user needs for the password dialog.
    QByteArray answer;
    for (;;) {
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(500)) {
            answer += socket.readAll();
            if (answer.contains('\n'))
                break;
        } else if (socket.state() != QLocalSocket::ConnectedState) {
            break;
        }
    }
    socket.abort();
    return true;
}

InstanceServer::InstanceServer(const QString& name, QObject* parent)
    : QObject(parent), m_path(SingleInstanceSocketPath(name)), m_server(std::make_unique<QLocalServer>())
{
    // No socket options: with them the socket would be renamed over a live one.
    // The folder is private to the user; the socket is made so too.
    if (!m_server->listen(m_path)) {
        // A socket file left by a copy that died answers no connection: remove it.
        // A live one means another copy won the race to start.
        if (m_server->serverError() == QAbstractSocket::AddressInUseError && !IsAlreadyRunning(name, false)) {
            QLocalServer::removeServer(m_path);
            m_server->listen(m_path);
        }
    }
    if (m_server->isListening())
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    else
        TraceLine("SingleInstance: not listening");
    connect(m_server.get(), &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
}

InstanceServer::~InstanceServer()
{
    if (m_server)
        m_server->close();
}

bool InstanceServer::Listening() const
{
    return m_server->isListening();
}

void InstanceServer::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void InstanceServer::OnReadyRead(QLocalSocket* socket)
{
    QPointer<QLocalSocket> guard(socket);
    if (!socket->canReadLine())
        return;
    const QByteArray line = socket->readLine(64);
    if (line != ActivateRequest) {
        socket->disconnectFromServer();
        return;
    }
    Q_EMIT activationRequested();
    if (guard) {
        guard->write(ActivateAnswer);
        guard->flush();
        guard->disconnectFromServer();
    }
}

} // namespace keyfort
