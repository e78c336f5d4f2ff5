// The least a readiness-driven receiver can do: poll, ask how much is waiting, take it with
// one recv and throw it away, until the peer closes. The flood's baseline.

#include "BenchUtil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

int main(int argc, char **argv)
{
    const int port = int(bench::optionInt(argc, argv, "--port", 0));
    const long long expected = bench::optionInt(argc, argv, "--bytes", 0);
    const int timeoutMs = int(bench::optionInt(argc, argv, "--timeout-ms", 300000));
    if (port <= 0) {
        std::fprintf(stderr, "usage: %s --port P [--bytes N] [--timeout-ms T]\n", argv[0]);
        return 2;
    }
    const int fd = bench::connectToLoopback(port, SOCK_NONBLOCK);
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 5000) != 1) {
        std::fprintf(stderr, "connect timed out\n");
        return 3;
    }

    const int64_t deadline = bench::nowNs() + int64_t(timeoutMs) * 1000000;
    std::vector<char> buffer(64 * 1024);
    long long total = 0;
    for (;;) {
        p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready < 0 && errno != EINTR) {
            std::perror("poll");
            return 3;
        }
        if (bench::nowNs() > deadline) {
            std::fprintf(stderr, "timed out\n");
            return 4;
        }
        if (ready <= 0)
            continue;
        int available = 0;
        if (ioctl(fd, FIONREAD, &available) < 0)
            available = 0;
        // Nothing waiting on a readable socket: one byte's read tells a close from a wake-up.
        const size_t want = size_t(std::max(available, 1));
        if (buffer.size() < want)
            buffer.resize(want);
        const ssize_t got = recv(fd, buffer.data(), want, 0);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            std::perror("recv");
            return 3;
        }
        total += got;
    }
    close(fd);
    bench::report("bytes_kept", double(total));
    bench::report("verified", expected <= 0 || total == expected ? 1 : 0);
    return expected <= 0 || total == expected ? 0 : 3;
}
