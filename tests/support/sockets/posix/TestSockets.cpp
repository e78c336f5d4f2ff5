// The test fixtures' socket calls over POSIX sockets.
#include "TestSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSockets {

namespace {

// Invalid stays -1 through the narrowing, which poll() skips as a descriptor.
int fd(Handle socket)
{
    return int(socket);
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// After a bind to port 0 the kernel has chosen the port, and only getsockname tells which; it
// comes back in network byte order.
std::uint16_t boundPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace

Handle Listen(int backlog, std::uint16_t *port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = loopback(0);
    ::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::listen(s, backlog);
    *port = boundPort(s);
    return s;
}

Handle Accept(Handle listener)
{
    // The accepted socket is blocking, unlike the one from StartConnect, so a caller that must not
    // hang waits with WaitReadable first.
    const int s = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? Invalid : s;
}

Handle StartConnect(std::uint16_t port)
{
    // Being non-blocking, the connect normally returns at once with EINPROGRESS. Its outcome shows
    // later, when the socket becomes writable.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    ::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    return s;
}

bool WaitReadable(Handle socket, int timeoutMs, Handle wake)
{
    pollfd fds[2] = {{fd(socket), POLLIN, 0}, {fd(wake), POLLIN, 0}};
    const int ready = ::poll(fds, wake == Invalid ? 1 : 2, timeoutMs);
    // Hang-up and error also set revents, so a closed or reset connection counts as readable and
    // the next Receive reports it. When only `wake` fired, poll returns 1 but the result is false.
    return ready > 0 && fds[0].revents;
}

bool WaitWritable(Handle socket, int timeoutMs)
{
    pollfd out{fd(socket), POLLOUT, 0};
    // An error counts as writable too: a refused connect ends the wait with true.
    return ::poll(&out, 1, timeoutMs) > 0;
}

std::ptrdiff_t Send(Handle socket, const char *data, std::size_t length)
{
    // Without MSG_NOSIGNAL a send to a closed peer would raise SIGPIPE and by default end the test
    // process; with it the call fails with EPIPE.
    return ::send(fd(socket), data, length, MSG_NOSIGNAL);
}

std::ptrdiff_t Receive(Handle socket, char *buffer, std::size_t length)
{
    return ::recv(fd(socket), buffer, length, 0);
}

bool LastCallMayRetry()
{
    // Valid only directly after the failed call, since a later call may overwrite errno.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

void SetReceiveBuffer(Handle socket, int bytes)
{
    setsockopt(fd(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void SetSendBuffer(Handle socket, int bytes)
{
    setsockopt(fd(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void Close(Handle socket)
{
    // The guard lets a Wake or Pair that was never opened, or whose end was already closed and set
    // to Invalid, be closed without a system call.
    if (socket != Invalid)
        ::close(fd(socket));
}

void Reset(Handle socket)
{
    // Lingering switched on with a time of 0 makes close drop unsent data and send a reset in
    // place of the orderly end.
    const linger abort{1, 0};
    setsockopt(fd(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close(socket);
}

Wake MakeWake()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    return {ends[0], ends[1]};
}

void Signal(const Wake &wake)
{
    // WaitReadable polls the pipe without reading it, so this one byte stays there and every later
    // wait on it returns at once.
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(fd(wake.writeEnd), &byte, 1);
}

void CloseWake(Wake &wake)
{
    Close(wake.readEnd);
    Close(wake.writeEnd);
    // Forgetting the handles keeps a second call from closing descriptors that may by then belong
    // to something else.
    wake = {};
}

Pair SmallPair()
{
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    // Set on the sending end and the receiving end respectively; Linux doubles the requested size
    // for its own bookkeeping, so the capacity is not exactly 4096 bytes.
    SetSendBuffer(ends[0], 4096);
    SetReceiveBuffer(ends[1], 4096);
    return {ends[0], ends[1]};
}

void CloseReceiver(Pair &pair)
{
    Close(pair.receiver); // a send to a closed local stream socket fails at once
    pair.receiver = Invalid;
}

std::uint16_t ClosedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    ::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    // The port must be read before the close, while the socket still has its address.
    const std::uint16_t port = boundPort(s);
    ::close(s); // bound but never listening, then released: nothing answers there
    return port;
}

int OpenSockets()
{
    // Sockets only: Qt opens and closes other descriptors of its own (event fds of its threads).
    int count = 0;
    char target[64];
    for (int d = 0; d < 4096; ++d) {
        const std::string link = "/proc/self/fd/" + std::to_string(d);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        // readlink adds no final zero, so the view takes its length. An open socket reads like
        // "socket:[123]"; an unused number gives -1 and is passed over. Descriptors from 4096 up
        // are not counted.
        if (length > 7 && std::string_view(target, size_t(length)).substr(0, 7) == "socket:")
            ++count;
    }
    return count;
}

const Codes &Errors()
{
    // Two kinds of code meet here: unknownHost is a resolver code (EAI_), the others are errno
    // values. They are not interchangeable, as EAI_ codes are negative in glibc.
    static const Codes codes{
        .refused = ECONNREFUSED,
        .peerGone = EPIPE,
        .unknownHost = EAI_NONAME,
        .socketFailed = EMFILE,
        .connectFailed = ENETUNREACH,
        .sendFailed = EPIPE,
        .recvFailed = ECONNRESET,
        .availableFailed = EBADF,
        .waitFailed = EINTR,
        .bufferFailed = ENOBUFS,
        .shutdownFailed = ENOTCONN,
        .closeFailed = EIO,
        .lookupFailed = EAGAIN,
    };
    return codes;
}

std::vector<LookupFailure> LookupFailures()
{
    // The texts contain glibc's messages and numbers, such as -2 for EAI_NONAME, so they hold only
    // with that C library and its English wording.
    return {
        {"unknown name", EAI_NONAME,
         "Windows socket error: Name or service not known (-2), on API 'ASync Lookup'"},
        {"offline", EAI_AGAIN,
         "Windows socket error: Temporary failure in name resolution (-3), on API 'ASync "
         "Lookup'"},
        {"no address of the family", EAI_NODATA,
         "Windows socket error: No address associated with hostname (-5), on API 'ASync "
         "Lookup'"},
    };
}

void SetLastError(int code)
{
    // Call it last before the code that reads the error, since library calls in between may change
    // errno.
    errno = code;
}

} // namespace TestSockets
