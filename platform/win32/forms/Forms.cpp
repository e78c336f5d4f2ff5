#include "Forms.h"

#include "Dialogs.h"
#include "StdCtrls.h"
#include "WinText.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <new>

TApplication *Application = nullptr;

namespace {

constexpr wchar_t FormClass[] = L"TForm";
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT | WS_EX_WINDOWEDGE;

void showEscaped(std::exception_ptr error)
{
    if (!Application)
        return;
    try {
        std::rethrow_exception(error);
    } catch (...) {
        Application->HandleException();
    }
}

std::wstring moduleFileName(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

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
    if (name.rfind("On", 0) == 0)
        target.BindEvent(name, componentValue(p).AsText(), handlers);
    else
        target.DefineProperty(name, componentValue(p));
}

} // namespace

TApplication::TApplication() : title_(TitleFromPath(moduleFileName(nullptr)))
{
    Application = this;
    Dialogs::SetTitle(title_);
    Classes::SetExceptionHandler(showEscaped);
}

TApplication::~TApplication()
{
    DestroyForms();
    if (Application == this) {
        Classes::SetExceptionHandler(nullptr);
        Application = nullptr;
    }
}

void TApplication::Adopt(TForm *form)
{
    forms_.push_back(form);
    if (form->definedVisible_)
        form->Show();
}

void TApplication::DestroyForms()
{
    while (!forms_.empty()) {
        delete forms_.back();
        forms_.pop_back();
    }
    terminated_ = false;
}

void TApplication::applyStartupShowState()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (!(startup.dwFlags & STARTF_USESHOWWINDOW))
        return;
    if (startup.wShowWindow == SW_SHOWMAXIMIZED)
        ShowWindow(MainForm()->Handle(), SW_SHOWMAXIMIZED);
    else if (startup.wShowWindow == SW_SHOWMINNOACTIVE)
        ShowWindow(MainForm()->Handle(), SW_SHOWMINNOACTIVE);
}

void TApplication::Run()
{
    if (!MainForm() || terminated_)
        return;
    applyStartupShowState();
    running_ = true;
    MSG msg;
    while (!terminated_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab and the arrow keys move the focus within the active form, as in a dialog.
        const HWND active = GetActiveWindow();
        const bool ours = std::any_of(forms_.begin(), forms_.end(),
                                      [active](TForm *f) { return f->Handle() == active; });
        if (ours && IsDialogMessageW(active, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Ended by Terminate, the loop leaves its quit message queued; taken later, it would end
    // the loop that keeps the drains of the closed connections going, and their text with it.
    if (terminated_)
        PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    running_ = false;
}

void TApplication::RunUntil(const bool &done)
{
    MSG msg;
    while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (running_)
        PostQuitMessage(0);
}

std::string TApplication::TitleFromPath(const std::wstring &programPath)
{
    const size_t slash = programPath.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? programPath : programPath.substr(slash + 1);
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1)
        CharLowerBuffW(name.data() + 1, DWORD(name.size() - 1));
    return WinText::ToUtf8(name);
}

void TApplication::ShowException(const Exception &e)
{
    std::string text = e.Message();
    // The last character's code decides; every byte of a UTF-8 character above ASCII is above ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    Dialogs::ShowErrorBox(title_, text);
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const Exception &e) {
        ShowException(e);
    } catch (const std::bad_alloc &) {
        ShowException(Exception("Out of memory"));
    } catch (const std::exception &e) {
        ShowException(Exception(e.what()));
    } catch (...) {
        ShowException(Exception("Unknown exception"));
    }
}

std::string TApplication::LastResortText(const Exception &e)
{
    HMODULE module = nullptr;
    std::string moduleName = "?";
    auto offset = reinterpret_cast<std::uintptr_t>(e.Address());
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(e.Address()), &module)) {
        const std::wstring path = moduleFileName(module);
        moduleName = WinText::ToUtf8(path.substr(path.find_last_of(L"\\/") + 1));
        offset -= reinterpret_cast<std::uintptr_t>(module);
    }
    char address[32];
    std::snprintf(address, sizeof address, "%08llX", static_cast<unsigned long long>(offset));
    return std::string("Exception ") + e.ClassName() + " in module " + moduleName + " at " +
           address + ".\n" + e.Message() + ".";
}

