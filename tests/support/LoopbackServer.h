#pragma once

#include <QByteArray>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One accepted connection of the test server, driven by a script on its own thread. Every call
// gives up when the server stops, so a script never outlives its test.
class Peer
{
public:
    Peer(int fd, const std::atomic<bool> &stopping, int wakeFd);
    ~Peer();

    bool send(const QByteArray &bytes);
    // Waits up to timeoutMs for some bytes; empty when the client closed, failed or time ran out.
    QByteArray readSome(int timeoutMs = 5000);
    // Reads until `count` bytes came, the client closed, or time ran out.
    QByteArray read(qsizetype count, int timeoutMs = 5000);
    // Reads until the client closes (or time runs out).
    QByteArray readAll(int timeoutMs = 5000);
    // Waits until the server stops or time runs out, reading nothing.
    void idle(int timeoutMs = 60000);
    void close();
    void reset(); // close with SO_LINGER 0: the client sees a reset
    bool closedByClient() const { return clientClosed_; }
    int fd() const { return fd_; }

private:
    bool waitReadable(int timeoutMs);
    int fd_;
    const std::atomic<bool> &stopping_;
    int wakeFd_;
    bool clientClosed_ = false;
};

// A TCP server on 127.0.0.1 with an ephemeral port. Each accepted connection runs the script on a
// thread of its own; what the scripts read is recorded in order.
class LoopbackServer
{
public:
    using Script = std::function<void(Peer &)>;

    explicit LoopbackServer(Script script, int backlog = 16, bool accepting = true);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    quint16 port() const { return port_; }
    int accepted() const { return accepted_; }
    int finished() const { return finished_; }
    void stop();

    // A port on 127.0.0.1 where nothing listens: connecting there is refused.
    static quint16 closedPort();

    // Ready-made scripts.
    static Script echo();
    static Script sendThenClose(QByteArray bytes);
    static Script sendThenReset(QByteArray bytes);
    static Script neverRead(int holdMs = 60000);
    static Script flood(qsizetype total, qsizetype chunk = 64 * 1024);
    // Reads everything the client sends into `sink` until it closes.
    static Script record(std::shared_ptr<QByteArray> sink, std::shared_ptr<std::mutex> lock);

private:
    void acceptLoop();

    Script script_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> finished_{0};
    std::thread acceptor_;
    struct PeerThread
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinished();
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
    quint16 port() const { return server_.port(); }

private:
    LoopbackServer server_{LoopbackServer::neverRead(), 0, false};
    std::vector<int> fillers_;
};

// Sockets this process has open now.
int openSockets();
