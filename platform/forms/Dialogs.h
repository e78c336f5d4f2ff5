#pragma once

#include <QString>

// The simple message box: captioned with the application title, no icon, one "OK" that Enter
// and Esc both press, centred on the screen; returns when the user has closed it.
void ShowMessage(const QString &text);

namespace Dialogs {
// The box of the default error display and of the last-resort report: the error icon and "OK".
void ShowErrorBox(const QString &caption, const QString &text);
} // namespace Dialogs
