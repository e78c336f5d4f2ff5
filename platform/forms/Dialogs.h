#pragma once

#include <string>

// The simple message box: captioned with the application title, no icon, one "OK" that Enter
// and Esc both press, centred on the screen; returns when the user has closed it. The text is
// UTF-8 and shown as it stands.
void ShowMessage(const std::string &text);

namespace Dialogs {
// The box of the default error display and of the last-resort report: the error icon and "OK".
void ShowErrorBox(const std::string &caption, const std::string &text);
} // namespace Dialogs
