#include "PageWarmer.h"

#include <algorithm>

namespace {

constexpr std::size_t Chunk = std::size_t(2) << 20; // what a helper claims at a time
constexpr std::size_t Page = 4096;

unsigned helperCount()
{
    static const unsigned count =
        std::clamp(std::max(1u, std::thread::hardware_concurrency()) - 1, 1u, 4u);
    return count;
}

} // namespace

PageWarmer::PageWarmer(char *base, std::size_t size, Prepare prepare)
    : base_(base), size_(size), prepare_(std::move(prepare))
{
}

PageWarmer::~PageWarmer()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &helper : helpers_)
        helper.join();
}

std::size_t PageWarmer::ahead(std::size_t written)
{
    // At least a chunk for every helper, so that all of them fault pages in at once from the
    // start: one helper alone falls behind a flood's reads.
    return std::clamp(written / 16, helperCount() * Chunk, std::size_t(64) << 20);
}

std::size_t PageWarmer::Reached(std::size_t end)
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
        // Taken and let go, so that a helper between its look at the writer and its wait does
        // not miss the wake-up; once a chunk, never on the writer's every step.
        {
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        wake_.notify_all();
    }
    return (end / Page + 1) * Page;
}

void PageWarmer::help()
{
    for (;;) {
        const std::size_t chunk = nextChunk_.fetch_add(Chunk);
        if (chunk >= size_)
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
        const std::size_t end = std::min(size_, chunk + Chunk);
        // Memory the system will not give now it will not give the writer either: the writer
        // meets that itself, and the helpers go no further.
        if (prepare_ && !prepare_(base_ + chunk, end - chunk))
            return;
        for (std::size_t at = chunk; at < end; at += Page) {
            // Overtaken by the writer: the rest of this chunk is in use already.
            if (at < written_.load(std::memory_order_relaxed) + Page)
                continue;
            // Adding zero faults the page in for writing without changing a byte, should the
            // writer reach it at the same moment.
            __atomic_fetch_add(base_ + at, char(0), __ATOMIC_RELAXED);
        }
    }
}
