// The button, the edit and the label of the window seam as standard controls.
#include "Forms.h"
#include "NativeControls.h"
#include "NativeWindow.h"
#include "StdCtrls.h"
#include "WinText.h"

namespace {

// A push button (BUTTON). No button of a definition is a default button.
class Win32Button final : public Win32Control<NativeControl>
{
public:
    Win32Button(TButton &owner, NativeWindow *window)
        : Win32Control(owner, window, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0), button_(owner)
    {
    }
    void Command(WORD notification) override
    {
        if (notification == BN_CLICKED)
            button_.Click();
    }

private:
    TButton &button_;
};

// A one-line edit (EDIT) with no length limit.
class Win32Edit final : public Win32Control<NativeEdit>
{
public:
    Win32Edit(TEdit &owner, NativeWindow *window)
        : Win32Control(owner, window, L"EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP,
                       WS_EX_CLIENTEDGE)
    {
        SendMessageW(handle_, EM_SETLIMITTEXT, 0, 0); // 0: as long as the system allows
    }
    AnsiString Text() const override { return WinText::ToAnsi(text()); }
    void SetText(const AnsiString &text) override
    {
        SetWindowTextW(handle_, WinText::FromAnsi(text).c_str());
    }
};

// A label (STATIC), its caption shown as it stands (no "&" mnemonics).
class Win32Label final : public Win32Control<NativeLabel>
{
public:
    Win32Label(TLabel &owner, NativeWindow *window)
        : Win32Control(owner, window, L"STATIC", SS_LEFT | SS_NOPREFIX, 0)
    {
    }
    // A screen reader takes an edit's name from the label before it in the tab order.
    void SetBuddy(NativeControl &) override {}
    void FitWidthToCaption() override
    {
        fitted_ = true;
        fit();
    }
    void Rescale() override
    {
        Win32Control::Rescale();
        if (fitted_)
            fit();
    }

private:
    // As wide as the caption in the window's font at the window's density.
    void fit()
    {
        const std::wstring caption = text();
        HDC dc = GetDC(handle_);
        HGDIOBJ old = SelectObject(dc, window_.Font());
        SIZE size{};
        GetTextExtentPoint32W(dc, caption.c_str(), int(caption.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(handle_, dc);
        RECT r{};
        GetWindowRect(handle_, &r);
        SetWindowPos(handle_, nullptr, 0, 0, size.cx, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    bool fitted_ = false;
};

} // namespace

std::unique_ptr<NativeControl> NativeWindow::CreateButton(TButton &button, NativeWindow *window)
{
    return std::make_unique<Win32Button>(button, window);
}

std::unique_ptr<NativeEdit> NativeWindow::CreateEdit(TEdit &edit, NativeWindow *window)
{
    return std::make_unique<Win32Edit>(edit, window);
}

std::unique_ptr<NativeLabel> NativeWindow::CreateLabel(TLabel &label, NativeWindow *window)
{
    return std::make_unique<Win32Label>(label, window);
}
