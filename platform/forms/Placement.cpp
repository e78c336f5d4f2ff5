/*
 * Plain integer arithmetic on rectangles, with no window touched: the caller moves the window to
 * the point it gets.
 */
#include "Placement.h"

#include <algorithm>

namespace Placement {

Point DesktopCenter(Size desktop, Size outer)
{
    return {std::max(0, (desktop.width - outer.width) / 2),
            std::max(0, (desktop.height - outer.height) / 2)};
}

Point OntoMonitor(Rect window, Rect fromMonitor, Rect toMonitor)
{
    Point target{toMonitor.x + (window.x - fromMonitor.x),
                 toMonitor.y + (window.y - fromMonitor.y)};
    // The outer max wins when the window is wider than the target: at x 0, a monitor 1000 wide and
    // a window 1200 wide give a right limit of -200, then 0.
    target.x =
        std::max(toMonitor.x, std::min(target.x, toMonitor.x + toMonitor.width - window.width));
    target.y =
        std::max(toMonitor.y, std::min(target.y, toMonitor.y + toMonitor.height - window.height));
    return target;
}

bool JoinMainMonitor(Rect window, Rect windowMonitor, Rect mainMonitor, Point &place)
{
    const bool same = windowMonitor.x == mainMonitor.x && windowMonitor.y == mainMonitor.y &&
                      windowMonitor.width == mainMonitor.width &&
                      windowMonitor.height == mainMonitor.height;
    // On the same monitor `place` keeps its old value.
    if (same)
        return false;
    place = OntoMonitor(window, windowMonitor, mainMonitor);
    return true;
}

} // namespace Placement
