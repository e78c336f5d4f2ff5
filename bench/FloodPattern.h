#pragma once

// The flood's byte pattern, shared by the benchmarks of both builds (no POSIX or Win32 here).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

// The flood's bytes: a pseudo-random period of a length that is no power of two, so a chunk
// that is lost, repeated or reordered shows up. The buffer holds two periods, so any window of
// up to one period starting at (offset % Period) is contiguous.
class Pattern
{
public:
    static constexpr size_t Period = (size_t(1) << 20) + 4093;

    Pattern() : bytes_(2 * Period)
    {
        std::uint64_t x = 0x9e3779b97f4a7c15ull;
        for (size_t i = 0; i < Period; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            bytes_[i] = char(x >> 24);
        }
        std::memcpy(bytes_.data() + Period, bytes_.data(), Period);
    }

    const char *at(std::uint64_t offset) const { return bytes_.data() + offset % Period; }

    // Whether `data` is what the stream holds from `offset` on.
    bool matches(std::uint64_t offset, const char *data, size_t size) const
    {
        while (size > 0) {
            const size_t n = std::min(size, Period);
            if (std::memcmp(at(offset), data, n) != 0)
                return false;
            offset += n;
            data += n;
            size -= n;
        }
        return true;
    }

private:
    std::vector<char> bytes_;
};

} // namespace bench
