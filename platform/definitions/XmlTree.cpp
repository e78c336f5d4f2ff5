/*
 * Parses XML text into a tree of Element values by recursive descent, in one forward pass over a
 * string view. Parse drops a byte-order mark and starts Parser::Document, which skips what may
 * surround the root and calls element(); that calls itself for each nested element. The methods
 * share the position pos_, which moves forward only after a match, so it never passes the end of
 * the text. The first error raises EDefinitionError with the line reached, and no partial tree is
 * returned.
 */
#include "XmlTree.h"

#include "WindowDefinition.h"

#include <cstdint>

namespace Definitions::Xml {

// Repeated attributes are all kept by the parser, and the first one wins here. The view points
// into this element or into the caller's fallback, so it must not outlive either.
std::string_view Element::Attribute(std::string_view attribute, std::string_view fallback) const
{
    for (const auto &[key, value] : attributes)
        if (key == attribute)
            return value;
    return fallback;
}

const Element *Element::Child(std::string_view child) const
{
    for (const Element &e : children)
        if (e.name == child)
            return &e;
    return nullptr;
}

namespace {

bool isNameChar(char c)
{
    // Bytes from 0x80 up are accepted so that UTF-8 names pass whole. The cast matters where char
    // is signed, since such bytes would otherwise compare as negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Expects a code that reference() has already checked for range and surrogates. For 0xE9 the
// second branch gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string &out, std::uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

class Parser
{
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Element Document()
    {
        skipMisc();
        if (!at("<"))
            fail("no root element");
        Element root = element();
        skipMisc();
        if (pos_ != text_.size())
            fail("text after the root element");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string &what) const
    {
        throw EDefinitionError("window definition, line " + std::to_string(line()) + ": " + what);
    }

    // Counts the line breaks before pos_ afresh on each call, so no parsing step has to maintain a
    // counter.
    int line() const
    {
        int n = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i)
            n += text_[i] == '\n';
        return n;
    }

    // Near the end substr yields a shorter view, which simply compares unequal, so callers need no
    // length check of their own.
    bool at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

    void expect(std::string_view s)
    {
        if (!at(s))
            fail("expected \"" + std::string(s) + "\"");
        pos_ += s.size();
    }

    void skipSpace()
    {
        while (pos_ < text_.size() && isSpace(text_[pos_]))
            ++pos_;
    }

    void skipPast(std::string_view end)
    {
        const size_t found = text_.find(end, pos_);
        if (found == std::string_view::npos)
            fail("unterminated \"" + std::string(text_.substr(pos_, 4)) + "\"");
        pos_ = found + end.size();
    }

    // Blanks, comments, the declaration and processing instructions between elements.
    void skipMisc()
    {
        for (;;) {
            skipSpace();
            if (at("<?"))
                skipPast("?>");
            else if (at("<!--"))
                skipPast("-->");
            else if (at("<!DOCTYPE"))
                fail("a DOCTYPE is not supported");
            else
                return;
        }
    }

    std::string name()
    {
        const size_t start = pos_;
        while (pos_ < text_.size() && isNameChar(text_[pos_]))
            ++pos_;
        if (pos_ == start)
            fail("expected a name");
        return std::string(text_.substr(start, pos_ - start));
    }

    // Character data up to `stop`, entities replaced.
    std::string characters(char stop)
    {
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != stop) {
            const char c = text_[pos_];
            // Reached only for attribute values: for element text `stop` is itself "<", and the
            // loop ends there first.
            if (c == '<')
                fail("\"<\" inside a value");
            if (c != '&') {
                out += c;
                ++pos_;
                continue;
            }
            const size_t semicolon = text_.find(';', pos_);
            // The limit keeps a stray "&" from pairing with a distant semicolon. The longest
            // reference without leading zeros, "&#x10FFFF;", has its semicolon 9 characters on and
            // fits.
            if (semicolon == std::string_view::npos || semicolon - pos_ > 10)
                fail("unterminated entity");
            const std::string_view entity = text_.substr(pos_ + 1, semicolon - pos_ - 1);
            pos_ = semicolon + 1;
            if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "amp")
                out += '&';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else if (entity.size() > 1 && entity[0] == '#')
                appendUtf8(out, reference(entity.substr(1)));
            else
                fail("unknown entity &" + std::string(entity) + ";");
        }
        return out;
    }

    // Takes what follows "#", which the caller guarantees is not empty, so digits[0] exists. "x41"
    // gives 4 * 16 + 1 = 65, as does the decimal "65".
    std::uint32_t reference(std::string_view digits)
    {
        const bool hex = digits[0] == 'x';
        if (hex)
            digits.remove_prefix(1);
        std::uint32_t code = 0;
        for (char c : digits) {
            int d = c >= '0' && c <= '9'          ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
            // Testing the range before each multiplication keeps the 32-bit value from wrapping,
            // however many digits come: at most 0x10FFFF * 16 + 15 is ever computed.
            if (d < 0 || code > 0x10FFFF)
                fail("bad character reference");
            code = code * (hex ? 16 : 10) + std::uint32_t(d);
        }
        // A lone "x" leaves no digits and ends here. Zero and the surrogates D800 to DFFF are
        // refused too, as they are not characters XML allows.
        if (digits.empty() || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            fail("bad character reference");
        return code;
    }

    Element element()
    {
        Element e;
        // Taken before the "<" is consumed, so later errors about this element name the line where
        // it starts.
        e.line = line();
        expect("<");
        e.name = name();
        for (;;) {
            const size_t before = pos_;
            skipSpace();
            if (at("/>")) {
                pos_ += 2;
                return e;
            }
            if (at(">")) {
                ++pos_;
                break;
            }
            // Without a blank here no attribute may begin, so a="1"b="2" is refused.
            if (pos_ == before)
                fail("expected an attribute or the end of <" + e.name + ">");
            std::string key = name();
            skipSpace();
            expect("=");
            skipSpace();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
                fail("attribute " + key + " needs a quoted value");
            const char quote = text_[pos_++];
            std::string value = characters(quote);
            // characters() stops in front of the quote without consuming it. If the text ran out
            // instead, this raises.
            expect(std::string_view(&quote, 1));
            e.attributes.emplace_back(std::move(key), std::move(value));
        }
        for (;;) {
            if (pos_ >= text_.size())
                fail("<" + e.name + "> is not closed");
            // The longer openings are tested before the plain "<", which would otherwise send a
            // closing tag or a comment into element().
            if (at("</")) {
                pos_ += 2;
                if (name() != e.name)
                    fail("</...> does not match <" + e.name + ">");
                skipSpace();
                expect(">");
                return e;
            }
            if (at("<!--")) {
                skipPast("-->");
            } else if (at("<![CDATA[")) {
                pos_ += 9;
                const size_t end = text_.find("]]>", pos_);
                if (end == std::string_view::npos)
                    fail("unterminated CDATA");
                // CDATA is taken as it stands, with no entities replaced, and joins any text
                // around it.
                e.text += text_.substr(pos_, end - pos_);
                pos_ = end + 3;
            } else if (at("<?")) {
                skipPast("?>");
            } else if (at("<")) {
                e.children.push_back(element());
            } else {
                // Blanks between child elements are kept as well, so the text of an element with
                // children is often just its indentation.
                e.text += characters('<');
            }
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

} // namespace

Element Parse(std::string_view text)
{
    // A byte-order mark may lead a UTF-8 file.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return Parser(text).Document();
}

} // namespace Definitions::Xml
