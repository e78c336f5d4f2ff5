#pragma once

#include <functional>
#include <string>
#include <vector>

class TForm;

// What the portable form tests do as the user does, over the real backend of the forms: Qt
// Widgets (forms/qt/), USER32 (forms/win32/). Everything else they ask through the forms' own
// interface.
namespace FormDriver {

// A modal box as the form layer showed it: its caption and text (UTF-8), whether it shows the
// error icon, and the form it belongs to (null for one that stands alone).
struct Box
{
    std::string caption;
    std::string text;
    bool error = false;
    const TForm *owner = nullptr;
};

// Runs `open` on this thread; every box it opens is read and closed with its "OK" as soon as it
// is up. Returns the boxes in the order they came.
std::vector<Box> BoxesOf(const std::function<void()> &open);

// Tab pressed in the form, as its keyboard focus or the form's loop takes it.
void PressTab(TForm &form);

} // namespace FormDriver
