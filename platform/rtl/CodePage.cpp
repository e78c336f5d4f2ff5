#include "CodePage.h"

#include <algorithm>
#include <utility>

namespace CodePage {

// Bytes below 0x80 are ASCII; from 0xC0 on the Cyrillic letters run in alphabetical order (А..я)
// from U+0410. The rows between are the code page's own choices, as ICU's converter gives them
// (the test of this table checks all 256 entries against it).
const std::array<char16_t, 256> Windows1251 = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 0x80; ++b)
        t[b] = char16_t(b);
    constexpr char16_t between[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
        0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
        0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
        0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
        0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    };
    for (int b = 0x80; b < 0xC0; ++b)
        t[b] = between[b - 0x80];
    for (int b = 0xC0; b < 0x100; ++b)
        t[b] = char16_t(0x0410 + (b - 0xC0));
    return t;
}();

namespace {

constexpr unsigned char undefinedByte = 0x98;

const std::array<char16_t, 256> displayTable = [] {
    std::array<char16_t, 256> t = Windows1251;
    for (int b = 0; b < 0x20; ++b)
        t[b] = char16_t(0x2400 + b);
    t[0x7F] = 0x2421;
    t[undefinedByte] = 0xFFFD;
    return t;
}();

// Characters above ASCII with their byte, sorted by character, for a binary search.
using Reverse = std::array<std::pair<char16_t, unsigned char>, 128>;
const Reverse reverse = [] {
    Reverse r{};
    for (int b = 0x80; b < 0x100; ++b)
        r[size_t(b - 0x80)] = {Windows1251[b], static_cast<unsigned char>(b)};
    std::sort(r.begin(), r.end());
    return r;
}();

char fromCharacter(char16_t c)
{
    if (c < 0x80)
        return char(c);
    const auto it =
        std::lower_bound(reverse.begin(), reverse.end(), std::pair<char16_t, unsigned char>(c, 0));
    return it != reverse.end() && it->first == c ? char(it->second) : '?';
}

char16_t *mapBytes(std::string_view bytes, const std::array<char16_t, 256> &table, char16_t *out)
{
    for (unsigned char b : bytes)
        *out++ = table[b];
    return out;
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

} // namespace

char16_t *ToUnicode(std::string_view bytes, char16_t *out)
{
    return mapBytes(bytes, Windows1251, out);
}

std::u16string ToUnicode(std::string_view bytes)
{
    std::u16string out(bytes.size(), u'\0');
    ToUnicode(bytes, out.data());
    return out;
}

char16_t *ToDisplay(std::string_view bytes, char16_t *out)
{
    return mapBytes(bytes, displayTable, out);
}

std::u16string ToDisplay(std::string_view bytes)
{
    std::u16string out(bytes.size(), u'\0');
    ToDisplay(bytes, out.data());
    return out;
}

AnsiString FromUnicode(std::u16string_view text)
{
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character outside the code page: one "?".
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            ++i;
        out += fromCharacter(text[i]);
    }
    return out;
}

std::string ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // Every character of the code page lies in the Basic Multilingual Plane outside the
    // surrogates, so it takes one to three UTF-8 bytes.
    for (unsigned char b : bytes) {
        const char16_t c = Windows1251[b];
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

AnsiString FromUtf8(std::string_view text)
{
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        bool wellFormed = (lead < 0x80 || lead >= 0xC2) && lead < 0xF5 && i + length <= text.size();
        for (size_t k = 1; wellFormed && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!wellFormed) {
            out += '?';
            ++i;
            continue;
        }
        out += c < 0x10000 ? fromCharacter(char16_t(c)) : '?';
        i += length;
    }
    return out;
}

} // namespace CodePage
