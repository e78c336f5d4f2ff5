#pragma once

class QStyle;

// The message boxes' style: the application's, with an error icon drawn from a scalable source
// at the box's pixel ratio (the style's own is a 32-pixel picture, blurred when scaled up), as
// large as the style's own stands at 100 %.
namespace BoxStyle {

// The one instance, owned by the application; set it on a box before its icon.
QStyle *Instance();

} // namespace BoxStyle
