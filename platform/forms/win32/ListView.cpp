#include "ListView.h"

#include "CodePage.h"
#include "ListClipboard.h"
#include "NativeWindow.h"
#include "StdCtrls.h"
#include "WinText.h"

#include <algorithm>
#include <cstring>
#include <windowsx.h>

namespace {

bool down(int key)
{
    return GetKeyState(key) < 0;
}

} // namespace

Win32List::Win32List(TListBox &owner, NativeWindow *window)
    : Win32Control(owner, window, L"LISTBOX",
                   LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_NOINTEGRALHEIGHT |
                       WS_VSCROLL | WS_TABSTOP,
                   WS_EX_CLIENTEDGE),
      items_(*owner.Items())
{
    systemProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    // The control keeps no strings, but it answers LB_GETTEXT with the shown text; this style
    // bit tells a test tool in another process to expect text. The control itself never sees
    // the change (the subclass keeps the style messages from it).
    SetWindowLongPtrW(handle_, GWL_STYLE, GetWindowLongPtrW(handle_, GWL_STYLE) | LBS_HASSTRINGS);
    SetItemHeight(owner.ItemHeight());
    refresh_.Attach(handle_, systemProc_);
}

Win32List::~Win32List()
{
    // The system's own procedure sees the control to its end.
    if (handle_ && systemProc_)
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc_));
}

void Win32List::SetItemHeight(int height)
{
    // As defined at 96 pixels per inch, scaled to the window's density.
    itemHeight_ = height;
    const int pixels = window_.Scale(height);
    refresh_.SetItemHeight(pixels);
    SendMessageW(handle_, LB_SETITEMHEIGHT, 0, pixels);
}

void Win32List::Rescale()
{
    Win32Control::Rescale();
    SetItemHeight(itemHeight_);
}

int Win32List::ItemIndex() const
{
    const LRESULT index = CallWindowProcW(systemProc_, handle_, LB_GETCURSEL, 0, 0);
    return index == LB_ERR ? -1 : int(index);
}

std::wstring Win32List::DisplayText(int index) const
{
    const AnsiString bytes = items_.Strings(index);
    std::wstring out(bytes.size(), L'\0');
    CodePage::ToDisplay(bytes, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

// The list's view follows its items directly, without a virtual call per item.
void NativeList::ItemsAdded(TListBox &list)
{
    static_cast<Win32List &>(list.Native()).ItemsChanged();
}

void NativeList::ItemsCleared(TListBox &list)
{
    static_cast<Win32List &>(list.Native()).ItemsChanged();
}

void Win32List::ItemsChanged()
{
    refresh_.Changed();
}

void Win32List::DrawItem(const DRAWITEMSTRUCT &item)
{
    if (int(item.itemID) < 0 || int(item.itemID) >= items_.Count()) {
        if (item.itemAction & ODA_FOCUS)
            DrawFocusRect(item.hDC, &item.rcItem);
        return;
    }
    const bool selected = item.itemState & ODS_SELECTED;
    // A row is at most a few hundred pixels wide: only the bytes that can show are decoded.
    const int width = item.rcItem.right - item.rcItem.left;
    const std::string_view bytes =
        items_.Store().Prefix(int(item.itemID), std::max(width, 0) + 1, paintScratch_);
    std::wstring text(bytes.size(), L'\0');
    CodePage::ToDisplay(bytes, reinterpret_cast<char16_t *>(text.data()));
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SymbolText::Draw(item.hDC, item.rcItem, item.rcItem.left + 2, text, symbols_.For(item.hDC));
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(item.hDC, &item.rcItem);
}

void Win32List::Copy(ListCopy::Command command)
{
    const ListCopy::Range range = ListCopy::RangeOf(command, items_.Store(), ItemIndex());
    if (range.first <= range.last)
        ListClipboard::Put(handle_, items_.Store(), range);
}

bool Win32List::copyKeys(UINT message, WPARAM wParam)
{
    // The menu key and Shift+F10 need nothing here: the system turns them into WM_CONTEXTMENU.
    // The message is looked at first: under Wine each key state asked is a round trip to its
    // server, and every message of the list passes here.
    if (message != WM_KEYDOWN || (wParam != 'C' && wParam != VK_INSERT))
        return false;
    if (!down(VK_CONTROL) || down(VK_MENU) || down(VK_SHIFT))
        return false;
    Copy(ListCopy::Command::Item);
    return true;
}

void Win32List::selectAt(LPARAM clientPoint)
{
    SetFocus(handle_);
    const LRESULT hit = SendMessageW(handle_, LB_ITEMFROMPOINT, 0, clientPoint);
    // The high word is set for a point below the last item.
    if (hit != LB_ERR && !HIWORD(hit))
        SendMessageW(handle_, LB_SETCURSEL, LOWORD(hit), 0);
}

void Win32List::showMenu(POINT screen)
{
    if (screen.x == -1 && screen.y == -1) {
        RECT place{};
        const int index = ItemIndex();
        if (index < 0 || SendMessageW(handle_, LB_GETITEMRECT, WPARAM(index),
                                      reinterpret_cast<LPARAM>(&place)) == LB_ERR)
            place = {};
        screen = {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
        ClientToScreen(handle_, &screen);
    }
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    for (const ListCopy::Entry &entry : ListCopy::MenuEntries(items_.Store(), ItemIndex())) {
        std::wstring caption = WinText::FromUtf8(entry.caption);
        if (entry.command == ListCopy::Command::Item)
            caption += L"\tCtrl+C";
        AppendMenuW(menu, MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED),
                    UINT_PTR(entry.command) + 1, caption.c_str());
    }
    const int chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                          screen.x, screen.y, 0, handle_, nullptr));
    DestroyMenu(menu);
    if (chosen > 0)
        Copy(ListCopy::Command(chosen - 1));
}

LRESULT CALLBACK Win32List::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = static_cast<Win32List *>(Win32Notified::Of(window));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (self->refresh_.Filter(message, wParam, lParam, result))
        return result;
    if (self->copyKeys(message, wParam))
        return 0;
    switch (message) {
    case WM_RBUTTONDOWN:
        self->selectAt(lParam);
        return 0;
    case WM_CONTEXTMENU: // after the right button's release, the menu key, Shift+F10
        self->showMenu({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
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
        if (message == LB_GETTEXT && lParam)
            std::memcpy(reinterpret_cast<wchar_t *>(lParam), text.c_str(),
                        (text.size() + 1) * sizeof(wchar_t));
        return LRESULT(text.size());
    }
    default:
        return CallWindowProcW(self->systemProc_, window, message, wParam, lParam);
    }
}

std::unique_ptr<NativeList> NativeWindow::CreateList(TListBox &list, NativeWindow *window)
{
    return std::make_unique<Win32List>(list, window);
}
