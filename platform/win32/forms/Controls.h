#pragma once

#include "Classes.h"
#include "WindowDefinition.h"

#include <windows.h>

class TForm;

// A control of a form: one child window of a standard system class (BUTTON, EDIT, STATIC,
// LISTBOX), so that screen readers and test tools see the controls they know. Geometry is in
// pixels of the form's client area, as the definition gives it. The form owns the control.
class TWinControl : public TComponent
{
public:
    TWinControl(TForm *form, std::string name);
    ~TWinControl() override;

    HWND Handle() const { return handle_; }
    int Left() const { return bounds().left; }
    int Top() const { return bounds().top; }
    int Width() const { return bounds().right - bounds().left; }
    int Height() const { return bounds().bottom - bounds().top; }

    // The control that owns a child window of a form, or nullptr.
    static TWinControl *FromHandle(HWND handle);

protected:
    friend class TForm;
    // Makes the child window from the definition's standard properties.
    void CreateHandle(const wchar_t *windowClass, DWORD style, DWORD exStyle,
                      const Definitions::Widget &widget, int id);
    // The definition's text of the control (its caption), or empty.
    static std::wstring DefinedText(const Definitions::Widget &widget);
    virtual void Create(const Definitions::Widget &widget, int id) = 0;
    // A WM_COMMAND notification from the control to its form.
    virtual void Command(WORD) {}
    // WM_DRAWITEM for an owner-drawn control.
    virtual void DrawItem(const DRAWITEMSTRUCT &) {}

    TForm *form_;
    HWND handle_ = nullptr;

private:
    RECT bounds() const;
};
