// The resolver seam over getaddrinfo on a worker thread, the answer posted back to the GUI
// thread. Its error codes are the WSA codes, whose texts FormatMessage knows.
#include "Resolver.h"
#include "LookupThread.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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
    // No thread to be had: the lookup cannot start.
    return LookupThread::Start(host, std::move(done), resolve) ? WSAENOBUFS : 0;
}

} // namespace

const Resolver &Resolver::System()
{
    static const Resolver system{startLookup};
    return system;
}
