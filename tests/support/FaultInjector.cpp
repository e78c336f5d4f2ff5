/*
 * Replaces the socket and lookup functions with wrappers that number their calls in one shared
 * sequence and make the chosen one fail, while the others go on to the system's functions.
 * Constructing a FaultInjector resets the plan and installs the wrappers, which are free functions
 * and so keep the count in that file-wide plan, not in the object. Two injectors alive together
 * would therefore share one count.
 */
#include "FaultInjector.h"

#include "TestSockets.h"

#include <string>

namespace {

struct Plan
{
    int failAt = 0;
    int calls = 0;
    std::string failed;
} plan;

// The system's table, not the one replaced below, so that a wrapper does not end up calling
// itself.
const SocketApi &real()
{
    return SocketApi::System();
}

const TestSockets::Codes &errors()
{
    return TestSockets::Errors();
}

void fail(int code)
{
    TestSockets::SetLastError(code);
}

// True when this call is the one to fail.
bool failing(const char *name)
{
    // Counted before comparing, so the first call is 1 and a failAt of 0 matches none. With failAt
    // 3, calls 1 and 2 go through, the third is recorded and fails, and later ones go through
    // again while the count runs on.
    if (++plan.calls != plan.failAt)
        return false;
    plan.failed = name;
    return true;
}

NativeSocket socketCall()
{
    if (failing("socket")) {
        fail(errors().socketFailed);
        return InvalidSocket;
    }
    return real().socket();
}

int connectCall(NativeSocket socket, std::uint32_t address, std::uint16_t port)
{
    if (failing("connect")) {
        fail(errors().connectFailed);
        return -1;
    }
    return real().connect(socket, address, port);
}

std::ptrdiff_t sendCall(NativeSocket socket, const char *data, std::size_t length)
{
    if (failing("send")) {
        fail(errors().sendFailed);
        return -1;
    }
    return real().send(socket, data, length);
}

std::ptrdiff_t recvCall(NativeSocket socket, char *buffer, std::size_t length, int flags)
{
    if (failing("recv")) {
        fail(errors().recvFailed);
        return -1;
    }
    return real().recv(socket, buffer, length, flags);
}

int bytesAvailableCall(NativeSocket socket, int *count)
{
    if (failing("FIONREAD")) {
        fail(errors().availableFailed);
        return -1;
    }
    return real().bytesAvailable(socket, count);
}

int waitReadableCall(NativeSocket socket, int microseconds)
{
    if (failing("poll")) {
        fail(errors().waitFailed);
        return -1;
    }
    return real().waitReadable(socket, microseconds);
}

int pendingErrorCall(NativeSocket socket, int *error)
{
    if (failing("SO_ERROR")) {
        *error = errors().refused; // the attempt was refused
        // The query itself succeeds: the failure is the value in *error, so no last error is set.
        return 0;
    }
    return real().pendingError(socket, error);
}

int setReceiveBufferCall(NativeSocket socket, int bytes)
{
    if (failing("setsockopt")) {
        fail(errors().bufferFailed);
        return -1;
    }
    return real().setReceiveBuffer(socket, bytes);
}

int shutdownWriteCall(NativeSocket socket)
{
    if (failing("shutdown")) {
        fail(errors().shutdownFailed);
        return -1;
    }
    return real().shutdownWrite(socket);
}

int closeCall(NativeSocket socket)
{
    // Closing first keeps an injected failure from leaving the socket open, and setting the error
    // afterwards keeps the real close from overwriting it.
    const int result = real().close(socket); // the socket is gone either way, as on Linux
    if (failing("close")) {
        fail(errors().closeFailed);
        return -1;
    }
    return result;
}

int lookupCall(const std::string &host, LookupDone done)
{
    // A lookup that cannot start returns its code directly, and done is not called.
    if (failing("lookup"))
        return errors().lookupFailed;
    return Resolver::System().lookup(host, std::move(done));
}

} // namespace

FaultInjector::FaultInjector(int failAt)
{
    plan = Plan{failAt, 0, std::string()};
    SocketApi &calls = restore_.calls();
    calls.socket = socketCall;
    calls.connect = connectCall;
    calls.send = sendCall;
    calls.recv = recvCall;
    calls.bytesAvailable = bytesAvailableCall;
    calls.waitReadable = waitReadableCall;
    calls.pendingError = pendingErrorCall;
    calls.setReceiveBuffer = setReceiveBufferCall;
    calls.shutdownWrite = shutdownWriteCall;
    calls.close = closeCall;
    restore_.resolver().lookup = lookupCall;
}

FaultInjector::~FaultInjector() = default;

int FaultInjector::calls() const
{
    return plan.calls;
}

std::string FaultInjector::failedCall() const
{
    return plan.failed;
}
