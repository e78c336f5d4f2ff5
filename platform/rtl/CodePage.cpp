#include "CodePage.h"

#include <QHash>
#include <QStringDecoder>
#include <array>

namespace {

struct Tables
{
    std::array<char16_t, 256> toUnicode{};
    std::array<char16_t, 256> toDisplay{};
    QHash<char16_t, char> fromUnicode;
};

// Windows-1251 is a single-byte code page, so the converter's answer for each of the 256 bytes
// is the whole mapping. Asking ICU once (through Qt) keeps the table the library's, not ours,
// and makes every later conversion a lookup.
Tables makeTables()
{
    Tables t;
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    QStringDecoder decoder("windows-1251");
    const QString decoded = decoder.isValid() ? decoder.decode(all) : QString();
    for (int b = 0; b < 256; ++b) {
        // Without the converter (a Qt built without ICU) bytes above ASCII show as U+FFFD.
        const char16_t c = decoded.size() == 256 ? decoded[b].unicode()
                           : b < 128             ? char16_t(b)
                                                 : char16_t(0xFFFD);
        t.toUnicode[b] = c;
        if (c != 0xFFFD && !t.fromUnicode.contains(c))
            t.fromUnicode.insert(c, char(b));
        if (b < 0x20)
            t.toDisplay[b] = char16_t(0x2400 + b);
        else if (b == 0x7F)
            t.toDisplay[b] = char16_t(0x2421);
        else if (c >= 0x80 && c < 0xA0) // the one byte the code page leaves undefined
            t.toDisplay[b] = char16_t(0xFFFD);
        else
            t.toDisplay[b] = c;
    }
    return t;
}

const Tables &tables()
{
    static const Tables t = makeTables();
    return t;
}

QString mapBytes(std::string_view bytes, const std::array<char16_t, 256> &table)
{
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    for (unsigned char b : bytes)
        *dst++ = table[b];
    return out;
}

} // namespace

namespace CodePage {

QString ToUnicode(std::string_view bytes)
{
    return mapBytes(bytes, tables().toUnicode);
}

QString ToDisplay(std::string_view bytes)
{
    return mapBytes(bytes, tables().toDisplay);
}

AnsiString FromUnicode(const QString &text)
{
    const auto &map = tables().fromUnicode;
    AnsiString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is one character outside the code page: one "?".
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        out.append(map.value(c.unicode(), '?'));
    }
    return out;
}

} // namespace CodePage
