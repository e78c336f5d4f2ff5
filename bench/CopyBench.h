#pragma once

// The list's "Копировать всё" at size, the same in the benchmarks of both builds (no POSIX or
// Win32 here): the list filled as the read handler fills it, either with 10^6 forty-byte items or
// with a stream of the flood's bytes in 64 KiB chunks; the baseline copies the same bytes once,
// from the list's store into fresh memory.

#include "BenchCommon.h"
#include "CodePage.h"
#include "ListBoxStore.h"
#include "Strings.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace bench {

enum class CopyLoad { Items, Stream };
constexpr std::int64_t StreamChunk = 64 << 10;

// `count` items for Items, `count` bytes for Stream.
inline void fillForCopy(TStrings &items, CopyLoad load, long long count)
{
    if (load == CopyLoad::Items) {
        for (long long i = 0; i < count; ++i)
            items.Add(item40(i));
        return;
    }
    const Pattern pattern;
    for (long long at = 0; at < count; at += StreamChunk) {
        const size_t n = size_t(std::min<long long>(StreamChunk, count - at));
        items.Add(AnsiString(pattern.at(std::uint64_t(at)), n));
    }
}

inline double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The baseline: every byte of the store copied once into fresh memory. Returns milliseconds;
// the copy is handed to `keep` so that it is not optimised away and is freed by the caller.
inline double copyOnce(const TListBoxStore &store, std::unique_ptr<char[]> &keep)
{
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t total = store.TotalBytes();
    keep.reset(new char[size_t(total)]);
    for (std::int64_t at = 0; at < total;) {
        const std::string_view piece = store.Piece(at, total - at);
        std::memcpy(keep.get() + at, piece.data(), piece.size());
        at += std::int64_t(piece.size());
    }
    return msSince(start);
}

// Whether `text` is every byte of the store, in order, as the clipboard should carry it.
inline bool copiedWhole(const TListBoxStore &store, const char16_t *text, std::int64_t length)
{
    if (length != store.TotalBytes())
        return false;
    std::vector<char16_t> expected;
    for (std::int64_t at = 0; at < length;) {
        const std::string_view piece = store.Piece(at, length - at);
        expected.resize(piece.size());
        CodePage::ToClipboard(piece, expected.data());
        if (std::memcmp(expected.data(), text + at, piece.size() * sizeof(char16_t)) != 0)
            return false;
        at += std::int64_t(piece.size());
    }
    return true;
}

} // namespace bench
