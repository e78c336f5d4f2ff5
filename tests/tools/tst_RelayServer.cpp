#include "RelayServer.h"

#include <QElapsedTimer>
#include <QFile>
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
#include <sys/resource.h>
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

    void start(const QStringList &arguments) { startWith(arguments, -1, nullptr); }

    // Started as a service manager starts it: the listening socket as descriptor 3, announced
    // by LISTEN_FDS (`count`) and LISTEN_PID.
    void startActivated(const Listener &listener, const QStringList &arguments = {},
                        const char *count = "1")
    {
        startWith(arguments, listener.fd(), count);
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
    // The soft limit on the program's descriptors (RLIMIT_NOFILE); 0 leaves the inherited one.
    rlim_t descriptorLimit = 0;

private:
    void startWith(const QStringList &arguments, int handedOver, const char *count)
    {
        const rlim_t limit = descriptorLimit;
        process.setChildProcessModifier([handedOver, count, limit] {
            if (limit > 0) {
                rlimit descriptors{};
                ::getrlimit(RLIMIT_NOFILE, &descriptors);
                descriptors.rlim_cur = limit;
                ::setrlimit(RLIMIT_NOFILE, &descriptors);
            }
            if (handedOver < 0)
                return;
            if (handedOver == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(handedOver, 3);
            char pid[32];
            std::snprintf(pid, sizeof pid, "%d", int(::getpid()));
            ::setenv("LISTEN_PID", pid, 1);
            ::setenv("LISTEN_FDS", count, 1);
        });
        process.start(QStringLiteral(KLIENT_SERVER_PATH), arguments);
    }
};

// User and system CPU time the process has used so far, from /proc/PID/stat; -1 if unknown.
std::chrono::milliseconds cpuTimeOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::chrono::milliseconds(-1);
    // The command name may hold blanks: the fields are counted from after it.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::chrono::milliseconds(-1);
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// A connection begun and left alone: whether the relay accepted it or not, it waits.
class IdleConnection
{
public:
    explicit IdleConnection(quint16 port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        begun_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 ||
                 errno == EINPROGRESS;
    }
    ~IdleConnection() { ::close(fd_); }
    IdleConnection(const IdleConnection &) = delete;
    IdleConnection &operator=(const IdleConnection &) = delete;

    bool begun() const { return begun_; }

private:
    int fd_;
    bool begun_ = false;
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
    void programTakesStrictNumbers_data();
    void programTakesStrictNumbers();
    void programClosesConnectionsPastTheClientLimit();
    void programWaitsQuietlyWhenDescriptorsRunOut();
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

void tst_RelayServer::programTakesStrictNumbers_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("range");

    const QString port = QStringLiteral("port");
    const QByteArray ports = "from 1 to 65535";
    QTest::newRow("port: digits") << port << QString() << true << ports; // a free port, below
    QTest::newRow("port: leading blank") << port << QStringLiteral(" 777") << false << ports;
    QTest::newRow("port: trailing blank") << port << QStringLiteral("777 ") << false << ports;
    QTest::newRow("port: plus sign") << port << QStringLiteral("+80") << false << ports;
    QTest::newRow("port: minus sign") << port << QStringLiteral("-1") << false << ports;
    QTest::newRow("port: zero") << port << QStringLiteral("0") << false << ports;
    QTest::newRow("port: above 65535") << port << QStringLiteral("65536") << false << ports;
    QTest::newRow("port: far above") << port << QStringLiteral("4294967297") << false << ports;
    QTest::newRow("port: hexadecimal") << port << QStringLiteral("0x309") << false << ports;
    QTest::newRow("port: empty") << port << QString(QLatin1String("")) << false << ports;

    const QString clients = QStringLiteral("max-clients");
    const QByteArray counts = "from 1 to 1048576";
    QTest::newRow("max-clients: one") << clients << QStringLiteral("1") << true << counts;
    QTest::newRow("max-clients: the most")
        << clients << QStringLiteral("1048576") << true << counts;
    QTest::newRow("max-clients: leading blank")
        << clients << QStringLiteral(" 256") << false << counts;
    QTest::newRow("max-clients: trailing blank")
        << clients << QStringLiteral("256 ") << false << counts;
    QTest::newRow("max-clients: plus sign") << clients << QStringLiteral("+5") << false << counts;
    QTest::newRow("max-clients: minus sign") << clients << QStringLiteral("-1") << false << counts;
    QTest::newRow("max-clients: zero") << clients << QStringLiteral("0") << false << counts;
    QTest::newRow("max-clients: one past the most")
        << clients << QStringLiteral("1048577") << false << counts;
    QTest::newRow("max-clients: far above")
        << clients << QStringLiteral("4294967297") << false << counts;
    QTest::newRow("max-clients: hexadecimal")
        << clients << QStringLiteral("0x100") << false << counts;
    QTest::newRow("max-clients: exponent") << clients << QStringLiteral("1e3") << false << counts;
    QTest::newRow("max-clients: empty") << clients << QString(QLatin1String("")) << false << counts;
}

void tst_RelayServer::programTakesStrictNumbers()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, range);
    const bool isPort = option == QLatin1String("port");
    if (accepted && isPort)
        value = QString::number(freePort());
    QStringList arguments{QStringLiteral("--") + option, value};
    quint16 port = isPort ? value.toUShort() : 0;
    if (!isPort) {
        port = freePort();
        arguments << QStringLiteral("--port") << QString::number(port);
    }

    ServerProcess server;
    server.start(arguments);
    if (accepted) {
        QCOMPARE(server.waitForListening(), port);
        server.process.terminate();
        QVERIFY(server.process.waitForFinished(Patience));
        QCOMPARE(server.process.exitCode(), 0);
        return;
    }
    QVERIFY(server.process.waitForFinished(Patience));
    QCOMPARE(server.process.exitCode(), 1);
    QVERIFY(server.process.readAllStandardOutput().isEmpty());
    const QByteArray error = server.process.readAllStandardError();
    QVERIFY2(error.contains("--" + option.toUtf8() + " wants"), error.constData());
    QVERIFY2(error.contains(range), error.constData());
    QVERIFY2(error.contains('"' + value.toUtf8() + '"'), error.constData());
}

