#pragma once

#include <functional>
#include <string>
#include <vector>

class TForm;
class TListBox;

// What the portable form tests do as the user does, over the real backend of the forms: Qt
// Widgets (forms/qt/), USER32 (forms/win32/). Everything else they ask through the forms' own
// interface.
namespace FormDriver {

// A modal box as the form layer showed it: its caption and text (UTF-8), whether it shows the
// text as it is (no markup or mnemonic read from it), whether it shows the error icon, its
// buttons' captions, and the form it belongs to (null for one that stands alone).
struct Box
{
    std::string caption;
    std::string text;
    bool plain = false;
    bool error = false;
    std::vector<std::string> buttons;
    const TForm *owner = nullptr;
};

// Runs `open` on this thread; every box it opens is read and closed with its "OK" as soon as it
// is up. Returns the boxes in the order they came.
std::vector<Box> BoxesOf(const std::function<void()> &open);

// What the list shows for item `index`, as the backend's list control answers for it.
std::u16string ItemShown(const TListBox &list, int index);

// Tab pressed in the form, as its keyboard focus or the form's loop takes it.
void PressTab(TForm &form);

} // namespace FormDriver
