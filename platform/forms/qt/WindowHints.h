#pragma once

class QWidget;

// What an X11 window manager is told of a window's place on the desktop beyond what Qt tells
// it: no taskbar entry for a window that belongs to another, and a hidden window shown again
// only once the manager has let it go. Elsewhere (Wayland, no X server) each does nothing.
namespace WindowHints {

// Marks `window` as one with no taskbar entry of its own (_NET_WM_STATE_SKIP_TASKBAR), as a
// window owned by another has none; call before each show, since a window manager forgets the
// mark when the window is hidden. Creates the native window if need be.
void MarkSkipTaskbar(QWidget *window);

// Before `window`, hidden a moment ago, is shown again: waits, briefly, until the window manager
// has withdrawn it (its WM_STATE gone). Mapped again before that, some managers (IceWM) take
// the unmap and the map as a toggle and leave the window hidden.
void AwaitWithdrawn(QWidget *window);

} // namespace WindowHints
