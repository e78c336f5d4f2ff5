/*
 * Finds the windows of a process by enumeration and works on them through messages, synthesized
 * input and the clipboard. Queries go through one bounded send, so a program that hangs yields a
 * failure value and does not block the caller. Actions that can open or end a modal box are posted
 * instead, and the outcome is then awaited by polling, as in Click followed by WaitForBox and
 * CloseBox. No state is kept here between calls, but the clipboard, the cursor and the foreground
 * window are shared with the rest of the desktop, so calls that use them depend on what else runs
 * there.
 */
#include "WinDriver.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace WinDriver {

namespace {

constexpr int BoxTextId = 0xFFFF; // the static control of a message box that holds its text
constexpr int BoxIconId = 0x0440; // the static control that holds its icon

// Gives up after 5 seconds and returns -1, the same value as LB_ERR, so callers treat a timeout
// and a list box error alike by testing the sign.
LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result))
        return -1;
    return LRESULT(result);
}

} // namespace

// Asks by message because GetWindowTextW does not fetch the text of a control in another process.
// For "abc" the length is 3, the buffer 4 with the final zero, and the result is cut back to the 3
// characters copied. A timeout gives an empty text.
std::wstring Text(HWND window)
{
    const LRESULT length = send(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
        return {};
    std::wstring text(size_t(length) + 1, L'\0');
    const LRESULT got =
        send(window, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

std::wstring ClassName(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

bool Visible(HWND window)
{
    return IsWindowVisible(window);
}

std::vector<HWND> TopLevelWindows(DWORD processId)
{
    struct Search
    {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    // The callback is a plain function pointer and cannot capture, so the search travels through
    // the LPARAM. Returning TRUE keeps the enumeration going.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto *s = reinterpret_cast<Search *>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->processId)
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindTopLevel(DWORD processId, const std::wstring &className, const std::wstring &caption,
                  std::chrono::milliseconds bound)
{
    HWND found = nullptr;
    WaitFor(
        [&] {
            // There is no early exit, so among several matches the last one enumerated is
            // returned.
            for (HWND w : TopLevelWindows(processId))
                if (ClassName(w) == className && Text(w) == caption)
                    found = w;
            return found != nullptr;
        },
        bound);
    return found;
}

HWND Child(HWND parent, const std::wstring &className, const std::wstring &text, int n)
{
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (_wcsicmp(ClassName(c).c_str(), className.c_str()) != 0)
            continue;
        // The counter moves only when no text is asked for. With n = 1 the first child of the
        // class compares 1 with 0 and lowers n, and the second is returned. Only direct children
        // are searched, and their class names are compared without regard to case.
        if (text.empty() ? n-- == 0 : Text(c) == text)
            return c;
    }
    return nullptr;
}

SIZE ClientSize(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

RECT PlaceInParent(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    // The RECT is passed as two points, its top left and bottom right corners, which are converted
    // together from screen to parent coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

int ListCount(HWND list)
{
    return int(send(list, LB_GETCOUNT, 0, 0));
}

std::wstring ListText(HWND list, int index)
{
    const LRESULT length = send(list, LB_GETTEXTLEN, WPARAM(index), 0);
    // The marker keeps a missing row apart from a row whose text is empty.
    if (length < 0)
        return L"<no item>";
    std::wstring text(size_t(length) + 1, L'\0');
    const LRESULT got =
        send(list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

void Click(HWND button)
{
    PostMessageW(button, BM_CLICK, 0, 0);
}

void SetText(HWND edit, const std::wstring &text)
{
    // Under Wine a text set just after a message box has handed the focus back to the edit was
    // seen to be lost now and then; it is set again until it holds.
    WaitFor([&] {
        send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        return Text(edit) == text;
    });
}

bool PutClipboardText(const std::wstring &text)
{
    // Room for the final zero is included: "ab" takes 3 units, 6 bytes. SetClipboardData needs the
    // memory to be moveable.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory)
        return false;
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    // On success the system owns the memory and it must not be freed here; only a refused block is
    // still ours.
    if (!placed)
        GlobalFree(memory);
    return placed;
}

std::wstring ClipboardText(const std::wstring &none)
{
    // The program may hold the clipboard open a moment.
    if (!WaitFor([] { return OpenClipboard(nullptr) != FALSE; }))
        return none;
    std::wstring text = none;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const auto *chars = static_cast<const wchar_t *>(GlobalLock(data));
        // The block can be larger than the text, so the text ends at the first zero, and the
        // block's size bounds the search if there is none. The handle belongs to the clipboard:
        // the text is copied before closing and the handle is not freed.
        const size_t most = GlobalSize(data) / sizeof(wchar_t);
        if (chars)
            text.assign(chars, std::find(chars, chars + most, L'\0'));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

bool SetLongText(HWND edit, const std::wstring &text)
{
    if (!PutClipboardText(text))
        return false;
    // Selects everything, so that the paste replaces the old text. The previous clipboard content
    // is lost. Comparing lengths afterwards catches a paste that was cut short or timed out.
    send(edit, EM_SETSEL, 0, -1);
    send(edit, WM_PASTE, 0, 0);
    return send(edit, WM_GETTEXTLENGTH, 0, 0) == LRESULT(text.size());
}

void PressKeys(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    // Releasing backwards keeps modifiers down around the key: Ctrl, V becomes Ctrl down, V down,
    // V up, Ctrl up. All events go in one SendInput call so that other input cannot fall between
    // them.
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

void TypeCharacter(wchar_t character)
{
    INPUT inputs[2]{};
    for (INPUT &input : inputs) {
        input.type = INPUT_KEYBOARD;
        // With KEYEVENTF_UNICODE the scan code carries one UTF-16 unit and the virtual key stays
        // 0.
        input.ki.wScan = WORD(character);
        input.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

void ClickAt(POINT screen, int button)
{
    // The button events carry no position and act where the cursor is, so it must be moved first.
    // A button other than VK_RBUTTON clicks the left one.
    SetCursorPos(screen.x, screen.y);
    const bool right = button == VK_RBUTTON;
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

POINT ListRowOnScreen(HWND list, int index)
{
    RECT row{};
    send(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&row));
    // The row's rectangle is in client coordinates: from (0, 16) to (100, 32) the middle is (50,
    // 24), which is then moved to the screen.
    POINT middle{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
    ClientToScreen(list, &middle);
    return middle;
}

HWND WaitForPopupMenu(DWORD processId, std::chrono::milliseconds bound)
{
    HWND popup = nullptr;
    WaitFor(
        [&] {
            for (HWND w : TopLevelWindows(processId))
                if (ClassName(w) == L"#32768" && IsWindowVisible(w))
                    popup = w;
            return popup != nullptr;
        },
        bound);
    return popup;
}

std::vector<MenuEntry> MenuEntries(HWND popup)
{
    std::vector<MenuEntry> entries;
    const auto menu = reinterpret_cast<HMENU>(send(popup, MN_GETHMENU, 0, 0));
    // A null menu gives -1 here, and so does the invalid handle left by a timed-out send, so
    // either way the list of entries stays empty.
    const int count = menu ? GetMenuItemCount(menu) : -1;
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, UINT(i), text, 256, MF_BYPOSITION);
        entries.push_back({text, (GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_GRAYED) != 0});
    }
    return entries;
}

HWND Focus(HWND window)
{
    GUITHREADINFO info{};
    // The call fails unless the size is set; the zeroed structure then gives nullptr. GetFocus
    // would not do, since it sees only the calling thread's focus.
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

Box WaitForBox(DWORD processId, std::chrono::milliseconds bound)
{
    Box box;
    WaitFor(
        [&] {
            // Other dialogs share the class "#32770"; a visible one counts as a message box only
            // if it has an OK button.
            for (HWND w : TopLevelWindows(processId))
                if (ClassName(w) == L"#32770" && IsWindowVisible(w) && GetDlgItem(w, IDOK))
                    box.window = w;
            return box.window != nullptr;
        },
        bound);
    if (!box.window)
        return box;
    box.caption = Text(box.window);
    if (HWND text = GetDlgItem(box.window, BoxTextId))
        box.text = Text(text);
    HWND icon = GetDlgItem(box.window, BoxIconId);
    box.icon = icon && IsWindowVisible(icon) && send(icon, STM_GETICON, 0, 0) > 0;
    return box;
}

bool CloseBox(const Box &box)
{
    PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box.window, IDOK)));
    // A hidden box counts as gone, even if its window is not destroyed yet.
    return WaitFor([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); });
}

bool NoBox(DWORD processId, std::chrono::milliseconds bound)
{
    // A pass takes the whole `bound`; a box ends the wait early and is left open.
    return WaitForBox(processId, bound).window == nullptr;
}

std::wstring W(const char *utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    // The count includes the final zero because the input length is -1: "ab" gives 3, cut to 2
    // below. A failed conversion gives 0 and an empty text.
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(size_t(n > 0 ? n - 1 : 0));
    return out;
}

} // namespace WinDriver
