#pragma once

#include <cstddef>
#include <memory>

// The hook of the list's store for its address space: one long span, set aside once, that the
// store fills from the front, so that its blocks lie end to end and a receive can land in one
// piece in the room at the end. A backend defines Reserve (on Linux and on Windows: one whose
// pages helper threads fault in ahead of the writer, PageWarmer); one that answers null leaves
// the store to take its blocks one by one, and its room is then a buffer of its own, copied into
// the blocks.
class StoreRegion
{
public:
    // A region of `size` bytes aligned to `alignment`, or null when the system gives none.
    static std::unique_ptr<StoreRegion> Reserve(std::size_t size, std::size_t alignment);

    virtual ~StoreRegion() = default;
    StoreRegion(const StoreRegion &) = delete;
    StoreRegion &operator=(const StoreRegion &) = delete;

    char *Base() const { return base_; }
    std::size_t Size() const { return size_; }

    // The store is about to write up to `end`, a block at a time: that much becomes usable, or
    // the answer is false when the system gives no memory there (the store then takes the block
    // elsewhere). Where pages come as they are touched (Linux), there is nothing to do.
    virtual bool Claim(std::size_t end) { return end <= size_; }

    // The store has filled the region up to `end`. The backend hears of it only once the
    // writer reaches the point it asked for last, not on every item.
    void Written(std::size_t end)
    {
        if (end >= nextReport_)
            nextReport_ = Reached(end);
    }

protected:
    StoreRegion(char *base, std::size_t size) : base_(base), size_(size) {}
    // The writer reached `end`; returns how far it must get before it is heard of again.
    virtual std::size_t Reached(std::size_t end) = 0;

private:
    char *base_;
    std::size_t size_;
    std::size_t nextReport_ = 0;
};
