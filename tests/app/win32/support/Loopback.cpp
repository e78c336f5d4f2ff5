#include "Loopback.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace {

struct Library
{
    Library()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};

void startLibrary()
{
    // A function's static is built once, so Winsock starts before the first socket and later calls
    // cost nothing.
    static Library library;
}

SOCKET listenOnLoopback(std::uint16_t &port)
{
    startLibrary();
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, which lets the system pick a free one; getsockname then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return s;
}

bool readable(SOCKET s, std::chrono::milliseconds bound)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Split into seconds and microseconds: 1500 ms gives 1 and 500000.
    timeval timeout{long(bound.count() / 1000), long((bound.count() % 1000) * 1000)};
    // Winsock ignores the first argument. A closed or reset connection also counts as readable, so
    // callers learn of it from accept or recv.
    return select(0, &set, nullptr, nullptr, &timeout) == 1;
}

} // namespace

Loopback::Loopback()
{
    listener_ = listenOnLoopback(port_);
    listen(listener_, 4);
}

Loopback::~Loopback()
{
    Close();
    closesocket(listener_);
}

std::uint16_t Loopback::FreePort()
{
    std::uint16_t port = 0;
    closesocket(listenOnLoopback(port));
    return port;
}

void Loopback::ShrinkReceiveBuffer(int bytes)
{
    // An accepted socket takes its buffer sizes from the listener.
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes),
               sizeof bytes);
}

size_t Loopback::Waiting() const
{
    u_long waiting = 0;
    return ioctlsocket(client_, FIONREAD, &waiting) == 0 ? size_t(waiting) : 0;
}

bool Loopback::Accept(std::chrono::milliseconds bound)
{
    Close();
    if (!readable(listener_, bound))
        return false;
    client_ = accept(listener_, nullptr, nullptr);
    return client_ != INVALID_SOCKET;
}

bool Loopback::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // send takes an int length and may accept less than offered, so each turn offers at most 1
        // MiB and drops what was taken.
        const int n =
            ::send(client_, bytes.data(), int(std::min<size_t>(bytes.size(), 1 << 20)), 0);
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

void Loopback::SendEachAlone()
{
    const BOOL on = TRUE;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

void Loopback::EndSending()
{
    shutdown(client_, SD_SEND);
}

std::string Loopback::Receive(size_t count, std::chrono::milliseconds bound)
{
    std::string got;
    // A fixed deadline keeps the total within the bound however many small pieces arrive.
    const auto end = std::chrono::steady_clock::now() + bound;
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(client_, left))
            break;
        char buffer[4096];
        const int n = recv(client_, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        // The whole read is kept, so the result can exceed count: asked for 6 with 10 waiting, it
        // returns 10.
        got.append(buffer, size_t(n));
    }
    return got;
}

bool Loopback::ClientClosed(std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(client_, left))
            return false;
        char buffer[4096];
        const int n = recv(client_, buffer, sizeof buffer, 0);
        // Bytes still unread are discarded on the way to the end. A failed read, such as after a
        // reset, counts as closed here, but not in EndOfStream.
        if (n <= 0)
            return true;
    }
}

bool Loopback::EndOfStream(std::chrono::milliseconds bound)
{
    char byte;
    return readable(client_, bound) && recv(client_, &byte, 1, 0) == 0;
}

void Loopback::Close()
{
    if (client_ != INVALID_SOCKET)
        closesocket(client_);
    client_ = INVALID_SOCKET;
}

void Loopback::Reset()
{
    // Linger on with zero seconds makes closesocket drop unsent data and reset the connection, so
    // it must be set before Close.
    linger hard{1, 0};
    setsockopt(client_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof hard);
    Close();
}
