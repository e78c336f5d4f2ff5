#include "RelayServer.h"

#include "SocketAddress.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The clients are plain non-blocking sockets on notifiers rather than QTcpSocket: QTcpSocket
// ends the whole connection when the peer half-closes and has no way to keep writing after
// that, and it reads on its own whenever data arrives, while the relay must leave unread
// bytes in the kernel so that TCP's flow control holds the sender back.

namespace {
constexpr std::chrono::seconds ProgressCheckInterval{1};

QString peerOf(int fd)
{
    QHostAddress host;
    quint16 port = 0;
    if (!addressOf(fd, ::getpeername, host, port))
        return QStringLiteral("unknown peer");
    return RelayServer::endpoint(host, port);
}
} // namespace

struct RelayServer::Client
{
    int fd = -1;
    QString peer; // kept for the log after the socket is gone
    QSocketNotifier *readable = nullptr;
    QSocketNotifier *writable = nullptr;
    std::deque<QByteArray> queue; // chunks shared with every other client's queue
    qsizetype sentOfFront = 0;
    qint64 waiting = 0;
    qint64 sent = 0;
    std::chrono::milliseconds lastProgress{0}; // last byte taken, or when bytes began to wait
    bool readClosed = false;                   // the peer half-closed; finish, then close
};

RelayServer::RelayServer(QObject *parent)
    : QObject(parent),
      listener_([this](int descriptor) { accepted(descriptor); },
                [this](int error) {
                    emit acceptingPaused(RelayListener::PauseReason(error, clientCount()));
                }),
      clock_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now().time_since_epoch());
      })
{
    progressTimer_.setInterval(ProgressCheckInterval);
    connect(&progressTimer_, &QTimer::timeout, this, &RelayServer::checkProgress);
}

RelayServer::~RelayServer()
{
    for (const auto &client : clients_)
        ::close(client->fd);
}

bool RelayServer::listen(const QHostAddress &address, quint16 port)
{
    return listener_.listen(address, port);
}

bool RelayServer::adoptListener(int descriptor)
{
    return listener_.adopt(descriptor);
}

void RelayServer::close()
{
    listener_.close();
    progressTimer_.stop();
    while (!clients_.empty()) {
        Client *client = clients_.front().get();
        flush(*client); // what the kernel takes now still goes out before the FIN
        remove(client, false);
    }
}

bool RelayServer::isListening() const
{
    return listener_.isListening();
}

QHostAddress RelayServer::serverAddress() const
{
    return listener_.address();
}

quint16 RelayServer::serverPort() const
{
    return listener_.port();
}

QAbstractSocket::SocketError RelayServer::serverError() const
{
    return listener_.error();
}

QString RelayServer::errorString() const
{
    return listener_.errorString();
}

void RelayServer::accepted(int descriptor)
{
    if (clientCount() >= maxClients_) {
        const QString peer = peerOf(descriptor);
        ::close(descriptor);
        emit clientRefused(peer);
        return;
    }
    adopt(descriptor);
}

qint64 RelayServer::queuedBytes() const
{
    qint64 total = 0;
    for (const auto &client : clients_)
        total += client->waiting;
    return total;
}

qint64 RelayServer::bytesSentTo(const QString &peer) const
{
    for (const auto &client : clients_) {
        if (client->peer == peer)
            return client->sent;
    }
    return -1;
}

qint64 RelayServer::bytesWaitingFor(const QString &peer) const
{
    for (const auto &client : clients_) {
        if (client->peer == peer)
            return client->waiting;
    }
    return -1;
}

