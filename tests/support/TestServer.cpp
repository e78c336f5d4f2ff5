/*
 * Accepts loopback connections on one thread and runs the script for each on another, with all
 * socket work done through TestSockets. A TestPeer owns its connection's socket and waits in short
 * slices, so that it keeps looking at the server's stopping_ flag. stop() sets that flag, signals
 * wake_ and joins all the threads, which is why the peers may hold references into the server.
 */
#include "TestServer.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

TestPeer::TestPeer(TestSockets::Handle socket, const std::atomic<bool> &stopping,
                   TestSockets::Handle wake)
    : socket_(socket), stopping_(stopping), wake_(wake)
{
}

TestPeer::~TestPeer()
{
    close();
}

// A limit of 0 still checks the socket once, because the deadline is tested only after the wait.
// The 50 ms cap bounds how long a slice lasts before stopping_ is looked at again.
bool TestPeer::waitReadable(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping_ && socket_ != TestSockets::Invalid) {
        const int left = remainingMs(deadline);
        if (TestSockets::WaitReadable(socket_, std::min(left, 50), wake_))
            return true;
        if (left == 0)
            return false;
    }
    return false;
}

bool TestPeer::send(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size() && !stopping_ && socket_ != TestSockets::Invalid) {
        if (!TestSockets::WaitWritable(socket_, 50))
            continue;
        const std::ptrdiff_t sent =
            TestSockets::Send(socket_, bytes.data() + done, bytes.size() - done);
        // A retryable failure leaves done unchanged, so the next round offers the same bytes
        // again.
        if (sent < 0 && !TestSockets::LastCallMayRetry())
            return false;
        if (sent > 0)
            done += std::size_t(sent);
    }
    return done == bytes.size();
}

std::string TestPeer::readSome(int timeoutMs)
{
    if (!waitReadable(timeoutMs))
        return {};
    std::string buffer(256 * 1024, '\0');
    const std::ptrdiff_t got = TestSockets::Receive(socket_, buffer.data(), buffer.size());
    // Only this path sets clientClosed_, so after an empty result closedByClient() tells a closed
    // or failed connection from a timeout.
    if (got <= 0) {
        clientClosed_ = true;
        return {};
    }
    buffer.resize(std::size_t(got));
    return buffer;
}

// count is a minimum to wait for, not a limit: if 30 bytes arrive together, read(10) returns all
// 30. After a timeout it returns the part that came.
std::string TestPeer::read(std::size_t count, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string all;
    while (all.size() < count && !clientClosed_) {
        const std::string some = readSome(remainingMs(deadline));
        if (some.empty())
            break;
        all += some;
    }
    return all;
}

std::string TestPeer::readAll(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string all;
    while (!clientClosed_ && !stopping_ && remainingMs(deadline) > 0)
        all += readSome(remainingMs(deadline));
    return all;
}

// Waits on the wake handle instead of the socket, so incoming data neither ends the wait nor is
// consumed.
void TestPeer::idle(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping_ && remainingMs(deadline) > 0)
        TestSockets::WaitReadable(wake_, std::min(remainingMs(deadline), 50));
}

void TestPeer::close()
{
    TestSockets::Close(socket_);
    socket_ = TestSockets::Invalid;
}

void TestPeer::reset()
{
    if (socket_ == TestSockets::Invalid)
        return;
    TestSockets::Reset(socket_);
    socket_ = TestSockets::Invalid;
}

// The accept thread starts last, once the listener and wake_ it uses exist. Without accepting, no
// script ever runs and connections stay in the listener's queue.
TestServer::TestServer(Script script, int backlog, bool accepting)
    : script_(std::move(script)), listener_(TestSockets::Listen(backlog, &port_)),
      wake_(TestSockets::MakeWake())
{
    if (accepting)
        acceptor_ = std::thread([this] { acceptLoop(); });
}

TestServer::~TestServer()
{
    // Joins the threads first, since they wait on wake_ until they end.
    stop();
    TestSockets::CloseWake(wake_);
}

