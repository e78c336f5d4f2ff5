// Checks StrToInt and TryStrToInt against a model that shares nothing with them: the grammar is
// a state machine over the whole text, and the value comes from the digit string by comparison
// and long arithmetic, never from a conversion routine.
#include "CodePage.h"
#include "SysUtils.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// A text is valid only if it ends in Zero, Decimal or Hex. Zero is separate from Decimal because
// only a single leading 0 can still open a 0x prefix: 0x10 is hex, while 00x10 goes dead at the x.
enum class State { Blanks, Sign, Zero, Decimal, Prefix, Hex, Dead };

bool decimalDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool hexDigit(unsigned char c)
{
    return decimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Once Dead, the state stays Dead, so one wrong character anywhere refuses the whole text.
State step(State s, unsigned char c)
{
    switch (s) {
    case State::Blanks:
        if (c == ' ')
            return State::Blanks;
        if (c == '+' || c == '-')
            return State::Sign;
        if (c == '0')
            return State::Zero;
        if (decimalDigit(c))
            return State::Decimal;
        if (c == '$' || c == 'x' || c == 'X')
            return State::Prefix;
        return State::Dead;
    case State::Zero:
        if (c == 'x' || c == 'X')
            return State::Prefix;
        return decimalDigit(c) ? State::Decimal : State::Dead;
    // Sign has no way to Prefix, and a 0 after it leads to Decimal, not Zero, so both -$309 and
    // +0x309 go dead.
    case State::Sign:
    case State::Decimal:
        return decimalDigit(c) ? State::Decimal : State::Dead;
    case State::Prefix:
    case State::Hex:
        return hexDigit(c) ? State::Hex : State::Dead;
    case State::Dead:
        break;
    }
    return State::Dead;
}

// All zeros come out as an empty string, which notAbove accepts and the digit loops in model turn
// into 0.
std::string withoutLeadingZeros(const std::string &digits)
{
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

// Magnitudes as digit strings compare by length, then digit by digit.
bool notAbove(const std::string &magnitude, const std::string &limit)
{
    if (magnitude.size() != limit.size())
        return magnitude.size() < limit.size();
    return magnitude <= limit;
}

// The argument must be a hex digit, otherwise find returns npos. For 'B' the lookup is for 'b',
// found at index 11.
int hexDigitValue(char c)
{
    const std::string digits = "0123456789abcdef";
    const char lower = (c >= 'A' && c <= 'F') ? char(c - 'A' + 'a') : c;
    return int(digits.find(lower));
}

std::optional<int> model(const std::string &text)
{
    State s = State::Blanks;
    for (unsigned char c : text)
        s = step(s, c);
    if (s != State::Zero && s != State::Decimal && s != State::Hex)
        return std::nullopt;

    // The accepting states all need at least one character other than a blank, so start is a valid
    // index from here on.
    const size_t start = text.find_first_not_of(' ');
    if (s == State::Hex) {
        // In state Hex a first character of 0 means the two-character prefix 0x or 0X; $, x and X
        // take one.
        const size_t prefix = text[start] == '0' ? 2 : 1;
        const std::string digits = withoutLeadingZeros(text.substr(start + prefix));
        if (digits.size() > 8)
            return std::nullopt;
        // At most eight digits are left, so the sum stays below 2^32. FFFFFFFF gives 4294967295,
        // and taking off 4294967296 leaves -1.
        std::int64_t pattern = 0;
        for (char c : digits)
            pattern = pattern * 16 + hexDigitValue(c);
        // Read back as two's complement: the top bit weighs -2^31.
        return int(pattern >= 0x80000000LL ? pattern - 0x100000000LL : pattern);
    }

    const bool negative = text[start] == '-';
    const bool signed_ = text[start] == '-' || text[start] == '+';
    const std::string magnitude = withoutLeadingZeros(text.substr(start + (signed_ ? 1 : 0)));
    if (!notAbove(magnitude, negative ? "2147483648" : "2147483647"))
        return std::nullopt;
    // The magnitude is at most 2147483648, so negating it in 64 bits cannot overflow, and the
    // result fits an int even for the smallest value.
    std::int64_t value = 0;
    for (char c : magnitude)
        value = value * 10 + (c - '0');
    return int(negative ? -value : value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    // The length is passed explicitly, so zero bytes in the input reach the model as ordinary
    // characters.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const AnsiString bytes = text;
    const std::optional<int> expected = model(text);

    int tried = 0;
    const bool ok = TryStrToInt(bytes, tried);
    if (ok != expected.has_value())
        __builtin_trap();
    if (ok && tried != *expected)
        __builtin_trap();

    // StrToInt has to side with TryStrToInt: return the same value, or throw exactly where the
    // other returned false.
    try {
        const int converted = StrToInt(bytes);
        if (!ok || converted != *expected)
            __builtin_trap();
    } catch (const EConvertError &e) {
        if (ok)
            __builtin_trap();
        // Qt's UTF-8 encoder, not the code page's own, spells the expected message.
        const QString wanted = QLatin1Char('\'') +
                               QString::fromStdU16String(CodePage::ToUnicode(bytes)) +
                               QLatin1String("' is not a valid integer value");
        if (e.Message() != wanted.toStdString())
            __builtin_trap();
    }
    return 0;
}
