#pragma once

#include "Application.h"
#include "Classes.h"
#include "FormSettings.h"
#include "SysUtils.h"
#include "WindowDefinition.h"

#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

class TForm;

// A window whose layout and settings come from its window definition (the Designer .ui file
// beside its unit, compiled in): a top-level window of class "TForm" over USER32, its client
// area as defined at 96 pixels per inch, its controls standard system controls. The controls
// are made by the constructor; Loaded() applies the definition's settings and binds its handlers
// at the end of the derived constructor.
class TForm : public TComponent
{
public:
    TForm(TComponent *owner, std::string_view definition);
    ~TForm() override;

    HWND Handle() const { return handle_; }
    HFONT Font() const { return font_; }

    bool Visible() const { return IsWindowVisible(handle_); }
    // Showing a hidden window brings it to the front and activates it; the first time it is
    // placed as its Position asks, later it stays where it was left.
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    // As the close box: the main window ends the run, any other window hides.
    void Close();

    // The control or component of that name, of that class; EComponentError when there is none.
    template <class Component> Component *Find(std::string_view name) const
    {
        auto *found = dynamic_cast<Component *>(FindComponent(name));
        if (!found)
            throw EComponentError("The form has no " + std::string(name) + " of that kind");
        return found;
    }

    void DefineProperty(const std::string &name, const TValue &value) override;

    // Shown as soon as the application object takes it.
    bool DefinedVisible() const { return settings_.visible; }
    // Made to belong to `owner`, the main window: it stays above it, goes with it when it is
    // minimised and has no taskbar entry of its own.
    void OwnBy(TForm *owner);

    // Whether `window` is one of the program's forms.
    static bool IsForm(HWND window);
    // The form of that window, or null.
    static TForm *FromHandle(HWND window);

protected:
    void Loaded(const THandlerTable &handlers);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    DWORD style() const;
    void applyFrame();
    void placeForShow();
    HWND firstTabStop() const;

    Definitions::WindowDefinition definition_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HWND lastFocus_ = nullptr;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    FormSettings settings_;
    bool shownBefore_ = false;
};
