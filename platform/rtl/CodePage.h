#pragma once

#include "AnsiString.h"

#include <array>
#include <string>
#include <string_view>

// Conversions between Windows-1251 bytes and Unicode (UTF-16 for the toolkits, UTF-8 for
// messages). No toolkit and no system call: the mapping is a table in the source.
namespace CodePage {

// The UTF-16 character of each byte. The undefined byte 0x98 is U+0098, as ICU decodes it.
extern const std::array<char16_t, 256> Windows1251;

// Each byte becomes its Windows-1251 character.
std::u16string ToUnicode(std::string_view bytes);
// The same into `out`, which holds bytes.size() characters; returns the end of what was written.
char16_t *ToUnicode(std::string_view bytes, char16_t *out);

// Each character becomes its Windows-1251 byte; one the code page lacks becomes "?" (a surrogate
// pair, and a stray half of one, count as one character).
AnsiString FromUnicode(std::u16string_view text);

// As ToUnicode, but every byte stays one visible character: control bytes become Unicode's
// control pictures (NUL as U+2400, LF as U+240A, DEL as U+2421) and the undefined byte U+FFFD,
// so a chunk with line breaks or zero bytes is still one line and hides nothing.
std::u16string ToDisplay(std::string_view bytes);
char16_t *ToDisplay(std::string_view bytes, char16_t *out);

// As ToDisplay, but a tab, a line feed and a carriage return stay themselves: what a copy from
// the list puts on the clipboard, where text keeps its line breaks but cannot carry a zero byte.
char16_t *ToClipboard(std::string_view bytes, char16_t *out);

// The bytes' characters in UTF-8, for messages.
std::string ToUtf8(std::string_view bytes);
// UTF-8 text (a definition's value) as Windows-1251 bytes; a character the code page lacks, and
// a malformed sequence, become "?".
AnsiString FromUtf8(std::string_view text);

} // namespace CodePage
