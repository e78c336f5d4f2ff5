/*
 * Runs StrToInt and TryStrToInt over one table of texts, so the two cannot drift apart unnoticed.
 * A row holds the raw bytes, whether they are valid, the value if so, and otherwise the complete
 * exception message. The first test expects StrToInt to return the value or throw EConvertError
 * with that message; the second expects TryStrToInt to give the same verdict and value. A row
 * added to the table is therefore checked against both functions.
 */
#include "SysUtils.h"
#include "TestText.h"

#include <QTest>
#include <climits>

namespace {

// Rows carry raw bytes, so zero bytes and 1251 letters go in as they are.
template <size_t N> QByteArray bytes(const char (&text)[N])
{
    // N counts the terminating zero the compiler adds, so N - 1 keeps the zeros written in the
    // literal: "77\0" has N = 4 and gives three bytes.
    return QByteArray(text, qsizetype(N - 1));
}

// The values are streamed in the order in which strToInt_data adds its columns; the two helpers
// and that list have to change together.
void accepted(const char *name, const QByteArray &text, int value)
{
    QTest::newRow(name) << text << true << value << QString();
}

// The 0 only fills the value column: neither test reads it for a refused row.
void refused(const char *name, const QByteArray &text, const QString &message)
{
    QTest::newRow(name) << text << false << 0 << message;
}

} // namespace

class TestStrToInt : public QObject
{
    Q_OBJECT

private slots:
    void strToInt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("message");

        accepted("zero", "0", 0);
        accepted("minus zero", "-0", 0);
        accepted("plain", "777", 777);
        accepted("plus", "+777", 777);
        accepted("minus one", "-1", -1);
        accepted("above 16 bits", "65536", 65536);
        accepted("leading spaces", " 777", 777);
        accepted("many leading spaces", "    -5", -5);
        // Read as octal, 0777 would be 511.
        accepted("leading zero is not octal", "0777", 777);
        accepted("many leading zeros", "0000000000000000000001", 1);
        accepted("largest", "2147483647", INT_MAX);
        // The negative range reaches one further than the positive one: the same digits without
        // the minus sign are refused below.
        accepted("smallest", "-2147483648", INT_MIN);
        accepted("smallest, zero padded", "-000000000002147483648", INT_MIN);
        // 0x309 is 3 * 256 + 9 = 777, so the rows for the different prefixes share one expected
        // value.
        accepted("dollar", "$309", 777);
        accepted("0x", "0x309", 777);
        accepted("0X", "0X309", 777);
        accepted("x", "x309", 777);
        accepted("X", "X309", 777);
        accepted("hex after spaces", "  $309", 777);
        accepted("hex zero", "$0", 0);
        accepted("hex lower case", "$ffff", 65535);
        accepted("hex mixed case", "0xaBcD", 0xABCD);
        accepted("hex zeros are not significant", "$000000309", 777);
        // Hex digits give a 32-bit pattern, not a magnitude: FFFFFFFF reads as -1, whereas decimal
        // 4294967295 would be above the largest value.
        accepted("hex all ones", "$FFFFFFFF", -1);
        // The limit is on significant digits: ten zeros followed by eight Fs still fit in 32 bits.
        accepted("hex all ones, zero padded", "0x0000000000FFFFFFFF", -1);
        accepted("hex top bit", "$80000000", INT_MIN);
        accepted("hex largest positive", "$7FFFFFFF", INT_MAX);

