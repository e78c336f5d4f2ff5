/*
 * Fills the table of function pointers behind the socket calls. System() returns the constant
 * originals; Current() returns one shared, changeable copy made on first use, so a replaced entry
 * reaches whoever calls through it.
 */
#include "SocketApi.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int systemBytesAvailable(int fd, int *count)
{
    return ::ioctl(fd, FIONREAD, count);
}

// The return value tells only whether the query worked; the connect's own result lands in *error.
int systemPendingError(int fd, int *error)
{
    socklen_t length = sizeof *error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, error, &length);
}

int systemLookupHost(const QString &host, QObject *context,
                     std::function<void(const QHostInfo &)> done)
{
    return QHostInfo::lookupHost(host, context, std::move(done));
}

} // namespace

const SocketApi &SocketApi::System()
{
    // Filled by position, so the entries must follow the order of the struct's fields.
    static const SocketApi system{::socket,
                                  ::connect,
                                  ::send,
                                  ::recv,
                                  systemBytesAvailable,
                                  systemPendingError,
                                  ::close,
                                  systemLookupHost,
                                  QHostInfo::abortHostLookup};
    return system;
}

SocketApi &SocketApi::Current()
{
    static SocketApi current = System();
    return current;
}
