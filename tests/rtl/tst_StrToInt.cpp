#include "SharedRules.h"
#include "SysUtils.h"
#include "TestText.h"

#include <QTest>
#include <climits>

namespace {

void accepted(const char *name, const QByteArray &text, int value)
{
    QTest::newRow(name) << text << true << value << QString();
}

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

        // One table for every platform: the Windows tests run the same rows.
        for (const SharedRules::StrToIntCase &c : SharedRules::StrToIntCases) {
            if (c.valid)
                accepted(c.name.data(), TestText::Bytes(c.text), c.value);
            else
                refused(c.name.data(), TestText::Bytes(c.text),
                        QString::fromUtf8(c.message.data(), qsizetype(c.message.size())));
        }
    }

    void strToInt()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        QFETCH(QString, message);

        if (valid) {
            QCOMPARE(StrToInt(TestText::Ansi(text)), value);
            return;
        }
        try {
            const int got = StrToInt(TestText::Ansi(text));
            QFAIL(qPrintable(QStringLiteral("accepted as %1").arg(got)));
        } catch (const EConvertError &e) {
            QCOMPARE(TestText::Utf8(e.Message()), message);
            QCOMPARE(QByteArray(e.ClassName()), QByteArray("EConvertError"));
        }
    }

    void tryStrToIntAgrees_data() { strToInt_data(); }

    void tryStrToIntAgrees()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(int, value);

        // Start from a value no row expects, so a success that never stores is caught.
        int got = 0x5A5A5A5A;
        QCOMPARE(TryStrToInt(TestText::Ansi(text), got), valid);
        if (valid)
            QCOMPARE(got, value);
    }
};

QTEST_GUILESS_MAIN(TestStrToInt)
#include "tst_StrToInt.moc"
