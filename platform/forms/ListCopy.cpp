/*
 * Turns a copy command into a range of items and that range into clipboard text. Length gives the
 * size of the buffer a caller needs before Write fills it.
 */
#include "ListCopy.h"

#include "CodePage.h"

namespace ListCopy {

std::array<Entry, 2> MenuEntries(const TListBoxStore &store, int itemIndex)
{
    return {{{Command::Item, "&Копировать", itemIndex >= 0 && itemIndex < store.Count()},
             {Command::All, "Копировать &всё", store.Count() > 0}}};
}

Range RangeOf(Command command, const TListBoxStore &store, int itemIndex)
{
    if (command == Command::All)
        return {0, store.Count() - 1};
    if (itemIndex < 0 || itemIndex >= store.Count())
        return {};
    return {itemIndex, itemIndex};
}

std::int64_t Length(const TListBoxStore &store, Range range)
{
    // Items lie end to end, so two offsets suffice: items of 3 and 5 bytes give 8 - 0 = 8.
    return range.first > range.last ? 0 : store.Finish(range.last) - store.Start(range.first);
}

char16_t *Write(const TListBoxStore &store, Range range, char16_t *out)
{
    if (range.first > range.last)
        return out;
    // Straight from the store's blocks, a block at a time: the whole stream is never copied
    // as bytes first.
    const std::int64_t end = store.Finish(range.last);
    for (std::int64_t at = store.Start(range.first); at < end;) {
        // A piece stops at its block's edge, so the next round starts in the following block.
        const std::string_view piece = store.Piece(at, end - at);
        out = CodePage::ToClipboard(piece, out);
        at += std::int64_t(piece.size());
    }
    return out;
}

} // namespace ListCopy
