#pragma once

#include "AnsiString.h"
#include "CodePage.h"

#include <QString>
#include <string>
#include <string_view>

// The edge between the portable layers' text (Windows-1251 bytes, UTF-8 messages) and Qt's
// UTF-16 QString. Conversions happen here and nowhere else.
namespace QtText {

inline QString FromUtf8(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

inline std::string ToUtf8(const QString &text)
{
    return text.toStdString();
}

// Windows-1251 bytes as their characters.
inline QString FromAnsi(std::string_view bytes)
{
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    CodePage::ToUnicode(bytes, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

// Each byte one visible character, control bytes as symbols (CodePage::ToDisplay).
inline QString Display(std::string_view bytes)
{
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    CodePage::ToDisplay(bytes, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

inline AnsiString ToAnsi(const QString &text)
{
    return CodePage::FromUnicode(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())));
}

} // namespace QtText
