#include "RelayServer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Generous: these waits only end early on success, so a slow machine is never a failure.
constexpr int Patience = 60000;

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(Patience))
        return nullptr;
    return socket;
}

// Accepted and relayed to from now on.
bool joined(const RelayServer &relay, qsizetype clients)
{
    return QTest::qWaitFor([&] { return relay.clientCount() == clients; }, Patience);
}

// Collects into `got` until it holds at least `size` bytes.
bool receive(QTcpSocket &socket, QByteArray &got, qsizetype size)
{
    return QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return got.size() >= size;
        },
        Patience);
}

QByteArray pattern(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (char &c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Sends chunk by chunk, each read back in full by every socket in `readers`, until bytes wait
// in the relay: those wait for the clients that do not read. False if that never happens.
bool sendUntilQueued(const RelayServer &relay, QTcpSocket &sender,
                     const std::vector<QTcpSocket *> &readers, QByteArray &sent)
{
    std::vector<QByteArray> got(readers.size());
    for (quint32 i = 0; relay.queuedBytes() == 0; ++i) {
        if (sent.size() >= 64 * 1024 * 1024)
            return false;
        const QByteArray bytes = pattern(64 * 1024, i);
        sender.write(bytes);
        sent += bytes;
        for (std::size_t r = 0; r < readers.size(); ++r) {
            if (!receive(*readers[r], got[r], sent.size()) || got[r] != sent)
                return false;
        }
    }
    return true;
}

// A plain socket the test reads from only when it chooses, with a small receive window so
// the relay's queue for it fills soon.
class RawClient
{
public:
    explicit RawClient(quint16 port, int window = 4096)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (window > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    QByteArray endpoint() const
    {
        sockaddr_in self{};
        socklen_t length = sizeof self;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&self), &length);
        return "127.0.0.1:" + QByteArray::number(ntohs(self.sin_port));
    }

    // Takes up to `most` bytes the kernel holds now, without waiting.
    qsizetype readNow(QByteArray &got, qsizetype most)
    {
        QByteArray buffer(most, Qt::Uninitialized);
        const ssize_t n = ::recv(fd_, buffer.data(), size_t(most), MSG_DONTWAIT);
        if (n > 0)
            got.append(buffer.constData(), n);
        return n > 0 ? n : 0;
    }

    // Reads on, with the event loop running, until the relay's close shows; false if it never
    // does.
    bool readUntilClosed(QByteArray &got)
    {
        return QTest::qWaitFor(
            [&] {
                char buffer[65536];
                for (;;) {
                    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0)
                        got.append(buffer, n);
                    else if (n == 0 || errno == ECONNRESET)
                        return true;
                    else if (errno != EINTR)
                        return false;
                }
            },
            Patience);
    }

private:
    int fd_;
    bool connected_ = false;
};

// A clock the test moves by hand, so the stall limit never depends on how fast the machine is.
struct ManualClock
{
    std::chrono::milliseconds now{0};
    RelayServer::Clock source()
    {
        return [this] { return now; };
    }
};

// A listening socket on a free loopback port, as a service manager would hand it over.
class Listener
{
public:
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 &&
            ::listen(fd_, 64) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&at), &length) == 0)
            port_ = ntohs(at.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    int fd() const { return fd_; }
    quint16 port() const { return port_; }

private:
    int fd_;
    quint16 port_ = 0;
};

// A port nothing listens on right now, for programs that must bind it themselves.
quint16 freePort()
{
    return Listener().port();
}

