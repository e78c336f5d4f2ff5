#include "ApplicationWindow.h"

#include "Forms.h"
#include "NativeControls.h"

namespace {

constexpr wchar_t ApplicationClass[] = L"TApplication";
// Posted to itself: activate the form the user last worked in, once the activation that brought
// the application window to the front is over.
constexpr UINT WM_ACTIVATEFORM = WM_APP + 20;

HWND current = nullptr;

void registerApplicationClass()
{
    static const bool registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW; // the object installs its own procedure on creation
        c.hInstance = GetModuleHandleW(nullptr);
        c.hIcon = Win32Forms::ProgramIcon(SM_CXICON, SM_CYICON);
        c.hIconSm = Win32Forms::ProgramIcon(SM_CXSMICON, SM_CYSMICON);
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.lpszClassName = ApplicationClass;
        return RegisterClassExW(&c) != 0;
    }();
    if (!registered)
        throw EComponentError("Cannot register the window class of the application");
}

} // namespace

ApplicationWindow::ApplicationWindow(const wchar_t *title)
{
    registerApplicationClass();
    // A pop-up with a caption, a system menu and a minimise box, so that the taskbar offers
    // "Restore", "Minimise" and "Close" for it; no size, in the middle of the screen.
    handle_ = CreateWindowExW(0, ApplicationClass, title,
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                              0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!handle_)
        throw EComponentError("Cannot create the application's window");
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    // Visible, so that it has its taskbar entry; shown without ShowWindow, whose first call
    // would take the show state the program was started with (maximised, say) for this window.
    SetWindowPos(handle_, nullptr, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    current = handle_;
}

ApplicationWindow::~ApplicationWindow()
{
    if (current == handle_)
        current = nullptr;
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    DestroyWindow(handle_);
}

HWND ApplicationWindow::Current()
{
    return current;
}

LRESULT CALLBACK ApplicationWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam)
{
    auto *self = reinterpret_cast<ApplicationWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT ApplicationWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // Windows hides an owner's windows when it is minimised and shows those again when it is
        // restored; said here as well, since Wine does neither.
        if (wParam == SIZE_MINIMIZED && !minimized_) {
            minimized_ = true;
            ShowOwnedPopups(handle_, FALSE);
        } else if (wParam == SIZE_RESTORED && minimized_) {
            minimized_ = false;
            ShowOwnedPopups(handle_, TRUE);
            PostMessageW(handle_, WM_ACTIVATEFORM, 0, 0);
        }
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
            PostMessageW(handle_, WM_ACTIVATEFORM, 0, 0);
        return DefWindowProcW(handle_, message, wParam, lParam);
    case WM_ACTIVATEFORM:
        activateLastForm();
        return 0;
    case WM_CLOSE:
        // "Close" on the taskbar entry closes the main window, which ends the program.
        if (Application && Application->MainForm())
            Application->MainForm()->Close();
        return 0;
    default:
        return DefWindowProcW(handle_, message, wParam, lParam);
    }
}

void ApplicationWindow::activateLastForm() const
{
    if (GetActiveWindow() != handle_ || IsIconic(handle_))
        return;
    HWND target = GetLastActivePopup(handle_);
    if (target == handle_ || !IsWindowVisible(target))
        target = Application && Application->MainForm()
                     ? Win32Forms::Handle(Application->MainForm())
                     : nullptr;
    if (!target || !IsWindowVisible(target))
        return;
    // A form that a box has disabled hands the activation on to its box.
    if (!IsWindowEnabled(target))
        target = GetLastActivePopup(target);
    SetForegroundWindow(target);
    SetActiveWindow(target);
}
