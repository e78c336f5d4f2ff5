#pragma once

#include "Classes.h"
#include "seams/NativeWindow.h"

#include <memory>
#include <string>

class TForm;

// A control of a window definition: the component that the definition configures, and its
// native part, which the form's window makes and draws. The form owns its controls.
class TControl : public TComponent
{
public:
    NativeControl &Native() const { return *native_; }
    // Whether the control takes the focus (Tab visits it).
    virtual bool TabStop() const { return true; }

protected:
    TControl(TForm *form, std::string name);
    // The destructor of the derived class lets go of the native part first, before the rest
    // of the control goes.
    void Attach(std::unique_ptr<NativeControl> native) { native_ = std::move(native); }
    void Detach() { native_.reset(); }

private:
    std::unique_ptr<NativeControl> native_;
};
