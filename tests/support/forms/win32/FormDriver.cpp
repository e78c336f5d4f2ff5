// The boxes as MessageBoxW's dialogs, read and closed from a thread timer that fires inside
// their own loop; Tab handed to the dialog manager, as the application's loop hands it.
#include "FormDriver.h"

#include "Forms.h"
#include "NativeControls.h"
#include "NativeWindow.h"
#include "StdCtrls.h"
#include "WinText.h"

#include <windows.h>

namespace FormDriver {

namespace {

constexpr int BoxTextId = 0xFFFF; // the static control of a message box that holds its text
constexpr int BoxIconId = 0x0440; // the static control that holds its icon

std::vector<Box> *seen = nullptr;
HWND closing = nullptr; // the box told to close, until it has gone

std::string textOf(HWND window)
{
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return WinText::ToUtf8(text);
}

BOOL CALLBACK readBox(HWND window, LPARAM)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring_view(className) != L"#32770" || !IsWindowVisible(window) ||
        !GetDlgItem(window, IDOK) || window == closing)
        return TRUE;
    Box box;
    box.caption = textOf(window);
    if (HWND text = GetDlgItem(window, BoxTextId)) {
        box.text = textOf(text);
        box.plain = (GetWindowLongPtrW(text, GWL_STYLE) & SS_NOPREFIX) != 0;
    }
    HWND icon = GetDlgItem(window, BoxIconId);
    box.error = icon && IsWindowVisible(icon) && SendMessageW(icon, STM_GETICON, 0, 0) != 0;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t childClass[16] = {};
        GetClassNameW(child, childClass, 16);
        if (IsWindowVisible(child) && lstrcmpiW(childClass, L"Button") == 0)
            box.buttons.push_back(textOf(child));
    }
    box.owner = Win32Window::FormOf(GetWindow(window, GW_OWNER));
    seen->push_back(box);
    closing = window;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
    return FALSE;
}

void CALLBACK poll(HWND, UINT, UINT_PTR, DWORD)
{
    if (closing && (!IsWindow(closing) || !IsWindowVisible(closing)))
        closing = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), readBox, 0);
}

} // namespace

std::vector<Box> BoxesOf(const std::function<void()> &open)
{
    std::vector<Box> boxes;
    seen = &boxes;
    const UINT_PTR timer = SetTimer(nullptr, 0, 1, poll);
    open();
    KillTimer(nullptr, timer);
    seen = nullptr;
    closing = nullptr;
    return boxes;
}

std::u16string ItemShown(const TListBox &list, int index)
{
    // LB_GETTEXT, as a test tool reads the list.
    HWND handle = Win32Forms::Handle(&list);
    const LRESULT length = SendMessageW(handle, LB_GETTEXTLEN, WPARAM(index), 0);
    if (length == LB_ERR)
        return {};
    std::wstring text(size_t(length) + 1, L'\0');
    text.resize(size_t(
        SendMessageW(handle, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()))));
    return {reinterpret_cast<const char16_t *>(text.data()), text.size()};
}

void PressTab(TForm &form)
{
    MSG key{};
    key.hwnd = GetFocus();
    key.message = WM_KEYDOWN;
    key.wParam = VK_TAB;
    IsDialogMessageW(Win32Forms::Handle(&form), &key);
}

} // namespace FormDriver
