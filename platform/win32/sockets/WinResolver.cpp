// The resolver seam over getaddrinfo on a worker thread, the answer posted back to the GUI
// thread. Its error codes are the WSA codes, whose texts FormatMessage knows.
#include "EventLoop.h"
#include "Resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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

int startLookup(const std::string &host, LookupDone done)
{
    EventLoop &loop = EventLoop::Instance(); // made on the GUI thread, before the worker posts
    try {
        // Detached: a lookup cannot be stopped, and one still running when the program ends
        // posts into a window that is gone, which drops its answer.
        std::thread([host, done = std::move(done), &loop]() mutable {
            loop.Post([answer = resolve(host), done = std::move(done)] { done(answer); });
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
