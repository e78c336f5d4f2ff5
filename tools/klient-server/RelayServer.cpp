#include "RelayServer.h"

#include <QNetworkInterface>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// The clients are plain non-blocking sockets on notifiers rather than QTcpSocket: QTcpSocket
// ends the whole connection when the peer half-closes and has no way to keep writing after
// that, and it reads on its own whenever data arrives, while the relay must leave unread
// bytes in the kernel so that TCP's flow control holds the sender back.
//
// The listening socket is one too, rather than QTcpServer: QTcpServer takes EMFILE from
// accept() for a passing error and returns with its notifier still armed, so once the
// descriptors are used up the event loop wakes again at once, for as long as connections wait,
// and a few hundred idle connections keep a core busy. Here such a failure disarms the
// notifier for a short pause; the connections wait in the backlog meanwhile.

namespace {
constexpr int ListenBacklog = 256;
constexpr std::chrono::seconds ProgressCheckInterval{1};
// Accepted in one turn of the event loop at most, so a flood of connections cannot keep the
// clients' reads and writes waiting.
constexpr int AcceptsPerTurn = 64;

using AddressOf = int (*)(int, sockaddr *, socklen_t *);

// The address `get` (getpeername or getsockname) gives for `fd`, or false.
bool addressOf(int fd, AddressOf get, QHostAddress &host, quint16 &port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (get(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    host.setAddress(reinterpret_cast<const sockaddr *>(&address));
    port = 0;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return true;
}

QString peerOf(int fd)
{
    QHostAddress host;
    quint16 port = 0;
    if (!addressOf(fd, ::getpeername, host, port))
        return QStringLiteral("unknown peer");
    return RelayServer::endpoint(host, port);
}

// IPv6 addresses listen on IPv6 alone; QHostAddress::Any, the any-address of both families,
// on a dual-stack socket.
socklen_t toSocketAddress(const QHostAddress &address, quint16 port, sockaddr_storage &storage)
{
    storage = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof *in;
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
    if (!address.scopeId().isEmpty())
        in6->sin6_scope_id = uint32_t(QNetworkInterface::interfaceIndexFromName(address.scopeId()));
    return sizeof *in6;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// What the log says when accepting stops for `error`; no descriptor is needed to find it out.
QString acceptFailure(int error, qsizetype clients)
{
    switch (error) {
    case EMFILE: {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        return QStringLiteral("too many open files: the limit of %1 descriptors for this process "
                              "(RLIMIT_NOFILE) is reached with %2 clients; new connections wait "
                              "until clients leave")
            .arg(limit.rlim_cur == RLIM_INFINITY ? QStringLiteral("unlimited")
                                                 : QString::number(limit.rlim_cur))
            .arg(clients);
    }
    case ENFILE:
        return QStringLiteral("too many open files: the system-wide limit (fs.file-max) is "
                              "reached with %1 clients; new connections wait until files are "
                              "closed")
            .arg(clients);
    case ENOBUFS:
    case ENOMEM:
        return QStringLiteral("out of kernel memory for a new connection (%1) with %2 clients; "
                              "new connections wait")
            .arg(systemError(error))
            .arg(clients);
    default:
        return QStringLiteral("cannot accept connections: %1; trying again")
            .arg(systemError(error));
    }
}

// A failure that belongs to the one connection being accepted (gone already, or refused on the
// way); the next one may well be fine.
bool failsOnlyThisConnection(int error)
{
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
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
    : QObject(parent), clock_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now().time_since_epoch());
      })
{
    progressTimer_.setInterval(ProgressCheckInterval);
    connect(&progressTimer_, &QTimer::timeout, this, &RelayServer::checkProgress);
    acceptPause_.setSingleShot(true);
    acceptPause_.setInterval(AcceptPause);
    // Armed again, the notifier fires only if a connection waits. Out of descriptors, accept()
    // fails even when nobody waits, so trying it after each pause would wake the relay ten times
    // a second for nothing.
    connect(&acceptPause_, &QTimer::timeout, this, [this] { acceptable_->setEnabled(true); });
}

RelayServer::~RelayServer()
{
    for (const auto &client : clients_)
        ::close(client->fd);
    if (listener_ >= 0)
        ::close(listener_);
}

bool RelayServer::listen(const QHostAddress &address, quint16 port)
{
    if (isListening()) {
        fail(QAbstractSocket::OperationError, EISCONN);
        return false;
    }
    sockaddr_storage at;
    const socklen_t length = toSocketAddress(address, port, at);
    const int fd = ::socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fail(QAbstractSocket::UnsupportedSocketOperationError, errno);
        return false;
    }
    // A restarted relay binds its port again while old connections linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (at.ss_family == AF_INET6) {
        const int v6only = address.protocol() == QAbstractSocket::AnyIPProtocol ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), length) != 0) {
        const int error = errno;
        ::close(fd);
        switch (error) {
        case EADDRINUSE:
            fail(QAbstractSocket::AddressInUseError, error);
            break;
        case EACCES:
        case EPERM:
            fail(QAbstractSocket::SocketAccessError, error);
            break;
        case EADDRNOTAVAIL:
            fail(QAbstractSocket::SocketAddressNotAvailableError, error);
            break;
        default:
            fail(QAbstractSocket::UnknownSocketError, error);
        }
        return false;
    }
    if (::listen(fd, ListenBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error == EADDRINUSE ? QAbstractSocket::AddressInUseError
                                 : QAbstractSocket::UnknownSocketError,
             error);
        return false;
    }
    return startAccepting(fd);
}

