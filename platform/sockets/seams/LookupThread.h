#pragma once

#include "EventLoop.h"
#include "Resolver.h"

#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

// A blocking lookup (getaddrinfo) on a thread of its own, its answer posted back to the GUI
// thread: the part of a resolver backend that is the same on every system.
namespace LookupThread {

namespace detail {

// Where a lookup's thread hands its answer over. The program does not wait for lookups still
// running when it ends (a slow resolver could hold the exit up for its whole timeout): at exit
// the hand-over closes, before the event loop goes, and a late answer is dropped with its
// handler, never posted into a loop that is ending or gone.
struct HandOver
{
    std::mutex mutex;
    bool open = true;
};

class HandOverAtExit
{
public:
    HandOverAtExit() : shared_(std::make_shared<HandOver>()) {}
    ~HandOverAtExit()
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->open = false;
    }
    std::shared_ptr<HandOver> Get() const { return shared_; }

private:
    std::shared_ptr<HandOver> shared_; // the threads still running hold it too
};

inline std::shared_ptr<HandOver> handOver()
{
    EventLoop::Instance(); // made first, so it outlives the hand-over
    static const HandOverAtExit atExit;
    return atExit.Get();
}

} // namespace detail

// Runs `resolve(host)` on a new thread and `done` with its answer on the GUI thread. Returns 0,
// or the system's code when no thread can be had (then `done` never runs).
inline int Start(const std::string &host, LookupDone done,
                 LookupAnswer (*resolve)(const std::string &host))
{
    EventLoop &loop = EventLoop::Instance(); // made on the GUI thread, before the worker posts
    try {
        // Detached: a lookup cannot be stopped.
        std::thread([host, done = std::move(done), resolve, &loop,
                     to = detail::handOver()]() mutable {
            LookupAnswer answer = resolve(host);
            const std::lock_guard<std::mutex> lock(to->mutex);
            if (to->open)
                loop.Post([answer = std::move(answer), done = std::move(done)] { done(answer); });
        }).detach();
    } catch (const std::system_error &e) {
        return e.code().value();
    }
    return 0;
}

} // namespace LookupThread
