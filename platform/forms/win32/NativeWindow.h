#pragma once

#include "FormSettings.h"
#include "seams/NativeWindow.h"

#include <windows.h>

class TForm;

// A form's window over USER32: a top-level window of class "TForm", owned by the application's
// window, its controls standard system controls. Its client area, its controls and its font are
// as defined at 96 pixels per inch, scaled to the density of the monitor it is on, and scaled
// again when it moves to a monitor of another density.
class Win32Window final : public NativeWindow
{
public:
    Win32Window(TForm &form, int width, int height);
    ~Win32Window() override;

    HWND Handle() const { return handle_; }
    HFONT Font() const { return font_; }
    // Pixels per inch of the window's monitor, which its places and font are scaled for.
    int Dpi() const { return dpi_; }
    int Scale(int value) const;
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
    void makeFont();
    void resize();
    void fitClient();
    void rescale(int dpi, const RECT &suggested);

    TForm &form_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    // The font as set, its height in pixels at 96 pixels per inch (negative: the character
    // height, without the internal leading); until a definition sets one, the system's dialog
    // font at 8 points, as DEFAULT_GUI_FONT is at 96 pixels per inch.
    std::wstring fontFamily_ = L"MS Shell Dlg";
    int fontHeight_ = -11;
    bool bold_ = false;
    bool italic_ = false;
    int dpi_ = 96;
    int clientWidth_;
    int clientHeight_;
    FormSettings frame_;
};
