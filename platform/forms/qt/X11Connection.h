#pragma once

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

// The X11 plumbing of the window-manager hints: Qt's own X connection, the atoms they name, and
// the reading of window properties. Qt has no call for these hints, so they go over its
// connection directly. Nothing here exists off X11 (Wayland, offscreen): Connection() is null.
namespace X11 {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// Qt's connection to the X server, or null when the program does not run on one.
xcb_connection_t *Connection();

// The atoms used by the hints, interned once for the program's one X connection.
struct Atoms
{
    explicit Atoms(xcb_connection_t *c);
    xcb_atom_t supportingWmCheck, supported, frameExtents, requestFrameExtents, wmState,
        skipTaskbar, icccmState;
};
const Atoms &AtomsOf(xcb_connection_t *connection);

xcb_window_t Root(xcb_connection_t *connection);

ReplyPtr<xcb_get_property_reply_t> Property(xcb_connection_t *connection, xcb_window_t window,
                                            xcb_atom_t name, xcb_atom_t type, uint32_t length);

// The one window a property of type WINDOW names, or none.
xcb_window_t WindowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name);

// The check window of the window manager that follows the Extended Window Manager Hints, or
// none: the root names it, and it names itself (a manager that has gone leaves a stale list of
// hints behind).
xcb_window_t ManagerCheck(xcb_connection_t *connection);

// The running window manager lists `hint` in _NET_SUPPORTED.
bool Supported(xcb_connection_t *connection, xcb_atom_t hint);

// Sends a client message about `window` to the root, where the window manager listens for
// requests, and flushes it.
void SendToManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                   const uint32_t (&data)[5]);

} // namespace X11
