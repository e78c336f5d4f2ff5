#include "seams/StoreRegion.h"

#include "PageWarmer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>
#include <windows.h>

namespace {

// Address space is set aside a step at a time: Wine keeps a byte of bookkeeping for every page
// set aside, so the whole span at once would cost a small conversation 16 MiB of memory there.
constexpr std::size_t Step = std::size_t(64) << 20;
// What the helpers commit at a time, and the store takes: a block.
constexpr std::size_t Unit = std::size_t(2) << 20;

// The start of `size` bytes of free address space, aligned to `alignment`, in the middle of the
// largest free span, where nothing else is placed while the address space is far from full.
char *freeSpan(std::size_t size, std::size_t alignment)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    auto *at = static_cast<char *>(system.lpMinimumApplicationAddress);
    char *largest = nullptr;
    std::size_t largestSize = 0;
    MEMORY_BASIC_INFORMATION span;
    while (at < system.lpMaximumApplicationAddress &&
           VirtualQuery(at, &span, sizeof span) == sizeof span) {
        if (span.State == MEM_FREE && span.RegionSize > largestSize) {
            largest = static_cast<char *>(span.BaseAddress);
            largestSize = span.RegionSize;
        }
        at = static_cast<char *>(span.BaseAddress) + span.RegionSize;
    }
    if (largestSize < size + 2 * alignment)
        return nullptr;
    const auto middle = reinterpret_cast<std::uintptr_t>(largest) + (largestSize - size) / 2;
    return reinterpret_cast<char *>(middle / alignment * alignment);
}

// Windows counts memory against the commit limit once its pages may be written, so the span is
// only reserved, and committed as the store reaches it: a small conversation commits the one
// block it writes, as a block of its own would. The helpers of a long list commit a little ahead
// of the writer and fault those pages in, so that a receive lands in memory that is ready, as on
// Linux.
class CommittedRegion final : public StoreRegion
{
public:
    CommittedRegion(char *base, std::size_t size)
        : StoreRegion(base, size), committedUnits_((size / Unit + 63) / 64),
          warmer_(std::make_unique<PageWarmer>(
              base, size, [this](char *from, std::size_t length) { return commit(from, length); }))
    {
    }
    ~CommittedRegion() override
    {
        warmer_.reset(); // its helpers stop before the address space goes
        for (std::size_t at = 0; at < reserved_; at += Step)
            VirtualFree(Base() + at, 0, MEM_RELEASE);
    }

    // Reserves the first step; false when the address space is taken meanwhile.
    bool Start() { return reserveUpTo(Step); }

    bool Claim(std::size_t end) override
    {
        if (end > Size())
            return false;
        if (end <= committed_)
            return true;
        if (!commit(Base() + committed_, end - committed_))
            return false;
        committed_ = end;
        return true;
    }

private:
    // Steps are reserved one after another; one that something else took ends the region there.
    bool reserveUpTo(std::size_t end)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        while (reserved_ < end && !full_) {
            if (!VirtualAlloc(Base() + reserved_, Step, MEM_RESERVE, PAGE_NOACCESS))
                full_ = true;
            else
                reserved_ += Step;
        }
        return end <= reserved_;
    }
    // A span commits within one step at a time: a commit cannot cross from one reservation into
    // the next.
    bool commit(char *from, std::size_t size)
    {
        const std::size_t begin = std::size_t(from - Base()), end = begin + size;
        // What the writer or a helper committed is not committed again: that would rewrite the
        // entries of pages already in use, and make every core running the program flush them.
        if (allCommitted(begin, end))
            return true;
        if (!reserveUpTo(end))
            return false;
        for (std::size_t at = begin; at < end;) {
            const std::size_t piece = std::min(end, (at / Step + 1) * Step) - at;
            if (!VirtualAlloc(Base() + at, piece, MEM_COMMIT, PAGE_READWRITE))
                return false;
            at += piece;
        }
        for (std::size_t unit = (begin + Unit - 1) / Unit; (unit + 1) * Unit <= end; ++unit)
            committedUnits_[unit / 64].fetch_or(std::uint64_t(1) << (unit % 64),
                                                std::memory_order_release);
        return true;
    }
    bool isCommitted(std::size_t unit) const
    {
        return committedUnits_[unit / 64].load(std::memory_order_acquire) >> (unit % 64) & 1;
    }
    // Every unit that [begin, end) touches is committed whole.
    bool allCommitted(std::size_t begin, std::size_t end) const
    {
        for (std::size_t unit = begin / Unit; unit * Unit < end; ++unit)
            if (!isCommitted(unit))
                return false;
        return true;
    }
    std::size_t Reached(std::size_t end) override { return warmer_->Reached(end); }

    std::mutex mutex_;
    std::size_t reserved_ = 0;  // set aside so far, from Base() on
    bool full_ = false;         // the next step was taken by something else
    std::size_t committed_ = 0; // what the writer has had committed
    // A bit for each Unit committed whole, by the writer or a helper.
    std::vector<std::atomic<std::uint64_t>> committedUnits_;
    std::unique_ptr<PageWarmer> warmer_;
};

} // namespace

std::unique_ptr<StoreRegion> StoreRegion::Reserve(std::size_t size, std::size_t alignment)
{
    char *base = freeSpan(size, std::max(alignment, Step));
    if (!base)
        return nullptr;
    auto region = std::make_unique<CommittedRegion>(base, size);
    if (!region->Start())
        return nullptr;
    return region;
}
