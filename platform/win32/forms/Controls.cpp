/*
 * Ties control objects to their Windows child windows. CreateHandle makes the window from the
 * definition's standard properties and stores the object's address in the window's user data,
 * where FromHandle reads it back. The destructor breaks that link before destroying the window.
 */
#include "Controls.h"

#include "Forms.h"
#include "WinText.h"

TWinControl::TWinControl(TForm *form, std::string name)
    : TComponent(form, std::move(name)), form_(form)
{
}

TWinControl::~TWinControl()
{
    // The window may already have gone with its parent. Clearing the user data first makes
    // FromHandle return nullptr for messages sent during destruction, when the derived object no
    // longer exists.
    if (handle_ && IsWindow(handle_)) {
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

TWinControl *TWinControl::FromHandle(HWND handle)
{
    return handle ? reinterpret_cast<TWinControl *>(GetWindowLongPtrW(handle, GWLP_USERDATA))
                  : nullptr;
}

RECT TWinControl::bounds() const
{
    RECT r{};
    GetWindowRect(handle_, &r);
    // The RECT is mapped as two points, from screen coordinates to the parent's client area.
    MapWindowPoints(HWND_DESKTOP, GetParent(handle_), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

std::wstring TWinControl::DefinedText(const Definitions::Widget &widget)
{
    const Definitions::Property *text = widget.Find("text");
    return text ? WinText::FromUtf8(text->value.text) : std::wstring();
}

void TWinControl::CreateHandle(const wchar_t *windowClass, DWORD style, DWORD exStyle,
                               const Definitions::Widget &widget, int id)
{
    Definitions::Rect r;
    for (const Definitions::Property &p : widget.properties) {
        if (!p.standard)
            continue; // the component's own settings, applied when the form is loaded
        if (p.name == "geometry" && p.value.kind == Definitions::Value::Kind::Rect)
            r = p.value.rect;
        else if (p.name != "text" && p.name != "accessibleName" && p.name != "buddy")
            throw EComponentError("The definition sets " + p.name + " of " + Name() +
                                  ", which this control does not have");
        // Windows screen readers name a standard control by its caption, or an edit or list
        // by the label before it in the tab order; a label's buddy is that next control.
    }
    handle_ =
        CreateWindowExW(exStyle, windowClass, DefinedText(widget).c_str(),
                        WS_CHILD | WS_VISIBLE | style, r.x, r.y, r.width, r.height, form_->Handle(),
                        reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    if (!handle_)
        throw EComponentError("Cannot create the control " + Name());
    // Stored only after creation succeeds, so messages sent inside CreateWindowExW find no object
    // yet.
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form_->Font()), FALSE);
}
