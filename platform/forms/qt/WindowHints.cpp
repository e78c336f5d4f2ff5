#include "WindowHints.h"

#include "X11Connection.h"

#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

// How long a window manager gets to withdraw a hidden window.
constexpr milliseconds WithdrawWait(200);

} // namespace

namespace WindowHints {

void MarkSkipTaskbar(QWidget *window)
{
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_connection_t *connection = X11::Connection();
    if (!connection)
        return; // on Wayland a window with a parent has no entry of its own
    const X11::Atoms &a = X11::AtomsOf(connection);
    if (window->isVisible()) {
        // A mapped window's state is the window manager's: it is asked to change it (add the
        // state, as an application asks).
        X11::SendToManager(connection, id, a.wmState, {1, a.skipTaskbar, 0, 1, 0});
        return;
    }
    // An unmapped window carries its initial state itself; Qt keeps what it finds there when it
    // adds its own states at the map.
    std::vector<xcb_atom_t> states;
    if (const auto reply = X11::Property(connection, id, a.wmState, XCB_ATOM_ATOM, 1024);
        reply && reply->format == 32) {
        const auto *list = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        states.assign(list, list + xcb_get_property_value_length(reply.get()) / 4);
    }
    if (std::find(states.begin(), states.end(), a.skipTaskbar) != states.end())
        return;
    states.push_back(a.skipTaskbar);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, a.wmState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
}

void AwaitWithdrawn(QWidget *window)
{
    xcb_connection_t *connection = X11::Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = X11::AtomsOf(connection).icccmState;
    // WM_STATE is the window manager's: absent, or Withdrawn (0), it has let the window go. With
    // no window manager it never appears.
    const auto withdrawn = [&] {
        const auto reply = X11::Property(connection, id, state, state, 1);
        return !reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4 ||
               *static_cast<const uint32_t *>(xcb_get_property_value(reply.get())) == 0;
    };
    const auto deadline = steady_clock::now() + WithdrawWait;
    while (!withdrawn() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(1));
}

} // namespace WindowHints
