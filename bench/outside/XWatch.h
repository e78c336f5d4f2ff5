#pragma once

// What a user sees of a program on the X server, seen from another client: a top-level
// window of a given title mapping, its first pixels, and a click sent as the pointer's own
// (XTest), so the time from a click to a window comes from one clock.

#include <cstdint>
#include <string>
#include <xcb/xcb.h>

class XWatch
{
public:
    // Connects to $DISPLAY and listens for the root's children mapping; false if it cannot.
    bool Open();
    ~XWatch();

    // Waits for a top-level window titled `title` to map; 0 when none did by `deadlineNs`.
    xcb_window_t WaitMapped(const std::string &title, int64_t deadlineNs);
    // Waits until the area (x, y, w, h) of `window` shows more than two colours: painted, since
    // an unpainted window shows the root's two-colour weave through it. False on the deadline.
    bool WaitPainted(xcb_window_t window, int x, int y, int w, int h, int64_t deadlineNs);
    // Moves the pointer to (x, y) on the root and clicks button 1 there; returns the time the
    // press was sent.
    int64_t Click(int x, int y);

private:
    std::string title(xcb_window_t window);
    xcb_atom_t atom(const char *name);

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t netWmName_ = 0, utf8_ = 0;
};
