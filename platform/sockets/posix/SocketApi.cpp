// The system-call seam over POSIX sockets.
#include "SocketApi.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fd(NativeSocket socket)
{
    // InvalidSocket stays -1 here, so a call on it fails with EBADF and reaches no other
    // descriptor.
    return int(socket);
}

NativeSocket posixOpenSocket()
{
    // Both flags are set in the creating call, so a fork and exec on another thread cannot inherit
    // the descriptor in between.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return s < 0 ? InvalidSocket : NativeSocket(s);
}

int posixConnectTo(NativeSocket socket, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // Only the port is converted; the address already comes in network byte order.
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    return ::connect(fd(socket), reinterpret_cast<const sockaddr *>(&target), sizeof target);
}

std::ptrdiff_t posixSendSome(NativeSocket socket, const char *data, std::size_t length)
{
    // Without MSG_NOSIGNAL, a send after the peer is gone would raise SIGPIPE, which ends the
    // process by default, instead of failing with EPIPE.
    return ::send(fd(socket), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::ptrdiff_t posixReceive(NativeSocket socket, char *buffer, std::size_t length, int flags)
{
    // Peek is translated, not passed through: its value 1 is MSG_OOB on Linux.
    return ::recv(fd(socket), buffer, length,
                  MSG_DONTWAIT | ((flags & SocketApi::Peek) ? MSG_PEEK : 0));
}

int posixBytesAvailable(NativeSocket socket, int *count)
{
    return ::ioctl(fd(socket), FIONREAD, count);
}

int posixWaitReadable(NativeSocket socket, int microseconds)
{
    // The whole wait goes into the nanoseconds field, so it must stay below one second: 500 gives
    // 500000, but 1000000 gives 1000000000, which ppoll rejects with EINVAL.
    const timespec limit{0, long(microseconds) * 1000};
    pollfd p{fd(socket), POLLIN, 0};
    const int ready = ::ppoll(&p, 1, &limit, nullptr);
    return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

int posixPendingError(NativeSocket socket, int *error)
{
    socklen_t length = sizeof *error;
    // Reading SO_ERROR also clears it, so a second question would answer 0.
    return ::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, error, &length);
}

int posixSetReceiveBuffer(NativeSocket socket, int bytes)
{
    return ::setsockopt(fd(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int posixShutdownWrite(NativeSocket socket)
{
    return ::shutdown(fd(socket), SHUT_WR);
}

int posixCloseSocket(NativeSocket socket)
{
    return ::close(fd(socket));
}

int posixLastError()
{
    // Any later library call may overwrite errno, so ask right after the failure.
    return errno;
}

ErrorKind posixKindOf(int code)
{
    // The two codes may be equal, which a switch would reject as duplicate cases.
    if (code == EAGAIN || code == EWOULDBLOCK)
        return ErrorKind::WouldBlock;
    if (code == EINPROGRESS)
        return ErrorKind::InProgress;
    if (code == EINTR)
        return ErrorKind::Interrupted;
    return ErrorKind::Failed;
}

std::string posixErrorText(int code)
{
    // Negative codes are the resolver's (EAI_*), the rest errno values.
    return code < 0 ? gai_strerror(code) : std::strerror(code);
}

bool posixParseAddress(const char *text, std::uint32_t *address)
{
    in_addr parsed{};
    if (inet_aton(text, &parsed) == 0)
        return false;
    *address = parsed.s_addr;
    return true;
}

int posixStartup()
{
    return 0;
}

} // namespace

const SocketApi &SocketApi::System()
{
    // The entries follow SocketApi's field order. Several share a signature, such as shutdownWrite
    // and close, so the compiler would accept them swapped.
    static const SocketApi system{posixOpenSocket,   posixConnectTo,        posixSendSome,
                                  posixReceive,      posixBytesAvailable,   posixWaitReadable,
                                  posixPendingError, posixSetReceiveBuffer, posixShutdownWrite,
                                  posixCloseSocket,  posixLastError,        posixKindOf,
                                  posixErrorText,    posixParseAddress,     posixStartup};
    return system;
}
