/*
 * Observes windows over an XCB connection and injects pointer input through it. Open must succeed
 * first: it selects map events on the root, fetches the atoms title needs and sets the state the
 * other methods share. Events then queue on the connection, so a window that maps between Click
 * and WaitMapped is still found. Deadlines are in nanoseconds on the clock of bench::nowNs.
 */
#include "XWatch.h"

#include "BenchUtil.h"

#include <cstdlib>
#include <poll.h>
#include <unordered_set>
#include <xcb/xtest.h>

bool XWatch::Open()
{
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_))
        return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked request waits for the server's answer, so a refused event mask makes Open return
    // false.
    xcb_generic_error_t *error = xcb_request_check(
        connection_,
        xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask));
    std::free(error);
    netWmName_ = atom("_NET_WM_NAME");
    utf8_ = atom("UTF8_STRING");
    return error == nullptr;
}

XWatch::~XWatch()
{
    if (connection_)
        xcb_disconnect(connection_);
}

xcb_atom_t XWatch::atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

std::string XWatch::title(xcb_window_t window)
{
    // Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME of any type. The length 1024 counts
    // 32-bit units, so up to 4096 bytes are read.
    for (const auto &[property, type] :
         {std::pair{netWmName_, utf8_}, std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(0)}}) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, property,
                             type ? type : xcb_atom_t(XCB_GET_PROPERTY_TYPE_ANY), 0, 1024),
            nullptr);
        std::string text;
        if (reply)
            text.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                        size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        if (!text.empty())
            return text;
    }
    return {};
}

xcb_window_t XWatch::WaitMapped(const std::string &wanted, int64_t deadlineNs)
{
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            xcb_window_t mapped = 0;
            // The top bit of response_type marks events sent by other clients, so it is masked off
            // before comparing.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                // Override-redirect windows are menus, tooltips and the like, which bypass the
                // window manager.
                if (map->event == root_ && !map->override_redirect)
                    mapped = map->window;
            }
            std::free(event);
            if (mapped && title(mapped) == wanted)
                return mapped;
        }
        if (xcb_connection_has_error(connection_))
            return 0;
        const int64_t left = (deadlineNs - bench::nowNs()) / 1000000;
        if (left <= 0)
            return 0;
        // The queue is drained before this sleep, since poll sees only the socket and not events
        // XCB has already read.
        pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&p, 1, int(std::min<int64_t>(left, 100)));
    }
}

bool XWatch::WaitPainted(xcb_window_t window, int x, int y, int w, int h, int64_t deadlineNs)
{
    while (bench::nowNs() < deadlineNs) {
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y),
                          uint16_t(w), uint16_t(h), ~0u),
            nullptr);
        std::unordered_set<uint32_t> colours;
        // From depth 24 on, pixels are read as 4 bytes each. The top byte, padding or alpha, is
        // masked off below so that it cannot make equal colours count as different.
        if (image && image->depth >= 24) {
            const uint8_t *data = xcb_get_image_data(image);
            const int length = xcb_get_image_data_length(image);
            for (int i = 0; i + 4 <= length && colours.size() <= 2; i += 4) {
                uint32_t pixel;
                std::memcpy(&pixel, data + i, 4);
                colours.insert(pixel & 0xffffff);
            }
        }
        std::free(image);
        if (colours.size() > 2)
            return true;
        usleep(500);
    }
    return false;
}

int64_t XWatch::Click(int x, int y)
{
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x),
                        int16_t(y), 0);
    // The move has reached the server before the clock starts.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    const int64_t pressed = bench::nowNs();
    // Button events act where the pointer already is, so they carry no coordinates.
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_flush(connection_);
    return pressed;
}
