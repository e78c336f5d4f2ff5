#pragma once

#include <QMargins>
#include <QRect>
#include <functional>

class QWidget;

// What a top-level window needs from an X11 window manager beyond what Qt asks of it: its frame
// known before it is first shown, so that it can be placed by its outer edge; no taskbar entry
// for a window that belongs to another; and a hidden window shown again only once the window
// manager has let it go. Elsewhere (Wayland, no window manager) each does what little applies.
//
// Frames and places here are in device pixels, the window manager's and the X server's own:
// Qt's logical pixels would round a frame of odd device pixels at 150 % or 200 %. They are
// converted to Qt's once, when a window is moved.
namespace WindowFrame {

// Asks the window manager, without waiting, whether it tells a window's frame in advance, so
// that the answer (or the silence) is known by the time the first window shows. Call once the
// toolkit's application object exists, before the windows are built.
void AskEarly();

struct Frame
{
    QMargins extents; // left, top, right, bottom, in device pixels
    bool told = true; // false: the manager has not told it, this is the last frame it gave
};

// The frame `window` has or is about to get. Asked of an X11 window manager that can tell
// (_NET_REQUEST_FRAME_EXTENTS), waiting a short while for its answer; one that lets a request go
// unanswered is not waited for again. What the toolkit knows elsewhere; no window manager, no
// frame. Creates the native window if need be.
Frame Extents(QWidget *window);

// Calls `settled` once the window manager has framed `window` otherwise than `guessed`, within a
// few seconds of now (later the user may have moved the window); never, when it frames it as
// guessed or not at all.
void WhenFramed(QWidget *window, QMargins guessed, std::function<void()> settled);

// The whole desktop, all monitors together; the part of it that `logical` covers.
QRect DeviceDesktop();
QRect ToDevice(QRect logical);

// The outer rectangle of `window` framed by `extents`, and the move that puts its top-left
// corner at `outerTopLeft`. The client area is placed, not the frame: Qt would offset a frame
// position by the frame it guesses before the window manager has framed the window.
QRect Outer(const QWidget *window, QMargins extents);
void MoveOuterTo(QWidget *window, QPoint outerTopLeft, QMargins extents);

// Marks `window` as one with no taskbar entry of its own (_NET_WM_STATE_SKIP_TASKBAR), as a
// window owned by another has none; call before each show, since a window manager forgets the
// mark when the window is hidden. Creates the native window if need be.
void MarkSkipTaskbar(QWidget *window);

// Before `window`, hidden a moment ago, is shown again: waits, briefly, until the window manager
// has withdrawn it (its WM_STATE gone). Mapped again before that, some managers (IceWM) take
// the unmap and the map as a toggle and leave the window hidden.
void AwaitWithdrawn(QWidget *window);

} // namespace WindowFrame
