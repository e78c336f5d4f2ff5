// The test fixtures' socket calls over Windows Sockets.
#include "TestSockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace TestSockets {

namespace {

SOCKET handle(Handle socket)
{
    return SOCKET(socket);
}

// The library is started once, before the first socket of the fixtures.
void startLibrary()
{
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

Handle openSocket()
{
    startLibrary();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return Invalid;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return Handle(s);
}

Handle bound(std::uint16_t *port)
{
    const Handle s = openSocket();
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    bind(handle(s), reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(handle(s), reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return s;
}

timeval limit(int timeoutMs)
{
    return timeval{long(timeoutMs / 1000), long((timeoutMs % 1000) * 1000)};
}

} // namespace

Handle Listen(int backlog, std::uint16_t *port)
{
    const Handle s = bound(port);
    ::listen(handle(s), backlog);
    return s;
}

Handle Accept(Handle listener)
{
    const SOCKET s = ::accept(handle(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? Invalid : Handle(s);
}

Handle StartConnect(std::uint16_t port)
{
    const Handle s = openSocket();
    u_long nonBlocking = 1;
    ioctlsocket(handle(s), FIONBIO, &nonBlocking);
    const sockaddr_in address = loopback(port);
    ::connect(handle(s), reinterpret_cast<const sockaddr *>(&address), sizeof address);
    return s;
}

bool WaitReadable(Handle socket, int timeoutMs, Handle wake)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle(socket), &readable);
    if (wake != Invalid)
        FD_SET(handle(wake), &readable);
    timeval bound = limit(timeoutMs);
    return select(0, &readable, nullptr, nullptr, &bound) > 0 &&
           FD_ISSET(handle(socket), &readable);
}

bool WaitWritable(Handle socket, int timeoutMs)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(handle(socket), &writable);
    timeval bound = limit(timeoutMs);
    return select(0, nullptr, &writable, nullptr, &bound) > 0;
}

std::ptrdiff_t Send(Handle socket, const char *data, std::size_t length)
{
    const int n = ::send(handle(socket), data, int(length > 1 << 30 ? 1 << 30 : length), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

std::ptrdiff_t Receive(Handle socket, char *buffer, std::size_t length)
{
    const int n = ::recv(handle(socket), buffer, int(length > 1 << 30 ? 1 << 30 : length), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

bool LastCallMayRetry()
{
    const int code = WSAGetLastError();
    return code == WSAEWOULDBLOCK || code == WSAEINTR;
}

void SetReceiveBuffer(Handle socket, int bytes)
{
    setsockopt(handle(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes),
               sizeof bytes);
}

void SetSendBuffer(Handle socket, int bytes)
{
    setsockopt(handle(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes),
               sizeof bytes);
}

void Close(Handle socket)
{
    if (socket != Invalid)
        closesocket(handle(socket));
}

void Reset(Handle socket)
{
    const linger abort{1, 0};
    setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abort),
               sizeof abort);
    Close(socket);
}

Wake MakeWake()
{
    // Windows Sockets waits on sockets only: the two ends are a loopback connection.
    std::uint16_t port = 0;
    const Handle listener = Listen(1, &port);
    Wake wake;
    wake.writeEnd = StartConnect(port);
    wake.readEnd = Accept(listener);
    Close(listener);
    return wake;
}

void Signal(const Wake &wake)
{
    WaitWritable(wake.writeEnd, 1000); // the connect of a fresh pair may still be completing
    Send(wake.writeEnd, "", 1);
}

void CloseWake(Wake &wake)
{
    Close(wake.readEnd);
    Close(wake.writeEnd);
    wake = {};
}

Pair SmallPair()
{
    // A loopback connection: Windows Sockets has no local socket pairs.
    std::uint16_t port = 0;
    const Handle listener = Listen(1, &port);
    SetReceiveBuffer(listener, 4096); // the accepted end takes its buffers from the listener
    Pair pair;
    pair.sender = StartConnect(port);
    SetSendBuffer(pair.sender, 4096);
    pair.receiver = Accept(listener);
    Close(listener);
    u_long nonBlocking = 1;
    ioctlsocket(handle(pair.receiver), FIONBIO, &nonBlocking);
    WaitWritable(pair.sender, 5000); // the connect has completed
    return pair;
}

void CloseReceiver(Pair &pair)
{
    // A reset, so that the next send fails rather than fills the buffer; it has arrived once
    // the sender turns readable.
    Reset(pair.receiver);
    pair.receiver = Invalid;
    WaitReadable(pair.sender, 5000);
}

std::uint16_t ClosedPort()
{
    std::uint16_t port = 0;
    Close(bound(&port)); // bound but never listening, then released: nothing answers there
    return port;
}

int OpenSockets()
{
    // A SOCKET is a handle of the process; handles are multiples of 4 given out from the lowest
    // free one, so a probe of the first few thousand finds every socket a test has open.
    startLibrary();
    int count = 0;
    for (UINT_PTR value = 4; value < 16384; value += 4) {
        int type = 0;
        int length = sizeof type;
        if (getsockopt(SOCKET(value), SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type),
                       &length) == 0)
            ++count;
    }
    return count;
}

const Codes &Errors()
{
    static const Codes codes{
        .refused = WSAECONNREFUSED,
        .peerGone = WSAECONNRESET,
        .unknownHost = WSAHOST_NOT_FOUND,
        .socketFailed = WSAEMFILE,
        .connectFailed = WSAENETUNREACH,
        .sendFailed = WSAECONNABORTED,
        .recvFailed = WSAECONNRESET,
        .availableFailed = WSAENOTSOCK,
        .waitFailed = WSAEINTR,
        .bufferFailed = WSAENOBUFS,
        .shutdownFailed = WSAENOTCONN,
        .closeFailed = WSAENETDOWN,
        .lookupFailed = WSATRY_AGAIN,
    };
    return codes;
}

std::vector<LookupFailure> LookupFailures()
{
    // The texts are the system's message table's, as Wine words them.
    return {
        {"unknown name", WSAHOST_NOT_FOUND,
         "Windows socket error: Host not found (11001), on API 'ASync Lookup'"},
        {"offline", WSATRY_AGAIN,
         "Windows socket error: Nonauthoritative host not found (11002), on API 'ASync "
         "Lookup'"},
        {"no address of the family", WSANO_DATA,
         "Windows socket error: Name valid, no data record (11004), on API 'ASync Lookup'"},
    };
}

void SetLastError(int code)
{
    WSASetLastError(code);
}

} // namespace TestSockets