int TApplication::Main(int, char **, void (*program)())
{
    TApplication application;
    try {
        program();
        return 0;
    } catch (const Exception &e) {
        Dialogs::ShowErrorBox("Application Error", LastResortText(e));
    } catch (const std::exception &e) {
        Dialogs::ShowErrorBox("Application Error", LastResortText(Exception(e.what())));
    }
    return 1;
}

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
    // Later windows belong to the main window: they stay above it, go with it when it is
    // minimised, and have no taskbar entry of their own.
    TForm *main = Application ? Application->MainForm() : nullptr;
    handle_ =
        CreateWindowExW(FormExStyle, FormClass, caption.c_str(), style_, CW_USEDEFAULT,
                        CW_USEDEFAULT, clientWidth_, clientHeight_, main ? main->Handle() : nullptr,
                        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!handle_)
        throw EComponentError("Cannot create the window " + Name());
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    createControls();
}

TForm::~TForm()
{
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
    for (TComponent *component : Components())
        component->Loaded();
    applyFrame();
}

void TForm::DefineProperty(const std::string &name, const TValue &value)
{
    const std::string text = value.AsText();
    if (name == "Position") {
        if (text != "poDesktopCenter" && text != "poDesigned")
            throw EComponentError("Unknown Position " + text);
        centreOnFirstShow_ = text == "poDesktopCenter";
    } else if (name == "BorderStyle") {
        if (text != "bsSingle")
            throw EComponentError("Unknown BorderStyle " + text);
        style_ &= ~DWORD(WS_THICKFRAME); // fixed size
    } else if (name == "BorderIcons") {
        style_ &= ~DWORD(WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
        size_t from = 0;
        while (from <= text.size()) {
            const size_t comma = std::min(text.find(',', from), text.size());
            std::string icon = text.substr(from, comma - from);
            icon.erase(0, icon.find_first_not_of(' '));
            icon.erase(icon.find_last_not_of(' ') + 1);
            if (icon == "biSystemMenu")
                style_ |= WS_SYSMENU;
            else if (icon == "biMinimize")
                style_ |= WS_MINIMIZEBOX;
            else if (icon == "biMaximize")
                style_ |= WS_MAXIMIZEBOX;
            else if (!icon.empty())
                throw EComponentError("Unknown border icon " + icon);
            from = comma + 1;
        }
    } else if (name == "Visible") {
        definedVisible_ = value.AsBool();
    } else {
        TComponent::DefineProperty(name, value);
    }
}

void TForm::applyFrame()
{
    SetWindowLongPtrW(handle_, GWL_STYLE, LONG_PTR(style_));
    RECT outer{0, 0, clientWidth_, clientHeight_};
    AdjustWindowRectEx(&outer, style_, FALSE, FormExStyle);
    SetWindowPos(handle_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TForm::placeForShow()
{
    if (shownBefore_)
        return; // later it stays wherever it was left
    RECT outer{};
    GetWindowRect(handle_, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    int left = 0;
    int top = 0;
    if (centreOnFirstShow_) {
        // Centred on the whole desktop, all monitors together, by the outer frame.
        left = std::max(0, (GetSystemMetrics(SM_CXVIRTUALSCREEN) - width) / 2) +
               GetSystemMetrics(SM_XVIRTUALSCREEN);
        top = std::max(0, (GetSystemMetrics(SM_CYVIRTUALSCREEN) - height) / 2) +
              GetSystemMetrics(SM_YVIRTUALSCREEN);
    } else if (const Definitions::Property *g = definition_.form.Find("geometry")) {
        left = g->value.rect.x;
        top = g->value.rect.y;
    }
    SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetVisible(bool visible)
{
    if (!visible) {
        ShowWindow(handle_, SW_HIDE);
        return;
    }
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