QString RelayServer::endpoint(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

// `descriptor` comes from accept4(), non-blocking and closed on exec already.
void RelayServer::adopt(int descriptor)
{
    // Chat lines are small; do not let Nagle hold back an echo.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    auto owned = std::make_unique<Client>();
    Client *client = owned.get();
    client->fd = descriptor;
    client->peer = peerOf(descriptor);
    client->readable = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    client->writable = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    client->readable->setEnabled(!holdingBack_);
    client->writable->setEnabled(false);
    connect(client->readable, &QSocketNotifier::activated, this,
            [this, client] { readFrom(client); });
    connect(client->writable, &QSocketNotifier::activated, this,
            [this, client] { writeTo(client); });
    clients_.push_back(std::move(owned));
    emit clientConnected(client->peer);
}

void RelayServer::readFrom(Client *client)
{
    ssize_t n;
    do {
        n = ::recv(client->fd, readBuffer_.data(), readBuffer_.size(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            remove(client, false);
        return;
    }
    if (n == 0) {
        client->readClosed = true;
        client->readable->setEnabled(false);
        if (client->queue.empty())
            remove(client, false);
        else
            emit clientHalfClosed(client->peer, client->waiting);
        return;
    }
    // A copy of just the bytes read: a queued chunk holds no more memory than its size.
    broadcast(QByteArray(readBuffer_.data(), qsizetype(n)));
}

void RelayServer::writeTo(Client *client)
{
    if (!flush(*client) || (client->readClosed && client->queue.empty()))
        remove(client, false);
    updateHoldBack();
}

void RelayServer::broadcast(const QByteArray &bytes)
{
    std::vector<Client *> failed;
    for (const auto &client : clients_) {
        if (client->readClosed)
            continue;
        if (client->queue.empty())
            client->lastProgress = now();
        // Small chunks waiting behind each other are joined, so a queue of many tiny messages
        // costs about its bytes, not a chunk's bookkeeping each.
        if (!client->queue.empty() &&
            client->queue.back().size() + bytes.size() <= qsizetype(ReadChunk))
            client->queue.back().append(bytes);
        else
            client->queue.push_back(bytes);
        client->waiting += bytes.size();
        if (!flush(*client))
            failed.push_back(client.get());
    }
    for (Client *client : failed)
        remove(client, false);
    updateHoldBack();
    if (queuedBytes() > 0 && !progressTimer_.isActive())
        progressTimer_.start();
}

bool RelayServer::flush(Client &client)
{
    while (!client.queue.empty()) {
        const QByteArray &front = client.queue.front();
        const ssize_t n =
            ::send(client.fd, front.constData() + client.sentOfFront,
                   size_t(front.size() - client.sentOfFront), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return false;
        }
        client.lastProgress = now();
        client.waiting -= n;
        client.sent += n;
        client.sentOfFront += n;
        if (client.sentOfFront == front.size()) {
            client.queue.pop_front();
            client.sentOfFront = 0;
        }
    }
    client.writable->setEnabled(!client.queue.empty());
    return true;
}

void RelayServer::updateHoldBack()
{
    const bool over = std::any_of(clients_.begin(), clients_.end(), [this](const auto &client) {
        return client->waiting > queueLimit_;
    });
    if (over == holdingBack_)
        return;
    holdingBack_ = over;
    for (const auto &client : clients_) {
        if (!client->readClosed)
            client->readable->setEnabled(!holdingBack_);
    }
}

void RelayServer::checkProgress()
{
    const auto at = now();
    std::vector<Client *> stalled;
    for (const auto &client : clients_) {
        if (client->waiting > 0 && at - client->lastProgress >= stallLimit_)
            stalled.push_back(client.get());
    }
    for (Client *client : stalled)
        remove(client, true);
    updateHoldBack();
    if (queuedBytes() == 0)
        progressTimer_.stop();
}

void RelayServer::remove(Client *client, bool dropped)
{
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [client](const auto &owned) { return owned.get() == client; });
    if (it == clients_.end())
        return;
    std::unique_ptr<Client> owned = std::move(*it);
    clients_.erase(it);

    // The notifiers may be the very ones whose signal brought us here: silence them now,
    // delete them once the event loop is back.
    for (QSocketNotifier *notifier : {owned->readable, owned->writable}) {
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
    }
    if (!dropped)
        ::shutdown(owned->fd, SHUT_WR);
    ::close(owned->fd);
    updateHoldBack(); // it may have been the one the others were waiting for
    if (dropped)
        emit clientDropped(owned->peer, owned->waiting, now() - owned->lastProgress);
    else
        emit clientDisconnected(owned->peer);
}
