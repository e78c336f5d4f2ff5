#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The element tree of a small, trusted XML document: elements, attributes and text, with the
// five named entities, character references, comments, CDATA and the declaration. No DTD, no
// namespaces. Hand-written because Debian packages no XML library for mingw-w64, and the window
// definitions need a few dozen lines of what a full parser offers.
namespace Definitions::Xml {

struct Element
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
    std::string text; // the character data directly inside, concatenated
    int line = 0;

    // The attribute's value, or `fallback` when it is absent.
    std::string_view Attribute(std::string_view attribute, std::string_view fallback = {}) const;
    // The first child of that name, or nullptr.
    const Element *Child(std::string_view child) const;
};

// The document's root element; malformed text raises EDefinitionError with the line.
Element Parse(std::string_view text);

} // namespace Definitions::Xml
