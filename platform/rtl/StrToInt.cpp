#include "CodePage.h"
#include "SysUtils.h"

#include <cstdint>

namespace {

bool isDecimal(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal is a 32-bit pattern, so "$FFFFFFFF" is -1; only the count of significant digits
// limits it, and leading zeros are not significant.
bool parseHex(const char *p, const char *end, int &value)
{
    if (p == end)
        return false;
    std::uint64_t acc = 0;
    for (; p != end; ++p) {
        const int digit = hexValue(*p);
        if (digit < 0)
            return false;
        acc = acc * 16 + std::uint64_t(digit);
        if (acc > 0xFFFFFFFFu)
            return false;
    }
    value = int(std::uint32_t(acc));
    return true;
}

// Decimal is a signed value: the magnitude may reach 2^31 only when it is negated.
bool parseDecimal(const char *p, const char *end, int &value)
{
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end)
        return false;
    const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t acc = 0;
    for (; p != end; ++p) {
        if (!isDecimal(*p))
            return false;
        acc = acc * 10 + std::uint64_t(*p - '0');
        if (acc > limit)
            return false;
    }
    // The negation is done in 64 bits so that 2^31 does not overflow on the way to INT_MIN.
    value = int(negative ? -std::int64_t(acc) : std::int64_t(acc));
    return true;
}

} // namespace

bool TryStrToInt(const AnsiString &text, int &value)
{
    // The byte count bounds the scan, so an embedded zero byte is just a character that is not
    // a digit.
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p != end && *p == ' ')
        ++p;
    if (p == end)
        return false;
    if (*p == '$' || *p == 'x' || *p == 'X')
        return parseHex(p + 1, end, value);
    if (*p == '0' && end - p >= 2 && (p[1] == 'x' || p[1] == 'X'))
        return parseHex(p + 2, end, value);
    return parseDecimal(p, end, value);
}

int StrToInt(const AnsiString &text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + CodePage::ToUtf8(text) + "' is not a valid integer value");
    return value;
}
