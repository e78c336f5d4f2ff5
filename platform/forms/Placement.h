#pragma once

// Where windows go, in whole pixels of the desktop, written once for every backend.
namespace Placement {

struct Point
{
    int x = 0;
    int y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

struct Size
{
    int width = 0;
    int height = 0;
};

struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Point TopLeft() const { return {x, y}; }
    Point Centre() const { return {x + width / 2, y + height / 2}; }
    bool Contains(Point p) const
    {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
};

// Where a window of the given outer size goes to stand centred on a desktop of the given size
// (all monitors together): halved with the remainder dropped, never below 0.
Point DesktopCenter(Size desktop, Size outer);

// Where a window lying on another monitor moves to stand on the target monitor: the same offset
// from the monitor's top-left corner, pulled back so that it does not cross the target's right or
// bottom edge (but never past its top-left corner).
Point OntoMonitor(Rect window, Rect fromMonitor, Rect toMonitor);

// The rule of a window shown again: lying on another monitor than the main window, it joins the
// main window's monitor; else it stays where it was left. Returns whether it moves, and where.
bool JoinMainMonitor(Rect window, Rect windowMonitor, Rect mainMonitor, Point &place);

} // namespace Placement