// The real program, its output gathered as it comes.
class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(Patience);
        }
    }

    void start(const QStringList &arguments)
    {
        process.start(QStringLiteral(KLIENT_SERVER_PATH), arguments);
    }

    // Started as a service manager starts it: the listening socket as descriptor 3, announced
    // by LISTEN_FDS (`count`) and LISTEN_PID.
    void startActivated(const Listener &listener, const QStringList &arguments = {},
                        const char *count = "1")
    {
        const int fd = listener.fd();
        process.setChildProcessModifier([fd, count] {
            if (fd == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(fd, 3);
            char pid[32];
            std::snprintf(pid, sizeof pid, "%d", int(::getpid()));
            ::setenv("LISTEN_PID", pid, 1);
            ::setenv("LISTEN_FDS", count, 1);
        });
        start(arguments);
    }

    // The port from the "listening on" line, or 0.
    quint16 waitForListening()
    {
        if (!QTest::qWaitFor([&] { return process.canReadLine(); }, Patience))
            return 0;
        const QString line = QString::fromUtf8(process.readLine());
        static const QRegularExpression listening(
            QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\\n$"));
        const QRegularExpressionMatch match = listening.match(line);
        return match.hasMatch() ? match.captured(1).toUShort() : 0;
    }

    bool waitForLog(const QByteArray &text)
    {
        return QTest::qWaitFor(
            [&] {
                log += process.readAllStandardError();
                return log.contains(text);
            },
            Patience);
    }

    QProcess process;
    QByteArray log;
};

enum Leave { Close, HalfClose, Abort, Reset };

QByteArray endpointOf(const QTcpSocket &socket)
{
    return "127.0.0.1:" + QByteArray::number(socket.localPort());
}

} // namespace

class tst_RelayServer : public QObject
{
    Q_OBJECT

private slots:
    void relaysBytesUnchangedToEveryone_data();
    void relaysBytesUnchangedToEveryone();
    void slowReaderPacesTheSender();
    void dropsOnlyClientThatTakesNothing();
    void stallLimitCountsFromLastProgress();
    void halfClosingSenderGetsItsOwnWords();
    void broadcastsToTwoHundredClients();
    void leavingClientDoesNotDisturbOthers_data();
    void leavingClientDoesNotDisturbOthers();
    void programRelaysAndStopsOnSignal_data();
    void programRelaysAndStopsOnSignal();
    void programRefusesPortInUse();
    void programTakesStrictPorts_data();
    void programTakesStrictPorts();
    void programRefusesAHandOverItCannotServe_data();
    void programRefusesAHandOverItCannotServe();
    void programUnderSystemdSocketActivate();
};

