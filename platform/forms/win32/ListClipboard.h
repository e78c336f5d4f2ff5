#pragma once

#include "ListCopy.h"

#include <windows.h>

// The list's copy on Windows: the text of a range of items (ListCopy) as CF_UNICODETEXT, written
// straight into the memory the clipboard takes over, so nothing else holds a copy.
namespace ListClipboard {

// False when the clipboard could not be opened or the memory not had; the clipboard then keeps
// what it had.
bool Put(HWND owner, const TListBoxStore &store, ListCopy::Range range);

} // namespace ListClipboard
