#include "ListBoxStore.h"

#include "BulkCopy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

char *allocateBlock(size_t size)
{
    auto *block = static_cast<char *>(std::malloc(size));
    if (!block)
        throw std::bad_alloc();
    return block;
}

// Grows geometrically, so that making room one entry at a time stays amortised O(1).
template <class Vector> void makeRoom(Vector &v, size_t size)
{
    if (v.capacity() < size)
        v.reserve(std::max(size, 2 * v.capacity()));
}

} // namespace

// Address space for this much is set aside at the first block; beyond it blocks come from the
// source one by one.
constexpr size_t RegionSize = size_t(64) << 30;

void TListBoxStore::FreeBlock::operator()(char *block) const
{
    if (fromSource)
        std::free(block);
}

void TListBoxStore::reserveRegion()
{
    // The region serves the default source only, so a test's failing source still fails.
    if (Source() != allocateBlock || regionTried_)
        return;
    regionTried_ = true;
    region_ = StoreRegion::Reserve(RegionSize, size_t(BlockSize));
}

TListBoxStore::Block TListBoxStore::newBlock()
{
    if (Source() == allocateBlock) {
        reserveRegion();
        const size_t offset = blocks_.size() * size_t(BlockSize);
        // A region that cannot give this block leaves it to the source.
        if (region_ && region_->Claim(offset + size_t(BlockSize)))
            return Block(region_->Base() + offset, FreeBlock{false});
    }
    return Block(Source()(size_t(BlockSize)), FreeBlock{true});
}

TListBoxStore::BlockSource &TListBoxStore::Source()
{
    static BlockSource source = allocateBlock;
    return source;
}

bool TListBoxStore::reserveFor(std::int64_t end)
{
    const size_t blocksBefore = blocks_.size();
    const size_t pagesBefore = pages_.size();
    const size_t blocksNeeded = size_t((end + BlockSize - 1) / BlockSize);
    const size_t pagesNeeded = size_t(count_ / OffsetsPerPage) + 1;
    try {
        makeRoom(blocks_, blocksNeeded);
        makeRoom(pages_, pagesNeeded);
        while (blocks_.size() < blocksNeeded)
            blocks_.push_back(newBlock());
        if (pages_.size() < pagesNeeded)
            pages_.emplace_back(new std::int64_t[OffsetsPerPage]);
    } catch (const std::bad_alloc &) {
        blocks_.resize(blocksBefore);
        pages_.resize(pagesBefore);
        return false;
    }
    return true;
}

int TListBoxStore::commit(std::int64_t end)
{
    pages_[size_t(count_ / OffsetsPerPage)][size_t(count_ % OffsetsPerPage)] = end;
    if (region_ && !blocks_.empty() && !blocks_.back().get_deleter().fromSource)
        region_->Written(size_t(end));
    return count_++;
}

int TListBoxStore::Append(std::string_view bytes)
{
    if (count_ >= limit_)
        return -1;
    const std::int64_t from = TotalBytes();
    const std::int64_t size = std::int64_t(bytes.size());
    // Everything that can fail happens before anything changes.
    if (!reserveFor(from + size))
        return -1;
    const char *source = bytes.data();
    for (std::int64_t at = from, left = size; left > 0;) {
        const std::int64_t offset = at % BlockSize;
        const std::int64_t piece = std::min(left, BlockSize - offset);
        Rtl::CopyIntoStore(blocks_[size_t(at / BlockSize)].get() + offset, source, size_t(piece));
        source += piece;
        at += piece;
        left -= piece;
    }
    return commit(from + size);
}

char *TListBoxStore::Room(std::int64_t size)
{
    const std::int64_t from = TotalBytes();
    reserveRegion();
    if (!region_)
        return reserveFor(from + size) ? scratchRoom(size) : nullptr;
    roomInScratch_ = false;
    if (size_t(from + size) > region_->Size() || !reserveFor(from + size))
        return nullptr;
    // One piece only where every block it spans lies at its place in the reserved address
    // space: a block from the source lies anywhere.
    char *const base = region_->Base();
    for (size_t b = size_t(from / BlockSize); b * size_t(BlockSize) < size_t(from + size); ++b)
        if (blocks_[b].get() != base + b * size_t(BlockSize))
            return nullptr;
    return base + from;
}

// Without a region a receive lands in a buffer kept from one room to the next, whose pages stay
// warm, and is copied into the blocks from there. Under Wine a fresh text of a few MiB for each
// receive measured about 1.5 times as slow through a flood.
char *TListBoxStore::scratchRoom(std::int64_t size)
{
    try {
        if (roomScratch_.size() < size_t(size))
            roomScratch_.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    roomInScratch_ = true;
    return roomScratch_.data();
}

int TListBoxStore::AppendRoom(std::int64_t size)
{
    if (roomInScratch_)
        return Append(std::string_view(roomScratch_.data(), size_t(size)));
    if (count_ >= limit_)
        return -1;
    const std::int64_t end = TotalBytes() + size;
    if (!reserveFor(end))
        return -1;
    return commit(end);
}

void TListBoxStore::Clear()
{
    // Hand the memory back: after a flood the list may have held gigabytes.
    std::vector<Block>().swap(blocks_);
    std::vector<std::unique_ptr<std::int64_t[]>>().swap(pages_);
    region_.reset();
    regionTried_ = false;
    std::string().swap(roomScratch_);
    roomInScratch_ = false;
    count_ = 0;
}

std::string_view TListBoxStore::Piece(std::int64_t from, std::int64_t size) const
{
    const std::int64_t offset = from % BlockSize;
    return {blocks_[size_t(from / BlockSize)].get() + offset,
            size_t(std::min(size, BlockSize - offset))};
}

void TListBoxStore::copyOut(std::int64_t from, std::int64_t size, char *to) const
{
    for (std::int64_t at = from, left = size; left > 0;) {
        const std::string_view piece = Piece(at, left);
        std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
        at += std::int64_t(piece.size());
        left -= std::int64_t(piece.size());
    }
}

std::string TListBoxStore::Item(int index) const
{
    std::string out(size_t(Size(index)), '\0');
    copyOut(begin(index), std::int64_t(out.size()), out.data());
    return out;
}

std::string_view TListBoxStore::Prefix(int index, std::int64_t maxBytes, std::string &scratch) const
{
    const std::int64_t from = begin(index);
    const std::int64_t size = std::clamp<std::int64_t>(maxBytes, 0, end(index) - from);
    if (size == 0)
        return {};
    if (from / BlockSize == (from + size - 1) / BlockSize)
        return {blocks_[size_t(from / BlockSize)].get() + from % BlockSize, size_t(size)};
    scratch.resize(size_t(size));
    copyOut(from, size, scratch.data());
    return {scratch.data(), size_t(size)};
}