void tst_RelayServer::relaysBytesUnchangedToEveryone_data()
{
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("privet in UTF-8")
        << QByteArray("\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    QByteArray everyByte(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        everyByte[i] = static_cast<char>(i);
    QTest::newRow("all 256 byte values") << everyByte;
    QTest::newRow("4 MiB, split on the way") << pattern(4 * 1024 * 1024, 1);
}

void tst_RelayServer::relaysBytesUnchangedToEveryone()
{
    QFETCH(QByteArray, payload);
    RelayServer relay;
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    const auto sender = connectTo(relay.serverPort());
    const auto other = connectTo(relay.serverPort());
    QVERIFY(sender && other);
    QVERIFY(joined(relay, 2));

    sender->write(payload);

    QByteArray echoed, relayed;
    QVERIFY(receive(*sender, echoed, payload.size()));
    QVERIFY(receive(*other, relayed, payload.size()));
    QCOMPARE(echoed, payload);
    QCOMPARE(relayed, payload);
}

void tst_RelayServer::slowReaderPacesTheSender()
{
    ManualClock clock; // never moves: no one may be dropped here, however slow the machine
    RelayServer relay;
    relay.setClock(clock.source());
    relay.setQueueLimit(256 * 1024);
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    QSignalSpy dropped(&relay, &RelayServer::clientDropped);
    const auto sender = connectTo(relay.serverPort());
    QVERIFY(sender);
    RawClient slow(relay.serverPort(), 64 * 1024);
    QVERIFY(slow.connected());
    QVERIFY(joined(relay, 2));

    // As fast as the sender's socket takes it, against a reader taking 32 KiB a turn.
    const QByteArray sent = pattern(8 * 1024 * 1024, 3);
    sender->write(sent);
    QByteArray echoed, relayed;
    qint64 mostQueued = 0;
    bool heldBack = false;
    const bool done = QTest::qWaitFor(
        [&] {
            QCoreApplication::processEvents();
            echoed += sender->readAll();
            slow.readNow(relayed, 32 * 1024);
            mostQueued = std::max(mostQueued, relay.queuedBytes());
            heldBack = heldBack || relay.isHoldingBack();
            return relayed.size() >= sent.size() && echoed.size() >= sent.size();
        },
        Patience);
    QVERIFY(done);
    QVERIFY(dropped.isEmpty());
    QCOMPARE(relayed, sent);
    QCOMPARE(echoed, sent);
    QVERIFY(heldBack);
    // Each of the two queues stays within the limit plus one read.
    QVERIFY2(mostQueued <= 2 * (relay.queueLimit() + 64 * 1024),
             QByteArray::number(mostQueued).constData());
}

void tst_RelayServer::dropsOnlyClientThatTakesNothing()
{
    ManualClock clock;
    RelayServer relay;
    relay.setClock(clock.source());
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    QSignalSpy dropped(&relay, &RelayServer::clientDropped);
    const auto sender = connectTo(relay.serverPort());
    const auto reader = connectTo(relay.serverPort());
    QVERIFY(sender && reader);
    RawClient stuck(relay.serverPort());
    QVERIFY(stuck.connected());
    QVERIFY(joined(relay, 3));

    // Whatever waits in the relay then waits for the stuck client alone.
    QByteArray sent;
    QVERIFY(sendUntilQueued(relay, *sender, {sender.get(), reader.get()}, sent));
    // More than its limit piles up for it, so the room is held back: the others get only part
    // of what follows until the stuck client is gone.
    relay.setQueueLimit(64 * 1024);
    const QByteArray more = pattern(4 * 1024 * 1024, 1000);
    sent += more;
    sender->write(more);
    QVERIFY(QTest::qWaitFor([&] { return relay.isHoldingBack(); }, Patience));
    const QString stuckPeer = QString::fromLatin1(stuck.endpoint());
    QVERIFY(QTest::qWaitFor([&] { return relay.queuedBytes() == relay.bytesWaitingFor(stuckPeer); },
                            Patience));

    clock.now += relay.stallLimit() - std::chrono::milliseconds(1);
    relay.checkProgress();
    QVERIFY(dropped.isEmpty());
    clock.now += std::chrono::milliseconds(1);
    relay.checkProgress();
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.first().at(0).toString(), stuckPeer);
    QVERIFY(dropped.first().at(1).toLongLong() > relay.queueLimit());
    QCOMPARE(dropped.first().at(2).value<std::chrono::milliseconds>(), relay.stallLimit());
    QCOMPARE(relay.clientCount(), 2);

    // The others go on as before, the hold released.
    QByteArray echoed, relayed;
    QVERIFY(receive(*sender, echoed, more.size()));
    QVERIFY(receive(*reader, relayed, more.size()));
    QCOMPARE(echoed, more);
    QCOMPARE(relayed, more);
    QVERIFY(!relay.isHoldingBack());

    // The stuck client was really cut off, and was only ever given a true prefix.
    QByteArray stuckGot;
    QVERIFY(stuck.readUntilClosed(stuckGot));
    QVERIFY(stuckGot.size() < sent.size());
    QVERIFY(sent.startsWith(stuckGot));
}

void tst_RelayServer::stallLimitCountsFromLastProgress()
{
    ManualClock clock;
    RelayServer relay;
    relay.setClock(clock.source());
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    QSignalSpy dropped(&relay, &RelayServer::clientDropped);
    const auto sender = connectTo(relay.serverPort());
    QVERIFY(sender);
    RawClient slow(relay.serverPort());
    QVERIFY(slow.connected());
    QVERIFY(joined(relay, 2));

    // Bytes wait for a reader that has not read yet: long idle before that does not count.
    clock.now += 10 * relay.stallLimit();
    QByteArray sent;
    QVERIFY(sendUntilQueued(relay, *sender, {sender.get()}, sent));
    // Far more than the kernel and the relay's limit hold, so bytes wait all along below.
    const QByteArray more = pattern(8 * 1024 * 1024, 77);
    sender->write(more);
    sent += more;
    QVERIFY(QTest::qWaitFor([&] { return relay.isHoldingBack(); }, Patience));

    // Each read comes after most of the limit, never all of it: never dropped, though bytes
    // have waited for several limits in all.
    QByteArray got;
    for (int round = 0; round < 6; ++round) {
        clock.now += relay.stallLimit() * 3 / 4;
        relay.checkProgress();
        QVERIFY(dropped.isEmpty());
        QVERIFY(relay.queuedBytes() > 0);
        const qint64 before = relay.bytesSentTo(QString::fromLatin1(slow.endpoint()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                slow.readNow(got, 4096);
                return relay.bytesSentTo(QString::fromLatin1(slow.endpoint())) > before;
            },
            Patience));
    }
    QCOMPARE(relay.clientCount(), 2);
    QVERIFY(got.size() > 0);
    QVERIFY(sent.startsWith(got));

    // And once it stops reading, the limit is counted from its last read.
    clock.now += relay.stallLimit();
    relay.checkProgress();
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.first().at(0).toString().toLatin1(), slow.endpoint());
}

