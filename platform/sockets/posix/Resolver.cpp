// The resolver seam over getaddrinfo, run on worker threads with the answer posted back to the
// GUI thread. (QHostInfo would hide the resolver's own error code behind its own few kinds.)
#include "Resolver.h"
#include "LookupThread.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

int startLookup(const std::string &host, LookupDone done)
{
    return LookupThread::Start(host, std::move(done), resolve);
}

} // namespace

const Resolver &Resolver::System()
{
    static const Resolver system{startLookup};
    return system;
}
