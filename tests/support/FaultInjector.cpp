#include "FaultInjector.h"

#include <cerrno>

namespace {

struct Plan
{
    int failAt = 0;
    int calls = 0;
    QString failed;
} plan;

const SocketApi &real()
{
    return SocketApi::System();
}

// True when this call is the one to fail.
bool failing(const char *name)
{
    if (++plan.calls != plan.failAt)
        return false;
    plan.failed = QString::fromLatin1(name);
    return true;
}

int socketCall(int domain, int type, int protocol)
{
    if (failing("socket")) {
        errno = EMFILE;
        return -1;
    }
    return real().socket(domain, type, protocol);
}

int connectCall(int fd, const sockaddr *address, socklen_t length)
{
    if (failing("connect")) {
        errno = ENETUNREACH;
        return -1;
    }
    return real().connect(fd, address, length);
}

ssize_t sendCall(int fd, const void *data, size_t length, int flags)
{
    if (failing("send")) {
        errno = EPIPE;
        return -1;
    }
    return real().send(fd, data, length, flags);
}

ssize_t recvCall(int fd, void *buffer, size_t length, int flags)
{
    if (failing("recv")) {
        errno = ECONNRESET;
        return -1;
    }
    return real().recv(fd, buffer, length, flags);
}

int bytesAvailableCall(int fd, int *count)
{
    if (failing("FIONREAD")) {
        errno = EBADF;
        return -1;
    }
    return real().bytesAvailable(fd, count);
}

int pendingErrorCall(int fd, int *error)
{
    if (failing("SO_ERROR")) {
        *error = ECONNREFUSED; // the attempt was refused
        return 0;
    }
    return real().pendingError(fd, error);
}

int closeCall(int fd)
{
    const int result = real().close(fd); // the descriptor is gone either way, as on Linux
    if (failing("close")) {
        errno = EIO;
        return -1;
    }
    return result;
}

int lookupCall(const QString &host, QObject *context, std::function<void(const QHostInfo &)> done)
{
    if (failing("lookup")) {
        errno = EAGAIN;
        return -1;
    }
    return real().lookupHost(host, context, std::move(done));
}

} // namespace

FaultInjector::FaultInjector(int failAt)
{
    plan = Plan{failAt, 0, QString()};
    SocketApi &calls = restore_.calls();
    calls.socket = socketCall;
    calls.connect = connectCall;
    calls.send = sendCall;
    calls.recv = recvCall;
    calls.bytesAvailable = bytesAvailableCall;
    calls.pendingError = pendingErrorCall;
    calls.close = closeCall;
    calls.lookupHost = lookupCall;
}

FaultInjector::~FaultInjector() = default;

int FaultInjector::calls() const
{
    return plan.calls;
}

QString FaultInjector::failedCall() const
{
    return plan.failed;
}
