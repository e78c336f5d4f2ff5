/*
 * Builds a top-level window from a parsed definition and runs it. The constructor reads the
 * geometry, title and font, makes the window and then its controls; Loaded then hands the
 * remaining settings and handlers to the form and its components and gives the window its final
 * frame, so it must run before the form is shown. Messages enter at WindowProc, which finds the
 * form through the window's user data and passes them to handle, and from there notifications go
 * on to the controls. SetVisible places a hidden window before showing it, and the destructor
 * detaches the procedure before the window goes.
 */
#include "Forms.h"

#include "Placement.h"
#include "StdCtrls.h"
#include "WinText.h"

#include <algorithm>
#include <map>
#include <memory>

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
        // The program's own icon (resource MAINICON) at the sizes the system draws, big and small;
        // the system's application icon for a program built without one.
        const auto icon = [&c](int metricX, int metricY) {
            HANDLE own = LoadImageW(c.hInstance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(metricX),
                                    GetSystemMetrics(metricY), 0);
            return own ? static_cast<HICON>(own)
                       : LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        };
        c.hIcon = icon(SM_CXICON, SM_CYICON);
        c.hIconSm = icon(SM_CXSMICON, SM_CYSMICON);
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1); // clBtnFace
        c.lpszClassName = FormClass;
        return RegisterClassExW(&c) != 0;
    }();
    if (!registered)
        throw EComponentError("Cannot register the window class of the forms");
}

TValue componentValue(const Definitions::Property &p)
{
    using Kind = Definitions::Value::Kind;
    switch (p.value.kind) {
    case Kind::String:
    case Kind::CString:
        return TValue(p.value.text);
    case Kind::Number:
        return TValue(int(p.value.number));
    case Kind::Bool:
        return TValue(p.value.flag);
    default:
        throw EComponentError("The setting " + p.name + " is neither text, number nor truth value");
    }
}

void define(TComponent &target, const std::string &name, const Definitions::Property &p,
            const THandlerTable &handlers)
{
    // The prefix alone decides: OnClick is bound as an event, its text naming the handler to look
    // up, while Caption is set as a property. A plain property whose name starts with On would
    // therefore be taken for an event.
    if (name.rfind("On", 0) == 0)
        target.BindEvent(name, componentValue(p).AsText(), handlers);
    else
        target.DefineProperty(name, componentValue(p));
}

} // namespace

TForm::TForm(TComponent *owner, std::string_view definition)
    : TComponent(owner), definition_(Definitions::Read(definition))
{
    registerFormClass();
    SetName(definition_.form.name);
    std::wstring caption;
    for (const Definitions::Property &p : definition_.form.properties) {
        if (!p.standard)
            continue;
        if (p.name == "geometry") {
            clientWidth_ = p.value.rect.width;
            clientHeight_ = p.value.rect.height;
        } else if (p.name == "windowTitle") {
            caption = WinText::FromUtf8(p.value.text);
        } else if (p.name == "font") {
            // Definitions are laid out at 96 pixels per inch, so the point size is too.
            const int pixels = MulDiv(p.value.font.pointSize, 96, 72);
            // The negative height asks for the character height without internal leading, as point
            // sizes are meant: 9 points give 9 * 96 / 72 = 12, passed as -12.
            font_ =
                CreateFontW(-pixels, 0, 0, 0, p.value.font.bold ? FW_BOLD : FW_NORMAL,
                            p.value.font.italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                            WinText::FromUtf8(p.value.font.family).c_str());
        } else {
            throw EComponentError("The definition sets " + p.name + " of " + Name() +
                                  ", which a form does not have");
        }
    }
    if (!font_)
        font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // The client size goes in as the outer size and style() still sees the default settings;
    // applyFrame corrects both once Loaded has read the settings.
    handle_ = CreateWindowExW(FormExStyle, FormClass, caption.c_str(), style(), CW_USEDEFAULT,
                              CW_USEDEFAULT, clientWidth_, clientHeight_, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!handle_)
        throw EComponentError("Cannot create the window " + Name());
    // User data first, since WindowProc reads it to find the form. Messages sent during
    // CreateWindowExW went to DefWindowProcW; the controls are made after the switch, so their
    // notifications reach handle.
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    createControls();
}

