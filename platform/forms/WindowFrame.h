#pragma once

#include <QRect>

class QWidget;

// What a top-level window needs from an X11 window manager beyond what Qt asks of it: its frame
// known before it is first shown, so that it stands centred by its outer edge; no taskbar entry
// for a window that belongs to another; and a hidden window shown again only once the window
// manager has let it go. Elsewhere (Wayland, no window manager) each does what little applies.
namespace WindowFrame {

// Moves `window`, about to be shown for the first time, so that its outer frame stands centred
// on `area` (in Qt's logical pixels). The frame is asked of a window manager that can tell
// (_NET_REQUEST_FRAME_EXTENTS), waiting a short while for the answer; one that does not answer
// is not asked to wait again, and its windows are placed by the last frame seen and put right
// once the manager has framed them. Creates the native window if need be.
void CentreOuter(QWidget *window, QRect area);

// Asks the window manager, without waiting, whether it tells a window's frame in advance, so
// that the answer (or the silence) is known by the time the first window shows. Call once the
// application object exists, before the windows are built.
void AskEarly();

// Marks `window` as one with no taskbar entry of its own (_NET_WM_STATE_SKIP_TASKBAR), as a
// window owned by another has none; call before each show, since a window manager forgets the
// mark when the window is hidden. Creates the native window if need be.
void MarkSkipTaskbar(QWidget *window);

// Before `window`, hidden a moment ago, is shown again: waits, briefly, until the window manager
// has withdrawn it (its WM_STATE gone). Mapped again before that, some managers (IceWM) take
// the unmap and the map as a toggle and leave the window hidden.
void AwaitWithdrawn(QWidget *window);

} // namespace WindowFrame
