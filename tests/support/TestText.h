#pragma once

#include "AnsiString.h"
#include "CodePage.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

// The tests speak Qt's types, the layers under test their portable ones; these convert between
// them without interpreting anything (bytes stay bytes, UTF-8 stays UTF-8).
namespace TestText {

inline QByteArray Bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

inline AnsiString Ansi(const QByteArray &bytes)
{
    return AnsiString(bytes.constData(), size_t(bytes.size()));
}

// An exception's UTF-8 message as Qt text.
inline QString Utf8(std::string_view message)
{
    return QString::fromUtf8(message.data(), qsizetype(message.size()));
}

// Windows-1251 bytes and Unicode text, both ways, through the code page under test.
inline QString FromAnsi(const QByteArray &bytes)
{
    return QString::fromStdU16String(
        CodePage::ToUnicode(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

inline QByteArray ToAnsi(const QString &text)
{
    return Bytes(CodePage::FromUnicode(std::u16string_view(
        reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()))));
}

inline QString Display(const QByteArray &bytes)
{
    return QString::fromStdU16String(
        CodePage::ToDisplay(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

} // namespace TestText
