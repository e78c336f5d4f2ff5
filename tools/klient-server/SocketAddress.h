/*
 * Asks the kernel for the address at one end of a socket and splits the raw reply into a Qt
 * address and a port in host byte order; a failed call leaves both outputs untouched.
 */
#pragma once

#include <QHostAddress>

#include <netinet/in.h>
#include <sys/socket.h>

// The address `get` (getpeername or getsockname) gives for `fd`, or false.
inline bool addressOf(int fd, int (*get)(int, sockaddr *, socklen_t *), QHostAddress &host,
                      quint16 &port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (get(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    host.setAddress(reinterpret_cast<const sockaddr *>(&address));
    // A family other than the two below keeps port 0.
    port = 0;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return true;
}
