#include "StoreRegion.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t Chunk = std::size_t(2) << 20; // what a helper claims at a time
constexpr std::size_t Page = 4096;

unsigned helperCount()
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1u, 4u);
}

} // namespace

std::unique_ptr<WarmRegion> WarmRegion::Reserve(std::size_t size, std::size_t alignment)
{
    // Address space only: pages are taken as they are touched. A system that counts every
    // mapping against its memory (strict overcommit) refuses, and the caller does without.
    const std::size_t mappingSize = size + alignment;
    void *mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    // 4 KiB pages: huge pages measured no faster here, cold or warm, and a huge page's first
    // touch zeroes 2 MiB at once.
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    char *base = reinterpret_cast<char *>((start + alignment - 1) / alignment * alignment);
    return std::unique_ptr<WarmRegion>(
        new WarmRegion(static_cast<char *>(mapping), mappingSize, base, size));
}

// On Linux the list's store fills a region whose pages are faulted in ahead of it.
std::unique_ptr<StoreRegion> StoreRegion::Reserve(std::size_t size, std::size_t alignment)
{
    return WarmRegion::Reserve(size, alignment);
}

WarmRegion::WarmRegion(char *mapping, std::size_t mappingSize, char *base, std::size_t size)
    : StoreRegion(base, size), mapping_(mapping), mappingSize_(mappingSize)
{
}

WarmRegion::~WarmRegion()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &helper : helpers_)
        helper.join();
    munmap(mapping_, mappingSize_);
}

std::size_t WarmRegion::ahead(std::size_t written)
{
    return std::clamp(written / 16, std::size_t(2) << 20, std::size_t(64) << 20);
}

std::size_t WarmRegion::Reached(std::size_t end)
{
    // Nothing to do before the helpers start; after, the helpers see the writer a page at a time
    // (a page they reach before it they skip) and are woken when it crosses into a new chunk.
    if (end < StartAfter)
        return StartAfter;
    const std::size_t before = written_.exchange(end, std::memory_order_relaxed);
    if (helpers_.empty()) {
        nextChunk_ = (end + Chunk - 1) / Chunk * Chunk;
        for (unsigned i = helperCount(); i > 0; --i)
            helpers_.emplace_back([this] { help(); });
    } else if (before / Chunk != end / Chunk) {
        wake_.notify_all();
    }
    return (end / Page + 1) * Page;
}

void WarmRegion::help()
{
    for (;;) {
        const std::size_t chunk = nextChunk_.fetch_add(Chunk);
        if (chunk >= Size())
            return;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] {
                const std::size_t written = written_.load(std::memory_order_relaxed);
                return stop_ || chunk < written + ahead(written);
            });
            if (stop_)
                return;
        }
        const std::size_t end = std::min(Size(), chunk + Chunk);
        for (std::size_t at = chunk; at < end; at += Page) {
            // Overtaken by the writer: the rest of this chunk is in use already.
            if (at < written_.load(std::memory_order_relaxed) + Page)
                continue;
            // Adding zero faults the page in for writing without changing a byte, should the
            // writer reach it at the same moment.
            __atomic_fetch_add(Base() + at, char(0), __ATOMIC_RELAXED);
        }
    }
}
