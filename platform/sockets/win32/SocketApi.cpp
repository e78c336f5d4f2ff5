// The system-call seam over Windows Sockets.
#include "SocketApi.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstring>
#include <windows.h>

namespace {

SOCKET handle(NativeSocket socket)
{
    return SOCKET(socket);
}

int winStartup()
{
    // Version 1.1 is all the client needs; the library answers with what it offers.
    WSADATA data{};
    // WSAStartup returns its error code directly, because WSAGetLastError cannot be relied on
    // until the library has started.
    return WSAStartup(MAKEWORD(1, 1), &data);
}

NativeSocket winOpenSocket()
{
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return InvalidSocket;
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        // closesocket can overwrite the thread's last error, so the code of the failed ioctlsocket
        // is saved and put back for winLastError to report.
        const int code = WSAGetLastError();
        closesocket(s);
        WSASetLastError(code);
        return InvalidSocket;
    }
    // Keeps the socket out of child processes started with handle inheritance; an inherited copy
    // would hold the connection open after this program closes its own.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return NativeSocket(s);
}

int winConnectTo(NativeSocket socket, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // The address is already in network byte order, as winParseAddress yields it, so only the port
    // is converted. The socket is non-blocking: a connect that is merely under way also returns
    // -1, and winLastError then gives WSAEWOULDBLOCK.
    target.sin_addr.s_addr = address;
    return ::connect(handle(socket), reinterpret_cast<const sockaddr *>(&target), sizeof target) ==
                   0
               ? 0
               : -1;
}

std::ptrdiff_t winSendSome(NativeSocket socket, const char *data, std::size_t length)
{
    // Winsock takes an int length, so a 3,000,000,000-byte buffer is offered as 2,147,483,647
    // bytes. Fewer may be taken; the caller goes on from the returned count.
    const int n = ::send(handle(socket), data, int(length > INT_MAX ? INT_MAX : length), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

std::ptrdiff_t winReceive(NativeSocket socket, char *buffer, std::size_t length, int flags)
{
    // For a non-zero length, 0 means the peer has finished sending. With Peek the bytes stay
    // queued and the next read sees them again.
    const int n = ::recv(handle(socket), buffer, int(length > INT_MAX ? INT_MAX : length),
                         (flags & SocketApi::Peek) ? MSG_PEEK : 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int winBytesAvailable(NativeSocket socket, int *count)
{
    u_long available = 0;
    if (ioctlsocket(handle(socket), FIONREAD, &available) != 0)
        return -1;
    *count = available > INT_MAX ? INT_MAX : int(available);
    return 0;
}

int winWaitReadable(NativeSocket socket, int microseconds)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle(socket), &readable);
    timeval limit{0, long(microseconds)};
    // Windows ignores the first argument of select. A limit of 0 polls without waiting; a closed
    // connection also counts as readable.
    const int ready = select(0, &readable, nullptr, nullptr, &limit);
    return ready == SOCKET_ERROR ? -1 : ready > 0 ? 1 : 0;
}

int winPendingError(NativeSocket socket, int *error)
{
    int length = sizeof *error;
    // Two results are kept apart: -1 says the query failed, while the socket's own error lands in
    // *error. Reading SO_ERROR also resets it.
    return getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(error),
                      &length) == 0
               ? 0
               : -1;
}

int winSetReceiveBuffer(NativeSocket socket, int bytes)
{
    return setsockopt(handle(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes),
                      sizeof bytes) == 0
               ? 0
               : -1;
}

int winShutdownWrite(NativeSocket socket)
{
    // Ends only the sending side; data from the peer can still be received.
    return ::shutdown(handle(socket), SD_SEND) == 0 ? 0 : -1;
}

int winCloseSocket(NativeSocket socket)
{
    return closesocket(handle(socket)) == 0 ? 0 : -1;
}

int winLastError()
{
    return WSAGetLastError();
}

ErrorKind winKindOf(int code)
{
    // An operation that would have to wait is reported as an error by Winsock, so these codes must
    // be told apart from real failures.
    if (code == WSAEWOULDBLOCK)
        return ErrorKind::WouldBlock;
    if (code == WSAEINPROGRESS)
        return ErrorKind::InProgress;
    if (code == WSAEINTR)
        return ErrorKind::Interrupted;
    return ErrorKind::Failed;
}

std::string winErrorText(int code)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in `text`, hence the
    // cast and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 as they are, since no
    // arguments are passed.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    if (n == 0 || !text)
        return std::string();
    // The first call only measures. Passing n rather than -1 keeps the terminator out of the
    // count.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(n), out.data(), size, nullptr, nullptr);
    LocalFree(text);
    return out;
}

bool winParseAddress(const char *text, std::uint32_t *address)
{
    const unsigned long parsed = inet_addr(text);
    // INADDR_NONE is also the reading of the broadcast address itself.
    if (parsed == INADDR_NONE && std::strncmp(text, "255.255.255.255", 15) != 0)
        return false;
    *address = std::uint32_t(parsed);
    return true;
}

} // namespace

const SocketApi &SocketApi::System()
{
    // The order must match the members of SocketApi. Several functions share a signature, such as
    // winShutdownWrite and winCloseSocket, so swapping them would still compile.
    static const SocketApi system{
        winOpenSocket,   winConnectTo,    winSendSome,         winReceive,       winBytesAvailable,
        winWaitReadable, winPendingError, winSetReceiveBuffer, winShutdownWrite, winCloseSocket,
        winLastError,    winKindOf,       winErrorText,        winParseAddress,  winStartup};
    return system;
}
