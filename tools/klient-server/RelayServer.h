#pragma once

#include "RelayListener.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// Relays every chunk any client sends, unchanged, to every connected client (the sender
// included). All on the caller's thread and event loop.
//
// Fair to slow readers: while any client has more than the queue limit waiting, the relay reads
// from nobody, so the kernel's flow control slows every sender down to the pace of the slowest
// reader and no queue grows past the limit by more than one read. Only a client that takes no
// byte at all for the stall limit while bytes wait for it is dropped.
//
// A client that half-closes still gets everything that was queued for it up to then, its own
// last words included; then the relay closes that connection.
//
// Past the client limit a new connection is closed at once. When the process runs out of
// descriptors or the kernel of memory, the relay stops accepting for a short pause and leaves
// new connections waiting in the listening socket's backlog until its clients leave
// (RelayListener).
class RelayServer : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 DefaultQueueLimit = 1024 * 1024;
    static constexpr std::chrono::milliseconds DefaultStallLimit{10000};
    static constexpr int DefaultMaxClients = 256;
    using Clock = std::function<std::chrono::milliseconds()>;

    explicit RelayServer(QObject *parent = nullptr);
    ~RelayServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    // Takes over a socket that is already listening (handed over by a service manager).
    bool adoptListener(int descriptor);
    // Stops listening and disconnects every client, after handing the kernel what it takes.
    void close();

    bool isListening() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;
    QAbstractSocket::SocketError serverError() const;
    QString errorString() const;

    // Bytes waiting for one client beyond which the relay stops reading from every sender.
    void setQueueLimit(qint64 bytes) { queueLimit_ = bytes; }
    qint64 queueLimit() const { return queueLimit_; }
    // How long a client may take nothing while bytes wait for it before it is dropped.
    void setStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
    std::chrono::milliseconds stallLimit() const { return stallLimit_; }
    // Clients served at once; a connection past them is closed as soon as it is accepted.
    void setMaxClients(int clients) { maxClients_ = clients; }
    int maxClients() const { return maxClients_; }
    // The time source of the stall limit (a steady clock unless a test sets its own).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Drops every client that has made no progress for the stall limit while bytes wait for
    // it. Runs every second while anything waits; public so a test can run it at a time it
    // chose on its own clock.
    void checkProgress();

    qsizetype clientCount() const { return qsizetype(clients_.size()); }
    // Bytes accepted from senders and not yet taken by the kernel, over all clients.
    qint64 queuedBytes() const;
    // Bytes the kernel has taken for the client at `peer` so far, and bytes waiting for it now;
    // -1 for no such client.
    qint64 bytesSentTo(const QString &peer) const;
    qint64 bytesWaitingFor(const QString &peer) const;
    // True while reading is held back because a client has more than the limit waiting.
    bool isHoldingBack() const { return holdingBack_; }

    // "127.0.0.1:5000" or "[::1]:5000".
    static QString endpoint(const QHostAddress &address, quint16 port);

signals:
    void clientConnected(const QString &peer);
    void clientDisconnected(const QString &peer);
    // The peer half-closed; the bytes still waiting for it go out before the relay closes.
    void clientHalfClosed(const QString &peer, qint64 waitingBytes);
    void clientDropped(const QString &peer, qint64 waitingBytes, std::chrono::milliseconds idle);
    // Closed at once: the client limit was reached.
    void clientRefused(const QString &peer);
    // Accepting failed for want of descriptors or memory (`reason` says which, and the limit)
    // and pauses; once per spell of such failures, which ends when no connection waits any more
    // (a flood's connections may still fill the descriptors again as they are taken and leave).
    void acceptingPaused(const QString &reason);

private:
    struct Client;

    // A connection the listener accepted: served, or closed at once past the client limit.
    void accepted(int descriptor);
    void adopt(int descriptor);
    void readFrom(Client *client);
    void writeTo(Client *client);
    void broadcast(const QByteArray &bytes);
    bool flush(Client &client);
    void updateHoldBack();
    // Closes and forgets the client; `dropped` says whether it was cut off for stalling.
    void remove(Client *client, bool dropped);
    std::chrono::milliseconds now() const { return clock_(); }

    // Bounds what one read adds to every queue, and so how far past the limit a queue can grow
    // before the relay stops reading.
    static constexpr std::size_t ReadChunk = 64 * 1024;
    RelayListener listener_;
    std::vector<char> readBuffer_ = std::vector<char>(ReadChunk);
    std::vector<std::unique_ptr<Client>> clients_; // in the order they joined
    QTimer progressTimer_;
    Clock clock_;
    qint64 queueLimit_ = DefaultQueueLimit;
    std::chrono::milliseconds stallLimit_ = DefaultStallLimit;
    int maxClients_ = DefaultMaxClients;
    bool holdingBack_ = false;
};
