#pragma once

#include "seams/StoreRegion.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a list box's items, without an object per item: all items laid end to end in
// fixed-size blocks (an item may run on into the next block) and one 64-bit end offset per
// item, itself kept in fixed-size pages so that no append ever moves what is stored.
class TListBoxStore
{
public:
    static constexpr std::int64_t BlockSize = std::int64_t(2) << 20;
    static constexpr int OffsetsPerPage = 1 << 16;

    // Where blocks come from; a test puts in one that fails. It must hand back memory that
    // std::free can free, or throw std::bad_alloc.
    using BlockSource = char *(*)(size_t size);
    static BlockSource &Source();

    TListBoxStore() = default;
    TListBoxStore(const TListBoxStore &) = delete;
    TListBoxStore &operator=(const TListBoxStore &) = delete;

    // Appends a copy of `bytes` and returns its index, or -1 when the item limit is reached or
    // memory cannot be had; a refused item leaves the store as it was.
    int Append(std::string_view bytes);
    // Room for `size` bytes at the end, in one piece, or null where the store has none (beyond
    // its reserved address space, or when memory cannot be had). Without a reserved region the
    // room is a buffer of the store's own, kept from room to room, once the blocks for it are had.
    // Valid until the next change.
    char *Room(std::int64_t size);
    // The first `size` bytes of the last room become one item, as Append would have made it.
    int AppendRoom(std::int64_t size);
    void Clear();

    int Count() const { return count_; }
    std::int64_t Size(int index) const { return end(index) - begin(index); }
    std::int64_t TotalBytes() const { return count_ ? end(count_ - 1) : 0; }
    std::string Item(int index) const;

    // The first `maxBytes` bytes of an item (all of it if shorter). The answer points into the
    // store when those bytes lie in one block, else into `scratch`; either way it stays valid
    // until the next change to the store or to `scratch`.
    std::string_view Prefix(int index, std::int64_t maxBytes, std::string &scratch) const;

    // Where item `index` starts in the stream of all items laid end to end, and where it ends.
    std::int64_t Start(int index) const { return begin(index); }
    std::int64_t Finish(int index) const { return end(index); }
    // The stream's bytes from `from` on, at most `size` (> 0) of them: as many as lie in one
    // block. Valid until the next change.
    std::string_view Piece(std::int64_t from, std::int64_t size) const;

    int Limit() const { return limit_; }
    void SetLimit(int limit) { limit_ = limit; }

private:
    std::int64_t begin(int index) const { return index ? end(index - 1) : 0; }
    std::int64_t end(int index) const
    {
        return pages_[size_t(index / OffsetsPerPage)][size_t(index % OffsetsPerPage)];
    }
    void copyOut(std::int64_t from, std::int64_t size, char *to) const;
    // Blocks up to `end` bytes and an offset for one more item; on failure nothing changes.
    bool reserveFor(std::int64_t end);
    int commit(std::int64_t end);

    // A block from the source is freed with it; one carved from the region goes with the region.
    struct FreeBlock
    {
        bool fromSource = true;
        void operator()(char *block) const;
    };
    using Block = std::unique_ptr<char[], FreeBlock>;
    Block newBlock();
    void reserveRegion();
    std::unique_ptr<StoreRegion> region_;
    bool regionTried_ = false;
    char *scratchRoom(std::int64_t size);
    std::string roomScratch_;
    bool roomInScratch_ = false; // the last room was in roomScratch_
    std::vector<Block> blocks_;
    std::vector<std::unique_ptr<std::int64_t[]>> pages_;
    int count_ = 0;
    int limit_ = INT_MAX;
};
