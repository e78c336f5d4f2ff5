#pragma once

#include <QAbstractSocket>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// Relays every chunk any client sends, unchanged, to every connected client (the sender
// included). All on the caller's thread and event loop.
class RelayServer : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 DefaultQueueLimit = 8 * 1024 * 1024;

    explicit RelayServer(QObject *parent = nullptr);
    ~RelayServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    // Stops listening and disconnects every client.
    void close();

    bool isListening() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;
    QAbstractSocket::SocketError serverError() const;
    QString errorString() const;

    // Unsent bytes a client may have queued before it is dropped.
    void setQueueLimit(qint64 bytes) { queueLimit_ = bytes; }
    qint64 queueLimit() const { return queueLimit_; }
    qsizetype clientCount() const { return clients_.size(); }

    // "127.0.0.1:5000" or "[::1]:5000".
    static QString endpoint(const QHostAddress &address, quint16 port);

signals:
    void clientConnected(const QString &peer);
    void clientDisconnected(const QString &peer);
    void clientDropped(const QString &peer, qint64 unsentBytes);

private:
    void acceptPending();
    void relayFrom(QTcpSocket *sender);
    void broadcast(const QByteArray &bytes);
    void drop(QTcpSocket *client);
    void forget(QTcpSocket *client);

    QTcpServer *server_;
    QHash<QTcpSocket *, QString> clients_; // socket -> peer, kept for the log after it closes
    qint64 queueLimit_ = DefaultQueueLimit;
};
