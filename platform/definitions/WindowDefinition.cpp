/*
 * Turns the element tree of a .ui text into the plain structs a backend builds its window from.
 * Read parses the text, insists on a <ui> root with a <widget> in it, and hands that widget to
 * widget(), which recurses through nested widgets. Each property's value is converted by value(),
 * chosen by the name of its one child element. What a widget holds beyond widgets and properties
 * is refused, while other children of the root are passed over.
 */
#include "WindowDefinition.h"

#include "XmlTree.h"

#include <charconv>

namespace Definitions {

// The first match in document order wins when a name occurs twice. The pointer leads into
// `properties`, so it lasts only until that vector changes.
const Property *Widget::Find(std::string_view property) const
{
    for (const Property &p : properties)
        if (p.name == property)
            return &p;
    return nullptr;
}

namespace {

[[noreturn]] void fail(const Xml::Element &at, const std::string &what)
{
    throw EDefinitionError("window definition, line " + std::to_string(at.line) + ": " + what);
}

long long number(const Xml::Element &e)
{
    long long value = 0;
    const std::string &t = e.text;
    const char *begin = t.data();
    const char *end = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars accepts neither a leading blank nor a plus sign and stops at the first character
    // that does not fit. For "12px" it stops after two of four characters, so ptr differs from end
    // and the text is refused.
    if (ec != std::errc() || ptr != end || t.empty())
        fail(e, "\"" + t + "\" is not a number");
    return value;
}

int field(const Xml::Element &parent, std::string_view name)
{
    const Xml::Element *e = parent.Child(name);
    if (!e)
        fail(parent, "<" + parent.name + "> lacks <" + std::string(name) + ">");
    return int(number(*e));
}

bool boolean(const Xml::Element &e)
{
    if (e.text == "true")
        return true;
    if (e.text == "false")
        return false;
    fail(e, "\"" + e.text + "\" is not true or false");
}

Value value(const Xml::Element &e)
{
    Value v;
    if (e.name == "string" || e.name == "cstring") {
        v.kind = e.name == "string" ? Value::Kind::String : Value::Kind::CString;
        v.text = e.text;
    } else if (e.name == "number") {
        v.kind = Value::Kind::Number;
        v.number = number(e);
    } else if (e.name == "bool") {
        v.kind = Value::Kind::Bool;
        v.flag = boolean(e);
    } else if (e.name == "rect") {
        v.kind = Value::Kind::Rect;
        // All four parts are required: field() raises on the first one missing, naming the line of
        // the <rect>.
        v.rect = {field(e, "x"), field(e, "y"), field(e, "width"), field(e, "height")};
    } else if (e.name == "font") {
        v.kind = Value::Kind::Font;
        if (const Xml::Element *family = e.Child("family"))
            v.font.family = family->text;
        // Every part of a font is optional and keeps its default when absent. The presence test
        // comes first because field() would raise for a missing child.
        if (e.Child("pointsize"))
            v.font.pointSize = field(e, "pointsize");
        if (const Xml::Element *bold = e.Child("bold"))
            v.font.bold = boolean(*bold);
        if (const Xml::Element *italic = e.Child("italic"))
            v.font.italic = boolean(*italic);
    } else {
        fail(e, "a property of kind <" + e.name + "> is not supported");
    }
    return v;
}

Widget widget(const Xml::Element &e)
{
    Widget w;
    w.className = e.Attribute("class");
    w.name = e.Attribute("name");
    if (w.className.empty() || w.name.empty())
        fail(e, "a <widget> needs a class and a name");
    for (const Xml::Element &child : e.children) {
        if (child.name == "widget") {
            w.children.push_back(widget(child));
        } else if (child.name == "property") {
            if (child.children.size() != 1)
                fail(child, "a <property> holds exactly one value");
            Property p;
            p.name = child.Attribute("name");
            if (p.name.empty())
                fail(child, "a <property> needs a name");
            // Without a stdset attribute the property counts as standard; only the exact text "0"
            // makes it dynamic.
            p.standard = child.Attribute("stdset", "1") != "0";
            p.value = value(child.children.front());
            w.properties.push_back(std::move(p));
        } else {
            fail(child, "<" + child.name + "> inside a <widget> is not supported");
        }
    }
    return w;
}

} // namespace

WindowDefinition Read(std::string_view uiText)
{
    const Xml::Element root = Xml::Parse(uiText);
    if (root.name != "ui")
        fail(root, "the root element is <" + root.name + ">, not <ui>");
    WindowDefinition d;
    // A missing <class> is accepted and leaves formClass empty, unlike a missing <widget> below.
    if (const Xml::Element *formClass = root.Child("class"))
        d.formClass = formClass->text;
    const Xml::Element *form = root.Child("widget");
    if (!form)
        fail(root, "no <widget> in the definition");
    d.form = widget(*form);
    if (const Xml::Element *stops = root.Child("tabstops"))
        for (const Xml::Element &stop : stops->children)
            if (stop.name == "tabstop")
                d.tabStops.push_back(stop.text);
    return d;
}

} // namespace Definitions
