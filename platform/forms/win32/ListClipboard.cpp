/*
 * Builds the text in a movable global block, then hands that block to the clipboard.
 */
#include "ListClipboard.h"

namespace ListClipboard {

bool Put(HWND owner, const TListBoxStore &store, ListCopy::Range range)
{
    const std::int64_t length = ListCopy::Length(store, range);
    // Counted in 64 bits with the terminator: where SIZE_MAX is 4294967295, a length of 2147483647
    // gives 4294967296 bytes and is refused, not wrapped to 0.
    const std::uint64_t bytes = (std::uint64_t(length) + 1) * sizeof(char16_t);
    if (bytes > SIZE_MAX)
        return false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(bytes));
    if (!memory)
        return false;
    auto *text = static_cast<char16_t *>(GlobalLock(memory));
    *ListCopy::Write(store, range, text) = u'\0';
    GlobalUnlock(memory);
    if (!OpenClipboard(owner)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    // Once placed, the block belongs to the system and must not be freed here.
    if (!placed)
        GlobalFree(memory);
    return placed;
}

} // namespace ListClipboard
