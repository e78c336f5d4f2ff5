/*
 * Gives the controls their common body: each makes a child window of its form, takes the form's
 * font and scale, and destroys the window at its end. The window's user data points back to the
 * control, and the form's messages find their control through it. The template bodies stand here,
 * so they are instantiated by name for each kind of control.
 */
#include "NativeControls.h"

#include "Controls.h"
#include "Forms.h"
#include "NativeWindow.h"
#include "WinText.h"

namespace {

Win32Window &windowOf(NativeWindow *window)
{
    // A control of this backend is a child window: it needs its form's window.
    if (!window)
        throw EComponentError("A control needs a form to stand in");
    return *static_cast<Win32Window *>(window);
}

} // namespace

template <class Native>
Win32Control<Native>::Win32Control(TControl &owner, NativeWindow *window,
                                   const wchar_t *windowClass, DWORD style, DWORD exStyle)
    : Native(owner), window_(windowOf(window))
{
    // Each child window has an identifier of its own, as a dialog's controls do.
    static int nextId = 100;
    handle_ = CreateWindowExW(exStyle, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                              window_.Handle(), reinterpret_cast<HMENU>(INT_PTR(nextId++)),
                              GetModuleHandleW(nullptr), nullptr);
    if (!handle_)
        throw EComponentError("Cannot create the control " + owner.Name());
    // Stored as a Win32Notified pointer because Of reads it back as one; with two bases, the
    // address of the whole object may differ.
    SetWindowLongPtrW(handle_, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(static_cast<Win32Notified *>(this)));
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(window_.Font()), FALSE);
}

template <class Native> Win32Control<Native>::~Win32Control()
{
    // The window may be gone already: destroying a form's window destroys its children.
    if (handle_ && IsWindow(handle_)) {
        // Messages sent during the destruction must no longer find this half-destroyed object.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

template <class Native> void Win32Control<Native>::Place(const Placement::Rect &place)
{
    // Each edge is scaled, so that neighbours stay as far apart as designed.
    place_ = place;
    const int left = window_.Scale(place.x);
    const int top = window_.Scale(place.y);
    SetWindowPos(handle_, nullptr, left, top, window_.Scale(place.x + place.width) - left,
                 window_.Scale(place.y + place.height) - top, SWP_NOZORDER | SWP_NOACTIVATE);
}

template <class Native> void Win32Control<Native>::Rescale()
{
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(window_.Font()), FALSE);
    // The place is kept unscaled, so repeated density changes add up no rounding errors.
    Place(place_);
}

template <class Native> void Win32Control<Native>::SetCaption(const std::string &text)
{
    SetWindowTextW(handle_, WinText::FromUtf8(text).c_str());
}

template <class Native> std::wstring Win32Control<Native>::text() const
{
    // One more for the closing null; the resize cuts it off, so an empty caption gives an empty
    // string.
    std::wstring text(size_t(GetWindowTextLengthW(handle_)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(handle_, text.data(), int(text.size()))));
    return text;
}

template class Win32Control<NativeControl>;
template class Win32Control<NativeEdit>;
template class Win32Control<NativeLabel>;
template class Win32Control<NativeList>;

Win32Notified *Win32Notified::Of(HWND handle)
{
    // Only for child windows: a form's own window keeps a Win32Window pointer in this slot.
    return handle ? reinterpret_cast<Win32Notified *>(GetWindowLongPtrW(handle, GWLP_USERDATA))
                  : nullptr;
}

namespace Win32Forms {

HWND Handle(const TForm *form)
{
    return static_cast<Win32Window &>(form->Native()).Handle();
}

HWND Handle(const TControl *control)
{
    return dynamic_cast<Win32Notified &>(control->Native()).Handle();
}

} // namespace Win32Forms
