#pragma once

#include "AnsiString.h"

#include <QString>
#include <string_view>

// Conversions between the Unicode text of Qt's widgets and Windows-1251 bytes.
namespace CodePage {

// Each byte becomes its Windows-1251 character.
QString ToUnicode(std::string_view bytes);
inline QString ToUnicode(const AnsiString &bytes)
{
    return ToUnicode(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// Each character becomes its Windows-1251 byte; one the code page lacks becomes "?".
AnsiString FromUnicode(const QString &text);

// As ToUnicode, but every byte stays one visible character: control bytes become Unicode's
// control pictures (NUL as U+2400, LF as U+240A, DEL as U+2421), so a chunk with line breaks
// or zero bytes is still one line and hides nothing.
QString ToDisplay(std::string_view bytes);

} // namespace CodePage
