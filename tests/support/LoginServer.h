#pragma once

// A tiny HTTP server on loopback for browser tests: serves a login page, notes
// when a page has loaded (the page fetches /ready), and keeps every posted login
// (form fields "user" and "pass"). Lives on the GUI thread; ready and readyTick
// may be read from any thread.

#include "core/common/Utils.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <atomic>

namespace keyfort::test {

class LoginServer : public QObject
{
public:
    // afterLogin: the page that answers a posted login (the login page again when empty).
    explicit LoginServer(QByteArray page, QByteArray afterLogin = {})
        : m_page(std::move(page)), m_afterLogin(std::move(afterLogin))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }

    std::atomic<int> ready{0};
    // TickCount() of the last /ready.
    std::atomic<qint64> readyTick{0};
    QList<QPair<QString, QString>> logins;

private:
    void handle(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray header = buffer.left(headerEnd);
        qsizetype length = 0;
        for (const QByteArray& line : header.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headerEnd + 4, length);
        const QByteArray request = header.left(header.indexOf('\r'));
        m_buffers.remove(socket);
        QByteArray reply = m_page;
        QByteArray type = "text/html; charset=utf-8";
        if (request.startsWith("GET /ready")) {
            readyTick = TickCount();
            ++ready;
            reply = "ok";
            type = "text/plain";
        } else if (request.startsWith("POST /login")) {
            const QUrlQuery query(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
            logins.append({query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded),
                           query.queryItemValue(QStringLiteral("pass"), QUrl::FullyDecoded)});
            if (!m_afterLogin.isEmpty())
                reply = m_afterLogin;
        } else if (!request.startsWith("GET / ")) {
            reply = "not found";
            type = "text/plain";
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
        socket->disconnectFromHost();
    }

    QByteArray m_page;
    QByteArray m_afterLogin;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace keyfort::test
