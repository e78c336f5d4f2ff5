#pragma once

#include <QKeySequence>
#include <QString>
#include <functional>
#include <vector>

class QContextMenuEvent;
class QMenu;
class QPoint;
class QWidget;

// The context menus of the controls: a QMenu of the control's commands, each entry with the key
// that runs it and greyed while it cannot run. Qt presents the menu to screen readers as a popup
// menu whose items carry their names, accelerators, shortcuts and greyed states.
namespace ContextMenu {

struct Entry
{
    QString caption; // "&" before the accelerator; an empty caption is a separator
    QKeySequence key;
    bool enabled = true;
    std::function<void()> run;
};

// The menu of `owner`'s entries; the caller owns it.
QMenu *Make(QWidget *owner, const std::vector<Entry> &entries);

// Shows `menu` for `event` and waits until it closes: at the pointer for the mouse, at `anchor`
// (in `widget`'s coordinates) for the keyboard, the menu key and Shift+F10, where the pointer
// may be anywhere.
void Exec(QMenu &menu, QWidget *widget, const QContextMenuEvent &event, const QPoint &anchor);

} // namespace ContextMenu