void TestServer::stop()
{
    if (stopping_.exchange(true))
        return;
    TestSockets::Signal(wake_);
    // Once the accept loop has ended, peers_ can no longer grow, and the lock it takes for each
    // connection is free.
    if (acceptor_.joinable())
        acceptor_.join();
    std::lock_guard<std::mutex> guard(peersLock_);
    for (PeerThread &peer : peers_)
        peer.thread.join();
    peers_.clear();
    TestSockets::Close(listener_);
    listener_ = TestSockets::Invalid;
}

void TestServer::acceptLoop()
{
    while (!stopping_) {
        if (!TestSockets::WaitReadable(listener_, 100, wake_.readEnd))
            continue;
        const TestSockets::Handle socket = TestSockets::Accept(listener_);
        if (socket == TestSockets::Invalid)
            continue;
        ++accepted_;
        std::lock_guard<std::mutex> guard(peersLock_);
        reapFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        // done is shared with the thread because the entry in peers_ may move when the vector
        // grows or shrinks. The inner block closes the connection before finished_ counts it.
        std::thread thread([this, socket, done] {
            {
                TestPeer peer(socket, stopping_, wake_.readEnd);
                script_(peer);
            }
            ++finished_;
            *done = true;
        });
        peers_.push_back({std::move(thread), done});
    }
}

// Joins the threads of connections whose scripts have ended, so a long test does not pile up
// their stacks.
void TestServer::reapFinished()
{
    // The caller must hold peersLock_. The join is short, as setting done is the last thing the
    // thread's code does.
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (*it->done) {
            it->thread.join();
            it = peers_.erase(it);
        } else {
            ++it;
        }
    }
}

TestServer::Script TestServer::echo()
{
    // An empty read ends the echo, so a client silent for 60 seconds is dropped just like one that
    // closed.
    return [](TestPeer &peer) {
        while (true) {
            const std::string some = peer.readSome(60000);
            if (some.empty() || !peer.send(some))
                return;
        }
    };
}

TestServer::Script TestServer::sendThenClose(std::string bytes)
{
    return [bytes](TestPeer &peer) {
        peer.send(bytes);
        peer.close();
    };
}

TestServer::Script TestServer::sendThenReset(std::string bytes)
{
    return [bytes](TestPeer &peer) {
        peer.send(bytes);
        // Let the bytes reach the client before the reset overtakes them.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.reset();
    };
}

TestServer::Script TestServer::neverRead(int holdMs)
{
    return [holdMs](TestPeer &peer) { peer.idle(holdMs); };
}

TestServer::Script TestServer::flood(std::size_t total, std::size_t chunk)
{
    // Byte n of the stream is 'a' + n % 26 whatever the chunk, so a client can check data by
    // offset: with chunks of 65536 the second block starts with q, as 65536 % 26 is 16. chunk must
    // not be 0, or the loop makes no progress.
    return [total, chunk](TestPeer &peer) {
        std::string block(chunk, '\0');
        std::size_t sent = 0;
        while (sent < total) {
            const std::size_t now = std::min(chunk, total - sent);
            for (std::size_t i = 0; i < now; ++i)
                block[i] = char('a' + (sent + i) % 26);
            if (!peer.send(block.substr(0, now)))
                return;
            sent += now;
        }
        peer.close();
    };
}

TestServer::Script TestServer::record(std::shared_ptr<std::string> sink,
                                      std::shared_ptr<std::mutex> lock)
{
    return [sink, lock](TestPeer &peer) {
        while (true) {
            const std::string some = peer.readSome(60000);
            if (some.empty())
                return;
            std::lock_guard<std::mutex> guard(*lock);
            sink->append(some);
        }
    };
}

FullBacklog::FullBacklog()
{
    for (int i = 0; i < 3; ++i)
        fillers_.push_back(TestSockets::StartConnect(server_.port()));
    // Gives the connects time to reach the listener's queue before a test makes its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

FullBacklog::~FullBacklog()
{
    // The fillers stay open until here, since they are what keeps the queue occupied.
    for (TestSockets::Handle filler : fillers_)
        TestSockets::Close(filler);
}
