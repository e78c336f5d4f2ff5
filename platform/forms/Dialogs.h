#pragma once

#include <string>

// The simple message box: captioned with the application title, no icon, one "OK" that Enter
// and Esc both press, centred on the screen and owned as the application's boxes are
// (TApplication::BoxOwner); returns when the user has closed it. The text is UTF-8 and shown as
// it stands.
void ShowMessage(const std::string &text);
