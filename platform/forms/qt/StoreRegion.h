#pragma once

#include "seams/StoreRegion.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A long span of address space, mapped once, that one writer fills from the front while helper
// threads fault its pages in a little ahead of it. Keeping a flood is mostly the kernel handing
// over fresh pages (zeroed, and on a virtual machine often fetched back from the host first);
// done on other cores, the writer's copy finds them ready. The helpers touch only pages of the
// mapping that already exists: mapping or populating a block at a time would make the writer
// wait for the address-space lock instead.
class WarmRegion final : public StoreRegion
{
public:
    // The helpers start once this much has been written, so a short list never pays for them.
    static constexpr std::size_t StartAfter = std::size_t(16) << 20;

    // A region of `size` bytes aligned to `alignment`, or null when the system gives none.
    static std::unique_ptr<WarmRegion> Reserve(std::size_t size, std::size_t alignment);
    ~WarmRegion() override;

private:
    std::size_t Reached(std::size_t end) override;
    WarmRegion(char *mapping, std::size_t mappingSize, char *base, std::size_t size);
    void help();
    // How far ahead of the writer the helpers go: a fraction of what is kept, so that the pages
    // faulted in but not yet used stay a small share of the memory the list holds.
    static std::size_t ahead(std::size_t written);

    char *mapping_;
    std::size_t mappingSize_;
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> nextChunk_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> helpers_;
};