TForm::~TForm()
{
    // Components go first, while the window and font they use still exist. The default procedure
    // is then put back, so the messages DestroyWindow sends no longer reach a form that is being
    // destroyed.
    DestroyComponents();
    if (handle_) {
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
        DestroyWindow(handle_);
    }
    if (font_)
        DeleteObject(font_);
}

void TForm::createControls()
{
    // Children are made in tab order, which is their order in the window's z-order and so the
    // order in which Tab visits them; controls without a tab stop follow.
    std::vector<const Definitions::Widget *> order;
    // With children A, B, C and tab stops C, A the order becomes C, A, B. A tab stop that names no
    // child is passed over.
    for (const std::string &stop : definition_.tabStops)
        for (const Definitions::Widget &w : definition_.form.children)
            if (w.name == stop)
                order.push_back(&w);
    for (const Definitions::Widget &w : definition_.form.children)
        if (std::find(order.begin(), order.end(), &w) == order.end())
            order.push_back(&w);
    int id = 100;
    for (const Definitions::Widget *w : order) {
        TWinControl *control = nullptr;
        if (w->className == "TButton")
            control = new TButton(this, w->name);
        else if (w->className == "TEdit")
            control = new TEdit(this, w->name);
        else if (w->className == "TLabel")
            control = new TLabel(this, w->name);
        else if (w->className == "TListBox")
            control = new TListBox(this, w->name);
        else
            throw EComponentError("The definition holds a " + w->className + ", which is unknown");
        control->Create(*w, id++);
    }
}

void TForm::Loaded(const THandlerTable &handlers)
{
    // Settings of the form itself have no dot; Timer.Interval, say, is split at the first dot and
    // goes to the component Timer as Interval. The standard ones were already used by the
    // constructor.
    for (const Definitions::Property &p : definition_.form.properties) {
        if (p.standard)
            continue;
        const size_t dot = p.name.find('.');
        if (dot == std::string::npos) {
            define(*this, p.name, p, handlers);
            continue;
        }
        // A setting of one of the form's components.
        TComponent *component = FindComponent(std::string_view(p.name).substr(0, dot));
        if (!component)
            throw EComponentError("The definition sets " + p.name + ", but the form has no " +
                                  p.name.substr(0, dot));
        define(*component, p.name.substr(dot + 1), p, handlers);
    }
    for (const Definitions::Widget &w : definition_.form.children) {
        TComponent *control = FindComponent(w.name);
        for (const Definitions::Property &p : w.properties)
            if (!p.standard)
                define(*control, p.name, p, handlers);
    }
    // Only after every setting is in: a label, for one, needs its AutoSize before it measures
    // itself.
    for (TComponent *component : Components())
        component->Loaded();
    applyFrame();
}

void TForm::DefineProperty(const std::string &name, const TValue &value)
{
    if (!settings_.Define(name, value))
        TComponent::DefineProperty(name, value);
}

DWORD TForm::style() const
{
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (!settings_.fixedSize)
        style |= WS_THICKFRAME;
    if (settings_.systemMenu)
        style |= WS_SYSMENU;
    if (settings_.minimize)
        style |= WS_MINIMIZEBOX;
    if (settings_.maximize)
        style |= WS_MAXIMIZEBOX;
    return style;
}

void TForm::OwnBy(TForm *owner)
{
    // The owner of a top-level window is its GWLP_HWNDPARENT.
    SetWindowLongPtrW(handle_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner->Handle()));
}

bool TForm::IsForm(HWND window)
{
    // The procedure's address is the mark of a form: the constructor sets it after the user data,
    // so FromHandle can cast the user data of a window that passes. Other windows may keep
    // something else there.
    return window && GetWindowLongPtrW(window, GWLP_WNDPROC) ==
                         reinterpret_cast<LONG_PTR>(&TForm::WindowProc);
}

TForm *TForm::FromHandle(HWND window)
{
    return IsForm(window) ? reinterpret_cast<TForm *>(GetWindowLongPtrW(window, GWLP_USERDATA))
                          : nullptr;
}

