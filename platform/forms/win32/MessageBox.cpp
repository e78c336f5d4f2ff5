// The boxes of the application seam over USER32: MessageBoxW, owned by the window the portable
// rule names.
#include "seams/NativeApplication.h"

#include "Forms.h"
#include "NativeControls.h"
#include "WinText.h"

#include <vector>

namespace {

// The program's other windows, disabled while a box is open, so that no window of the program
// takes a click or a key until the box is closed; MessageBoxW disables only its owner.
class OtherWindowsDisabled
{
public:
    explicit OtherWindowsDisabled(HWND owner) : owner_(owner)
    {
        EnumThreadWindows(GetCurrentThreadId(), &OtherWindowsDisabled::disable,
                          reinterpret_cast<LPARAM>(this));
    }
    ~OtherWindowsDisabled()
    {
        for (HWND window : disabled_)
            EnableWindow(window, TRUE);
    }
    OtherWindowsDisabled(const OtherWindowsDisabled &) = delete;
    OtherWindowsDisabled &operator=(const OtherWindowsDisabled &) = delete;

private:
    static BOOL CALLBACK disable(HWND window, LPARAM self)
    {
        auto *me = reinterpret_cast<OtherWindowsDisabled *>(self);
        if (window != me->owner_ && IsWindowVisible(window) && IsWindowEnabled(window)) {
            EnableWindow(window, FALSE);
            me->disabled_.push_back(window);
        }
        return TRUE;
    }

    HWND owner_;
    std::vector<HWND> disabled_;
};

} // namespace

void NativeApplication::ShowBox(BoxIcon icon, const std::string &caption, const std::string &text,
                                TForm *owner)
{
    const UINT type = MB_OK | MB_SETFOREGROUND | (icon == BoxIcon::Error ? MB_ICONERROR : 0);
    if (!owner) {
        // Task-modal: every window of the program is disabled while it is open; with no owner
        // the system centres the box on the screen.
        MessageBoxW(nullptr, WinText::FromUtf8(text).c_str(), WinText::FromUtf8(caption).c_str(),
                    type | MB_TASKMODAL);
        return;
    }
    // Owned, the box stands above its owner and shares its taskbar entry; the system disables
    // the owner and centres the box on the owner's monitor.
    const OtherWindowsDisabled others(Win32Forms::Handle(owner));
    MessageBoxW(Win32Forms::Handle(owner), WinText::FromUtf8(text).c_str(),
                WinText::FromUtf8(caption).c_str(), type | MB_APPLMODAL);
}
