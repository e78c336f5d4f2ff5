// Properties of the code-page conversions that must hold for any bytes: the display form keeps
// one visible character per byte, and every defined byte survives a trip through Unicode.
#include "CodePage.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// The byte Windows-1251 leaves undefined.
constexpr unsigned char undefinedByte = 0x98;

void checkBytes(std::string_view bytes)
{
    const QString shown = QString::fromStdU16String(CodePage::ToDisplay(bytes));
    if (shown.size() != qsizetype(bytes.size()))
        __builtin_trap();
    for (QChar c : shown) {
        if (c.category() == QChar::Other_Control || c.isSurrogate())
            __builtin_trap();
    }

    const QString text = QString::fromStdU16String(CodePage::ToUnicode(bytes));
    if (text.size() != qsizetype(bytes.size()))
        __builtin_trap();
    const AnsiString back = CodePage::FromUnicode(text.toStdU16String());
    if (back.size() != bytes.size())
        __builtin_trap();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) != undefinedByte && back[i] != bytes[i])
            __builtin_trap();
    }
}

// The same input read as UTF-16, well-formed or not: one byte per character, where a proper
// surrogate pair is one character and a stray half is one too.
void checkText(const std::uint8_t *data, size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));

    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++characters) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
    }
    const AnsiString bytes = CodePage::FromUnicode(text.toStdU16String());
    if (qsizetype(bytes.size()) != characters)
        __builtin_trap();
    // Whatever came out must decode to characters that encode back the same way.
    if (CodePage::FromUnicode(CodePage::ToUnicode(bytes)) != bytes)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    checkBytes(std::string_view(reinterpret_cast<const char *>(data), size));
    checkText(data, size);
    return 0;
}
