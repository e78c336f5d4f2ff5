#pragma once

#include "Classes.h"

#include <string>

// The settings a form's definition gives the window itself (Position, BorderStyle, BorderIcons,
// Visible), read and checked once for every backend; an unknown value is an EComponentError.
struct FormSettings
{
    // Position poDesktopCenter: centred on the whole desktop by its outer frame when first shown;
    // poDesigned: where the definition placed it.
    bool centred = false;
    // BorderStyle bsSingle: the user cannot resize the window.
    bool fixedSize = false;
    // BorderIcons: which of the caption's boxes the window has; all of them until it is set.
    bool systemMenu = true;
    bool minimize = true;
    bool maximize = true;
    // Visible: shown as soon as the application object takes it.
    bool visible = false;

    // Takes the setting when `name` is one of the four; false for any other name.
    bool Define(const std::string &name, const TValue &value);
};
