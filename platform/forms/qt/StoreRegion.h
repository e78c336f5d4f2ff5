#pragma once

#include "PageWarmer.h"
#include "seams/StoreRegion.h"

#include <cstddef>
#include <memory>

// A long span of address space, mapped once, that one writer fills from the front while helper
// threads fault its pages in a little ahead of it. The helpers touch only pages of the mapping
// that already exists: mapping or populating a block at a time would make the writer wait for
// the address-space lock instead.
class WarmRegion final : public StoreRegion
{
public:
    // A region of `size` bytes aligned to `alignment`, or null when the system gives none.
    static std::unique_ptr<WarmRegion> Reserve(std::size_t size, std::size_t alignment);
    ~WarmRegion() override;

private:
    WarmRegion(char *mapping, std::size_t mappingSize, char *base, std::size_t size);
    std::size_t Reached(std::size_t end) override { return warmer_->Reached(end); }

    char *mapping_;
    std::size_t mappingSize_;
    std::unique_ptr<PageWarmer> warmer_;
};
