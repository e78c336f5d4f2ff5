#pragma once

// What the benchmarks of both builds share: their options, the median of their runs and the
// flood's byte pattern (no POSIX or Win32 here).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// The value after "--name" on the command line, or `fallback`.
inline std::string option(int argc, char **argv, const char *name, const char *fallback = "")
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

inline long long optionInt(int argc, char **argv, const char *name, long long fallback)
{
    const std::string text = option(argc, argv, name);
    return text.empty() ? fallback : std::atoll(text.c_str());
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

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

// A forty-byte item that differs from its neighbours, as the list benchmarks append.
inline std::string item40(long long n)
{
    char text[64];
    std::snprintf(text, sizeof text, "item %012lld abcdefghijklmnopqrstuvw", n);
    return std::string(text, 40);
}

// A figure printed with `format`, for a table's cell.
inline std::string fmt(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace bench
