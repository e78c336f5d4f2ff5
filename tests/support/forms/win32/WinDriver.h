#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>
#include <windows.h>

// Reads and drives the windows of a program from outside, as a test tool does: window texts,
// geometry, LB_GETCOUNT/LB_GETTEXT, BM_CLICK, and the message boxes that come and go. Every wait
// polls with a bound; nothing sleeps a fixed time. Works on the windows of another process and
// on those of another thread of this one.
namespace WinDriver {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds DefaultWait = 10s;

// Polls `condition` every few milliseconds until it holds or `bound` has passed.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds bound = DefaultWait)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        Sleep(5);
    }
}

std::wstring Text(HWND window);
std::wstring ClassName(HWND window);
bool Visible(HWND window);

// The top-level windows of a process (any thread of it), visible or not.
std::vector<HWND> TopLevelWindows(DWORD processId);
// The top-level window of that class and caption, waited for; nullptr when none came.
HWND FindTopLevel(DWORD processId, const std::wstring &className, const std::wstring &caption,
                  std::chrono::milliseconds bound = DefaultWait);
// The child of `parent` whose text is `text` (or the n-th child of that class when text is
// empty), or nullptr.
HWND Child(HWND parent, const std::wstring &className, const std::wstring &text, int n = 0);

// The client area's size, and a child's place in its parent's client area.
SIZE ClientSize(HWND window);
RECT PlaceInParent(HWND child);

int ListCount(HWND list);
std::wstring ListText(HWND list, int index);

// Presses a button the way BM_CLICK does, posted, so that a modal box it opens does not hold
// the caller up.
void Click(HWND button);
// Replaces the text of an edit, as typing would leave it.
void SetText(HWND edit, const std::wstring &text);
// Replaces the text of an edit with a long one by pasting it from the clipboard, as a user would:
// Wine fails a message to another process that carries more than about 2 MiB, and inserting in
// pieces takes time that grows with the square of the length. True when all of it is there.
bool SetLongText(HWND edit, const std::wstring &text);

// The clipboard's CF_UNICODETEXT, read as another program reads it (without its final zero);
// `none` when the clipboard holds no text or cannot be opened within the wait.
std::wstring ClipboardText(const std::wstring &none = L"<no text>");
// Puts `text` on the clipboard as CF_UNICODETEXT; false when it could not.
bool PutClipboardText(const std::wstring &text);

// Input as the keyboard and the mouse give it (SendInput), to the foreground window: `keys`
// pressed in order and released in the reverse order; a character typed as a keyboard layout
// types it; a click of `button` (VK_LBUTTON or VK_RBUTTON) at a point of the screen.
void PressKeys(std::initializer_list<WORD> keys);
void TypeCharacter(wchar_t character);
void ClickAt(POINT screen, int button);
// The middle of row `index` of a list, on the screen.
POINT ListRowOnScreen(HWND list, int index);

// The popup menu a process shows (a window of class "#32768"), waited for; nullptr when none
// came.
HWND WaitForPopupMenu(DWORD processId, std::chrono::milliseconds bound = DefaultWait);
// The entries of a popup menu window of this process: their texts and whether each is greyed.
struct MenuEntry
{
    std::wstring text;
    bool greyed = false;
};
std::vector<MenuEntry> MenuEntries(HWND popup);

// The window that has the keyboard focus in the thread of `window`.
HWND Focus(HWND window);

// A message box: its caption, text and whether it shows an icon (the error display does).
struct Box
{
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
    bool icon = false;
};
// The next message box of the process, waited for; window is nullptr when none came.
Box WaitForBox(DWORD processId, std::chrono::milliseconds bound = DefaultWait);
// Presses the box's "OK" and waits until the box has gone.
bool CloseBox(const Box &box);
// True when no box of the process appears within `bound`.
bool NoBox(DWORD processId, std::chrono::milliseconds bound);

// Text as UTF-16, written in UTF-8 in the tests' source.
std::wstring W(const char *utf8);

} // namespace WinDriver