bool RelayServer::adoptListener(int descriptor)
{
    if (isListening()) {
        fail(QAbstractSocket::OperationError, EISCONN);
        return false;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) {
        fail(QAbstractSocket::UnsupportedSocketOperationError, errno);
        return false;
    }
    return startAccepting(descriptor);
}

bool RelayServer::startAccepting(int descriptor)
{
    listener_ = descriptor;
    acceptFailing_ = false;
    acceptable_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(acceptable_, &QSocketNotifier::activated, this, &RelayServer::acceptPending);
    return true;
}

void RelayServer::fail(QAbstractSocket::SocketError error, int code)
{
    error_ = error;
    errorString_ = systemError(code);
}

void RelayServer::close()
{
    acceptPause_.stop();
    if (listener_ >= 0) {
        // Possibly the notifier whose signal brought us here: gone once the event loop is back.
        acceptable_->setEnabled(false);
        acceptable_->disconnect(this);
        acceptable_->deleteLater();
        acceptable_ = nullptr;
        ::close(listener_);
        listener_ = -1;
    }
    progressTimer_.stop();
    while (!clients_.empty()) {
        Client *client = clients_.front().get();
        flush(*client); // what the kernel takes now still goes out before the FIN
        remove(client, false);
    }
}

bool RelayServer::isListening() const
{
    return listener_ >= 0;
}

QHostAddress RelayServer::serverAddress() const
{
    QHostAddress host;
    quint16 port = 0;
    if (listener_ < 0 || !addressOf(listener_, ::getsockname, host, port))
        return {};
    return host;
}

quint16 RelayServer::serverPort() const
{
    QHostAddress host;
    quint16 port = 0;
    if (listener_ < 0 || !addressOf(listener_, ::getsockname, host, port))
        return 0;
    return port;
}

QAbstractSocket::SocketError RelayServer::serverError() const
{
    return error_;
}

QString RelayServer::errorString() const
{
    return errorString_;
}

void RelayServer::acceptPending()
{
    // A slot of the signals below may have closed the relay.
    for (int turn = 0; turn < AcceptsPerTurn && isListening(); ++turn) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (failsOnlyThisConnection(error))
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                acceptFailing_ = false; // nothing waits any more: the spell is over
            else
                pauseAccepting(error);
            return;
        }
        if (clientCount() >= maxClients_) {
            const QString peer = peerOf(fd);
            ::close(fd);
            emit clientRefused(peer);
            continue;
        }
        adopt(fd);
    }
}

// The backlog keeps the connections that wait; the pause keeps the event loop from waking for
// them again before anything can have changed.
void RelayServer::pauseAccepting(int error)
{
    acceptable_->setEnabled(false);
    acceptPause_.start();
    if (acceptFailing_)
        return;
    acceptFailing_ = true;
    emit acceptingPaused(acceptFailure(error, clientCount()));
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
