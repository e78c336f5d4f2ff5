#include "BulkCopy.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Rtl {

namespace {
// Below this the copy is short enough to stay in the cache, where the row's paint wants it.
constexpr std::size_t StreamingFrom = std::size_t(64) << 10;
} // namespace

void CopyIntoStore(char *to, const char *from, std::size_t size)
{
#if defined(__SSE2__)
    if (size >= StreamingFrom) {
        // Streaming stores need 16-byte aligned destinations: the head goes the ordinary way.
        const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
        std::memcpy(to, from, head);
        std::size_t at = head;
        for (; at + 64 <= size; at += 64) {
            const auto *in = reinterpret_cast<const __m128i *>(from + at);
            auto *out = reinterpret_cast<__m128i *>(to + at);
            const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
            const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
            _mm_stream_si128(out, a);
            _mm_stream_si128(out + 1, b);
            _mm_stream_si128(out + 2, c);
            _mm_stream_si128(out + 3, d);
        }
        std::memcpy(to + at, from + at, size - at);
        // Streaming stores are weakly ordered: make them visible before anyone is told.
        _mm_sfence();
        return;
    }
#endif
    std::memcpy(to, from, size);
}

} // namespace Rtl
