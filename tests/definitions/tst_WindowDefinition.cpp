// The reader of window definitions, on the two definitions the program ships and on the corners
// of the XML they may use. Runs natively and as a Windows program under Wine.
#include "PortableCheck.h"
#include "Unit1.definition.h"
#include "Unit2.definition.h"
#include "WindowDefinition.h"

using namespace Definitions;

namespace {

// Looks at direct children only and gives null when none has the name. The pointer leads into the
// parent's own list, so it is good only while the definition lives.
const Widget *child(const Widget &parent, std::string_view name)
{
    for (const Widget &w : parent.children)
        if (w.name == name)
            return &w;
    return nullptr;
}

std::string text(const Widget &w, std::string_view property)
{
    const Property *p = w.Find(property);
    return p ? p->value.text : "<none>";
}

bool rectIs(const Widget &w, int x, int y, int width, int height)
{
    // The kind is tested before the rectangle is read, so a property of another kind fails the
    // check. The numbers are a corner and a size, not edges: 8, 296, 353, 21 reaches to 361 and
    // 317.
    const Property *p = w.Find("geometry");
    if (!p || p->value.kind != Value::Kind::Rect)
        return false;
    const Rect &r = p->value.rect;
    return r.x == x && r.y == y && r.width == width && r.height == height;
}

// Wraps the body in the least that makes a whole definition, so that a case shows only the part it
// is about and an error comes from that part.
WindowDefinition readForm(const std::string &body)
{
    return Read("<?xml version=\"1.0\"?>\n<ui version=\"4.0\"><class>TFormX</class>"
                "<widget class=\"TForm\" name=\"FormX\">" +
                body + "</widget></ui>");
}

} // namespace

KLIENT_CASE(clientWindowAsShipped)
{
    const WindowDefinition d = Read(Unit1Definition);
    KLIENT_CHECK(d.formClass == "TForm1");
    KLIENT_CHECK(d.form.className == "TForm" && d.form.name == "Form1");
    KLIENT_CHECK(rectIs(d.form, 208, 122, 519, 322));
    KLIENT_CHECK(text(d.form, "windowTitle") == "Клиент");
    const Property *font = d.form.Find("font");
    KLIENT_CHECK(font && font->value.kind == Value::Kind::Font);
    KLIENT_CHECK(font && font->value.font.family == "MS Sans Serif" &&
                 font->value.font.pointSize == 8 && !font->value.font.bold);

    // The socket component's settings are found on the form itself, under names with a dot. They
    // are marked as not standard, unlike a button's text below.
    const Property *port = d.form.Find("ClientSocket1.Port");
    KLIENT_CHECK(port && !port->standard && port->value.kind == Value::Kind::Number &&
                 port->value.number == 777);
    const Property *active = d.form.Find("ClientSocket1.Active");
    KLIENT_CHECK(active && active->value.kind == Value::Kind::Bool && !active->value.flag);
    // An event's value is just the name of its handler; reading the definition binds nothing.
    const Property *onRead = d.form.Find("ClientSocket1.OnRead");
    KLIENT_CHECK(onRead && onRead->value.kind == Value::Kind::CString &&
                 onRead->value.text == "ClientSocket1Read");
    KLIENT_CHECK(text(d.form, "BorderIcons") == "biSystemMenu,biMinimize");

    KLIENT_CHECK(d.form.children.size() == 6);
    const Widget *list = child(d.form, "ListBox1");
    KLIENT_CHECK(list && list->className == "TListBox" && rectIs(*list, 8, 8, 353, 281));
    const Widget *connect = child(d.form, "Button3");
    KLIENT_CHECK(connect && text(*connect, "text") == "Подключиться к серверу");
    KLIENT_CHECK(connect && connect->Find("text")->standard);
    KLIENT_CHECK(connect && text(*connect, "OnClick") == "Button3Click");
    const Widget *edit = child(d.form, "Edit1");
    // Edit1 must have no text property at all, which is not the same as an empty one.
    KLIENT_CHECK(edit && rectIs(*edit, 8, 296, 353, 21) && !edit->Find("text"));

    // The lists are compared whole, so a missing, extra or misplaced name fails. Button4 comes
    // after Edit1, so the order is not that of the names.
    const std::vector<std::string> order{"ListBox1", "Button1", "Button2",
                                         "Button3",  "Edit1",   "Button4"};
    KLIENT_CHECK(d.tabStops == order);
}

