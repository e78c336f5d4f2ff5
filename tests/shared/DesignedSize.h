#pragma once

// The client size a window is designed with, read with the program's definition reader from the
// definition the program itself is built from: a test compares a window with its file, not with
// a copy of the numbers.

#include "WindowDefinition.h"

#include <string_view>

namespace DesignedSize {

struct Size
{
    int width = 0;
    int height = 0;
};

// The geometry of the definition's top-level widget; 0 x 0 when it has none.
inline Size Of(std::string_view definition)
{
    const Definitions::WindowDefinition window = Definitions::Read(definition);
    const Definitions::Property *geometry = window.form.Find("geometry");
    if (!geometry || geometry->value.kind != Definitions::Value::Kind::Rect)
        return {};
    return {geometry->value.rect.width, geometry->value.rect.height};
}

} // namespace DesignedSize
