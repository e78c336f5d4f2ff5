#include "WindowFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

// Qt knows a window's frame only once the window manager has framed it, after the window is
// mapped: too late to place it without a visible jump. Extended Window Manager Hints let a
// client ask beforehand; Qt has no call for it, so it is asked here over Qt's own connection.
namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The one window a property of type WINDOW names, or none.
xcb_window_t windowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name)
{
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, name, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
}

// A window manager that follows the Extended Window Manager Hints runs: the root names its check
// window, which names itself (a manager that has gone leaves a stale list of hints behind).
bool managerRuns(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t child = windowProperty(connection, root, check);
    return child != XCB_WINDOW_NONE && windowProperty(connection, child, check) == child;
}

bool supported(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t hint)
{
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, false, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM,
                         0, 4096),
        nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, hint) != atoms + count;
}

// _NET_FRAME_EXTENTS: left, right, top, bottom.
bool readExtents(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t extents,
                 QMargins &margins)
{
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return false;
    const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    margins = QMargins(int(value[0]), int(value[2]), int(value[1]), int(value[3]));
    return true;
}

QMargins askWindowManager(xcb_connection_t *connection, xcb_window_t window)
{
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return QMargins();
    const xcb_window_t root = geometry->root;
    if (!managerRuns(connection, root))
        return QMargins(); // no window manager, no frame
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    QMargins margins;
    if (readExtents(connection, window, extents, margins))
        return margins; // framed before, or answered already
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (!supported(connection, root, request))
        return QMargins(); // a manager that cannot tell in advance
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(connection, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    // The answer is a property the window manager sets; a manager that never answers costs
    // the window its exact place, not its start-up.
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(200);
    while (!readExtents(connection, window, extents, margins)) {
        if (steady_clock::now() >= deadline)
            return QMargins();
        std::this_thread::sleep_for(milliseconds(2));
    }
    return margins;
}

} // namespace

namespace WindowFrame {

QMargins Extents(QWidget *window)
{
    const WId id = window->winId();
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection())
        return askWindowManager(x11->connection(), xcb_window_t(id));
    const QRect frame = window->frameGeometry(), client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

void PlaceOuter(QWidget *window, QPoint outerTopLeft, QMargins extents)
{
    // The client area is placed, not the frame: Qt would offset a frame position by the frame
    // it guesses before the window manager has framed the window.
    window->setGeometry(
        QRect(outerTopLeft + QPoint(extents.left(), extents.top()), window->size()));
}

} // namespace WindowFrame
