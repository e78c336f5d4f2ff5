#pragma once

#include "TestSockets.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One accepted connection of the test server, driven by a script on its own thread. Every call
// gives up when the server stops, so a script never outlives its test.
class TestPeer
{
public:
    TestPeer(TestSockets::Handle socket, const std::atomic<bool> &stopping,
             TestSockets::Handle wake);
    ~TestPeer();
    TestPeer(const TestPeer &) = delete;
    TestPeer &operator=(const TestPeer &) = delete;

    bool send(const std::string &bytes);
    // Waits up to timeoutMs for some bytes; empty when the client closed, failed or time ran out.
    std::string readSome(int timeoutMs = 5000);
    // Reads until `count` bytes came, the client closed, or time ran out.
    std::string read(std::size_t count, int timeoutMs = 5000);
    // Reads until the client closes (or time runs out).
    std::string readAll(int timeoutMs = 5000);
    // Waits until the server stops or time runs out, reading nothing.
    void idle(int timeoutMs = 60000);
    void close();
    void reset(); // close with SO_LINGER 0: the client sees a reset
    bool closedByClient() const { return clientClosed_; }
    TestSockets::Handle handle() const { return socket_; }

private:
    bool waitReadable(int timeoutMs);
    TestSockets::Handle socket_;
    const std::atomic<bool> &stopping_;
    TestSockets::Handle wake_;
    bool clientClosed_ = false;
};

// A TCP server on 127.0.0.1 with an ephemeral port. Each accepted connection runs the script on a
// thread of its own.
class TestServer
{
public:
    using Script = std::function<void(TestPeer &)>;

    explicit TestServer(Script script, int backlog = 16, bool accepting = true);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }
    int finished() const { return finished_; }
    void stop();

    // Ready-made scripts.
    static Script echo();
    static Script sendThenClose(std::string bytes);
    static Script sendThenReset(std::string bytes);
    static Script neverRead(int holdMs = 60000);
    static Script flood(std::size_t total, std::size_t chunk = 64 * 1024);
    // Reads everything the client sends into `sink` until it closes.
    static Script record(std::shared_ptr<std::string> sink, std::shared_ptr<std::mutex> lock);

private:
    void acceptLoop();
    void reapFinished();

    Script script_;
    std::uint16_t port_ = 0; // before the listener, which sets it
    TestSockets::Handle listener_ = TestSockets::Invalid;
    TestSockets::Wake wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> finished_{0};
    std::thread acceptor_;
    struct PeerThread
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex peersLock_;
    std::vector<PeerThread> peers_;
};

// A listener whose accept queue is full: a further connect to it stays pending.
class FullBacklog
{
public:
    FullBacklog();
    ~FullBacklog();
    FullBacklog(const FullBacklog &) = delete;
    FullBacklog &operator=(const FullBacklog &) = delete;
    std::uint16_t port() const { return server_.port(); }

private:
    TestServer server_{TestServer::neverRead(), 0, false};
    std::vector<TestSockets::Handle> fillers_;
};