void tst_RelayServer::halfClosingSenderGetsItsOwnWords()
{
    ManualClock clock; // the sender reads only at the end, and must not be dropped for it
    RelayServer relay;
    relay.setClock(clock.source());
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    QSignalSpy left(&relay, &RelayServer::clientDisconnected);
    const auto other = connectTo(relay.serverPort());
    QVERIFY(other);
    relay.setQueueLimit(32 * 1024 * 1024); // the whole echo may wait: nothing is held back
    // A small window and no reading till the end: most of the echo still waits in the relay
    // when the end of file arrives.
    RawClient sender(relay.serverPort());
    QVERIFY(sender.connected());
    QVERIFY(joined(relay, 2));

    // Written and half-closed before reading a byte: the end of file reaches the relay while
    // most of the echo still waits there.
    const QByteArray words = pattern(12 * 1024 * 1024, 9);
    qsizetype written = 0;
    while (written < words.size()) {
        const ssize_t n = ::send(sender.fd(), words.constData() + written,
                                 size_t(words.size() - written), MSG_DONTWAIT);
        QVERIFY(n > 0 || errno == EAGAIN);
        written += std::max<ssize_t>(n, 0);
        QCoreApplication::processEvents();
    }
    QSignalSpy halfClosed(&relay, &RelayServer::clientHalfClosed);
    QCOMPARE(::shutdown(sender.fd(), SHUT_WR), 0);
    QVERIFY(halfClosed.wait(Patience));
    QCOMPARE(halfClosed.first().at(0).toString().toLatin1(), sender.endpoint());
    QVERIFY(halfClosed.first().at(1).toLongLong() > 0);

    QByteArray echoed, relayed;
    QVERIFY(sender.readUntilClosed(echoed));
    QCOMPARE(echoed.size(), words.size());
    QCOMPARE(echoed, words);
    QVERIFY(receive(*other, relayed, words.size()));
    QCOMPARE(relayed, words);
    QCOMPARE(relay.clientCount(), 1);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().at(0).toString().toLatin1(), sender.endpoint());
}

void tst_RelayServer::broadcastsToTwoHundredClients()
{
    constexpr int Clients = 200;
    RelayServer relay;
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, relay.serverPort());
    }
    QVERIFY(joined(relay, Clients));

    const QByteArray message = "to all two hundred\n";
    clients[Clients / 2]->write(message);

    for (const auto &client : clients) {
        QByteArray got;
        QVERIFY(receive(*client, got, message.size()));
        QCOMPARE(got, message);
    }
}

void tst_RelayServer::leavingClientDoesNotDisturbOthers_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QByteArray>("farewell");

    QTest::newRow("closes right after a short message") << int(Close) << QByteArray("bye\n");
    // Reading on till the end: closing on an unread echo would reset the connection and lose
    // the tail in flight, as TCP does.
    QTest::newRow("half-closes after a long message") << int(HalfClose) << pattern(1024 * 1024, 7);
    QTest::newRow("aborts") << int(Abort) << QByteArray();
    QTest::newRow("resets") << int(Reset) << QByteArray();
}

