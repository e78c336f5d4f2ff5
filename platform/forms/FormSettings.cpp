/*
 * Applies the form-level settings of a window definition to the fields of FormSettings. Define
 * picks the setting by name and returns false for a name it does not know, leaving that to the
 * caller, whereas a known name with an unsupported value raises EComponentError.
 */
#include "FormSettings.h"

#include <algorithm>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

bool FormSettings::Define(const std::string &name, const TValue &value)
{
    const std::string text = value.AsText();
    if (name == "Position") {
        if (text != "poDesktopCenter" && text != "poDesigned")
            throw EComponentError("Unknown Position " + text);
        centred = text == "poDesktopCenter";
    } else if (name == "BorderStyle") {
        if (text != "bsSingle")
            throw EComponentError("Unknown BorderStyle " + text);
        fixedSize = true;
    } else if (name == "BorderIcons") {
        // The list replaces the defaults: an icon it does not name ends up off.
        systemMenu = minimize = maximize = false;
        // For "biSystemMenu,biMinimize" (23 characters) `from` goes 0, 13, 24 and the loop ends.
        // An empty text makes one pass with an empty icon, which is ignored.
        for (size_t from = 0; from <= text.size();) {
            const size_t comma = std::min(text.find(',', from), text.size());
            const std::string_view icon =
                trimmed(std::string_view(text).substr(from, comma - from));
            if (icon == "biSystemMenu")
                systemMenu = true;
            else if (icon == "biMinimize")
                minimize = true;
            else if (icon == "biMaximize")
                maximize = true;
            else if (!icon.empty())
                throw EComponentError("Unknown border icon " + std::string(icon));
            from = comma + 1;
        }
    } else if (name == "Visible") {
        visible = value.AsBool();
    } else {
        return false;
    }
    return true;
}
