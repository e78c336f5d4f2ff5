#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace Placement {

// Where a window of the given outer size goes to stand centred on a desktop of the given size
// (all monitors together): halved with the remainder dropped, never below 0.
QPoint DesktopCenter(QSize desktop, QSize outer);

// Where a window lying on another monitor moves to stand on the target monitor: the same offset
// from the monitor's top-left corner, pulled back so that it does not cross the target's right or
// bottom edge (but never past its top-left corner).
QPoint OntoMonitor(QRect window, QRect fromMonitor, QRect toMonitor);

} // namespace Placement
