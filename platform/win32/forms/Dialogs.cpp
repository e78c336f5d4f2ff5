#include "Dialogs.h"

#include "WinText.h"

#include <windows.h>

namespace {

std::wstring &title()
{
    static std::wstring title;
    return title;
}

void showBox(const std::wstring &caption, const std::string &text, UINT icon)
{
    // No owner: the system centres the box on the screen. Task-modal: every window of the
    // program is disabled while it is open, as a modal box of the form framework does.
    MessageBoxW(nullptr, WinText::FromUtf8(text).c_str(), caption.c_str(),
                MB_OK | MB_TASKMODAL | MB_SETFOREGROUND | icon);
}

} // namespace

void ShowMessage(const std::string &text)
{
    showBox(title(), text, 0);
}

namespace Dialogs {

void ShowErrorBox(const std::string &caption, const std::string &text)
{
    showBox(WinText::FromUtf8(caption), text, MB_ICONERROR);
}

void SetTitle(const std::string &newTitle)
{
    title() = WinText::FromUtf8(newTitle);
}

} // namespace Dialogs
