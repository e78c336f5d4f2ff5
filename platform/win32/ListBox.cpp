/*
 * Keeps a list box's items outside the system control and speaks for it where the count or text is
 * asked for. Added text is copied into the blocks, its end offset recorded, and the owner told
 * that the count changed, which it passes to refresh_. Window messages reach SubclassProc, where
 * refresh_ has the first say, then the count and text are answered from the items, and the rest
 * goes to the system's procedure. Drawing and text queries decode the stored bytes only when
 * needed.
 */
#include "ListBox.h"

#include "BulkCopy.h"
#include "CodePage.h"
#include "Forms.h"
#include "SymbolText.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

char *TStrings::Room(std::size_t size)
{
    // The buffer only grows, and growing does not keep its old contents. If the allocation fails,
    // the result is null and the recorded size 0, so a later AddRoom of any bytes throws.
    if (size > scratchSize_) {
        scratch_.reset(new (std::nothrow) char[size]);
        scratchSize_ = scratch_ ? size : 0;
    }
    return scratch_.get();
}

int TStrings::AddRoom(std::size_t size)
{
    if (size > scratchSize_)
        throw std::logic_error("TStrings::AddRoom beyond its room");
    return append(scratch_.get(), size);
}

int TStrings::Add(const AnsiString &text)
{
    return append(text.data(), text.size());
}

int TStrings::append(const char *data, size_t size)
{
    if (Count() >= limit_)
        throw EOutOfResources("Unable to insert a line");
    // Offsets run through all blocks as one stream: items of 3 and 5 bytes have the ends 3 and 8,
    // and the next begins at 8. An empty item repeats the previous end.
    const std::uint64_t from = Count() ? ends_.back() : 0;
    const std::uint64_t to = from + size;
    const size_t blocksBefore = blocks_.size();
    try {
        // An item may straddle blocks. With 1,048,576-byte blocks, 10 bytes from offset 1,048,570
        // end at 1,048,580, so a second block is added; the copy below then writes 6 bytes and 4.
        while (blocks_.size() * BlockSize < to)
            blocks_.emplace_back(new char[BlockSize]);
        ends_.push_back(to);
    } catch (const std::bad_alloc &) {
        // A failed push_back leaves ends_ as it was, so dropping the new blocks restores the list
        // fully.
        blocks_.resize(blocksBefore);
        throw EOutOfResources("Unable to insert a line");
    }
    size_t done = 0;
    while (done < size) {
        const std::uint64_t at = from + done;
        const size_t offset = size_t(at % BlockSize);
        const size_t n = std::min(size - done, BlockSize - offset);
        Rtl::CopyIntoStore(blocks_[size_t(at / BlockSize)].get() + offset, data + done, n);
        done += n;
    }
    // Told last, because refresh_ reads the count back through items_.Count().
    owner_.countChanged();
    return Count() - 1;
}

void TStrings::copyOut(std::uint64_t from, size_t size, char *to) const
{
    while (size) {
        const size_t offset = size_t(from % BlockSize);
        const size_t n = std::min(size, BlockSize - offset);
        std::memcpy(to, blocks_[size_t(from / BlockSize)].get() + offset, n);
        to += n;
        from += n;
        size -= n;
    }
}

void TStrings::check(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

AnsiString TStrings::Strings(int index) const
{
    check(index);
    return Prefix(index, SIZE_MAX);
}

AnsiString TStrings::Prefix(int index, size_t maxBytes) const
{
    check(index);
    const std::uint64_t from = begin(index);
    // The limit is compared in 64 bits before narrowing; SIZE_MAX from Strings therefore means the
    // whole item.
    const size_t size = size_t(std::min<std::uint64_t>(ends_[size_t(index)] - from, maxBytes));
    AnsiString out(size, '\0');
    copyOut(from, size, out.data());
    return out;
}

void TStrings::Clear()
{
    // The scratch buffer and the item limit survive a clear.
    blocks_.clear();
    ends_.clear();
    owner_.countChanged();
}

TListBox::TListBox(TForm *form, std::string name)
    : TWinControl(form, std::move(name)), items_(*this)
{
}

TListBox::~TListBox()
{
    // The system's own procedure sees the control to its end.
    if (handle_ && systemProc_)
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc_));
}

