#include "RelayListener.h"

#include "SocketAddress.h"

#include <QNetworkInterface>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int ListenBacklog = 256;
// Accepted in one turn of the event loop at most, so a flood of connections cannot keep the
// clients' reads and writes waiting.
constexpr int AcceptsPerTurn = 64;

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

RelayListener::RelayListener(Accepted accepted, Paused paused, QObject *parent)
    : QObject(parent), accepted_(std::move(accepted)), paused_(std::move(paused))
{
    acceptPause_.setSingleShot(true);
    acceptPause_.setInterval(AcceptPause);
    // Armed again, the notifier fires only if a connection waits. Out of descriptors, accept()
    // fails even when nobody waits, so trying it after each pause would wake the relay ten times
    // a second for nothing.
    connect(&acceptPause_, &QTimer::timeout, this, [this] { acceptable_->setEnabled(true); });
}

RelayListener::~RelayListener()
{
    if (listener_ >= 0)
        ::close(listener_);
}

bool RelayListener::listen(const QHostAddress &address, quint16 port)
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

bool RelayListener::adopt(int descriptor)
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

bool RelayListener::startAccepting(int descriptor)
{
    listener_ = descriptor;
    acceptFailing_ = false;
    acceptable_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(acceptable_, &QSocketNotifier::activated, this, &RelayListener::acceptPending);
    return true;
}

void RelayListener::fail(QAbstractSocket::SocketError error, int code)
{
    error_ = error;
    errorString_ = systemError(code);
}

void RelayListener::close()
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
}

QHostAddress RelayListener::address() const
{
    QHostAddress host;
    quint16 port = 0;
    if (listener_ < 0 || !addressOf(listener_, ::getsockname, host, port))
        return {};
    return host;
}

quint16 RelayListener::port() const
{
    QHostAddress host;
    quint16 port = 0;
    if (listener_ < 0 || !addressOf(listener_, ::getsockname, host, port))
        return 0;
    return port;
}

void RelayListener::acceptPending()
{
    // What a connection accepted is handed to may have closed the listener.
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
        accepted_(fd);
    }
}

// The backlog keeps the connections that wait; the pause keeps the event loop from waking for
// them again before anything can have changed.
void RelayListener::pauseAccepting(int error)
{
    acceptable_->setEnabled(false);
    acceptPause_.start();
    if (acceptFailing_)
        return;
    acceptFailing_ = true;
    paused_(error);
}

// No descriptor is needed to find the reason out.
QString RelayListener::PauseReason(int error, qsizetype clients)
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
