#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The bytes of a flood: a pseudo-random sequence with every byte value, repeated with a period
// that is no power of two, so that reads of any size start anywhere in it. Held twice over, so
// that a whole period can be read from any offset.
class FloodPattern
{
public:
    static constexpr size_t Period = (size_t(1) << 20) + 4093;

    FloodPattern() : bytes_(2 * Period)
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

    const char *At(std::uint64_t offset) const { return bytes_.data() + offset % Period; }

    bool Matches(std::uint64_t offset, const char *data, size_t size) const
    {
        while (size) {
            const size_t n = size < Period ? size : Period;
            if (std::memcmp(At(offset), data, n) != 0)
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