void tst_RelayServer::programClosesConnectionsPastTheClientLimit()
{
    const quint16 port = freePort();
    ServerProcess server;
    server.start({QStringLiteral("--port"), QString::number(port), QStringLiteral("--max-clients"),
                  QStringLiteral("2")});
    QCOMPARE(server.waitForListening(), port);
    const auto a = connectTo(port);
    auto b = connectTo(port);
    QVERIFY(a && b);
    QVERIFY(server.waitForLog("connected " + endpointOf(*a)));
    QVERIFY(server.waitForLog("connected " + endpointOf(*b)));

    // The third is closed before it is given a byte, and the log says why.
    RawClient third(port);
    QVERIFY(third.connected());
    QByteArray thirdGot;
    QVERIFY(third.readUntilClosed(thirdGot));
    QVERIFY(thirdGot.isEmpty());
    QVERIFY2(server.waitForLog("refused " + third.endpoint() + ": 2 clients already"),
             server.log.constData());

    // The two go on, and once one leaves there is room for another.
    a->write("still two\n");
    QByteArray gotA, gotB;
    QVERIFY(receive(*a, gotA, 10));
    QVERIFY(receive(*b, gotB, 10));
    QCOMPARE(gotB, QByteArray("still two\n"));
    const QByteArray bEndpoint = endpointOf(*b);
    b.reset();
    QVERIFY(server.waitForLog("disconnected " + bEndpoint));
    const auto c = connectTo(port);
    QVERIFY(c);
    QVERIFY(server.waitForLog("connected " + endpointOf(*c)));
    a->write("welcome\n");
    QByteArray gotC;
    QVERIFY(receive(*c, gotC, 8));
    QCOMPARE(gotC, QByteArray("welcome\n"));
    QCOMPARE(server.log.count("refused "), 1);
}

// Out of descriptors the relay leaves new connections waiting in the backlog without waking
// for them over and over, and takes them again once descriptors are back.
void tst_RelayServer::programWaitsQuietlyWhenDescriptorsRunOut()
{
    constexpr rlim_t Descriptors = 128;
    const quint16 port = freePort();
    ServerProcess server;
    server.descriptorLimit = Descriptors;
    server.start({QStringLiteral("--port"), QString::number(port)});
    QCOMPARE(server.waitForListening(), port);
    const auto a = connectTo(port);
    const auto b = connectTo(port);
    QVERIFY(a && b);
    QVERIFY(server.waitForLog("connected " + endpointOf(*b)));

    // Far more idle connections than the relay has descriptors for: some it takes as clients,
    // the rest wait in its backlog or for the handshake.
    std::vector<std::unique_ptr<IdleConnection>> flood;
    for (rlim_t i = 0; i < 3 * Descriptors; ++i) {
        flood.push_back(std::make_unique<IdleConnection>(port));
        QVERIFY(flood.back()->begun());
    }
    QVERIFY2(server.waitForLog("too many open files: "), server.log.constData());
    QVERIFY2(server.log.contains("limit of " + QByteArray::number(Descriptors) + " descriptors"),
             server.log.constData());

    // A relay that woke for every waiting connection would use the whole second.
    const qint64 pid = server.process.processId();
    const auto cpuBefore = cpuTimeOf(pid);
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::qWait(1000);
    const auto cpuAfter = cpuTimeOf(pid);
    const qint64 wallTime = elapsed.elapsed();
    QVERIFY(cpuBefore.count() >= 0);
    QVERIFY(cpuAfter.count() >= 0);
    const auto cpuUsed = cpuAfter - cpuBefore;
    QVERIFY2(
        cpuUsed.count() * 100 < 30 * wallTime,
        qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpuUsed.count()).arg(wallTime)));

    // Its clients still talk, and the spell is reported once.
    a->write("through the flood\n");
    QByteArray gotA, gotB;
    QVERIFY(receive(*a, gotA, 18));
    QVERIFY(receive(*b, gotB, 18));
    QCOMPARE(gotB, QByteArray("through the flood\n"));
    server.log += server.process.readAllStandardError();
    QCOMPARE(server.log.count("too many open files"), 1);

    // Once the flood is gone a new client is served.
    flood.clear();
    const auto c = connectTo(port);
    QVERIFY(c);
    QVERIFY(server.waitForLog("connected " + endpointOf(*c)));
    a->write("after the flood\n");
    QByteArray gotC;
    QVERIFY(receive(*c, gotC, 16));
    QCOMPARE(gotC, QByteArray("after the flood\n"));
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