void tst_RelayServer::leavingClientDoesNotDisturbOthers()
{
    QFETCH(int, how);
    QFETCH(QByteArray, farewell);
    RelayServer relay;
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    QSignalSpy left(&relay, &RelayServer::clientDisconnected);
    const auto a = connectTo(relay.serverPort());
    const auto b = connectTo(relay.serverPort());
    auto leaving = connectTo(relay.serverPort());
    QVERIFY(a && b && leaving);
    QVERIFY(joined(relay, 3));
    const QByteArray leaver = endpointOf(*leaving);

    if (!farewell.isEmpty())
        leaving->write(farewell);
    switch (Leave(how)) {
    case Close:
        leaving->disconnectFromHost();
        break;
    case HalfClose:
        QVERIFY(QTest::qWaitFor([&] { return leaving->bytesToWrite() == 0; }, Patience));
        QCOMPARE(::shutdown(int(leaving->socketDescriptor()), SHUT_WR), 0);
        break;
    case Reset: {
        const linger now{1, 0};
        ::setsockopt(int(leaving->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        leaving->abort();
        break;
    }
    case Abort:
        leaving->abort();
        break;
    }
    QVERIFY(joined(relay, 2));
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().at(0).toString().toLatin1(), leaver);

    a->write("from a\n");
    QByteArray gotA, gotB;
    const QByteArray expected = farewell + "from a\n";
    QVERIFY(receive(*a, gotA, expected.size()));
    QVERIFY(receive(*b, gotB, expected.size()));
    QCOMPARE(gotA, expected);
    QCOMPARE(gotB, expected);

    b->write("from b\n");
    gotA.clear();
    gotB.clear();
    QVERIFY(receive(*a, gotA, 7));
    QVERIFY(receive(*b, gotB, 7));
    QCOMPARE(gotA, QByteArray("from b\n"));
    QCOMPARE(gotB, QByteArray("from b\n"));
}

void tst_RelayServer::programRelaysAndStopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("SIGTERM") << SIGTERM << QByteArray("SIGTERM");
    QTest::newRow("SIGINT") << SIGINT << QByteArray("SIGINT");
    QTest::newRow("SIGHUP") << SIGHUP << QByteArray("SIGHUP");
    QTest::newRow("SIGQUIT") << SIGQUIT << QByteArray("SIGQUIT");
}

void tst_RelayServer::programRelaysAndStopsOnSignal()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, name);
    Listener listener;
    QVERIFY(listener.port() != 0);
    ServerProcess server;
    server.startActivated(listener);
    const quint16 port = server.waitForListening();
    QVERIFY2(port == listener.port(), server.process.readAllStandardError().constData());

    const auto a = connectTo(port);
    const auto b = connectTo(port);
    QVERIFY(a && b);
    QVERIFY(server.waitForLog("connected " + endpointOf(*a)));
    QVERIFY(server.waitForLog("connected " + endpointOf(*b)));

    const QByteArray privet("\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    a->write(privet);
    QByteArray gotA, gotB;
    QVERIFY(receive(*a, gotA, privet.size()));
    QVERIFY(receive(*b, gotB, privet.size()));
    QCOMPARE(gotA, privet);
    QCOMPARE(gotB, privet);

    const QByteArray aEndpoint = endpointOf(*a);
    a->disconnectFromHost();
    QVERIFY(server.waitForLog("disconnected " + aEndpoint));

    QCOMPARE(::kill(pid_t(server.process.processId()), signal), 0);
    QVERIFY(server.process.waitForFinished(Patience));
    QCOMPARE(server.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process.exitCode(), 0);
    QVERIFY2(server.waitForLog("stopping on " + name), server.log.constData());
    QVERIFY(
        QTest::qWaitFor([&] { return b->state() == QAbstractSocket::UnconnectedState; }, Patience));
}

void tst_RelayServer::programRefusesPortInUse()
{
    Listener taken;
    QVERIFY(taken.port() != 0);

    ServerProcess second;
    second.start({QStringLiteral("--port"), QString::number(taken.port())});
    QVERIFY(second.process.waitForFinished(Patience));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 1);
    QVERIFY(second.process.readAllStandardOutput().isEmpty());
    const QByteArray error = second.process.readAllStandardError();
    QVERIFY2(error.contains("in use"), error.constData());
    QVERIFY2(error.contains(QByteArray::number(taken.port())), error.constData());
}

