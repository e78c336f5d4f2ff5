// The readiness and event-loop seam over Windows Sockets' WSAAsyncSelect: connect, read, write
// and close notifications arrive as messages of a hidden window on the GUI thread, as do posted
// calls and timers.
#include "EventLoop.h"

#include "Classes.h"

#include <winsock2.h>

#include <map>
#include <memory>
#include <windows.h>

namespace {

constexpr UINT WM_POSTED = WM_APP + 1;  // lParam: a std::function<void()> to run
constexpr UINT WM_RECHECK = WM_APP + 2; // wParam: the watch's message; lParam: FD_READ/WRITE
constexpr UINT FirstSocketMessage = WM_APP + 0x100;
constexpr UINT LastSocketMessage = 0xBFFF;

class AsyncSelectLoop;

// One socket's notifications. Each watch has a message number of its own, so a notification
// still queued for a closed socket whose handle the system has given out again finds no watch.
class AsyncSelectWatch : public SocketWatch
{
public:
    AsyncSelectWatch(AsyncSelectLoop &loop, NativeSocket socket, SocketEventHandler handler,
                     UINT message);
    ~AsyncSelectWatch() override;
    void SetInterest(SocketInterest interest) override;

    // A notification for this socket, or a re-check that the watch posted itself.
    void Notified(long event, int code);
    void Recheck(long event);

private:
    void deliverRead();

