#include "Placement.h"

#include <algorithm>

namespace Placement {

QPoint DesktopCenter(QSize desktop, QSize outer)
{
    return {std::max(0, (desktop.width() - outer.width()) / 2),
            std::max(0, (desktop.height() - outer.height()) / 2)};
}

QPoint OntoMonitor(QRect window, QRect fromMonitor, QRect toMonitor)
{
    QPoint target = toMonitor.topLeft() + (window.topLeft() - fromMonitor.topLeft());
    target.setX(
        std::max(toMonitor.left(),
                 std::min(target.x(), toMonitor.left() + toMonitor.width() - window.width())));
    target.setY(
        std::max(toMonitor.top(),
                 std::min(target.y(), toMonitor.top() + toMonitor.height() - window.height())));
    return target;
}

} // namespace Placement
