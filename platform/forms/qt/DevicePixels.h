#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Places and frames in device pixels, the window manager's and the X server's own: Qt's logical
// pixels would round a frame of odd device pixels at 150 % or 200 %. They are converted to Qt's
// once, when a window is moved.
namespace DevicePixels {

// The whole desktop, all monitors together; the part of it that `logical` covers.
QRect Desktop();
QRect ToDevice(QRect logical);

// The outer rectangle of `window` framed by `extents`, and the move that puts its top-left
// corner at `outerTopLeft`. The client area is placed, not the frame: Qt would offset a frame
// position by the frame it guesses before the window manager has framed the window.
QRect Outer(const QWidget *window, QMargins extents);
void MoveOuterTo(QWidget *window, QPoint outerTopLeft, QMargins extents);

// The ratio of device pixels to Qt's logical ones of `window`.
qreal RatioOf(const QWidget *window);

} // namespace DevicePixels
