#pragma once

#include "ListBoxStore.h"

#include <array>
#include <cstdint>

// What a copy from a list box puts on the clipboard, and the list's context menu, the same in
// both backends. The text is Unicode, one character a byte: each byte's Windows-1251 character,
// tab, line feed and carriage return as themselves, the other control bytes as the symbols the
// list shows for them (CodePage::ToClipboard).
namespace ListCopy {

enum class Command { Item, All };

struct Entry
{
    Command command;
    const char *caption; // UTF-8, "&" before the accelerator
    bool enabled;
};

// The menu's entries for a list whose selected item is `itemIndex` (-1 with none): "Копировать"
// the selected item, "Копировать всё" every item in order, the stream as it arrived.
std::array<Entry, 2> MenuEntries(const TListBoxStore &store, int itemIndex);

// The items a command copies, [first, last]; first > last when there is nothing to copy.
struct Range
{
    int first = 0;
    int last = -1;
};
Range RangeOf(Command command, const TListBoxStore &store, int itemIndex);

// The number of characters of the text of `range`, which is the number of its bytes.
std::int64_t Length(const TListBoxStore &store, Range range);
// Writes that text to `out`, which holds Length characters; returns the end of what it wrote.
char16_t *Write(const TListBoxStore &store, Range range, char16_t *out);

} // namespace ListCopy
