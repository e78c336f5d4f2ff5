#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The few socket calls the test fixtures make themselves (the scripted server, the socket pair),
// over POSIX sockets or Windows Sockets (posix/ and win32/ implement them), and the error codes
// of this platform that the tests expect or inject. Every wait is bounded.
namespace TestSockets {

using Handle = std::intptr_t;
constexpr Handle Invalid = -1;

// A listening TCP socket on 127.0.0.1 with an ephemeral port, which `port` receives.
Handle Listen(int backlog, std::uint16_t *port);
Handle Accept(Handle listener);
// A non-blocking socket whose connect to 127.0.0.1:`port` has been started.
Handle StartConnect(std::uint16_t port);
// Waits up to `timeoutMs` for `socket` to become readable, or `wake` when given; true when
// `socket` is.
bool WaitReadable(Handle socket, int timeoutMs, Handle wake = Invalid);
bool WaitWritable(Handle socket, int timeoutMs);
// Never raises a signal when the peer is gone; -1 on failure.
std::ptrdiff_t Send(Handle socket, const char *data, std::size_t length);
std::ptrdiff_t Receive(Handle socket, char *buffer, std::size_t length);
// True when the last failed call only would have blocked or was interrupted.
bool LastCallMayRetry();
void SetReceiveBuffer(Handle socket, int bytes);
void SetSendBuffer(Handle socket, int bytes);
void Close(Handle socket);
// Closes with SO_LINGER 0: the peer sees a reset.
void Reset(Handle socket);

// Two connected ends, for waking a wait: Signal makes `readEnd` readable for good.
struct Wake
{
    Handle readEnd = Invalid;
    Handle writeEnd = Invalid;
};
Wake MakeWake();
void Signal(const Wake &wake);
void CloseWake(Wake &wake);

// Two connected stream sockets, both non-blocking, the sender's send buffer and the receiver's
// receive buffer small, so that a few kilobytes fill them.
struct Pair
{
    Handle sender = Invalid;
    Handle receiver = Invalid;
};
Pair SmallPair();
// Closes the receiving end; once it returns, a send from the other end fails with
// Errors().peerGone.
void CloseReceiver(Pair &pair);

// A port on 127.0.0.1 where nothing listens: connecting there is refused.
std::uint16_t ClosedPort();
// Sockets this process has open now.
int OpenSockets();

// This platform's codes for what the tests expect to hear, and for the failures they inject
// into the client socket's system calls: each one an error that call really gives.
struct Codes
{
    int refused;         // connect: nobody listens there
    int peerGone;        // send: the peer closed (or reset) its end
    int unknownHost;     // lookup: the name is unknown
    int socketFailed;    // socket: no descriptor left
    int connectFailed;   // connect: the network is unreachable
    int sendFailed;      // send: the connection broke
    int recvFailed;      // recv: the peer reset the connection
    int availableFailed; // FIONREAD: not a socket
    int waitFailed;      // poll/select: interrupted
    int bufferFailed;    // setsockopt: no buffer space
    int shutdownFailed;  // shutdown: not connected
    int closeFailed;     // close: an input/output error after the socket went
    int lookupFailed;    // the lookup cannot start: try again
};
const Codes &Errors();
// A failure of this platform's resolver, and how the component words it for the user.
struct LookupFailure
{
    const char *name;
    int code;
    const char *shown;
};
std::vector<LookupFailure> LookupFailures();

// Leaves `code` as the error of the last failed call, where SocketApi::lastError() reads it.
void SetLastError(int code);

} // namespace TestSockets
