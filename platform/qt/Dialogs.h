#pragma once

#include <QString>

class QWidget;

// The simple message box: captioned with the application title, no icon, one "OK" that Enter
// and Esc both press, centred on the screen; returns when the user has closed it.
void ShowMessage(const QString &text);

namespace Dialogs {
// The box of the default error display and of the last-resort report: the error icon and "OK".
void ShowErrorBox(const QString &caption, const QString &text);
// The window that owns a box when none of the program's windows is active (the main window), so
// that boxes have no taskbar entry of their own; none, or once it is gone, boxes stand alone.
void SetOwner(QWidget *owner);
} // namespace Dialogs
