#include "SendQueue.h"
#include "TestLoop.h"
#include "TestSockets.h"

#include <string>

namespace {

// Two connected non-blocking stream sockets with small buffers, so a few kilobytes fill them.
struct SocketPair
{
    TestSockets::Pair ends = TestSockets::SmallPair();

    ~SocketPair()
    {
        TestSockets::Close(ends.sender);
        TestSockets::Close(ends.receiver);
    }
    NativeSocket sender() const { return ends.sender; }

    // Waits until bytes have come (the sender's are on their way) and reads them.
    std::string readComing()
    {
        TestSockets::WaitReadable(ends.receiver, 5000);
        return readAvailable();
    }

    std::string readAvailable()
    {
        std::string got;
        char buffer[65536];
        for (std::ptrdiff_t n;
             (n = TestSockets::Receive(ends.receiver, buffer, sizeof buffer)) > 0;)
            got.append(buffer, std::size_t(n));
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

KLIENT_CASE(bytesGoOutInOrderAsTheSocketTakesThem)
{
    SocketPair pair;
    KLIENT_REQUIRE(pair.ends.receiver != TestSockets::Invalid);
    SendQueue queue;
    const std::string chunks[] = {pattern(100000, 'a'), "", pattern(1, 'z'), pattern(250000, 'A')};
    std::string all;
    for (const std::string &chunk : chunks) {
        queue.Append(chunk);
        all += chunk;
    }
    KLIENT_COMPARE(queue.Pending(), all.size());

    std::string received;
    KLIENT_COMPARE(queue.SendSome(pair.sender()), 0);
    KLIENT_CHECK(queue.Pending() > 0); // the socket took only part: the rest waits
    KLIENT_CHECK(queue.Pending() < all.size());
    for (int round = 0; !queue.Empty() && round < 10000; ++round) {
        received += pair.readComing();
        KLIENT_COMPARE(queue.SendSome(pair.sender()), 0);
        KLIENT_CHECK(queue.Pending() + received.size() <= all.size());
    }
    KLIENT_CHECK(queue.Empty());
    // What the socket took may still be on its way.
    TestLoop::RunUntil([&] {
        received += pair.readAvailable();
        return received.size() >= all.size();
    });
    KLIENT_COMPARE(received.size(), all.size());
    KLIENT_CHECK(received == all);
}

KLIENT_CASE(textsHandedOverWholeKeepOnlyWhatWasNotSent)
{
    // The first text's first 10 bytes went out already; the second follows it whole, the
    // third, nothing of which is left, adds nothing.
    SocketPair pair;
    KLIENT_REQUIRE(pair.ends.receiver != TestSockets::Invalid);
    SendQueue queue;
    const std::string first = pattern(5000, 'a'), second = pattern(7000, 'A');
    queue.Append(std::string(first), 10);
    queue.Append(std::string(second), 0);
    queue.Append(std::string("xyz"), 3);
    KLIENT_COMPARE(queue.Pending(), first.size() - 10 + second.size());
    std::string received;
    for (int round = 0; !queue.Empty() && round < 10000; ++round) {
        KLIENT_COMPARE(queue.SendSome(pair.sender()), 0);
        received += pair.readComing();
    }
    const std::string expected = first.substr(10) + second;
    TestLoop::RunUntil([&] {
        received += pair.readAvailable();
        return received.size() >= expected.size();
    });
    KLIENT_CHECK(received == expected);
}

KLIENT_CASE(aFailedSendReportsItsCodeAndKeepsTheRest)
{
    SocketPair pair;
    KLIENT_REQUIRE(pair.ends.receiver != TestSockets::Invalid);
    SendQueue queue;
    queue.Append(pattern(1000, 'a'));
    TestSockets::CloseReceiver(pair.ends);
    KLIENT_COMPARE(queue.SendSome(pair.sender()), TestSockets::Errors().peerGone);
    KLIENT_COMPARE(queue.Pending(), size_t(1000));
    queue.Clear();
    KLIENT_CHECK(queue.Empty());
    KLIENT_COMPARE(queue.SendSome(pair.sender()), 0); // nothing left to send
}

int main(int argc, char **argv)
{
    return TestLoop::Main(argc, argv);
}