void TListBox::Create(const Definitions::Widget &widget, int id)
{
    CreateHandle(L"LISTBOX",
                 LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                     WS_TABSTOP,
                 WS_EX_CLIENTEDGE, widget, id);
    // CreateHandle has already stored the object in the window's user data, which SubclassProc
    // needs to find it.
    systemProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    // The control keeps no strings, but it answers LB_GETTEXT with the shown text; this style
    // bit tells a test tool in another process to expect text. The control itself never sees
    // the change (the subclass keeps the style messages from it).
    SetWindowLongPtrW(handle_, GWL_STYLE, GetWindowLongPtrW(handle_, GWL_STYLE) | LBS_HASSTRINGS);
    SendMessageW(handle_, LB_SETITEMHEIGHT, 0, itemHeight_);
    refresh_.SetItemHeight(itemHeight_);
    refresh_.Attach(handle_, systemProc_);
}

void TListBox::DefineProperty(const std::string &name, const TValue &value)
{
    if (name != "ItemHeight")
        return TComponent::DefineProperty(name, value);
    // Works before or after the window exists: without a handle the height is just kept, and
    // Create sends it.
    itemHeight_ = value.AsInt();
    refresh_.SetItemHeight(itemHeight_);
    if (handle_)
        SendMessageW(handle_, LB_SETITEMHEIGHT, 0, itemHeight_);
}

int TListBox::ItemIndex() const
{
    // Asks the system's procedure directly, past SubclassProc, since the selection lives in the
    // control.
    const LRESULT index = CallWindowProcW(systemProc_, handle_, LB_GETCURSEL, 0, 0);
    return index == LB_ERR ? -1 : int(index);
}

std::wstring TListBox::DisplayText(int index) const
{
    const AnsiString bytes = items_.Strings(index);
    // Each Windows-1251 byte becomes one UTF-16 unit, so the byte count is also the text length.
    std::wstring out(bytes.size(), L'\0');
    CodePage::ToDisplay(bytes, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

void TListBox::DrawItem(const DRAWITEMSTRUCT &item)
{
    // Windows passes item -1 when an empty list has the focus; only the focus rectangle is drawn
    // then. DrawFocusRect works by XOR, so a second call removes it.
    if (int(item.itemID) < 0 || int(item.itemID) >= items_.Count()) {
        if (item.itemAction & ODA_FOCUS)
            DrawFocusRect(item.hDC, &item.rcItem);
        return;
    }
    const bool selected = item.itemState & ODS_SELECTED;
    // A row is at most a few hundred pixels wide: only the bytes that can show are decoded.
    const int width = item.rcItem.right - item.rcItem.left;
    // A row 300 pixels wide decodes at most 301 bytes. A negative width is raised to 0 first, as
    // size_t would make it huge.
    const AnsiString bytes = items_.Prefix(int(item.itemID), size_t(std::max(width, 0)) + 1);
    std::wstring text(bytes.size(), L'\0');
    CodePage::ToDisplay(bytes, reinterpret_cast<char16_t *>(text.data()));
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SymbolText::Draw(item.hDC, item.rcItem, item.rcItem.left + 2, text, symbols_.For(item.hDC));
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(item.hDC, &item.rcItem);
}

LRESULT CALLBACK TListBox::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = static_cast<TListBox *>(FromHandle(window));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (self->refresh_.Filter(message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
        return 0;
    case LB_GETCOUNT:
        return self->items_.Count();
    case LB_GETTEXTLEN:
    case LB_GETTEXT: {
        const int index = int(wParam);
        if (index < 0 || index >= self->items_.Count())
            return LB_ERR;
        const std::wstring text = self->DisplayText(index);
        // The caller's buffer must hold the text and its terminator, one unit more than
        // LB_GETTEXTLEN answers.
        if (message == LB_GETTEXT && lParam)
            std::memcpy(reinterpret_cast<wchar_t *>(lParam), text.c_str(),
                        (text.size() + 1) * sizeof(wchar_t));
        return LRESULT(text.size());
    }
    default:
        return CallWindowProcW(self->systemProc_, window, message, wParam, lParam);
    }
}
