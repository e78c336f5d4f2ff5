#pragma once

#include "FormSettings.h"
#include "NativeWindow.h"

#include <windows.h>

class TForm;

// A form's window over USER32: a top-level window of class "TForm", its client area as defined
// at 96 pixels per inch, its controls standard system controls.
class Win32Window final : public NativeWindow
{
public:
    Win32Window(TForm &form, int width, int height);
    ~Win32Window() override;

    HWND Handle() const { return handle_; }
    HFONT Font() const { return font_; }
    TForm &Form() const { return form_; }

    // The form of one of the program's windows, or null.
    static TForm *FormOf(HWND window);

    void SetName(const std::string &) override {}
    void SetCaption(const std::string &caption) override;
    std::string Caption() const override;
    void SetFont(const std::string &family, int points, bool bold, bool italic) override;
    void SetFrame(const FormSettings &settings) override;
    void SetOwner(NativeWindow &owner) override;
    void SetTabOrder(const std::vector<NativeControl *> &order) override;

    Placement::Rect Frame() override;
    void MoveFrameTo(Placement::Point place) override;
    Placement::Rect Desktop() const override;
    Placement::Rect Monitor() const override;

    bool Visible() const override;
    bool Active() const override;
    void Show() override;
    void Hide() override;
    void Activate() override;

    NativeControl *Focused() const override;
    void Focus(NativeControl &control) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    TForm &form_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    bool ownFont_ = false;
    int clientWidth_;
    int clientHeight_;
    FormSettings frame_;
};
