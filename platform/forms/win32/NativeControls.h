#pragma once

#include "seams/NativeWindow.h"

#include <string>
#include <windows.h>

class TControl;
class TForm;
class Win32Window;

// The windows of the forms and their controls, for the backend itself and for the tests and
// benchmarks that reach them as a test tool does.
namespace Win32Forms {
HWND Handle(const TForm *form);
HWND Handle(const TControl *control);
// The application's window, the program's one taskbar entry and the owner of every form; null
// while no application object exists (a test's forms standing alone).
HWND ApplicationHandle();
// The program's own icon (resource MAINICON) at the size of the two metrics; the system's
// application icon for a program built without one.
HICON ProgramIcon(int metricX, int metricY);
} // namespace Win32Forms

// What a form's window hands on to the control whose child window sent it.
class Win32Notified
{
public:
    virtual ~Win32Notified() = default;
    virtual NativeControl &Control() = 0;
    virtual HWND Handle() const = 0;
    // A WM_COMMAND notification from the control to its form.
    virtual void Command(WORD) {}
    // WM_DRAWITEM for an owner-drawn control.
    virtual void DrawItem(const DRAWITEMSTRUCT &) {}
    // The form's window moved to a monitor of another density: place and font again.
    virtual void Rescale() = 0;

    // The control of one of a form's child windows, or null.
    static Win32Notified *Of(HWND handle);
};

// A control of a form: one child window of a standard system class (BUTTON, EDIT, STATIC,
// LISTBOX), so that screen readers and test tools see the controls they know. Geometry is in
// pixels of the form's client area at 96 pixels per inch, as the definition gives it, scaled to
// the form's density. The common part of the four.
template <class Native> class Win32Control : public Native, public Win32Notified
{
public:
    Win32Control(TControl &owner, NativeWindow *window, const wchar_t *windowClass, DWORD style,
                 DWORD exStyle);
    ~Win32Control() override;

    NativeControl &Control() override { return *this; }
    HWND Handle() const override { return handle_; }

    void SetName(const std::string &) override {}
    void Place(const Placement::Rect &place) override;
    Placement::Rect Place() const override { return place_; }
    void Rescale() override;
    void SetCaption(const std::string &text) override;
    // Windows screen readers name a standard control by its caption, or an edit or list by the
    // label before it in the tab order.
    void SetAccessibleName(const std::string &) override {}

protected:
    std::wstring text() const;

    Win32Window &window_;
    HWND handle_ = nullptr;
    Placement::Rect place_{};
};
