// The resolver seam over getaddrinfo, run on worker threads with the answer posted back to the
// GUI thread. (QHostInfo would hide the resolver's own error code behind its own few kinds.)
#include "EventLoop.h"
#include "Resolver.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace {

LookupAnswer resolve(const std::string &host)
{
    LookupAnswer answer;
    if (host.find('\0') != std::string::npos) {
        answer.error = EAI_NONAME;
        return answer;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    errno = 0;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) {
        answer.error = code;
        answer.errorText = code == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(code);
        return answer;
    }
    answer.address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return answer;
}

// Where a lookup's thread hands its answer over. The program does not wait for lookups still
// running when it ends (a slow resolver could hold the exit up for its whole timeout): at exit
// the hand-over closes, before the event loop goes, and a late answer is dropped.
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
    EventLoop &loop = EventLoop::Instance();
    try {
        std::thread([host, done = std::move(done), &loop, to = handOver()]() mutable {
            LookupAnswer answer = resolve(host);
            const std::lock_guard<std::mutex> lock(to->mutex);
            if (to->open)
                loop.Post([answer = std::move(answer), done = std::move(done)] { done(answer); });
        }).detach();
    } catch (const std::system_error &e) {
        return e.code().value(); // no thread to be had: the lookup cannot start
    }
    return 0;
}

} // namespace

const Resolver &Resolver::System()
{
    static const Resolver system{startLookup};
    return system;
}