        refused("empty", "", QStringLiteral("'' is not a valid integer value"));
        refused("spaces only", "   ", QStringLiteral("'   ' is not a valid integer value"));
        refused("trailing space", "777 ", QStringLiteral("'777 ' is not a valid integer value"));
        refused("tab is not skipped", "\t777",
                QStringLiteral("'\t777' is not a valid integer value"));
        refused("line feed is not skipped", "\n777",
                QStringLiteral("'\n777' is not a valid integer value"));
        // Byte 0xA0 is the no-break space in Windows-1251, so the message shows U+00A0. The
        // literal is split because the sevens would otherwise become part of the hex escape.
        refused("no-break space is not skipped",
                "\xA0"
                "777",
                QStringLiteral("'\u00A0777' is not a valid integer value"));
        refused("lone plus", "+", QStringLiteral("'+' is not a valid integer value"));
        refused("lone minus", "-", QStringLiteral("'-' is not a valid integer value"));
        refused("double sign", "+-1", QStringLiteral("'+-1' is not a valid integer value"));
        refused("space after sign", "- 777",
                QStringLiteral("'- 777' is not a valid integer value"));
        refused("above largest", "2147483648",
                QStringLiteral("'2147483648' is not a valid integer value"));
        refused("below smallest", "-2147483649",
                QStringLiteral("'-2147483649' is not a valid integer value"));
        // This is 2^32, whose low 32 bits are all zero; a conversion that checked the range only
        // after wrapping would accept it as 0.
        refused("wraps to zero in 32 bits", "4294967296",
                QStringLiteral("'4294967296' is not a valid integer value"));
        // This is 2^64 + 1, which wraps to 1 in 64 bits, so a wider accumulator alone does not
        // catch it.
        refused("wraps in 64 bits", "18446744073709551617",
                QStringLiteral("'18446744073709551617' is not a valid integer value"));
        refused("letter after digits", "12a", QStringLiteral("'12a' is not a valid integer value"));
        refused("digit groups", "1 2", QStringLiteral("'1 2' is not a valid integer value"));
        refused("lone dollar", "$", QStringLiteral("'$' is not a valid integer value"));
        refused("lone 0x", "0x", QStringLiteral("'0x' is not a valid integer value"));
        refused("lone X", "X", QStringLiteral("'X' is not a valid integer value"));
        refused("0x then space", "0x ", QStringLiteral("'0x ' is not a valid integer value"));
        refused("space after dollar", "$ 309",
                QStringLiteral("'$ 309' is not a valid integer value"));
        // A sign goes with decimal digits only; both prefix spellings are refused after one.
        refused("sign before dollar", "-$309",
                QStringLiteral("'-$309' is not a valid integer value"));
        refused("sign before 0x", "+0x309",
                QStringLiteral("'+0x309' is not a valid integer value"));
        refused("sign after dollar", "$-1", QStringLiteral("'$-1' is not a valid integer value"));
        // The prefix is exactly one zero and an x; a second zero makes the text decimal, where x
        // is not a digit.
        refused("double zero before x", "00x10",
                QStringLiteral("'00x10' is not a valid integer value"));
        refused("not a hex digit", "0x1G", QStringLiteral("'0x1G' is not a valid integer value"));
        refused("lower case past f", "$fg", QStringLiteral("'$fg' is not a valid integer value"));
        refused("hex beyond 32 bits", "0x100000000",
                QStringLiteral("'0x100000000' is not a valid integer value"));
        // Seventeen hex digits, again 2^64 + 1, so the low 64 bits alone would look like a valid
        // 1.
        refused("hex beyond 64 bits", "$10000000000000001",
                QStringLiteral("'$10000000000000001' is not a valid integer value"));
        // A zero byte is a wrong character, not the end of the text, and the message must carry it
        // as well. QChar(0) puts it into the expected string.
        refused("zero byte after digits", bytes("77\0"),
                QStringLiteral("'77") + QChar(0) +
                    QStringLiteral("' is not a valid integer value"));
        // The literal is split here and in the next row because \0 followed by 7 would be read as
        // the single octal escape \07.
        refused("zero byte inside digits",
                bytes("7\0"
                      "7"),
                QStringLiteral("'7") + QChar(0) +
                    QStringLiteral("7' is not a valid integer value"));
        refused("zero byte before digits",
                bytes("\0"
                      "7"),
                QStringLiteral("'") + QChar(0) + QStringLiteral("7' is not a valid integer value"));
        // The input is in Windows-1251 and the expected message in Unicode, so this row also
        // checks that the quoted text is converted.
        refused("cyrillic", "\xEF\xF0\xE8\xE2\xE5\xF2 1",
                QStringLiteral("'привет 1' is not a valid integer value"));
        // Texts that look like placeholders must come back unchanged in the message; substituting
        // into them a second time would alter these two rows.
        refused("placeholder", "%1", QStringLiteral("'%1' is not a valid integer value"));
        refused("placeholders", "1%2%1", QStringLiteral("'1%2%1' is not a valid integer value"));
        refused("markup", "<b>x</b>", QStringLiteral("'<b>x</b>' is not a valid integer value"));
    }

    void strToInt()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        QFETCH(QString, message);

        if (valid) {
            // An exception here is not caught, so a valid row that is refused fails the test.
            QCOMPARE(StrToInt(TestText::Ansi(text)), value);
            return;
        }
        try {
            const int got = StrToInt(TestText::Ansi(text));
            // Reached only when StrToInt returned without throwing; the message then shows the
            // value it made of the text.
            QFAIL(qPrintable(QStringLiteral("accepted as %1").arg(got)));
        } catch (const EConvertError &e) {
            // The message is decoded as UTF-8, although the text passed in was Windows-1251.
            QCOMPARE(TestText::Utf8(e.Message()), message);
            QCOMPARE(QByteArray(e.ClassName()), QByteArray("EConvertError"));
        }
    }

    // Reuses the whole table, columns included, so a new row needs adding in one place only.
    void tryStrToIntAgrees_data() { strToInt_data(); }

    void tryStrToIntAgrees()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, value);

        // Start from a value no row expects, so a success that never stores is caught.
        int got = 0x5A5A5A5A;
        // After a refusal only the result is checked; what got holds then is left open.
        QCOMPARE(TryStrToInt(TestText::Ansi(text), got), valid);
        if (valid)
            QCOMPARE(got, value);
    }
};

QTEST_GUILESS_MAIN(TestStrToInt)
#include "tst_StrToInt.moc"
