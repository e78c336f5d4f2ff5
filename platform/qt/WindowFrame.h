#pragma once

#include <QMargins>
#include <QPoint>

class QWidget;

// The frame a window manager puts around a top-level window, known before the window is first
// shown, so that a window can be placed by its outer edge.
namespace WindowFrame {

// The frame `window` has or is about to get: asked of an X11 window manager that can tell
// (_NET_REQUEST_FRAME_EXTENTS), waiting for its answer a short while; what the toolkit knows
// elsewhere. No window manager, no frame. Creates the native window if need be.
QMargins Extents(QWidget *window);

// Moves `window` so that its outer frame's top-left corner stands at `outerTopLeft`.
void PlaceOuter(QWidget *window, QPoint outerTopLeft, QMargins extents);

} // namespace WindowFrame
