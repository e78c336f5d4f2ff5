/*
 * Turns a list of entries into a QMenu and shows it at the place that suits how it was asked for.
 */
#include "ContextMenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

namespace ContextMenu {

QMenu *Make(QWidget *owner, const std::vector<Entry> &entries)
{
    auto *menu = new QMenu(owner);
    for (const Entry &entry : entries) {
        if (entry.caption.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        // With `owner` as the context object, the entry's function is no longer called once the
        // owner is destroyed.
        QAction *action = menu->addAction(entry.caption, owner, entry.run);
        action->setShortcut(entry.key);
        action->setEnabled(entry.enabled);
    }
    return menu;
}

void Exec(QMenu &menu, QWidget *widget, const QContextMenuEvent &event, const QPoint &anchor)
{
    // Any reason but the mouse uses the anchor.
    const bool byPointer = event.reason() == QContextMenuEvent::Mouse;
    menu.exec(byPointer ? event.globalPos() : widget->mapToGlobal(anchor));
}

} // namespace ContextMenu
