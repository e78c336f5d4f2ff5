#include "RelayServer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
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

// A client that connects and then never reads, with a small receive window so the relay's
// queue for it fills soon.
class StuckClient
{
public:
    explicit StuckClient(quint16 port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int window = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    }
    ~StuckClient() { ::close(fd_); }
    StuckClient(const StuckClient &) = delete;
    StuckClient &operator=(const StuckClient &) = delete;

    bool connected() const { return connected_; }

    // Reads what the kernel still holds until the relay's close shows; false if it never does.
    bool drainUntilClosed(QByteArray &got)
    {
        const timeval wait{Patience / 1000, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0)
                got.append(buffer, n);
            else if (n == 0 || errno == ECONNRESET)
                return true;
            else if (errno != EINTR)
                return false;
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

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
    void dropsClientThatStopsReading();
    void broadcastsToTwoHundredClients();
    void leavingClientDoesNotDisturbOthers_data();
    void leavingClientDoesNotDisturbOthers();
    void programRelaysAndStopsOnSignal_data();
    void programRelaysAndStopsOnSignal();
    void programRefusesPortInUse();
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

void tst_RelayServer::dropsClientThatStopsReading()
{
    RelayServer relay;
    relay.setQueueLimit(256 * 1024);
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));
    QSignalSpy dropped(&relay, &RelayServer::clientDropped);
    const auto sender = connectTo(relay.serverPort());
    const auto reader = connectTo(relay.serverPort());
    QVERIFY(sender && reader);
    StuckClient stuck(relay.serverPort());
    QVERIFY(stuck.connected());
    QVERIFY(joined(relay, 3));

    // Step by step, so the readers are never behind by more than a chunk: only the stuck
    // client's queue can grow. The cap is far beyond any kernel's socket buffers.
    QByteArray sent, echoed, relayed;
    const qsizetype chunk = 64 * 1024;
    for (quint32 i = 0; dropped.isEmpty() && sent.size() < 64 * 1024 * 1024; ++i) {
        const QByteArray bytes = pattern(chunk, i);
        sender->write(bytes);
        sent += bytes;
        QVERIFY(receive(*sender, echoed, sent.size()));
        QVERIFY(receive(*reader, relayed, sent.size()));
    }
    QCOMPARE(dropped.size(), 1);
    QVERIFY(dropped.first().at(1).toLongLong() > relay.queueLimit());
    QCOMPARE(relay.clientCount(), 2);

    // The others go on as before.
    for (quint32 i = 0; i < 8; ++i)
        sent += pattern(chunk, 1000 + i);
    sender->write(sent.right(8 * chunk));
    QVERIFY(receive(*sender, echoed, sent.size()));
    QVERIFY(receive(*reader, relayed, sent.size()));
    QCOMPARE(echoed, sent);
    QCOMPARE(relayed, sent);

    // The stuck client was really cut off, and was only ever given a true prefix.
    QByteArray stuckGot;
    QVERIFY(stuck.drainUntilClosed(stuckGot));
    QVERIFY(stuckGot.size() < sent.size());
    QVERIFY(sent.startsWith(stuckGot));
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
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void tst_RelayServer::programRelaysAndStopsOnSignal()
{
    QFETCH(int, signal);
    ServerProcess server;
    server.start({QStringLiteral("--port"), QStringLiteral("0")});
    const quint16 port = server.waitForListening();
    QVERIFY2(port != 0, server.process.readAllStandardError().constData());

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
    QVERIFY(
        QTest::qWaitFor([&] { return b->state() == QAbstractSocket::UnconnectedState; }, Patience));
}

void tst_RelayServer::programRefusesPortInUse()
{
    ServerProcess first;
    first.start({QStringLiteral("--port"), QStringLiteral("0")});
    const quint16 port = first.waitForListening();
    QVERIFY(port != 0);

    ServerProcess second;
    second.start({QStringLiteral("--port"), QString::number(port)});
    QVERIFY(second.process.waitForFinished(Patience));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 1);
    QVERIFY(second.process.readAllStandardOutput().isEmpty());
    const QByteArray error = second.process.readAllStandardError();
    QVERIFY2(error.contains("in use"), error.constData());
    QVERIFY2(error.contains(QByteArray::number(port)), error.constData());

    // The first one is untouched by the attempt.
    const auto client = connectTo(port);
    QVERIFY(client);
    QVERIFY(first.waitForLog("connected " + endpointOf(*client)));
    first.process.terminate();
    QVERIFY(first.process.waitForFinished(Patience));
    QCOMPARE(first.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_RelayServer)
#include "tst_RelayServer.moc"
