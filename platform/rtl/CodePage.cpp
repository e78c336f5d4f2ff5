#include "CodePage.h"

#include "Windows1251Table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CodePage {

const std::array<char16_t, 256> Windows1251 = Windows1251Table;

namespace {

constexpr unsigned char undefinedByte = 0x98;

constexpr std::array<char16_t, 256> displayTable = [] {
    std::array<char16_t, 256> t = Windows1251Table;
    for (int b = 0; b < 0x20; ++b)
        t[b] = char16_t(0x2400 + b);
    t[0x7F] = 0x2421;
    t[undefinedByte] = 0xFFFD;
    return t;
}();

constexpr std::array<char16_t, 256> clipboardTable = [] {
    std::array<char16_t, 256> t = displayTable;
    for (char16_t kept : {u'\t', u'\n', u'\r'})
        t[kept] = kept;
    return t;
}();

// The byte of every UTF-16 code unit, "?" where the code page has none: one look-up a
// character when a line of megabytes is sent. 64 KiB of read-only data, of which a program
// touches only the pages of the scripts it meets.
struct Reverse
{
    char byte[0x10000];
};
constexpr Reverse reverse = [] {
    Reverse r{};
    for (char &b : r.byte)
        b = '?';
    for (int b = 0; b < 0x100; ++b)
        r.byte[Windows1251Table[size_t(b)]] = char(b);
    return r;
}();

char16_t *mapBytes(std::string_view bytes, const std::array<char16_t, 256> &map, char16_t *out)
{
    for (unsigned char b : bytes)
        *out++ = map[b];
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

char16_t *ToClipboard(std::string_view bytes, char16_t *out)
{
    return mapBytes(bytes, clipboardTable, out);
}

std::u16string ToDisplay(std::string_view bytes)
{
    std::u16string out(bytes.size(), u'\0');
    ToDisplay(bytes, out.data());
    return out;
}

namespace {

// The eight-at-a-time conversion below takes these two runs from the table as it stands.
constexpr bool latinAndRussianRunsAsAssumed()
{
    for (int b = 0; b < 0x80; ++b)
        if (Windows1251Table[size_t(b)] != char16_t(b))
            return false;
    for (int b = 0xC0; b < 0x100; ++b)
        if (Windows1251Table[size_t(b)] != char16_t(0x0410 + b - 0xC0))
            return false;
    return true;
}
static_assert(latinAndRussianRunsAsAssumed());

} // namespace

AnsiString FromUnicode(std::u16string_view text)
{
    // Written through a pointer into a string of the final size at most: a line may hold
    // megabytes, and appending a byte at a time costs a check per byte.
    AnsiString out(text.size(), '\0');
    const char16_t *from = text.data();
    const char16_t *const end = from + text.size();
    char *to = out.data();
    // One character, or a surrogate pair: a character outside the code page, one "?".
    const auto convertOne = [&] {
        if (isHighSurrogate(*from) && from + 1 < end && isLowSurrogate(from[1]))
            ++from;
        *to++ = reverse.byte[*from++];
    };
#if defined(__SSE2__)
    // Latin and Russian letters, eight at a time: the bulk of a long line, and what the table
    // look-up alone does at a third of the speed. Any other character sends its eight the
    // table's way.
    const __m128i latinBits = _mm_set1_epi16(short(0xFF80));
    const __m128i russianFirst = _mm_set1_epi16(0x0410); // А; Russian runs to я, 0x044F
    const __m128i russianBits = _mm_set1_epi16(short(0xFFC0));
    const __m128i russianToByte = _mm_set1_epi16(0x0410 - 0xC0);
    const __m128i zero = _mm_setzero_si128();
    while (end - from >= 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i latin = _mm_cmpeq_epi16(_mm_and_si128(c, latinBits), zero);
        const __m128i russian =
            _mm_cmpeq_epi16(_mm_and_si128(_mm_sub_epi16(c, russianFirst), russianBits), zero);
        if (_mm_movemask_epi8(_mm_or_si128(latin, russian)) != 0xFFFF) {
            const char16_t *const blockEnd = from + 8;
            while (from < blockEnd) // a pair may end one past it
                convertOne();
            continue;
        }
        const __m128i bytes = _mm_sub_epi16(c, _mm_and_si128(russian, russianToByte));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to), _mm_packus_epi16(bytes, bytes));
        from += 8;
        to += 8;
    }
#endif
    while (from < end)
        convertOne();
    out.resize(size_t(to - out.data()));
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
        out += c < 0x10000 ? reverse.byte[c] : '?';
        i += length;
    }
    return out;
}

} // namespace CodePage
