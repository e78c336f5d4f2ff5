#include "SendQueue.h"

#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Two connected non-blocking stream sockets with small buffers, so a few kilobytes fill them.
struct SocketPair
{
    int ends[2] = {-1, -1};

    SocketPair()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
            qFatal("socketpair failed");
        const int small = 4096;
        setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~SocketPair()
    {
        for (int fd : ends)
            if (fd >= 0)
                close(fd);
    }
    NativeSocket sender() const { return ends[0]; }

    QByteArray readAvailable()
    {
        QByteArray got;
        char buffer[65536];
        for (ssize_t n; (n = read(ends[1], buffer, sizeof buffer)) > 0;)
            got.append(buffer, n);
        return got;
    }
};

std::string pattern(size_t size, char first)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(first + i % 23);
    return bytes;
}

} // namespace

class TestSendQueue : public QObject
{
    Q_OBJECT

private slots:
    void bytesGoOutInOrderAsTheSocketTakesThem()
    {
        SocketPair pair;
        SendQueue queue;
        const std::string chunks[] = {pattern(100000, 'a'), "", pattern(1, 'z'),
                                      pattern(250000, 'A')};
        std::string all;
        for (const std::string &chunk : chunks) {
            queue.Append(chunk);
            all += chunk;
        }
        QCOMPARE(queue.Pending(), all.size());

        QByteArray received;
        QCOMPARE(queue.SendSome(pair.sender()), 0);
        QVERIFY(queue.Pending() > 0); // the socket took only part: the rest waits
        QVERIFY(queue.Pending() < all.size());
        for (int round = 0; !queue.Empty() && round < 10000; ++round) {
            received += pair.readAvailable();
            QCOMPARE(queue.SendSome(pair.sender()), 0);
            QCOMPARE(queue.Pending() + size_t(received.size()) <= all.size(), true);
        }
        QVERIFY(queue.Empty());
        received += pair.readAvailable();
        QCOMPARE(received.size(), qsizetype(all.size()));
        QVERIFY(received == QByteArray(all.data(), qsizetype(all.size())));
    }

    void textsHandedOverWholeKeepOnlyWhatWasNotSent()
    {
        // The first text's first 10 bytes went out already; the second follows it whole, the
        // third, nothing of which is left, adds nothing.
        SocketPair pair;
        SendQueue queue;
        const std::string first = pattern(5000, 'a'), second = pattern(7000, 'A');
        queue.Append(std::string(first), 10);
        queue.Append(std::string(second), 0);
        queue.Append(std::string("xyz"), 3);
        QCOMPARE(queue.Pending(), first.size() - 10 + second.size());
        QByteArray received;
        for (int round = 0; !queue.Empty() && round < 10000; ++round) {
            QCOMPARE(queue.SendSome(pair.sender()), 0);
            received += pair.readAvailable();
        }
        received += pair.readAvailable();
        const std::string expected = first.substr(10) + second;
        QVERIFY(received == QByteArray(expected.data(), qsizetype(expected.size())));
    }

    void aFailedSendReportsItsCodeAndKeepsTheRest()
    {
        SocketPair pair;
        SendQueue queue;
        queue.Append(pattern(1000, 'a'));
        close(pair.ends[1]);
        pair.ends[1] = -1;
        QCOMPARE(queue.SendSome(pair.sender()), EPIPE);
        QCOMPARE(queue.Pending(), size_t(1000));
        queue.Clear();
        QVERIFY(queue.Empty());
        QCOMPARE(queue.SendSome(pair.sender()), 0); // nothing left to send
    }
};

QTEST_GUILESS_MAIN(TestSendQueue)
#include "tst_SendQueue.moc"
