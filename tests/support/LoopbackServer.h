/*
 * Forwards a Qt-typed server interface to TestServer and TestPeer, copying bytes between
 * QByteArray and std::string on the way. A script written against Peer is wrapped in a lambda that
 * builds a Peer around the TestPeer of each connection, on that connection's thread. The
 * ready-made scripts skip this step and run on TestPeer directly, except record, which appends to
 * a QByteArray and so goes through Peer.
 */
#pragma once

#include "TestServer.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <mutex>

// The test server of TestServer.h in the Qt Tests' own types: bytes as QByteArray.
class Peer
{
public:
    // Holds only a reference: the TestPeer owns the socket and must outlive this object, so a
    // script must not keep its Peer after returning.
    explicit Peer(TestPeer &peer) : peer_(peer) {}

    bool send(const QByteArray &bytes) { return peer_.send(bytes.toStdString()); }
    QByteArray readSome(int timeoutMs = 5000) { return bytes(peer_.readSome(timeoutMs)); }
    QByteArray read(qsizetype count, int timeoutMs = 5000)
    {
        return bytes(peer_.read(std::size_t(count), timeoutMs));
    }
    QByteArray readAll(int timeoutMs = 5000) { return bytes(peer_.readAll(timeoutMs)); }
    void idle(int timeoutMs = 60000) { peer_.idle(timeoutMs); }
    void close() { peer_.close(); }
    void reset() { peer_.reset(); }
    bool closedByClient() const { return peer_.closedByClient(); }
    int fd() const { return int(peer_.handle()); }

private:
    // Passes the length explicitly, so zero bytes inside the data are kept.
    static QByteArray bytes(const std::string &text)
    {
        return QByteArray(text.data(), qsizetype(text.size()));
    }
    TestPeer &peer_;
};

class LoopbackServer
{
public:
    using Script = std::function<void(Peer &)>;

    // The wrapper owns the script, and connections open at the same time call that one script
    // concurrently, so anything it captures by reference or pointer needs its own locking.
    explicit LoopbackServer(Script script, int backlog = 16, bool accepting = true)
        : server_(
              [script = std::move(script)](TestPeer &peer) {
                  Peer qtPeer(peer);
                  script(qtPeer);
              },
              backlog, accepting)
    {
    }
    // One of TestServer's ready-made scripts.
    explicit LoopbackServer(TestServer::Script script) : server_(std::move(script)) {}

    quint16 port() const { return server_.port(); }
    int accepted() const { return server_.accepted(); }
    int finished() const { return server_.finished(); }
    void stop() { server_.stop(); }

    static quint16 closedPort() { return TestSockets::ClosedPort(); }

    // Returns TestServer's script type, which selects the constructor below with its default
    // backlog and accepting.
    static TestServer::Script echo() { return TestServer::echo(); }
    static TestServer::Script sendThenClose(const QByteArray &bytes)
    {
        return TestServer::sendThenClose(bytes.toStdString());
    }
    static TestServer::Script sendThenReset(const QByteArray &bytes)
    {
        return TestServer::sendThenReset(bytes.toStdString());
    }
    static TestServer::Script neverRead(int holdMs = 60000)
    {
        return TestServer::neverRead(holdMs);
    }
    static TestServer::Script flood(qsizetype total, qsizetype chunk = 64 * 1024)
    {
        return TestServer::flood(std::size_t(total), std::size_t(chunk));
    }
    // Reads everything the client sends into `sink` until it closes.
    static Script record(std::shared_ptr<QByteArray> sink, std::shared_ptr<std::mutex> lock);

private:
    TestServer server_;
};

inline LoopbackServer::Script LoopbackServer::record(std::shared_ptr<QByteArray> sink,
                                                     std::shared_ptr<std::mutex> lock)
{
    return [sink, lock](Peer &peer) {
        while (true) {
            const QByteArray some = peer.readSome(60000);
            if (some.isEmpty())
                return;
            // Taken after the wait and only for the append, so a test can read sink under the same
            // lock while the script waits for more.
            std::lock_guard<std::mutex> guard(*lock);
            sink->append(some);
        }
    };
}

// Sockets this process has open now.
inline int openSockets()
{
    return TestSockets::OpenSockets();
}
