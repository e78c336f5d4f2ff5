#pragma once

// The rules that are the same on every platform, as one table of cases each: the Qt Tests of the
// Linux build and the Windows tests under Wine both run them. Texts are UTF-8, bytes are
// Windows-1251 (string_view literals keep zero bytes).

#include <climits>
#include <string_view>

namespace SharedRules {

using namespace std::string_view_literals;

// The port field's conversion: accepted with its value, or refused with the message.
struct StrToIntCase
{
    std::string_view name;
    std::string_view text; // Windows-1251
    bool valid;
    int value;
    std::string_view message; // UTF-8
};

inline constexpr StrToIntCase StrToIntCases[] = {
    {"zero", "0", true, 0, ""},
    {"minus zero", "-0", true, 0, ""},
    {"plain", "777", true, 777, ""},
    {"plus", "+777", true, 777, ""},
    {"minus one", "-1", true, -1, ""},
    {"above 16 bits", "65536", true, 65536, ""},
    {"leading spaces", " 777", true, 777, ""},
    {"many leading spaces", "    -5", true, -5, ""},
    {"leading zero is not octal", "0777", true, 777, ""},
    {"many leading zeros", "0000000000000000000001", true, 1, ""},
    {"largest", "2147483647", true, INT_MAX, ""},
    {"smallest", "-2147483648", true, INT_MIN, ""},
    {"smallest, zero padded", "-000000000002147483648", true, INT_MIN, ""},
    {"dollar", "$309", true, 777, ""},
    {"0x", "0x309", true, 777, ""},
    {"0X", "0X309", true, 777, ""},
    {"x", "x309", true, 777, ""},
    {"X", "X309", true, 777, ""},
    {"hex after spaces", "  $309", true, 777, ""},
    {"hex zero", "$0", true, 0, ""},
    {"hex lower case", "$ffff", true, 65535, ""},
    {"hex mixed case", "0xaBcD", true, 0xABCD, ""},
    {"hex zeros are not significant", "$000000309", true, 777, ""},
    {"hex all ones", "$FFFFFFFF", true, -1, ""},
    {"hex all ones, zero padded", "0x0000000000FFFFFFFF", true, -1, ""},
    {"hex top bit", "$80000000", true, INT_MIN, ""},
    {"hex largest positive", "$7FFFFFFF", true, INT_MAX, ""},

    {"empty", "", false, 0, "'' is not a valid integer value"},
    {"spaces only", "   ", false, 0, "'   ' is not a valid integer value"},
    {"trailing space", "777 ", false, 0, "'777 ' is not a valid integer value"},
    {"tab is not skipped", "\t777", false, 0, "'\t777' is not a valid integer value"},
    {"line feed is not skipped", "\n777", false, 0, "'\n777' is not a valid integer value"},
    {"no-break space is not skipped",
     "\xA0"
     "777",
     false, 0, "'\u00A0777' is not a valid integer value"},
    {"lone plus", "+", false, 0, "'+' is not a valid integer value"},
    {"lone minus", "-", false, 0, "'-' is not a valid integer value"},
    {"double sign", "+-1", false, 0, "'+-1' is not a valid integer value"},
    {"space after sign", "- 777", false, 0, "'- 777' is not a valid integer value"},
    {"above largest", "2147483648", false, 0, "'2147483648' is not a valid integer value"},
    {"below smallest", "-2147483649", false, 0, "'-2147483649' is not a valid integer value"},
    {"wraps to zero in 32 bits", "4294967296", false, 0,
     "'4294967296' is not a valid integer value"},
    {"wraps in 64 bits", "18446744073709551617", false, 0,
     "'18446744073709551617' is not a valid integer value"},
    {"letter after digits", "12a", false, 0, "'12a' is not a valid integer value"},
    {"digit groups", "1 2", false, 0, "'1 2' is not a valid integer value"},
    {"lone dollar", "$", false, 0, "'$' is not a valid integer value"},
    {"lone 0x", "0x", false, 0, "'0x' is not a valid integer value"},
    {"lone X", "X", false, 0, "'X' is not a valid integer value"},
    {"0x then space", "0x ", false, 0, "'0x ' is not a valid integer value"},
    {"space after dollar", "$ 309", false, 0, "'$ 309' is not a valid integer value"},
    {"sign before dollar", "-$309", false, 0, "'-$309' is not a valid integer value"},
    {"sign before 0x", "+0x309", false, 0, "'+0x309' is not a valid integer value"},
    {"sign after dollar", "$-1", false, 0, "'$-1' is not a valid integer value"},
    {"double zero before x", "00x10", false, 0, "'00x10' is not a valid integer value"},
    {"not a hex digit", "0x1G", false, 0, "'0x1G' is not a valid integer value"},
    {"lower case past f", "$fg", false, 0, "'$fg' is not a valid integer value"},
    {"hex beyond 32 bits", "0x100000000", false, 0, "'0x100000000' is not a valid integer value"},
    {"hex beyond 64 bits", "$10000000000000001", false, 0,
     "'$10000000000000001' is not a valid integer value"},
    {"zero byte after digits", "77\0"sv, false, 0, "'77\0' is not a valid integer value"sv},
    {"zero byte inside digits",
     "7\0"
     "7"sv,
     false, 0,
     "'7\0"
     "7' is not a valid integer value"sv},
    {"zero byte before digits",
     "\0"
     "7"sv,
     false, 0,
     "'\0"
     "7' is not a valid integer value"sv},
    {"cyrillic", "\xEF\xF0\xE8\xE2\xE5\xF2 1", false, 0, "'привет 1' is not a valid integer value"},
    {"placeholder", "%1", false, 0, "'%1' is not a valid integer value"},
    {"placeholders", "1%2%1", false, 0, "'1%2%1' is not a valid integer value"},
    {"markup", "<b>x</b>", false, 0, "'<b>x</b>' is not a valid integer value"},
};

// Characters and their Windows-1251 bytes, the same both ways.
struct CodePageCase
{
    std::string_view name;
    std::string_view text;  // UTF-8
    std::string_view bytes; // Windows-1251
};

inline constexpr CodePageCase CodePageCases[] = {
    {"empty", "", ""},
    {"ascii", "Hello, 1 + 1 = 2?", "Hello, 1 + 1 = 2?"},
    {"greeting", "привет", "\xEF\xF0\xE8\xE2\xE5\xF2"},
    {"alphabet ends", "АЯая", "\xC0\xDF\xE0\xFF"},
    {"yo", "Ёё", "\xA8\xB8"},
    {"ukrainian and belarusian", "ЄІЇЎґ", "\xAA\xB2\xAF\xA1\xB4"},
    {"euro", "€", "\x88"},
    {"numero and quotes", "№«»", "\xB9\xAB\xBB"},
    {"no-break space", "\u00A0", "\xA0"},
    {"substitute stays itself", "\x1A", "\x1A"},
    {"zero byte", "\0"sv, "\0"sv},
    {"question mark", "?", "?"},
};

// What a list item shows for the bytes it holds: every byte one character, control bytes as
// Unicode's control pictures, the one byte the code page leaves undefined as U+FFFD.
struct ItemTextCase
{
    std::string_view name;
    std::string_view bytes; // Windows-1251
    std::string_view shown; // UTF-8
};

inline constexpr ItemTextCase ItemTextCases[] = {
    {"plain", "hello", "hello"},
    {"greeting and line break", "\xEF\xF0\xE8\xE2\xE5\xF2\r\n", "привет␍␊"},
    {"zero byte inside", "a\0b"sv, "a␀b"},
    {"tab and escape", "\t\x1B", "␉␛"},
    {"delete", "\x7F", "␡"},
    {"undefined byte", "\x98", "\uFFFD"},
    {"markup stays text", "<b>&amp;</b>", "<b>&amp;</b>"},
};

// What a copy from the list puts on the clipboard for the bytes of an item: each byte's
// character, a tab and the line breaks as themselves, the other control bytes as the symbols the
// list shows for them.
struct CopiedTextCase
{
    std::string_view name;
    std::string_view bytes;  // Windows-1251
    std::string_view copied; // UTF-8
};

inline constexpr CopiedTextCase CopiedTextCases[] = {
    {"greeting and CR LF", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\r\n", "Привет, мир\r\n"},
    {"zero byte and tab", "a\0b\tc"sv, "a␀b\tc"},
    {"line breaks alone", "\n\r\r\n", "\n\r\r\n"},
    {"other controls", "\x01\x0B\x0C\x1B\x1F", "␁␋␌␛␟"},
    {"delete", "\x7F", "␡"},
    {"undefined byte", "\x98", "\uFFFD"},
    {"euro, no-break space, yo", "\x88\xA0\xA8", "€\u00A0Ё"},
    {"markup stays text", "<b>&amp;</b>", "<b>&amp;</b>"},
};

// The default error display: a full stop is added when the message's last character is above ".".
struct FullStopCase
{
    std::string_view name;
    std::string_view message;
    std::string_view shown;
};

inline constexpr FullStopCase FullStopCases[] = {
    {"digit", "Asynchronous socket error 111", "Asynchronous socket error 111."},
    {"letter", "No address specified", "No address specified."},
    {"question mark", "really?", "really?."},
    {"Cyrillic", "Порт должен быть от 1 до 65535", "Порт должен быть от 1 до 65535."},
    {"apostrophe", "on API 'connect'", "on API 'connect'"},
    {"full stop", "done.", "done."},
    {"exclamation", "done!", "done!"},
    {"parenthesis", "(done)", "(done)"},
    {"blank", "done ", "done "},
    {"empty", "", ""},
    {"markup", "<b>x</b>", "<b>x</b>."},
};

} // namespace SharedRules
