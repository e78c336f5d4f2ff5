/*
 * Shows a plain message box through the native seam; the caption stays empty while no application
 * object exists.
 */
#include "Dialogs.h"

#include "Application.h"
#include "seams/NativeApplication.h"

void ShowMessage(const std::string &text)
{
    NativeApplication::ShowBox(NativeApplication::BoxIcon::None,
                               Application ? Application->Title() : std::string(), text,
                               TApplication::BoxOwner());
}