void tst_RelayServer::programTakesStrictPorts_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("digits") << QString() << true; // a free port, filled in below
    QTest::newRow("leading blank") << QStringLiteral(" 777") << false;
    QTest::newRow("trailing blank") << QStringLiteral("777 ") << false;
    QTest::newRow("plus sign") << QStringLiteral("+80") << false;
    QTest::newRow("minus sign") << QStringLiteral("-1") << false;
    QTest::newRow("zero") << QStringLiteral("0") << false;
    QTest::newRow("above 65535") << QStringLiteral("65536") << false;
    QTest::newRow("far above") << QStringLiteral("4294967297") << false;
    QTest::newRow("hexadecimal") << QStringLiteral("0x309") << false;
    QTest::newRow("empty") << QString(QLatin1String("")) << false;
}

void tst_RelayServer::programTakesStrictPorts()
{
    QFETCH(QString, port);
    QFETCH(bool, accepted);
    if (accepted)
        port = QString::number(freePort());

    ServerProcess server;
    server.start({QStringLiteral("--port"), port});
    if (accepted) {
        QCOMPARE(server.waitForListening(), port.toUShort());
        server.process.terminate();
        QVERIFY(server.process.waitForFinished(Patience));
        QCOMPARE(server.process.exitCode(), 0);
        return;
    }
    QVERIFY(server.process.waitForFinished(Patience));
    QCOMPARE(server.process.exitCode(), 1);
    QVERIFY(server.process.readAllStandardOutput().isEmpty());
    const QByteArray error = server.process.readAllStandardError();
    QVERIFY2(error.contains("from 1 to 65535"), error.constData());
    QVERIFY2(error.contains('"' + port.toUtf8() + '"'), error.constData());
}

void tst_RelayServer::programRefusesAHandOverItCannotServe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("two sockets") << QStringList() << QByteArray("2")
                                 << QByteArray("one listening socket is expected");
    QTest::newRow("--port as well")
        << QStringList{QStringLiteral("--port"), QStringLiteral("7777")} << QByteArray("1")
        << QByteArray("do not apply to a socket handed over");
}

void tst_RelayServer::programRefusesAHandOverItCannotServe()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, error);
    Listener listener;
    QVERIFY(listener.port() != 0);
    ServerProcess server;
    server.startActivated(listener, arguments, count.constData());
    QVERIFY(server.process.waitForFinished(Patience));
    QCOMPARE(server.process.exitCode(), 1);
    QVERIFY(server.process.readAllStandardOutput().isEmpty());
    const QByteArray log = server.process.readAllStandardError();
    QVERIFY2(log.contains(error), log.constData());
}

// The unit the package installs hands the socket over the same way.
void tst_RelayServer::programUnderSystemdSocketActivate()
{
    const QString activate =
        QStandardPaths::findExecutable(QStringLiteral("systemd-socket-activate"));
    if (activate.isEmpty())
        QSKIP("systemd-socket-activate is not installed (package systemd)");
    const quint16 port = freePort();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(activate, {QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(port),
                             QStringLiteral(KLIENT_SERVER_PATH)});
    QByteArray log;
    QVERIFY(QTest::qWaitFor(
        [&] {
            log += process.readAll();
            return log.contains("Listening on");
        },
        Patience));

    const auto a = connectTo(port);
    const auto b = connectTo(port);
    QVERIFY2(a && b, log.constData());
    QVERIFY(QTest::qWaitFor(
        [&] {
            log += process.readAll();
            return log.count("connected 127.0.0.1:") >= 2;
        },
        Patience));
    const QByteArray privet("\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    a->write(privet);
    QByteArray gotA, gotB;
    QVERIFY(receive(*a, gotA, privet.size()));
    QVERIFY(receive(*b, gotB, privet.size()));
    QCOMPARE(gotA, privet);
    QCOMPARE(gotB, privet);

    process.terminate();
    QVERIFY(process.waitForFinished(Patience));
    log += process.readAll();
    QVERIFY2(log.contains("listening on 127.0.0.1:" + QByteArray::number(port)), log.constData());
    QVERIFY2(log.contains("stopping on SIGTERM"), log.constData());
}

QTEST_GUILESS_MAIN(tst_RelayServer)
#include "tst_RelayServer.moc"
