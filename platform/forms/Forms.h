#pragma once

#include "Application.h"
#include "Classes.h"
#include "FormSettings.h"
#include "seams/NativeWindow.h"

#include <memory>
#include <string>
#include <string_view>

class TControl;
namespace Definitions {
struct WindowDefinition;
}

// A window whose layout and settings come from its window definition (a Designer .ui file beside
// its unit, compiled in): the constructor makes the controls it holds, and Loaded() applies the
// definition's settings and binds its handlers at the end of the derived constructor. Its
// window is the backend's (seams/NativeWindow.h).
class TForm : public TComponent
{
public:
    TForm(TComponent *owner, std::string_view definition);
    ~TForm() override;

    // The control or component of that name, of that class; EComponentError when there is none.
    template <class Component> Component *Find(std::string_view name) const
    {
        auto *found = dynamic_cast<Component *>(FindComponent(name));
        if (!found)
            throw EComponentError("The form has no " + std::string(name) + " of that kind");
        return found;
    }

    bool Visible() const { return native_->Visible(); }
    // Showing a hidden window maps it on top, restored if it was minimised, and activates it;
    // the first time it is placed as its Position asks, later it stays where it was left (on
    // the main window's monitor). Hiding the active window hands activation to the main window.
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    // As the close box: the main window ends the run, any other window hides.
    void Close();
    std::string Caption() const { return native_->Caption(); }

    void DefineProperty(const std::string &name, const TValue &value) override;

    // Shown as soon as the application object takes it.
    bool DefinedVisible() const { return settings_.visible; }
    // Made to belong to `owner`, the main window.
    void OwnBy(TForm *owner);

    NativeWindow &Native() const { return *native_; }

    // Told by the window: it became active (or stopped being so). The control that had the
    // focus gets it back; the first time, the first control in tab order gets it.
    void Activated(bool active);
    // Told by the window, shown a moment ago: the desktop framed it otherwise than it said
    // beforehand (a window manager that tells a frame only once it has framed the window). A
    // window centred on its first show is centred again by its real frame.
    void FrameSettled();

protected:
    void Loaded(const THandlerTable &handlers);

private:
    void build();
    void place();
    void centre();
    TControl *firstTabStop() const;

    std::unique_ptr<NativeWindow> native_;
    std::unique_ptr<Definitions::WindowDefinition> definition_;
    FormSettings settings_;
    TControl *lastFocus_ = nullptr;
    bool shownBefore_ = false;
};
