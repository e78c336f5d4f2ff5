/*
 * Converts between Qt's logical pixels and device pixels, reading the X11 root window where there
 * is a connection. Outer() and MoveOuterTo() are counterparts: one adds the frame's extents after
 * scaling up, the other takes them off before scaling down.
 */
#include "DevicePixels.h"

#include "X11Connection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// The primary screen's ratio stands for the whole desktop; without a screen it is 1.
qreal screenRatio()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->devicePixelRatio() : 1.0;
}

QRect scaled(QRect logical, qreal ratio)
{
    return QRect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

} // namespace

namespace DevicePixels {

qreal RatioOf(const QWidget *window)
{
    // Before the native window exists, the widget's own ratio is used.
    const QWindow *handle = window->windowHandle();
    return handle ? handle->devicePixelRatio() : window->devicePixelRatioF();
}

QRect Desktop()
{
    // The root window's own size: scaling the logical size back would round.
    if (xcb_connection_t *connection = X11::Connection()) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    }
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? scaled(primary->virtualGeometry(), screenRatio()) : QRect();
}

QRect ToDevice(QRect logical)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    // The whole desktop takes the exact size, not a scaled one that could be a pixel off.
    if (primary && logical == primary->virtualGeometry())
        return Desktop();
    return scaled(logical, screenRatio());
}

QRect Outer(const QWidget *window, QMargins extents)
{
    return scaled(window->geometry(), RatioOf(window)) + extents;
}

void MoveOuterTo(QWidget *window, QPoint outerTopLeft, QMargins extents)
{
    const qreal ratio = RatioOf(window);
    // With extents of 3 left and 27 top at ratio 1.5, an outer corner at (100, 100) puts the
    // client at (103, 127), which is (69, 85) in logical pixels.
    const QPoint client = outerTopLeft + QPoint(extents.left(), extents.top());
    window->setGeometry(
        QRect(QPoint(qRound(client.x() / ratio), qRound(client.y() / ratio)), window->size()));
}

} // namespace DevicePixels
