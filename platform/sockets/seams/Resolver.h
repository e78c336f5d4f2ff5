#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The resolver seam: host names to IPv4 addresses, in the background. A backend defines
// Resolver::System() (getaddrinfo off the GUI thread on POSIX; WSAAsyncGetHostByName or a worker
// on Windows); tests replace Current().lookup to give any answer they need, without DNS.

struct LookupAnswer
{
    int error = 0;         // 0, or the resolver's own code (EAI_* on POSIX)
    std::string errorText; // the resolver's text for it, when only it knows (EAI_SYSTEM: errno's)
    std::uint32_t address = 0; // the first IPv4 address of the answer, network byte order
};

using LookupDone = std::function<void(const LookupAnswer &answer)>;

struct Resolver
{
    // Starts looking `host` up. `done` runs later on the GUI thread, never inside this call; a
    // caller that has moved on ignores it (the resolver cannot be stopped). Returns 0, or the
    // error code when the lookup cannot be started (then `done` never runs).
    int (*lookup)(const std::string &host, LookupDone done);

    static Resolver &Current()
    {
        static Resolver current = System();
        return current;
    }
    static const Resolver &System(); // defined by the backend
};
