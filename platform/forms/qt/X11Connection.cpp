/*
 * Each read here is a blocking round trip: the request goes out and its reply is awaited at once,
 * held in a ReplyPtr that frees it. WindowProperty and Supported build on Property and check the
 * shape of a reply before they use its bytes. Except for Connection, the functions use the pointer
 * they are given as it is, so a null from Connection has to be caught before it is passed on.
 */
#include "X11Connection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstring>

namespace {

xcb_atom_t intern(xcb_connection_t *connection, const char *name)
{
    // With only_if_exists false the server creates an atom it lacks, so None means that the
    // request itself failed; the null last argument discards the error.
    const X11::ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

namespace X11 {

xcb_connection_t *Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

Atoms::Atoms(xcb_connection_t *c)
    : supportingWmCheck(intern(c, "_NET_SUPPORTING_WM_CHECK")),
      supported(intern(c, "_NET_SUPPORTED")), frameExtents(intern(c, "_NET_FRAME_EXTENTS")),
      requestFrameExtents(intern(c, "_NET_REQUEST_FRAME_EXTENTS")),
      wmState(intern(c, "_NET_WM_STATE")), skipTaskbar(intern(c, "_NET_WM_STATE_SKIP_TASKBAR")),
      icccmState(intern(c, "WM_STATE"))
{
}

const Atoms &AtomsOf(xcb_connection_t *connection)
{
    // Built on the first call; later calls get the same atoms whatever connection they pass.
    static const Atoms interned(connection);
    return interned;
}

xcb_window_t Root(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

ReplyPtr<xcb_get_property_reply_t> Property(xcb_connection_t *connection, xcb_window_t window,
                                            xcb_atom_t name, xcb_atom_t type, uint32_t length)
{
    // The length counts 32-bit units, so 1 asks for four bytes.
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, name, type, 0, length), nullptr));
}

xcb_window_t WindowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name)
{
    const auto reply = Property(connection, window, name, XCB_ATOM_WINDOW, 1);
    // A missing property comes back with format 0, one of another type with no value bytes;
    // neither may be read as a window.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
}

xcb_window_t ManagerCheck(xcb_connection_t *connection)
{
    const xcb_atom_t check = AtomsOf(connection).supportingWmCheck;
    const xcb_window_t child = WindowProperty(connection, Root(connection), check);
    // If the root names 0x400001, that window's own property must also hold 0x400001. A destroyed
    // window yields no reply, and an id since reused fails the comparison.
    if (child == XCB_WINDOW_NONE || WindowProperty(connection, child, check) != child)
        return XCB_WINDOW_NONE;
    return child;
}

bool Supported(xcb_connection_t *connection, xcb_atom_t hint)
{
    const auto reply =
        Property(connection, Root(connection), AtomsOf(connection).supported, XCB_ATOM_ATOM, 4096);
    if (!reply || reply->format != 32)
        return false;
    const auto *list = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 240 bytes are 60 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(list, list + count, hint) != list + count;
}

void SendToManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                   const uint32_t (&data)[5])
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(std::begin(data), std::end(data), message.data.data32);
    // Both masks are needed to reach clients that selected either substructure event on the root,
    // as window managers do.
    xcb_send_event(connection, false, Root(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

} // namespace X11
