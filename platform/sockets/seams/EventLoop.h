#pragma once

#include "SocketApi.h"

#include <functional>
#include <memory>

// The readiness and event-loop seam. A backend delivers platform-neutral events per socket on the
// GUI thread: the POSIX one with Qt Core (QSocketNotifier, QTimer, queued calls), synthesising
// Connected from writability and SO_ERROR, and Closed from readability with nothing to read;
// a Windows one with WSAAsyncSelect (FD_CONNECT, FD_READ, FD_WRITE, FD_CLOSE) through a hidden
// window's message queue. The backend defines EventLoop::Instance().

enum class SocketEvent {
    Connected, // a connect under way completed; code 0, or why it failed
    Readable,  // bytes wait to be read; code: how many the backend found, or 0 when it did not ask
    Writable,  // the socket takes bytes again (also reported without a preceding refusal)
    Closed,    // the peer closed (code 0) or the connection broke (its code), once no bytes wait
};

// What the owner of a watch wants to hear about now. Events it did not ask for are not delivered.
struct SocketInterest
{
    bool connect = false;
    bool read = false;
    bool write = false;
};

using SocketEventHandler = std::function<void(SocketEvent event, int code)>;

// One socket's subscription. It starts with no interest. Destroying it, also from inside its own
// handler, ends its events at once: none is delivered afterwards. It does not close the socket.
class SocketWatch
{
public:
    virtual ~SocketWatch() = default;
    virtual void SetInterest(SocketInterest interest) = 0;
};

class EventLoop
{
public:
    virtual ~EventLoop() = default;

    virtual std::unique_ptr<SocketWatch> Watch(NativeSocket socket, SocketEventHandler handler) = 0;
    // Runs `action` on the GUI thread once the events already waiting have been handled. May be
    // called from any thread; an action still waiting when the program ends is dropped unrun.
    virtual void Post(std::function<void()> action) = 0;
    // Runs `action` on the GUI thread before the events already waiting, repaints included, where
    // the backend can order them so; otherwise as Post.
    virtual void PostUrgent(std::function<void()> action) { Post(std::move(action)); }
    // Runs `action` on the GUI thread once, after `milliseconds`.
    virtual void SingleShot(int milliseconds, std::function<void()> action) = 0;

    static EventLoop &Instance(); // defined by the backend
};
