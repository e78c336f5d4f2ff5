/*
 * Sends what a closed connection still had queued, then closes its socket. Start() lists a Drain
 * and calls Begin(), which sends what it can at once; writable events carry on from there while a
 * timer watches for a stall. Success, failure and stall all end in finish(), which calls ended()
 * to unlist the drain and, once the list is empty, post the callbacks WhenAllDone() collected.
 */
#include "SocketDrain.h"

#include "EventLoop.h"
#include "WinSocket.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SocketDrains {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds stallLimit = std::chrono::seconds(30);

class Drain;
std::vector<std::shared_ptr<Drain>> &drains()
{
    static std::vector<std::shared_ptr<Drain>> all;
    return all;
}

std::vector<std::function<void()>> &waiting()
{
    static std::vector<std::function<void()>> all;
    return all;
}

void ended(Drain *drain);

class Drain : public std::enable_shared_from_this<Drain>
{
public:
    Drain(NativeSocket socket, SendQueue queue)
        : socket_(socket), queue_(std::move(queue)), lastProgress_(Clock::now())
    {
    }

    // Closes the socket only if finish() has not, as for a drain still listed at exit.
    ~Drain()
    {
        watch_.reset();
        if (socket_ != InvalidSocket)
            SocketApi::Current().close(socket_);
    }

    void Begin()
    {
        // Held weakly, so that the watch the drain owns does not keep its owner alive.
        const std::weak_ptr<Drain> weak = weak_from_this();
        watch_ = EventLoop::Instance().Watch(socket_, [weak](SocketEvent event, int code) {
            if (const auto self = weak.lock())
                self->onEvent(event, code);
        });
        send();
        // The first send may have emptied the queue or failed, and then watch_ is already null.
        if (!done_) {
            watch_->SetInterest({false, false, true});
            checkLater(stallLimit);
        }
    }

private:
    void onEvent(SocketEvent event, int code)
    {
        // A Closed event with code 0 does not end the drain: the peer has stopped sending but may
        // still read.
        if (event == SocketEvent::Closed && code != 0)
            return fail(SysErrorMessage(code));
        if (event == SocketEvent::Writable)
            send();
    }

    void send()
    {
        const std::size_t before = queue_.Pending();
        if (const int code = queue_.SendSome(socket_))
            return fail(SysErrorMessage(code));
        if (queue_.Pending() < before)
            lastProgress_ = Clock::now();
        if (!queue_.Empty())
            return;
        // Everything is out: the peer reads the end of the stream after the last byte.
        SocketApi::Current().shutdownWrite(socket_);
        finish();
    }

    void checkLater(std::chrono::milliseconds delay)
    {
        const std::weak_ptr<Drain> weak = weak_from_this();
        EventLoop::Instance().SingleShot(int(delay.count()), [weak] {
            if (const auto self = weak.lock())
                self->checkStall();
        });
    }

    // Progress does not restart the timer; each check works out what is left. With a 30 s limit
    // and the last byte taken at 20 s, the check at 30 s finds 10 s idle and waits 20 s more.
    void checkStall()
    {
        if (done_)
            return;
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress_);
        if (idle >= stallLimit) {
            char why[80];
            std::snprintf(why, sizeof why, "the peer took no byte for %.1f s",
                          double(idle.count()) / 1000.0);
            return fail(why);
        }
        checkLater(stallLimit - idle);
    }

    void fail(const std::string &why)
    {
        std::fprintf(stderr, "klient: %zu bytes queued before a close were not delivered: %s\n",
                     queue_.Pending(), why.c_str());
        finish();
    }

    void finish()
    {
        if (done_)
            return;
        done_ = true;
        watch_.reset();
        SocketApi::Current().close(socket_);
        socket_ = InvalidSocket;
        ended(this);
    }

    NativeSocket socket_;
    SendQueue queue_;
    std::unique_ptr<SocketWatch> watch_;
    Clock::time_point lastProgress_;
    bool done_ = false;
};

void ended(Drain *drain)
{
    auto &all = drains();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [drain](const auto &held) { return held.get() == drain; });
    if (it == all.end())
        return;
    // Let go of it from the event loop: it may be running the call that ended it.
    EventLoop::Instance().Post([gone = std::move(*it)] {});
    all.erase(it);
    if (all.empty()) {
        // The list is swapped for an empty one first, so each callback is posted once.
        for (auto &done : std::exchange(waiting(), {}))
            EventLoop::Instance().Post(std::move(done));
    }
}

} // namespace

void Start(NativeSocket socket, SendQueue queue)
{
    // The event loop is made before the list of drains, so that it outlives them at exit.
    EventLoop::Instance();
    auto drain = std::make_shared<Drain>(socket, std::move(queue));
    // Listed before Begin(), which may finish at once: ended() has to find the drain here, and the
    // local pointer keeps it alive until Begin() returns.
    drains().push_back(drain);
    drain->Begin();
}

std::size_t Count()
{
    return drains().size();
}

void WhenAllDone(std::function<void()> done)
{
    // Goes through the event loop here too, as in ended(). Once posted, the callback is not held
    // back by a drain started later.
    if (drains().empty())
        EventLoop::Instance().Post(std::move(done));
    else
        waiting().push_back(std::move(done));
}

std::chrono::milliseconds StallLimit()
{
    return stallLimit;
}

void SetStallLimit(std::chrono::milliseconds limit)
{
    stallLimit = limit;
}

} // namespace SocketDrains
