#pragma once

#include <QMargins>
#include <functional>

class QWidget;

// A top-level window's frame, known before it is first shown where the window manager can tell
// it, so that the window can be placed by its outer edge; told once the manager has framed it
// where it can tell it only then; measured where it tells none. Frames are in device pixels
// (DevicePixels.h). Off X11 (Wayland, no window manager) what the toolkit knows.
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

// Calls `settled` once the window manager has framed `window` otherwise than `guessed`, and
// again each time it frames it otherwise than before, within a few seconds of now (later the
// user may have moved the window); never, when it frames it as guessed or not at all. A manager
// that announces no frame (_NET_FRAME_EXTENTS) has it measured once it has put the window in
// one.
void WhenFramed(QWidget *window, QMargins guessed, std::function<void()> settled);

} // namespace WindowFrame
