#include "Dialogs.h"

#include "Application.h"
#include "Forms.h"
#include "seams/NativeApplication.h"

namespace {

// A box belongs to the program's active window (the settings window while the user works in
// it), else to the main window: it stands above that window and shares its one taskbar entry.
// With neither shown (at start-up, or once the windows are gone) it stands alone.
TForm *boxOwner()
{
    TForm *active = NativeApplication::ActiveForm();
    if (active && active->Visible())
        return active;
    TForm *main = Application ? Application->MainForm() : nullptr;
    return main && main->Visible() ? main : nullptr;
}

} // namespace

void ShowMessage(const std::string &text)
{
    NativeApplication::ShowBox(NativeApplication::BoxIcon::None,
                               Application ? Application->Title() : std::string(), text,
                               boxOwner());
}

namespace Dialogs {

void ShowErrorBox(const std::string &caption, const std::string &text)
{
    NativeApplication::ShowBox(NativeApplication::BoxIcon::Error, caption, text, boxOwner());
}

} // namespace Dialogs
