#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The system-call seam: the one narrow way through which the client socket reaches the sockets
// library. A backend defines SocketApi::System() (sockets/posix for POSIX sockets; sockets/win32
// for Windows Sockets); tests replace entries of Current() to fail a chosen call with a
// real error. Calls that fail return -1 (InvalidSocket for socket) and leave their error code for
// lastError(), as errno and WSAGetLastError() do.

// A socket of the system: a descriptor on POSIX, a SOCKET on Windows (whose INVALID_SOCKET is
// also all ones).
using NativeSocket = std::intptr_t;
constexpr NativeSocket InvalidSocket = -1;

// What an error code means to the state machine; everything else is a failure.
enum class ErrorKind { Failed, WouldBlock, InProgress, Interrupted };

struct SocketApi
{
    // A non-blocking IPv4 stream socket, not inherited by child processes.
    NativeSocket (*socket)();
    // Starts connecting to `address` (network byte order) and `port` (host byte order); a
    // non-blocking connect fails with an InProgress or WouldBlock code and completes later.
    int (*connect)(NativeSocket socket, std::uint32_t address, std::uint16_t port);
    // Never blocks and never raises a signal when the peer is gone.
    std::ptrdiff_t (*send)(NativeSocket socket, const char *data, std::size_t length);
    // Never blocks; with Peek the bytes stay in the socket.
    std::ptrdiff_t (*recv)(NativeSocket socket, char *buffer, std::size_t length, int flags);
    int (*bytesAvailable)(NativeSocket socket, int *count); // FIONREAD
    // Waits at most `microseconds` for bytes (or a close) to read: 1 when there are, 0 when the
    // time ran out (poll; select on Windows).
    int (*waitReadable)(NativeSocket socket, int microseconds);
    int (*pendingError)(NativeSocket socket, int *error);    // SO_ERROR after a connect
    int (*setReceiveBuffer)(NativeSocket socket, int bytes); // setsockopt SO_RCVBUF
    int (*shutdownWrite)(NativeSocket socket);               // shutdown for sending
    int (*close)(NativeSocket socket);

    // Not calls of the kernel, so not failed by tests: the error of the last failed call, its
    // kind, the system's text for a code (resolver codes included), and the sockets library's
    // reading of dotted IPv4 text ("127.1" and "0x7f.0.0.1" count), false when it is none.
    int (*lastError)();
    ErrorKind (*kindOf)(int code);
    std::string (*errorText)(int code);
    bool (*parseAddress)(const char *text, std::uint32_t *address);

    // Starts the sockets library for a client socket component; 0, or the error code. Windows
    // Sockets must be started before any other call; POSIX has nothing to start.
    int (*startup)();

    static constexpr int Peek = 1;

    static SocketApi &Current()
    {
        static SocketApi current = System();
        return current;
    }
    static const SocketApi &System(); // defined by the backend
};