void TForm::applyFrame()
{
    // style() has no WS_VISIBLE, so writing it to the window suits only a form that is still
    // hidden.
    SetWindowLongPtrW(handle_, GWL_STYLE, LONG_PTR(style()));
    RECT outer{0, 0, clientWidth_, clientHeight_};
    // Grows the client rectangle by the frame, which moves left and top below zero, so the outer
    // size is the difference of the edges: with 8 pixels on each side, a client 400 wide becomes
    // -8 to 408, which is 416.
    AdjustWindowRectEx(&outer, style(), FALSE, FormExStyle);
    // SWP_FRAMECHANGED makes the system recalculate the frame for the new style, which it
    // otherwise keeps cached.
    SetWindowPos(handle_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

namespace {

Placement::Rect rectOf(const RECT &r)
{
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Placement::Rect monitorOf(HWND window)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Gives the whole monitor, taskbar included; the nearest one counts when the window lies on
    // none. The call fails unless cbSize is set.
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return rectOf(info.rcMonitor);
}

} // namespace

void TForm::placeForShow()
{
    RECT outer{};
    GetWindowRect(handle_, &outer);
    Placement::Point place{outer.left, outer.top};
    if (shownBefore_) {
        // Later it stays where it was left, unless it lies on another monitor than the main
        // window: then it joins the main window there.
        TForm *main = Application ? Application->MainForm() : nullptr;
        if (!main || main == this || !main->Visible() ||
            !Placement::JoinMainMonitor(rectOf(outer), monitorOf(handle_),
                                        monitorOf(main->Handle()), place))
            return;
    } else if (settings_.centred) {
        // Centred on the whole desktop, all monitors together, by the outer frame.
        place = Placement::DesktopCenter(
            {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)},
            {outer.right - outer.left, outer.bottom - outer.top});
        // The centre was computed from the desktop's size alone, so its origin is added: with a
        // monitor to the left starting at -1920, a result of 1720 becomes -200.
        place.x += GetSystemMetrics(SM_XVIRTUALSCREEN);
        place.y += GetSystemMetrics(SM_YVIRTUALSCREEN);
    } else if (const Definitions::Property *g = definition_.form.Find("geometry")) {
        place = {g->value.rect.x, g->value.rect.y};
    } else {
        place = {0, 0};
    }
    SetWindowPos(handle_, nullptr, place.x, place.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetVisible(bool visible)
{
    if (!visible) {
        ShowWindow(handle_, SW_HIDE);
        return;
    }
    // Placed while still hidden, so the window does not jump on screen; a visible one is only
    // brought forward. shownBefore_ is set last because placeForShow reads it to tell the first
    // show from later ones.
    if (!Visible())
        placeForShow();
    ShowWindow(handle_, SW_SHOW);
    SetForegroundWindow(handle_);
    shownBefore_ = true;
}

void TForm::Close()
{
    if (Application && Application->MainForm() == this) {
        ShowWindow(handle_, SW_HIDE);
        Application->Terminate();
    } else {
        SetVisible(false);
    }
}

HWND TForm::firstTabStop() const
{
    // Walks the children from the top of the z-order, the order createControls made them in, and
    // skips disabled controls; null when none qualifies.
    for (HWND child = GetWindow(handle_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(child))
            return child;
    return nullptr;
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *form = reinterpret_cast<TForm *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return form ? form->handle(message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TForm::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (TWinControl *control = TWinControl::FromHandle(reinterpret_cast<HWND>(lParam)))
            control->Command(HIWORD(wParam));
        return 0;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        if (TWinControl *control = TWinControl::FromHandle(item->hwndItem))
            control->DrawItem(*item);
        return TRUE;
    }
    case WM_CLOSE:
        // Not passed on to DefWindowProcW, which would destroy the window; the form keeps it and
        // can be shown again.
        Close();
        return 0;
    case WM_ACTIVATE:
        // The control that had the focus gets it back when the window is active again; the
        // first time, the first control in tab order gets it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(handle_, focus))
                lastFocus_ = focus;
        } else if (!HIWORD(wParam)) {
            // A nonzero high word means the window is minimised, and then no control is given the
            // focus. IsWindow guards against a remembered control that has since been destroyed.
            SetFocus(lastFocus_ && IsWindow(lastFocus_) ? lastFocus_ : firstTabStop());
        }
        return 0;
    case WM_SETFOCUS:
        if (HWND target = lastFocus_ && IsWindow(lastFocus_) ? lastFocus_ : firstTabStop())
            SetFocus(target);
        return 0;
    default:
        return DefWindowProcW(handle_, message, wParam, lParam);
    }
}
