#include "NativeWindow.h"

#include "ApplicationWindow.h"
#include "Controls.h"
#include "Dpi.h"
#include "Forms.h"
#include "NativeControls.h"
#include "WinText.h"

namespace {

constexpr wchar_t FormClass[] = L"TForm";
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT | WS_EX_WINDOWEDGE;

void registerFormClass()
{
    static const bool registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.style = CS_DBLCLKS;
        c.lpfnWndProc = DefWindowProcW; // each form installs its own procedure on creation
        c.hInstance = GetModuleHandleW(nullptr);
        c.hIcon = Win32Forms::ProgramIcon(SM_CXICON, SM_CYICON);
        c.hIconSm = Win32Forms::ProgramIcon(SM_CXSMICON, SM_CYSMICON);
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1); // clBtnFace
        c.lpszClassName = FormClass;
        return RegisterClassExW(&c) != 0;
    }();
    if (!registered)
        throw EComponentError("Cannot register the window class of the forms");
}

DWORD styleOf(const FormSettings &settings)
{
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (!settings.fixedSize)
        style |= WS_THICKFRAME;
    if (settings.systemMenu)
        style |= WS_SYSMENU;
    if (settings.minimize)
        style |= WS_MINIMIZEBOX;
    if (settings.maximize)
        style |= WS_MAXIMIZEBOX;
    return style;
}

Placement::Rect rectOf(const RECT &r)
{
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

} // namespace

HWND Win32Forms::ApplicationHandle()
{
    return ApplicationWindow::Current();
}

HICON Win32Forms::ProgramIcon(int metricX, int metricY)
{
    HANDLE own = LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON,
                            GetSystemMetrics(metricX), GetSystemMetrics(metricY), 0);
    return own ? static_cast<HICON>(own)
               : LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
}

std::unique_ptr<NativeWindow> NativeWindow::Create(TForm &form, int width, int height)
{
    return std::make_unique<Win32Window>(form, width, height);
}

Win32Window::Win32Window(TForm &form, int width, int height)
    : form_(form), clientWidth_(width), clientHeight_(height)
{
    registerFormClass();
    // Owned by the application's window from the start: the form has no taskbar entry, and it
    // goes with the application when that is minimised.
    handle_ = CreateWindowExW(FormExStyle, FormClass, L"", styleOf(frame_), CW_USEDEFAULT,
                              CW_USEDEFAULT, width, height, Win32Forms::ApplicationHandle(),
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!handle_)
        throw EComponentError("Cannot create the window " + form.Name());
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    dpi_ = Dpi::Of(handle_);
    makeFont();
    resize();
}

int Win32Window::Scale(int value) const
{
    return Dpi::Scale(value, dpi_);
}

Win32Window::~Win32Window()
{
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    DestroyWindow(handle_);
    DeleteObject(font_);
}

TForm *Win32Window::FormOf(HWND window)
{
    if (!window || GetWindowLongPtrW(window, GWLP_WNDPROC) !=
                       reinterpret_cast<LONG_PTR>(&Win32Window::WindowProc))
        return nullptr;
    return &reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA))->form_;
}

void Win32Window::SetCaption(const std::string &caption)
{
    SetWindowTextW(handle_, WinText::FromUtf8(caption).c_str());
}

std::string Win32Window::Caption() const
{
    std::wstring text(size_t(GetWindowTextLengthW(handle_)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(handle_, text.data(), int(text.size()))));
    return WinText::ToUtf8(text);
}

void Win32Window::SetFont(const std::string &family, int points, bool bold, bool italic)
{
    // Definitions are laid out at 96 pixels per inch, so the point size is too: 8 points are
    // 11 pixels there, and MulDiv(-11, dpi, 96) on this monitor.
    fontFamily_ = WinText::FromUtf8(family);
    fontHeight_ = -MulDiv(points, Dpi::Designed, 72);
    bold_ = bold;
    italic_ = italic;
    makeFont();
}

