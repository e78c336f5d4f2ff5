#pragma once

#include "BenchCommon.h"

// Small helpers of the Linux benchmark programs: clocks, resident memory, the flood's checksum,
// loopback sockets and the key=value lines the runner reads; with what both builds share.

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Resident set size in bytes, as the kernel counts it for this process.
inline int64_t residentBytes()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    long long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lld %lld", &size, &resident);
    std::fclose(f);
    if (got != 2)
        return -1;
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

// A figure the kernel gives in kB in a process's status file (`field`: "VmRSS", "VmHWM"), in
// bytes; -1 when it cannot be read.
inline int64_t statusBytes(const std::string &statusFile, const char *field)
{
    FILE *f = std::fopen(statusFile.c_str(), "r");
    if (!f)
        return -1;
    const std::string format = std::string(field) + ": %lld kB";
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format.c_str(), &kib) == 1)
            break;
    std::fclose(f);
    return kib < 0 ? -1 : int64_t(kib) * 1024;
}

// The most resident memory since the last resetPeakResident (or the start), in bytes.
inline int64_t peakResidentBytes()
{
    return statusBytes("/proc/self/status", "VmHWM");
}

inline void resetPeakResident()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

inline void report(const char *key, double value)
{
    std::printf("%s=%.9g\n", key, value);
    std::fflush(stdout);
}

inline void report(const char *key, const std::string &value)
{
    std::printf("%s=%s\n", key, value.c_str());
    std::fflush(stdout);
}

// A 64-bit checksum of a byte stream that does not depend on how the stream is cut into
// pieces: eight bytes at a time, the odd bytes carried over to the next piece.
class StreamHash
{
public:
    void add(const char *data, size_t size)
    {
        while (size > 0 && fill_ > 0) {
            carry_[fill_++] = *data++;
            --size;
            if (fill_ == 8) {
                mix(carry_);
                fill_ = 0;
            }
        }
        while (size >= 8) {
            mix(data);
            data += 8;
            size -= 8;
        }
        while (size > 0) {
            carry_[fill_++] = *data++;
            --size;
        }
    }

    uint64_t value() const
    {
        uint64_t h = h_ ^ length_;
        for (size_t i = 0; i < fill_; ++i)
            h = (h ^ uint8_t(carry_[i])) * 0x100000001b3ull;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return h;
    }

    // The checksum of the flood's first `total` bytes.
    static uint64_t ofPattern(const Pattern &pattern, uint64_t total)
    {
        StreamHash hash;
        for (uint64_t done = 0; done < total;) {
            const size_t n = size_t(std::min<uint64_t>(total - done, Pattern::Period));
            hash.add(pattern.at(done), n);
            done += n;
        }
        return hash.value();
    }

private:
    void mix(const char *p)
    {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h_ = (h_ ^ w) * 0x9e3779b97f4a7c15ull;
        h_ ^= h_ >> 29;
        length_ += 8;
    }

    uint64_t h_ = 0xcbf29ce484222325ull;
    uint64_t length_ = 0;
    char carry_[8]{};
    size_t fill_ = 0;
};

// A listening socket on 127.0.0.1 with a port of the kernel's choosing; exits with `code`
// (after saying `who` failed) when there is none to be had.
struct Listener
{
    int fd;
    int port;
};
inline Listener listenOnLoopback(int backlog, const char *who, int code)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) < 0 || listen(fd, backlog) < 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&at), &length) < 0) {
        std::perror(who);
        std::exit(code);
    }
    return {fd, ntohs(at.sin_port)};
}

// A connection to 127.0.0.1:`port` (`flags` as socket() takes them, SOCK_NONBLOCK for one still
// under way); exits with 3 when it is refused.
inline int connectToLoopback(int port, int flags = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0 && errno != EINPROGRESS) {
        std::perror("connect");
        std::exit(3);
    }
    return fd;
}

inline std::string hex(uint64_t v)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

} // namespace bench
