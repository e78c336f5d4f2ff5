// The least a receiver that keeps every byte can do, the physical limit of keeping a flood
// here: one region mapped up front, recv straight into it, and helper threads that touch its
// pages ahead of the receive position, so that the kernel's zeroing of fresh memory runs on
// other cores. They touch pages of the mapping that exists, so nobody waits for the
// address-space lock (mapping or populating per block would). After the close: the checksum.
//
//   bench-keep-recv --port P --bytes N [--prefault-threads T] [--timeout-ms T]

#include "BenchUtil.h"

#include <atomic>
#include <poll.h>
#include <sys/mman.h>
#include <thread>

namespace {

constexpr size_t Page = 4096;
constexpr size_t Chunk = size_t(2) << 20;   // what a helper claims at a time
constexpr size_t Ahead = size_t(256) << 20; // how far ahead of the receiver the helpers go
constexpr size_t ReadSize = size_t(4) << 20;

std::atomic<size_t> received{0};
std::atomic<size_t> nextChunk{0};
std::atomic<bool> stop{false};

void prefault(char *region, size_t size)
{
    for (;;) {
        const size_t chunk = nextChunk.fetch_add(Chunk);
        if (chunk >= size)
            return;
        while (!stop && chunk > received.load(std::memory_order_relaxed) + Ahead)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (stop)
            return;
        // The receiver may have overtaken this helper: adding zero faults a page in for writing
        // without changing a byte already received.
        const size_t end = std::min(size, chunk + Chunk);
        for (size_t at = std::max(chunk, received.load(std::memory_order_relaxed)); at < end;
             at += Page)
            __atomic_fetch_add(region + at, char(0), __ATOMIC_RELAXED);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int port = int(bench::optionInt(argc, argv, "--port", 0));
    const long long expected = bench::optionInt(argc, argv, "--bytes", 0);
    const int threads = int(bench::optionInt(argc, argv, "--prefault-threads", 4));
    const int timeoutMs = int(bench::optionInt(argc, argv, "--timeout-ms", 300000));
    if (port <= 0 || expected <= 0) {
        std::fprintf(stderr, "usage: %s --port P --bytes N [--prefault-threads T]\n", argv[0]);
        return 2;
    }
    const size_t size = size_t(expected) + ReadSize;
    auto *region = static_cast<char *>(mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (region == MAP_FAILED) {
        std::perror("mmap");
        return 3;
    }
    std::vector<std::thread> helpers;
    for (int i = 0; i < threads; ++i)
        helpers.emplace_back(prefault, region, size);

    const int fd = bench::connectToLoopback(port);
    timeval limit{timeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const int64_t rssBefore = bench::residentBytes();
    size_t total = 0;
    for (;;) {
        const ssize_t got = recv(fd, region + total, std::min(ReadSize, size - total), 0);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::perror("recv");
            return 3;
        }
        total += size_t(got);
        received.store(total, std::memory_order_relaxed);
    }
    close(fd);
    stop = true;
    for (std::thread &t : helpers)
        t.join();

    const bench::Pattern pattern;
    const bool kept = total == size_t(expected) && pattern.matches(0, region, total);
    bench::report("bytes_kept", double(total));
    bench::report("verified", kept ? 1 : 0);
    bench::report("rss_per_byte", double(bench::residentBytes() - rssBefore) / double(total));
    return kept ? 0 : 3;
}