void Win32Window::makeFont()
{
    HFONT font = CreateFontW(Scale(fontHeight_), 0, 0, 0, bold_ ? FW_BOLD : FW_NORMAL, italic_,
                             FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, fontFamily_.c_str());
    if (!font)
        return;
    HFONT old = font_;
    font_ = font;
    // The controls are given the new font before the old one goes.
    for (HWND child = GetWindow(handle_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (old)
        DeleteObject(old);
}

void Win32Window::SetFrame(const FormSettings &settings)
{
    frame_ = settings;
    SetWindowLongPtrW(handle_, GWL_STYLE, LONG_PTR(styleOf(settings)));
    resize();
}

// The outer size that gives the client area its defined size at the window's density.
void Win32Window::resize()
{
    const RECT outer = Dpi::Outer({0, 0, Scale(clientWidth_), Scale(clientHeight_)},
                                  styleOf(frame_), FormExStyle, dpi_);
    SetWindowPos(handle_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    fitClient();
}

// Makes up for a frame that the system draws at another density than it said (Wine draws every
// frame at its one density): the client area is what counts.
void Win32Window::fitClient()
{
    if (IsIconic(handle_))
        return; // a minimised window has no client area to measure
    RECT client{};
    RECT outer{};
    GetClientRect(handle_, &client);
    GetWindowRect(handle_, &outer);
    const int wider = Scale(clientWidth_) - client.right;
    const int higher = Scale(clientHeight_) - client.bottom;
    if (wider || higher)
        SetWindowPos(handle_, nullptr, 0, 0, outer.right - outer.left + wider,
                     outer.bottom - outer.top + higher, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::rescale(int dpi, const RECT &suggested)
{
    dpi_ = dpi;
    makeFont();
    // The system's suggested place keeps the window under the pointer as it crosses to the other
    // monitor; the size is worked out again, so that the client area is exactly as defined.
    const RECT outer = Dpi::Outer({0, 0, Scale(clientWidth_), Scale(clientHeight_)},
                                  styleOf(frame_), FormExStyle, dpi_);
    SetWindowPos(handle_, nullptr, suggested.left, suggested.top, outer.right - outer.left,
                 outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
    fitClient();
    for (HWND child = GetWindow(handle_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (Win32Notified *control = Win32Notified::Of(child))
            control->Rescale();
    InvalidateRect(handle_, nullptr, TRUE);
}

void Win32Window::SetOwner(NativeWindow &owner)
{
    // Under an application object every form belongs to the application's window, which then
    // stands for them all; a form standing alone (a test's) belongs to the form it is given.
    // The owner of a top-level window is its GWLP_HWNDPARENT: the window stays above it, goes
    // with it when it is minimised and has no taskbar entry of its own.
    if (Win32Forms::ApplicationHandle())
        return;
    SetWindowLongPtrW(handle_, GWLP_HWNDPARENT,
                      reinterpret_cast<LONG_PTR>(static_cast<Win32Window &>(owner).Handle()));
}

void Win32Window::SetTabOrder(const std::vector<NativeControl *> &order)
{
    // Tab visits a dialog's controls in their z-order; each goes to the bottom in turn.
    for (NativeControl *control : order)
        SetWindowPos(dynamic_cast<Win32Notified &>(*control).Handle(), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

Placement::Rect Win32Window::Frame()
{
    // Windows frames a window when it is made, so the frame is known before the first show and
    // the form never needs telling of it later (TForm::FrameSettled).
    RECT outer{};
    GetWindowRect(handle_, &outer);
    return rectOf(outer);
}

void Win32Window::MoveFrameTo(Placement::Point place)
{
    SetWindowPos(handle_, nullptr, place.x, place.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Placement::Rect Win32Window::Desktop() const
{
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

Placement::Rect Win32Window::Monitor() const
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(handle_, MONITOR_DEFAULTTONEAREST), &info);
    return rectOf(info.rcMonitor);
}

bool Win32Window::Visible() const
{
    return IsWindowVisible(handle_);
}

bool Win32Window::Active() const
{
    return GetActiveWindow() == handle_;
}

void Win32Window::Show()
{
    // A window shown while the application is minimised brings the application back first.
    if (HWND application = Win32Forms::ApplicationHandle(); application && IsIconic(application))
        ShowWindow(application, SW_RESTORE);
    ShowWindow(handle_, IsIconic(handle_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(handle_);
}

void Win32Window::Hide()
{
    ShowWindow(handle_, SW_HIDE);
}

void Win32Window::Activate()
{
    SetActiveWindow(handle_);
}

NativeControl *Win32Window::Focused() const
{
    const HWND focus = GetFocus();
    if (!focus || !IsChild(handle_, focus))
        return nullptr;
    Win32Notified *control = Win32Notified::Of(focus);
    return control ? &control->Control() : nullptr;
}

void Win32Window::Focus(NativeControl &control)
{
    SetFocus(dynamic_cast<Win32Notified &>(control).Handle());
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (Win32Notified *control = Win32Notified::Of(reinterpret_cast<HWND>(lParam)))
            control->Command(HIWORD(wParam));
        return 0;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        if (Win32Notified *control = Win32Notified::Of(item->hwndItem))
            control->DrawItem(*item);
        return TRUE;
    }
    case WM_CLOSE:
        form_.Close();
        return 0;
    case WM_SYSCOMMAND:
        // The main window's minimise button minimises the application, which hides every window
        // of the program behind its one taskbar entry.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && Win32Forms::ApplicationHandle() && Application &&
            Application->MainForm() == &form_) {
            ShowWindow(Win32Forms::ApplicationHandle(), SW_MINIMIZE);
            return 0;
        }
        return DefWindowProcW(handle_, message, wParam, lParam);
    case WM_DPICHANGED:
        rescale(HIWORD(wParam), *reinterpret_cast<const RECT *>(lParam));
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE)
            form_.Activated(false);
        else if (!HIWORD(wParam)) // not while minimised
            form_.Activated(true);
        return 0;
    case WM_SETFOCUS:
        form_.Activated(true);
        return 0;
    default:
        return DefWindowProcW(handle_, message, wParam, lParam);
    }
}
