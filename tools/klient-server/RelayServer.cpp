#include "RelayServer.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {
// Bounds what one sender can push into every queue per pass of the event loop, so the queues
// drain between passes and only a client that truly stopped reading reaches the limit.
constexpr qint64 ReadChunk = 64 * 1024;
constexpr int ListenBacklog = 256;
} // namespace

RelayServer::RelayServer(QObject *parent) : QObject(parent), server_(new QTcpServer(this))
{
    server_->setListenBacklogSize(ListenBacklog);
    connect(server_, &QTcpServer::newConnection, this, &RelayServer::acceptPending);
}

RelayServer::~RelayServer()
{
    // Sockets die before the QObject base would delete them, so none reports back into a
    // half-destroyed relay.
    const auto clients = clients_.keys();
    clients_.clear();
    for (QTcpSocket *client : clients) {
        client->disconnect(this);
        delete client;
    }
}

bool RelayServer::listen(const QHostAddress &address, quint16 port)
{
    return server_->listen(address, port);
}

void RelayServer::close()
{
    server_->close();
    const auto clients = clients_.keys();
    for (QTcpSocket *client : clients) {
        const QString peer = clients_.take(client);
        client->disconnect(this);
        client->flush(); // what the kernel takes now still goes out before the FIN
        client->abort();
        client->deleteLater();
        emit clientDisconnected(peer);
    }
}

bool RelayServer::isListening() const
{
    return server_->isListening();
}

QHostAddress RelayServer::serverAddress() const
{
    return server_->serverAddress();
}

quint16 RelayServer::serverPort() const
{
    return server_->serverPort();
}

QAbstractSocket::SocketError RelayServer::serverError() const
{
    return server_->serverError();
}

QString RelayServer::errorString() const
{
    return server_->errorString();
}

QString RelayServer::endpoint(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

void RelayServer::acceptPending()
{
    while (QTcpSocket *client = server_->nextPendingConnection()) {
        client->setParent(this);
        client->setReadBufferSize(ReadChunk);
        // Chat lines are small; do not let Nagle hold back an echo.
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const QString peer = endpoint(client->peerAddress(), client->peerPort());
        clients_.insert(client, peer);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { relayFrom(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { forget(client); });
        emit clientConnected(peer);
    }
}

void RelayServer::relayFrom(QTcpSocket *sender)
{
    const QByteArray bytes = sender->readAll();
    if (!bytes.isEmpty())
        broadcast(bytes);
}

void RelayServer::broadcast(const QByteArray &bytes)
{
    const auto clients = clients_.keys();
    for (QTcpSocket *client : clients) {
        if (client->state() == QAbstractSocket::ConnectedState)
            client->write(bytes);
    }
    for (QTcpSocket *client : clients) {
        if (clients_.contains(client) && client->bytesToWrite() > queueLimit_)
            drop(client);
    }
}

void RelayServer::drop(QTcpSocket *client)
{
    const QString peer = clients_.take(client);
    const qint64 unsent = client->bytesToWrite();
    client->disconnect(this);
    client->abort();
    client->deleteLater();
    emit clientDropped(peer, unsent);
}

void RelayServer::forget(QTcpSocket *client)
{
    if (!clients_.contains(client))
        return;
    const QString peer = clients_.take(client);
    client->disconnect(this);
    client->deleteLater();
    emit clientDisconnected(peer);
}