KLIENT_CASE(settingsWindowAsShipped)
{
    const WindowDefinition d = Read(Unit2Definition);
    KLIENT_CHECK(d.formClass == "TForm2" && d.form.name == "Form2");
    KLIENT_CHECK(rectIs(d.form, 282, 162, 195, 119));
    // The property must be present and false; leaving it out would fail here too.
    const Property *visible = d.form.Find("Visible");
    KLIENT_CHECK(visible && visible->value.kind == Value::Kind::Bool && !visible->value.flag);
    const Widget *port = child(d.form, "Edit1");
    // Here the port is text, as an edit control holds it, while the client window's definition
    // gives the socket a number.
    KLIENT_CHECK(port && text(*port, "text") == "777");
    const Widget *label = child(d.form, "Label2");
    KLIENT_CHECK(label && label->className == "TLabel" && text(*label, "text") == "Адрес:");
    // The buddy stays a name; the reader gives no pointer to the edit control.
    KLIENT_CHECK(label && text(*label, "buddy") == "Edit2");
    const std::vector<std::string> order{"Edit1", "Edit2", "Edit3", "Button1"};
    KLIENT_CHECK(d.tabStops == order);
}

KLIENT_CASE(textIsDecodedExactly)
{
    // Covers the five named entities, a decimal and a hexadecimal character reference (1050 is К,
    // hexadecimal 43b is л), and a CDATA section, whose < and & stay as they are. The comment
    // between properties must leave no trace, and one attribute is in single quotes.
    const WindowDefinition d = readForm(
        "<property name=\"windowTitle\"><string>a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos; "
        "&#1050;&#x43b; <![CDATA[<raw & kept>]]></string></property>"
        "<!-- a comment --><property name='empty'><string></string></property>"
        "<property name=\"blank\"><string>  two  </string></property>"
        "<property name=\"neg\" stdset=\"0\"><number>-42</number></property>");
    KLIENT_CHECK(text(d.form, "windowTitle") == "a <b> & \"c\" 'd' Кл <raw & kept>");
    KLIENT_CHECK(text(d.form, "empty").empty());
    // Spaces at both ends belong to the value and must not be trimmed.
    KLIENT_CHECK(text(d.form, "blank") == "  two  ");
    // The stdset="0" attribute is what turns standard off.
    KLIENT_CHECK(d.form.Find("neg")->value.number == -42 && !d.form.Find("neg")->standard);
    // A definition without tab stops is valid and gives an empty list.
    KLIENT_CHECK(d.tabStops.empty());
}

KLIENT_CASE(malformedDefinitionsAreRefusedWithTheirLine)
{
    KLIENT_CHECK_THROWS(Read("<ui><widget class=\"TForm\" name=\"F\">\n</wodget></ui>"),
                        EDefinitionError, "line 2");
    // The widget is closed but the input ends inside <ui>.
    KLIENT_CHECK_THROWS(Read("<ui><widget class=\"TForm\" name=\"F\"></widget>"), EDefinitionError,
                        "not closed");
    KLIENT_CHECK_THROWS(Read("<ui><class>T</class></ui>"), EDefinitionError, "no <widget>");
    KLIENT_CHECK_THROWS(Read("<form/>"), EDefinitionError, "not <ui>");
    // XML itself defines only five named entities, and this HTML one is not among them.
    KLIENT_CHECK_THROWS(readForm("<property name=\"x\"><string>&nbsp;</string></property>"),
                        EDefinitionError, "unknown entity");
    // The whole text must be a number. The reader is stricter here than TValue, where "7x" quietly
    // becomes 0.
    KLIENT_CHECK_THROWS(readForm("<property name=\"x\"><number>7a</number></property>"),
                        EDefinitionError, "not a number");
    KLIENT_CHECK_THROWS(readForm("<property name=\"x\"><bool>yes</bool></property>"),
                        EDefinitionError, "not true or false");
    // A kind of value the reader does not know is refused by its tag, not skipped, and so is an
    // unknown element inside a widget, as <layout> shows next.
    KLIENT_CHECK_THROWS(readForm("<property name=\"x\"><color/></property>"), EDefinitionError,
                        "<color>");
    KLIENT_CHECK_THROWS(readForm("<layout/>"), EDefinitionError, "<layout>");
    KLIENT_CHECK_THROWS(readForm("<widget class=\"TButton\"/>"), EDefinitionError,
                        "class and a name");
    // A rectangle with parts left out is refused, not filled with zeros; after x, the first part
    // found missing is y.
    KLIENT_CHECK_THROWS(readForm("<property name=\"g\"><rect><x>1</x></rect></property>"),
                        EDefinitionError, "lacks <y>");
}

int main(int argc, char **argv)
{
    return PortableCheck::RunAll(argc > 1 ? argv[1] : nullptr);
}
