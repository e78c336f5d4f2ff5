// The resolver seam over getaddrinfo on a worker thread, the answer posted back to the GUI
// thread. Its error codes are the WSA codes, whose texts FormatMessage knows.
#include "EventLoop.h"
#include "Resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

LookupAnswer resolve(const std::string &host)
{
    LookupAnswer answer;
    if (host.find('\0') != std::string::npos) {
        answer.error = WSAHOST_NOT_FOUND;
        return answer;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0 || !found) {
        answer.error = code ? code : WSAHOST_NOT_FOUND;
        return answer;
    }
    answer.address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return answer;
}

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

std::shared_ptr<HandOver> handOver()
{
    EventLoop::Instance(); // made first, so it outlives the hand-over
    static const HandOverAtExit atExit;
    return atExit.Get();
}

int startLookup(const std::string &host, LookupDone done)
{
    EventLoop &loop = EventLoop::Instance(); // made on the GUI thread, before the worker posts
    try {
        // Detached: a lookup cannot be stopped.
        std::thread([host, done = std::move(done), &loop, to = handOver()]() mutable {
            LookupAnswer answer = resolve(host);
            const std::lock_guard<std::mutex> lock(to->mutex);
            if (to->open)
                loop.Post([answer = std::move(answer), done = std::move(done)] { done(answer); });
        }).detach();
    } catch (const std::system_error &) {
        return WSAENOBUFS;
    }
    return 0;
}

} // namespace

const Resolver &Resolver::System()
{
    static const Resolver system{startLookup};
    return system;
}