    AsyncSelectLoop &loop_;
    SOCKET socket_;
    SocketEventHandler handler_;
    UINT message_;
    SocketInterest interest_;
    bool closed_ = false; // FD_CLOSE came; Closed follows once no bytes wait
    int closeCode_ = 0;
    bool closeDelivered_ = false;
};

class AsyncSelectLoop : public EventLoop
{
public:
    AsyncSelectLoop()
    {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &AsyncSelectLoop::windowProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"TSocketWindow";
        RegisterClassExW(&c);
        // A message-only window: never shown, never enumerated as a top-level window.
        window_ = CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  c.hInstance, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    std::unique_ptr<SocketWatch> Watch(NativeSocket socket, SocketEventHandler handler) override
    {
        UINT message = next_;
        while (watches_.count(message))
            message = message == LastSocketMessage ? FirstSocketMessage : message + 1;
        next_ = message == LastSocketMessage ? FirstSocketMessage : message + 1;
        auto watch = std::make_unique<AsyncSelectWatch>(*this, socket, std::move(handler), message);
        watches_[message] = watch.get();
        return watch;
    }

    void Post(std::function<void()> action) override
    {
        auto *posted = new std::function<void()>(std::move(action));
        if (!PostMessageW(window_, WM_POSTED, 0, reinterpret_cast<LPARAM>(posted)))
            delete posted; // the program is ending
    }

    void SingleShot(int milliseconds, std::function<void()> action) override
    {
        const UINT_PTR id = ++lastTimer_;
        timers_[id] = std::move(action);
        SetTimer(window_, id, UINT(milliseconds < 0 ? 0 : milliseconds), nullptr);
    }

    HWND Window() const { return window_; }
    void Forget(UINT message) { watches_.erase(message); }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto *self = reinterpret_cast<AsyncSelectLoop *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        if (message == WM_POSTED) {
            std::unique_ptr<std::function<void()>> action(
                reinterpret_cast<std::function<void()> *>(lParam));
            Classes::GuardEvent([&] { (*action)(); });
            return 0;
        }
        if (message == WM_TIMER) {
            KillTimer(window, wParam);
            const auto it = self->timers_.find(wParam);
            if (it == self->timers_.end())
                return 0;
            std::function<void()> action = std::move(it->second);
            self->timers_.erase(it);
            Classes::GuardEvent([&] { action(); });
            return 0;
        }
        if (message == WM_RECHECK) {
            const auto it = self->watches_.find(UINT(wParam));
            if (it != self->watches_.end())
                it->second->Recheck(long(lParam));
            return 0;
        }
        if (message >= FirstSocketMessage && message <= LastSocketMessage) {
            const auto it = self->watches_.find(message);
            if (it != self->watches_.end())
                it->second->Notified(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    std::map<UINT, AsyncSelectWatch *> watches_;
    UINT next_ = FirstSocketMessage;
    std::map<UINT_PTR, std::function<void()>> timers_;
    UINT_PTR lastTimer_ = 0;
};

AsyncSelectWatch::AsyncSelectWatch(AsyncSelectLoop &loop, NativeSocket socket,
                                   SocketEventHandler handler, UINT message)
    : loop_(loop), socket_(SOCKET(socket)), handler_(std::move(handler)), message_(message)
{
}

AsyncSelectWatch::~AsyncSelectWatch()
{
    WSAAsyncSelect(socket_, loop_.Window(), 0, 0); // fails harmlessly on a closed socket
    loop_.Forget(message_);
}

void AsyncSelectWatch::SetInterest(SocketInterest interest)
{
    const bool connectOn = interest.connect && !interest_.connect;
    const bool readOn = interest.read && !interest_.read;
    const bool writeOn = interest.write && !interest_.write;
    interest_ = interest;
    // FD_CLOSE is always asked for, so that a close that comes while reading is paused is
    // remembered and reported once reading goes on.
    long events = FD_CLOSE;
    if (interest.connect)
        events |= FD_CONNECT;
    if (interest.read)
        events |= FD_READ;
    if (interest.write)
        events |= FD_WRITE;
    WSAAsyncSelect(socket_, loop_.Window(), message_, events);
    // Asking again re-enables the notifications, but whether one follows for what is already
    // there is the sockets library's affair; a re-check of our own makes sure.
    if (connectOn)
        PostMessageW(loop_.Window(), WM_RECHECK, message_, FD_CONNECT);
    if (readOn)
        PostMessageW(loop_.Window(), WM_RECHECK, message_, FD_READ);
    if (writeOn)
        PostMessageW(loop_.Window(), WM_RECHECK, message_, FD_WRITE);
}

void AsyncSelectWatch::deliverRead()
{
    if (!interest_.read || closeDelivered_)
        return;
    SocketApi &sys = SocketApi::Current();
    int available = 0;
    if (sys.bytesAvailable(NativeSocket(socket_), &available) < 0) {
        // The question failed: a peek tells whether bytes wait, not how many. Bytes left unread
        // would stay so, since no further FD_READ comes before a receive.
        char byte;
        if (sys.recv(NativeSocket(socket_), &byte, 1, SocketApi::Peek) > 0)
            return handler_(SocketEvent::Readable, 0);
    }
    if (available > 0)
        return handler_(SocketEvent::Readable, available);
    if (!closed_)
        return;
    // Wine reports a reset as a close without an error, and reading tells nothing more; sending
    // nothing does: it fails on a reset connection and succeeds on one the peer closed normally.
    if (closeCode_ == 0 && sys.send(NativeSocket(socket_), "", 0) < 0 &&
        sys.kindOf(sys.lastError()) == ErrorKind::Failed)
        closeCode_ = sys.lastError();
    closeDelivered_ = true;
    handler_(SocketEvent::Closed, closeCode_); // may destroy this watch
}

void AsyncSelectWatch::Notified(long event, int code)
{
    switch (event) {
    case FD_CONNECT:
        if (interest_.connect)
            handler_(SocketEvent::Connected, code);
        return;
    case FD_READ:
        if (code) { // the network went away under the connection
            closed_ = true;
            closeCode_ = code;
        }
        return deliverRead();
    case FD_WRITE:
        if (interest_.write)
            handler_(SocketEvent::Writable, 0);
        return;
    case FD_CLOSE:
        // Closed or broken: the bytes that still wait are read first, then the close counts.
        closed_ = true;
        closeCode_ = code;
        return deliverRead();
    default:
        return;
    }
}

void AsyncSelectWatch::Recheck(long event)
{
    if (event == FD_CONNECT && interest_.connect) {
        // A connect that completed before it was asked about: writable when it succeeded,
        // an exception with its error when it failed, neither while it goes on.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket_, &writable);
        FD_SET(socket_, &failed);
        timeval now{0, 0};
        if (select(0, nullptr, &writable, &failed, &now) <= 0)
            return;
        int code = 0;
        int length = sizeof code;
        if (FD_ISSET(socket_, &failed) && getsockopt(socket_, SOL_SOCKET, SO_ERROR,
                                                     reinterpret_cast<char *>(&code), &length) != 0)
            code = WSAGetLastError();
        handler_(SocketEvent::Connected, code);
    } else if (event == FD_READ)
        deliverRead();
    else if (event == FD_WRITE && interest_.write)
        handler_(SocketEvent::Writable, 0);
}

} // namespace

EventLoop &EventLoop::Instance()
{
    // Made on the GUI thread by the first socket, before any worker could post.
    static AsyncSelectLoop loop;
    return loop;
}
