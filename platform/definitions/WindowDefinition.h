#pragma once

#include "SysUtils.h"

#include <string>
#include <string_view>
#include <vector>

// A window definition as Qt Designer writes it (a .ui file beside each unit), read without any
// toolkit so that every backend builds its windows from the same file. Only what the definitions
// use is understood: widgets with class and name, their geometry, string, cstring, number, bool
// and font properties (dynamic ones such as "ClientSocket1.Port" or "OnClick" included), and the
// tab stops. Texts are UTF-8, as the file holds them.
namespace Definitions {

class EDefinitionError : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "EDefinitionError"; }
};

struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Font
{
    std::string family;
    int pointSize = 0; // 0: not given
    bool bold = false;
    bool italic = false;
};

struct Value
{
    enum class Kind { String, CString, Number, Bool, Rect, Font };
    Kind kind = Kind::String;
    std::string text; // String and CString
    long long number = 0;
    bool flag = false;
    Definitions::Rect rect;
    Definitions::Font font;
};

struct Property
{
    std::string name;
    Value value;
    // False for a dynamic property (stdset="0"): a setting of the component, not of the widget.
    bool standard = true;
};

struct Widget
{
    std::string className;
    std::string name;
    std::vector<Property> properties;
    std::vector<Widget> children;

    // The property of that name, or nullptr.
    const Property *Find(std::string_view property) const;
};

struct WindowDefinition
{
    std::string formClass; // the <class> element: "TForm1"
    Widget form;           // the top-level widget: class "TForm", name "Form1"
    std::vector<std::string> tabStops;
};

// Reads a definition; a text that is not well-formed XML, or a property of a kind this reader
// does not know, raises EDefinitionError naming the line.
WindowDefinition Read(std::string_view uiText);

} // namespace Definitions
