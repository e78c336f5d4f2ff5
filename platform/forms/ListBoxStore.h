#pragma once

#include "WarmRegion.h"

#include <QByteArray>
#include <QtGlobal>
#include <climits>
#include <cstddef>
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
    // 2 MiB, aligned to 2 MiB. Those carved from the reserved region use 4 KiB pages (huge pages
    // measured no faster there); only blocks from the source beyond it are advised huge pages.
    static constexpr qsizetype BlockSize = qsizetype(2) << 20;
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
    // its reserved address space, or when memory cannot be had). Valid until the next change.
    char *Room(qint64 size);
    // The first `size` bytes of the last room become one item, as Append would have made it.
    int AppendRoom(qint64 size);
    void Clear();

    int Count() const { return count_; }
    qint64 Size(int index) const { return end(index) - begin(index); }
    qint64 TotalBytes() const { return count_ ? end(count_ - 1) : 0; }
    std::string Item(int index) const;

    // The first `maxBytes` bytes of an item (all of it if shorter). The answer points into the
    // store when those bytes lie in one block, else into `scratch`; either way it stays valid
    // until the next change to the store or to `scratch`.
    std::string_view Prefix(int index, qint64 maxBytes, QByteArray &scratch) const;

    int Limit() const { return limit_; }
    void SetLimit(int limit) { limit_ = limit; }

private:
    qint64 begin(int index) const { return index ? end(index - 1) : 0; }
    qint64 end(int index) const
    {
        return pages_[size_t(index / OffsetsPerPage)][size_t(index % OffsetsPerPage)];
    }
    void copyOut(qint64 from, qint64 size, char *to) const;
    // Blocks up to `end` bytes and an offset for one more item; on failure nothing changes.
    bool reserveFor(qint64 end);
    int commit(qint64 end);

    // A block from the source is freed with it; one carved from the region goes with the region.
    struct FreeBlock
    {
        bool fromSource = true;
        void operator()(char *block) const;
    };
    using Block = std::unique_ptr<char[], FreeBlock>;
    Block newBlock();
    void reserveRegion();
    std::unique_ptr<WarmRegion> region_;
    bool regionTried_ = false;
    std::vector<Block> blocks_;
    std::vector<std::unique_ptr<qint64[]>> pages_;
    int count_ = 0;
    int limit_ = INT_MAX;
};
