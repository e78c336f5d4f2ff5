// Writes the Windows-1251 table that platform/rtl compiles in: the UTF-16 character of each of
// the 256 bytes, as ICU's converter (through Qt's decoder) gives it. Run at build time, so the
// converter stays the authority and the program never loads it.
//
//   klient-make-windows1251 OUTPUT

#include <QFile>
#include <QStringDecoder>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    QStringDecoder decoder("windows-1251");
    const QString decoded = decoder.isValid() ? decoder.decode(all) : QString();
    if (!decoder.isValid() || decoder.hasError() || decoded.size() != 256) {
        std::fprintf(stderr, "%s: this Qt has no Windows-1251 converter (built without ICU?)\n",
                     argv[0]);
        return 1;
    }
    QByteArray text =
        "// Generated at build time by klient-make-windows1251 from ICU's windows-1251.\n";
    for (int b = 0; b < 256; ++b)
        text += QByteArray("0x") +
                QByteArray::number(decoded[b].unicode(), 16).rightJustified(4, '0') +
                (b % 8 == 7 ? ",\n" : ", ");
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
