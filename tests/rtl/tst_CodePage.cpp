/*
 * Checks the Windows-1251 conversions to and from UTF-16, UTF-8 and the display form. Two tests
 * compare the table itself with outside decoders, glibc's and ICU's; later tests use that table to
 * work out what the conversions should give. Most of the others are driven by rows: Qt Test calls
 * the slot ending in _data first, then runs the test once per row, and the column names there must
 * match those in QFETCH. Byte 0x98 is left out of the round trips but still has to be displayable.
 */
#include "CodePage.h"
#include "SharedRules.h"
#include "TestText.h"

#include <QScopeGuard>
#include <QStringDecoder>
#include <QTest>

#include <cerrno>
#include <iconv.h>

namespace {

using TestText::FromAnsi;
using TestText::ToAnsi;

QString display(const QByteArray &bytes)
{
    return TestText::Display(bytes);
}

// Built from a count and a fill character, so byte 0 gives an array of one zero byte and not an
// empty one.
QByteArray oneByte(int b)
{
    return QByteArray(1, char(b));
}

// The byte Windows-1251 leaves undefined; nothing promises it survives a round trip.
constexpr int undefinedByte = 0x98;

} // namespace

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void theTableIsGlibcsCp1251()
    {
        // glibc's own tables, independent of the one in the source and of ICU: every byte it
        // decodes gives the table's character; the one it refuses is the undefined byte.
        const iconv_t decoder = iconv_open("UTF-16LE", "CP1251");
        // iconv_open reports failure as -1, not as null. A failed check leaves the test before the
        // guard below exists, so iconv_close is not called on a bad handle.
        QVERIFY(decoder != iconv_t(-1));
        const auto closeDecoder = qScopeGuard([&] { iconv_close(decoder); });
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            unsigned char out[4] = {};
            char *from = &in;
            char *to = reinterpret_cast<char *>(out);
            // iconv advances both pointers and counts both sizes down, so all four are set afresh
            // for each byte.
            size_t inLeft = 1;
            size_t outLeft = sizeof out;
            const bool decoded = iconv(decoder, &from, &inLeft, &to, &outLeft) == 0;
            // errno means something only after a failed call, hence the test of decoded first.
            // EILSEQ is the code for an invalid sequence, so other failures do not count as a
            // refusal.
            const bool refused = !decoded && errno == EILSEQ;
            const int inTable = CodePage::Windows1251[size_t(b)];
            // The output is little-endian: byte 0xC0 decodes to 10 04, and 0x10 | 0x04 << 8 gives
            // 0x0410.
            const int byGlibc = out[0] | out[1] << 8;
            const QString where = QStringLiteral("byte %1: the table has U+%2, glibc ")
                                      .arg(b, 2, 16, QLatin1Char('0'))
                                      .arg(inTable, 4, 16, QLatin1Char('0'));
            if (b == undefinedByte) {
                QVERIFY2(refused, "glibc decodes the undefined byte 0x98");
                // The table has an entry even for the undefined byte: the control character with
                // the same number.
                QCOMPARE(inTable, 0x0098);
                continue;
            }
            // Two of the four output bytes must be used up, which means exactly one UTF-16 unit
            // was written.
            QVERIFY2(
                decoded && outLeft == sizeof out - 2 && inTable == byGlibc,
                qPrintable(where + QStringLiteral("U+%1").arg(byGlibc, 4, 16, QLatin1Char('0'))));
        }
    }

    void theTableIsIcusWindows1251()
    {
        // ICU, through Qt's decoder, says the same for every byte, the undefined one included.
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        QStringDecoder decoder("windows-1251");
        // The decoder is looked up by name at run time and is invalid if this Qt build cannot
        // supply that encoding.
        QVERIFY(decoder.isValid());
        const QString decoded = decoder.decode(all);
        // One character per byte is what lets the loop below use the byte as an index into the
        // decoded text.
        QCOMPARE(decoded.size(), 256);
        for (int b = 0; b < 256; ++b)
            QCOMPARE(CodePage::Windows1251[size_t(b)], decoded[b].unicode());
    }

    void utf8BothWays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("ascii") << QByteArray("127.0.0.1") << QByteArray("127.0.0.1");
        QTest::newRow("cyrillic") << QByteArray("\xEF\xF0\xE8") << QByteArray("при");
        QTest::newRow("euro and numero") << QByteArray("\x88\xB9") << QByteArray("€№");
        // The count constructor keeps the zero byte; a plain "\0" literal would be taken as an
        // empty string.
        QTest::newRow("zero byte") << QByteArray(1, '\0') << QByteArray(1, '\0');
    }

    // Each row is checked in both directions, so it may hold only text that the page can
    // represent.
    void utf8BothWays()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, utf8);
        QCOMPARE(TestText::Bytes(CodePage::ToUtf8(TestText::Ansi(bytes))), utf8);
        QCOMPARE(TestText::Bytes(CodePage::FromUtf8(TestText::Ansi(utf8))), bytes);
    }

    void malformedUtf8BecomesQuestionMarks_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("bytes");
        // The literal is split because a hex escape takes in every hex digit after it, and b is
        // one.
        QTest::newRow("stray continuation") << QByteArray("a\x80"
                                                          "b")
                                            << QByteArray("a?b");
        QTest::newRow("cut short") << QByteArray("a\xD0") << QByteArray("a?");
        // C0 AF is an overlong spelling of the slash. It must not decode to one; each of the two
        // bytes gives its own question mark.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QByteArray("??");
        // These three bytes are well-formed UTF-8 for U+263A, so they count as one character and
        // give one question mark, not three.
        QTest::newRow("outside the page") << QByteArray("\xE2\x98\xBA") << QByteArray("?");
        // Four bytes, and a surrogate pair in UTF-16, but still one character and one question
        // mark.
        QTest::newRow("beyond the plane") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("?");
    }

    void malformedUtf8BecomesQuestionMarks()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, bytes);
        QCOMPARE(TestText::Bytes(CodePage::FromUtf8(TestText::Ansi(utf8))), bytes);
    }

    void bothWays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        // The text is passed with its length, so a zero byte inside a row would not cut it short.
        for (const SharedRules::CodePageCase &c : SharedRules::CodePageCases)
            QTest::newRow(c.name.data())
                << QString::fromUtf8(c.text.data(), qsizetype(c.text.size()))
                << TestText::Bytes(c.bytes);
    }

    void bothWays()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);

        QCOMPARE(FromAnsi(bytes), text);
        QCOMPARE(ToAnsi(text), bytes);
    }

    void outsideThePageBecomesQuestionMark_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("smiley") << QStringLiteral("☺") << QByteArray("?");
        QTest::newRow("smiley between letters") << QStringLiteral("я☺b") << QByteArray("\xFF?b");
        QTest::newRow("latin u umlaut") << QStringLiteral("ü") << QByteArray("?");
        QTest::newRow("cjk") << QStringLiteral("中文") << QByteArray("??");
        QTest::newRow("replacement character") << QStringLiteral("\uFFFD") << QByteArray("?");
        // A proper surrogate pair gives one question mark, although it is two code units. In the
        // rows below, a half without its partner gives one of its own.
        QTest::newRow("emoji is one character")
            << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
        QTest::newRow("two emoji") << QStringLiteral("\U0001F600\U0001F601") << QByteArray("??");
        QTest::newRow("lone high surrogate")
            << (QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b")) << QByteArray("a?b");
        QTest::newRow("lone low surrogate")
            << (QStringLiteral("a") + QChar(0xDE00) + QStringLiteral("b")) << QByteArray("a?b");
        QTest::newRow("high surrogate at the end")
            << (QStringLiteral("a") + QChar(0xD83D)) << QByteArray("a?");
        // Low before high does not form a pair, so each half is replaced separately.
        QTest::newRow("surrogates reversed")
            << (QString(QChar(0xDE00)) + QChar(0xD83D)) << QByteArray("??");
    }

    void outsideThePageBecomesQuestionMark()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);

        QCOMPARE(ToAnsi(text), bytes);
    }

    void everyCodeUnitInALongLineGetsItsByte()
    {
        // Long lines are converted eight characters at a time where they can be: every code
        // unit outside the surrogates, at each of the eight places in such a group.
        QByteArray byteOf(0x10000, '?');
        // The expected bytes come from turning the table round: every code unit starts as a
        // question mark, then the 256 characters in the table get their byte.
        for (int b = 0; b < 256; ++b)
            byteOf[CodePage::Windows1251[size_t(b)]] = char(b);
        // With shift letters in front, code unit c stands at place (c + shift) % 8 of its group,
        // so eight shifts take it through all the places. U+0041 with shift 7 is at index 72,
        // place 0.
        for (int shift = 0; shift < 8; ++shift) {
            std::u16string text(size_t(shift), u'a');
            QByteArray expected(shift, 'a');
            for (int c = 0; c < 0x10000; ++c) {
                // Surrogates do not map one unit to one byte. The gap is 2048 units, a multiple of
                // eight, so skipping it leaves the places of later units as they were.
                if (c >= 0xD800 && c < 0xE000)
                    continue;
                text += char16_t(c);
                expected += byteOf[c];
            }
            QVERIFY2(TestText::Bytes(CodePage::FromUnicode(text)) == expected,
                     qPrintable(QStringLiteral("shifted by %1").arg(shift)));
        }
    }

    void everyDefinedByteRoundTrips_data()
    {
        QTest::addColumn<int>("byte");
        for (int b = 0; b < 256; ++b) {
            if (b != undefinedByte)
                QTest::addRow("0x%02X", b) << b;
        }
    }

    void everyDefinedByteRoundTrips()
    {
        QFETCH(int, byte);

        const QString text = FromAnsi(oneByte(byte));
        QCOMPARE(text.size(), 1);
        QVERIFY(text[0] != QChar::ReplacementCharacter);
        QCOMPARE(ToAnsi(text), oneByte(byte));
    }

    void toDisplay_data()
    {
        QTest::addColumn<int>("byte");
        for (int b = 0; b < 256; ++b)
            QTest::addRow("0x%02X", b) << b;
    }

    // All 256 bytes must show as one visible character. Control bytes move to the pictures at
    // U+2400, so 0x0D becomes U+240D, while DELETE has its own at U+2421. For the undefined byte
    // only the general checks apply.
    void toDisplay()
    {
        QFETCH(int, byte);

        const QString shown = display(oneByte(byte));
        QCOMPARE(shown.size(), 1);
        const QChar c = shown[0];
        QVERIFY(c.category() != QChar::Other_Control);
        QVERIFY(!c.isSurrogate());
        if (byte < 0x20)
            QCOMPARE(c.unicode(), char16_t(0x2400 + byte));
        else if (byte == 0x7F)
            QCOMPARE(c.unicode(), char16_t(0x2421));
        else if (byte != undefinedByte)
            QCOMPARE(shown, FromAnsi(oneByte(byte)));
    }

    // The expected text is joined from single-byte conversions, so a whole string must convert
    // exactly as its bytes do one by one.
    void toDisplayKeepsOneCharacterPerByte()
    {
        QByteArray all, reversed;
        QString expected, expectedReversed;
        for (int b = 0; b < 256; ++b) {
            all += char(b);
            expected += display(oneByte(b));
            // Backwards as well, so a lookup that depends on the position is caught.
            reversed.prepend(char(b));
            expectedReversed.prepend(display(oneByte(b)));
        }

        QCOMPARE(display(all), expected);
        QCOMPARE(display(reversed), expectedReversed);
        // The length 6 is given because the text contains a zero byte, which would otherwise end
        // it after b.
        QCOMPARE(display(QByteArray("a\r\nb\0c", 6)), QStringLiteral("a\u240D\u240Ab\u2400c"));
        QCOMPARE(display(QByteArray()), QString());
    }

    // All 255 defined bytes go through in one string, where the row-driven test above converts
    // them singly.
    void wholeTextsRoundTrip()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b) {
            if (b != undefinedByte)
                all += char(b);
        }
        const QString text = FromAnsi(all);
        QCOMPARE(text.size(), all.size());
        QCOMPARE(ToAnsi(text), all);
    }
};

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_CodePage.moc"
