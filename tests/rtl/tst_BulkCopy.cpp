#include "BulkCopy.h"

#include <QTest>
#include <vector>

// The copy into a store goes past the cache for large sizes, in 64-byte strides from a 16-byte
// aligned destination: its head, its tail and its neighbours are where it could go wrong.
class TestBulkCopy : public QObject
{
    Q_OBJECT

private slots:
    void copiesExactlyTheBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("misalignment");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("small, unaligned") << 1000 << 3;
        QTest::newRow("just below streaming") << 64 * 1024 - 1 << 5;
        QTest::newRow("streaming, aligned, whole strides") << 64 * 1024 << 0;
        QTest::newRow("streaming, unaligned head and tail") << 256 * 1024 + 37 << 9;
        QTest::newRow("streaming, head of 15") << 100 * 1024 + 63 << 1;
    }

    void copiesExactlyTheBytes()
    {
        QFETCH(int, size);
        QFETCH(int, misalignment);
        std::vector<char> from(size_t(size) + 1);
        for (size_t i = 0; i < from.size(); ++i)
            from[i] = char(i * 131 + i / 257);
        constexpr int Guard = 64;
        std::vector<char> to(size_t(size) + 2 * Guard + 16, '\x5a');
        char *base = to.data() + Guard;
        base += (16 - reinterpret_cast<quintptr>(base) % 16) % 16 + misalignment;

        Rtl::CopyIntoStore(base, from.data(), size_t(size));

        QVERIFY(std::equal(base, base + size, from.begin()));
        for (char *at = to.data(); at < base; ++at)
            QCOMPARE(*at, '\x5a');
        for (char *at = base + size; at < to.data() + to.size(); ++at)
            QCOMPARE(*at, '\x5a');
    }
};

QTEST_APPLESS_MAIN(TestBulkCopy)
#include "tst_BulkCopy.moc"
