/*
 * Serves a single client on a thread that the constructor starts once the port is known. Joining
 * that thread is what makes the measured time readable by the caller, so result() joins before it
 * reads. Each early return in serve() leaves the time at -1.
 */
#include "FloodServer.h"

#include "BenchUtil.h"
#include "Note.h"

#include <poll.h>

namespace {

const bench::Pattern &pattern()
{
    static const bench::Pattern p;
    return p;
}

} // namespace

FloodServer::FloodServer(long long bytes) : bytes_(bytes)
{
    const bench::Listener listener = bench::listenOnLoopback(1, "flood server", 1);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
}

FloodServer::~FloodServer()
{
    // serve() uses the listening socket, so the thread must end before it is closed.
    thread_.join();
    close(listener_);
}

double FloodServer::result()
{
    thread_.join();
    // Joining a finished std::thread twice throws, so an empty one takes its place for the
    // destructor or another result() to join.
    thread_ = std::thread([] {});
    return seconds_;
}

void FloodServer::serve()
{
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) {
        note("  flood server: no connection");
        return;
    }
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const int64_t accepted = bench::nowNs();
    const int64_t deadline = accepted + 600ll * 1000000000;
    long long sent = 0;
    while (sent < bytes_) {
        const size_t n = size_t(std::min<long long>(bytes_ - sent, bench::Pattern::Period));
        const ssize_t done = send(fd, pattern().at(uint64_t(sent)), n, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0 || bench::nowNs() > deadline) {
            note("  flood server: send failed after %lld bytes", sent);
            close(fd);
            return;
        }
        // send() may take less than asked; counting what it took keeps the next offset in step
        // with the pattern.
        sent += done;
    }
    // The client sees the end of the data, yet this side can still receive and so notice its
    // close.
    shutdown(fd, SHUT_WR);
    char sink[4096];
    for (;;) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 1000) < 0 && errno != EINTR)
            break;
        if (bench::nowNs() > deadline) {
            note("  flood server: the client did not close");
            close(fd);
            return;
        }
        if (!(q.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        // A reset ends the timing just as an orderly close does.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    seconds_ = double(bench::nowNs() - accepted) / 1e9;
    close(fd);
}
