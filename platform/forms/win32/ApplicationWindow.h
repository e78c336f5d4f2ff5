#pragma once

#include <windows.h>

// The application's own window: the program's one taskbar entry, captioned with the application
// title, and the owner of every form, so that no form has an entry of its own. It is shown but
// has no size, so the user sees only its entry. Minimising it (from the taskbar, or the main
// window's minimise button, which minimises the application) hides every window of the program;
// restoring it shows again those that were shown, and activating it activates the form that was
// last active (or the box that form has open).
class ApplicationWindow
{
public:
    explicit ApplicationWindow(const wchar_t *title);
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow &) = delete;
    ApplicationWindow &operator=(const ApplicationWindow &) = delete;

    HWND Handle() const { return handle_; }
    // The application's window while an application object exists, else null.
    static HWND Current();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void activateLastForm() const;

    HWND handle_ = nullptr;
    bool minimized_ = false;
};
