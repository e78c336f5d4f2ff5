#include "EventGuard.h"
#include "FakeResolver.h"
#include "LoopbackServer.h"
#include "ScktComp.h"
#include "SystemCallFaults.h"
#include "TestText.h"

#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// What escaped the component's events, as the application's error display would have shown it.
QStringList raised;

void recordRaised(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        raised << TestText::Utf8(e.Message());
    } catch (...) {
        raised << QStringLiteral("(not an Exception)");
    }
}

// One client socket component with handlers that record what they hear.
struct Harness
{
    TClientSocket socket;
    QByteArray received;
    QList<int> errors;
    QList<TErrorEvent> events;
    int reads = 0;
    bool clearCode = false;
    bool wrongArguments = false; // a handler heard of another sender or connection

    explicit Harness(quint16 port, const char *address = "127.0.0.1")
    {
        socket.SetPort(port);
        socket.SetAddress(address);
        socket.OnRead = [this](TObject *sender, TCustomWinSocket *connection) {
            if (sender != &socket || connection != socket.Socket())
                wrongArguments = true;
            ++reads;
            received += TestText::Bytes(connection->ReceiveText());
        };
        socket.OnError = [this](TObject *sender, TCustomWinSocket *connection, TErrorEvent event,
                                int &code) {
            if (sender != &socket || connection != socket.Socket())
                wrongArguments = true;
            errors << code;
            events << event;
            if (clearCode)
                code = 0;
        };
    }

    bool connect()
    {
        socket.SetActive(true);
        return QTest::qWaitFor([&] { return socket.Active(); }, 5000);
    }
};

// Items as a list keeps them, with or without room offered at the end.
struct RecordingTarget : TTextTarget
{
    bool offersRoom = true;
    QList<QByteArray> items;
    QByteArray room;

    int Add(const AnsiString &text) override
    {
        items << TestText::Bytes(text);
        return int(items.size()) - 1;
    }
    char *Room(std::size_t size) override
    {
        if (!offersRoom)
            return nullptr;
        room = QByteArray(qsizetype(size) + 1, '\x5a'); // one byte more, to see an overrun
        return room.data();
    }
    int AddRoom(std::size_t size) override
    {
        if (room.at(qsizetype(room.size()) - 1) != '\x5a' || size + 1 > size_t(room.size()))
            items << QByteArray("overran its room");
        items << room.left(qsizetype(size));
        return int(items.size()) - 1;
    }
};

} // namespace

class TestScktComp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Classes::SetExceptionHandler(recordRaised); }
    void init() { raised.clear(); }
    void cleanupTestCase() { Classes::SetExceptionHandler(nullptr); }

    void activeIsTrueExactlyWhileConnected()
    {
        LoopbackServer server(LoopbackServer::echo());
        Harness client(server.port());
        QVERIFY(!client.socket.Active());
        client.socket.SetActive(true);
        QVERIFY(!client.socket.Active()); // the attempt runs in the background
        QVERIFY(QTest::qWaitFor([&] { return client.socket.Active(); }, 5000));
        client.socket.SetActive(false);
        QVERIFY(!client.socket.Active());
        QTest::qWait(50);
        QVERIFY(client.errors.isEmpty());
        QCOMPARE(client.reads, 0);
    }

    void settingsRefuseChangesWhileActive_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("refused");
        QTest::newRow("other port") << "Port" << QByteArray("1") << true;
        QTest::newRow("same port") << "Port" << QByteArray() << false;
        QTest::newRow("other address") << "Address" << QByteArray("127.0.0.2") << true;
        QTest::newRow("same address") << "Address" << QByteArray("127.0.0.1") << false;
        QTest::newRow("other host") << "Host" << QByteArray("localhost") << true;
        QTest::newRow("same empty host") << "Host" << QByteArray() << false;
    }

    void settingsRefuseChangesWhileActive()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, value);
        QFETCH(bool, refused);
        LoopbackServer server(LoopbackServer::echo());
        Harness client(server.port());
        QVERIFY(client.connect());
        const auto apply = [&] {
            if (setting == u"Port")
                client.socket.SetPort(value.isEmpty() ? server.port() : value.toInt());
            else if (setting == u"Address")
                client.socket.SetAddress(TestText::Ansi(value));
            else
                client.socket.SetHost(TestText::Ansi(value));
        };
        if (refused) {
            try {
                apply();
                QFAIL("the change was not refused");
            } catch (const ESocketError &e) {
                QCOMPARE(TestText::Utf8(e.Message()),
                         QStringLiteral("Can't change value while socket is active"));
            }
        } else {
            apply();
        }
        QCOMPARE(client.socket.Port(), int(server.port()));
        QCOMPARE(TestText::Bytes(client.socket.Address()), QByteArray("127.0.0.1"));
        QVERIFY(client.socket.Host().empty());
        QVERIFY(client.socket.Active());
    }

    void addressAndHostIgnoreTheCaseOfLatinLetters()
    {
        TClientSocket socket;
        socket.SetHost("localhost");
        socket.SetHost("LocalHost");
        QCOMPARE(TestText::Bytes(socket.Host()), QByteArray("localhost"));
        socket.SetAddress("ab");
        socket.SetAddress("AB");
        QCOMPARE(TestText::Bytes(socket.Address()), QByteArray("ab"));
        socket.SetHost("\xc0"); // Cyrillic letters are not folded
        socket.SetHost("\xe0");
        QCOMPARE(TestText::Bytes(socket.Host()), QByteArray("\xe0"));
    }

    void hostWinsOverAddress()
    {
        LoopbackServer server(LoopbackServer::echo());
        Harness client(server.port(), "127.0.0.2"); // nothing listens there
        client.socket.SetHost("localhost");
        QVERIFY(client.connect());
        QVERIFY(QTest::qWaitFor([&] { return server.accepted() == 1; }, 5000));
    }

    void theRealResolverFindsLocalhost()
    {
        // The one lookup that asks the machine: "localhost" needs neither DNS nor a network.
        LoopbackServer server(LoopbackServer::echo());
        Harness client(server.port(), "");
        client.socket.SetHost("localhost");
        QVERIFY(client.connect());
        QVERIFY(raised.isEmpty());
    }

    void aFailedLookupReportsTheResolversAnswer_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown name")
            << EAI_NONAME << ""
            << "Windows socket error: Name or service not known (-2), on API 'ASync Lookup'";
        QTest::newRow("offline")
            << EAI_AGAIN << ""
            << "Windows socket error: Temporary failure in name resolution (-3), on API 'ASync "
               "Lookup'";
        QTest::newRow("no address of the family")
            << EAI_NODATA << ""
            << "Windows socket error: No address associated with hostname (-5), on API 'ASync "
               "Lookup'";
        QTest::newRow("system error carries errno's text")
            << EAI_SYSTEM << "Connection refused"
            << "Windows socket error: Connection refused (-11), on API 'ASync Lookup'";
    }

    void aFailedLookupReportsTheResolversAnswer()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        LookupAnswer answer;
        answer.error = code;
        answer.errorText = text.toStdString();
        FakeResolver resolver({{"somewhere", answer}});
        Harness client(LoopbackServer::closedPort());
        client.socket.SetHost("somewhere");
        client.socket.SetActive(true);
        QVERIFY(QTest::qWaitFor([] { return !raised.isEmpty(); }, 5000));
        QTest::qWait(20);
        QCOMPARE(raised, QStringList{shown});
        QVERIFY(client.errors.isEmpty()); // a lookup failure does not reach OnError
        QCOMPARE(client.socket.Socket()->SocketHandle(), InvalidSocket);
    }

    void aFailedLookupStartsAfreshNextTime()
    {
        LoopbackServer server(LoopbackServer::echo());
        FakeResolver resolver({});
        Harness client(server.port());
        client.socket.SetHost("no-such-host.invalid");
        client.socket.SetActive(true);
        QVERIFY(QTest::qWaitFor([] { return raised.size() == 1; }, 5000));
        QVERIFY(raised.first().endsWith(QStringLiteral("on API 'ASync Lookup'")));
        QVERIFY(client.errors.isEmpty()); // a lookup failure does not reach OnError
        client.socket.SetHost("");
        QVERIFY(client.connect());
    }

    void thePortUsesItsLow16Bits_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("as is") << 0;
        QTest::newRow("plus 65536") << 65536;
        QTest::newRow("minus 65536") << -65536;
    }

    void thePortUsesItsLow16Bits()
    {
        QFETCH(int, offset);
        LoopbackServer server(LoopbackServer::echo());
        Harness client(quint16(0));
        client.socket.SetPort(int(server.port()) + offset);
        QVERIFY(client.connect());
    }

    void dottedFormsOfTheSocketsLibraryAreAccepted_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("short") << QByteArray("127.1");
        QTest::newRow("hexadecimal") << QByteArray("0x7f.0.0.1");
        QTest::newRow("one number") << QByteArray("2130706433");
    }

    void dottedFormsOfTheSocketsLibraryAreAccepted()
    {
        QFETCH(QByteArray, address);
        LoopbackServer server(LoopbackServer::echo());
        Harness client(server.port(), address.constData());
        QVERIFY(client.connect());
    }

    void aHandlerThatClearsTheCodeSuppressesTheException()
    {
        Harness client(LoopbackServer::closedPort());
        client.clearCode = true;
        client.socket.SetActive(true);
        QVERIFY(QTest::qWaitFor([&] { return !client.errors.isEmpty(); }, 5000));
        QTest::qWait(50);
        QCOMPARE(client.errors, QList<int>{ECONNREFUSED});
        QCOMPARE(client.events, QList<TErrorEvent>{eeConnect});
        QVERIFY(!client.wrongArguments);
        QVERIFY(raised.isEmpty());
        QCOMPARE(client.socket.Socket()->SocketHandle(), -1); // the attempt's socket is gone
    }

    void sendingNothingPutsNoBytesOnTheWire()
    {
        auto received = std::make_shared<QByteArray>();
        auto lock = std::make_shared<std::mutex>();
        LoopbackServer server(LoopbackServer::record(received, lock));
        Harness client(server.port());
        QVERIFY(client.connect());
        QCOMPARE(client.socket.Socket()->SendText(AnsiString()), 0);
        QCOMPARE(client.socket.Socket()->SendText("z"), 1);
        QVERIFY(QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> guard(*lock);
                return !received->isEmpty();
            },
            5000));
        std::lock_guard<std::mutex> guard(*lock);
        QCOMPARE(*received, QByteArray("z"));
    }

    void sendingWhileNotConnectedSendsNothing()
    {
        TClientSocket socket;
        QCOMPARE(socket.Socket()->SendText("lost?"), 0);
        QVERIFY(socket.Socket()->ReceiveText().empty());
    }

    void tooMuchWaitingIsRefused()
    {
        LoopbackServer server(LoopbackServer::neverRead(10000));
        Harness client(server.port());
        QVERIFY(client.connect());
        const AnsiString mebibyte(1024 * 1024, 'q');
        int accepted = 0;
        try {
            for (; accepted < 64; ++accepted)
                client.socket.Socket()->SendText(mebibyte);
            QFAIL("the queue never filled");
        } catch (const ESocketError &e) {
            QCOMPARE(TestText::Utf8(e.Message()),
                     QStringLiteral("Too much data is waiting to be sent"));
        }
        QVERIFY(client.socket.Socket()->PendingBytes() > TCustomWinSocket::MaxPendingBytes);
        QVERIFY(client.socket.Active());
        QVERIFY(client.errors.isEmpty());
    }

    void closingInsideTheReadHandlerStopsFurtherReads()
    {
        LoopbackServer server(LoopbackServer::flood(8 * 1024 * 1024));
        Harness client(server.port());
        client.socket.OnRead = [&](TObject *, TCustomWinSocket *connection) {
            ++client.reads;
            connection->ReceiveText();
            client.socket.SetActive(false);
        };
        QVERIFY(client.connect());
        QVERIFY(QTest::qWaitFor([&] { return client.reads > 0; }, 5000));
        QTest::qWait(100);
        QCOMPARE(client.reads, 1);
        QVERIFY(client.errors.isEmpty());
    }

    void aHandlerRunningAnEventLoopIsNotReentered()
    {
        // A handler that shows a box runs an event loop of its own while more bytes arrive: it
        // must not be called again from inside, and reading goes on once it returns.
        QByteArray bytes(2 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 251); // a period no read size shares, so order shows
        LoopbackServer server(LoopbackServer::sendThenClose(bytes));
        Harness client(server.port());
        int depth = 0, deepest = 0;
        client.socket.OnRead = [&](TObject *, TCustomWinSocket *connection) {
            deepest = std::max(deepest, ++depth);
            ++client.reads;
            client.received += TestText::Bytes(connection->ReceiveText());
            if (client.reads <= 3)
                QTest::qWait(30);
            --depth;
        };
        QVERIFY(client.connect() || !client.received.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !client.socket.Active(); }, 10000));
        QCOMPARE(deepest, 1);
        QCOMPARE(client.received.size(), bytes.size());
        QVERIFY(client.received == bytes);
    }

    void anAttemptUnderWayGoesOnUnlessAbandoned()
    {
        FullBacklog pending;
        Harness client(pending.port());
        client.socket.SetActive(true);
        QTest::qWait(50);
        QVERIFY(!client.socket.Active());
        client.socket.SetActive(false); // the attempt goes on
        QVERIFY(client.socket.Socket()->SocketHandle() >= 0);
        client.socket.SetActive(true); // and a second one is not started
        client.socket.Close();         // this abandons it
        QCOMPARE(client.socket.Socket()->SocketHandle(), -1);
        QVERIFY(client.errors.isEmpty());
    }

    void destroyingTheComponentClosesWithoutNotification()
    {
        LoopbackServer server(
            LoopbackServer::record(std::make_shared<QByteArray>(), std::make_shared<std::mutex>()));
        const int before = openSockets();
        auto client = std::make_unique<Harness>(server.port());
        QVERIFY(client->connect());
        bool heard = false;
        client->socket.OnError = [&](TObject *, TCustomWinSocket *, TErrorEvent, int &) {
            heard = true;
        };
        client.reset();
        QVERIFY(QTest::qWaitFor([&] { return server.finished() == 1; }, 5000));
        QVERIFY(!heard);
        QCOMPARE(openSockets(), before);
    }

    void aReceiveGoesWholeIntoItsTarget_data()
    {
        QTest::addColumn<bool>("offersRoom");
        QTest::newRow("into the room the target offers") << true;
        QTest::newRow("as a text, where it offers none") << false;
    }

    void aReceiveGoesWholeIntoItsTarget()
    {
        QFETCH(bool, offersRoom);
        QByteArray bytes(3 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 251);
        LoopbackServer server(LoopbackServer::sendThenClose(bytes));
        Harness client(server.port());
        RecordingTarget target;
        target.offersRoom = offersRoom;
        client.socket.OnRead = [&](TObject *, TCustomWinSocket *connection) {
            const int index = connection->ReceiveTextInto(target);
            QCOMPARE(index, int(target.items.size()) - 1);
        };
        QVERIFY(client.connect() || !target.items.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !client.socket.Active(); }, 10000));
        QVERIFY(target.items.size() > 1); // the flood came in several reads, each one item
        QVERIFY(target.items.join() == bytes);
        QVERIFY(client.errors.isEmpty());
    }

    void theWireIsRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        QTest::newRow("every byte value") << all;
        QTest::newRow("4 MiB") << QByteArray(4 * 1024 * 1024, '\x7f');
    }

    void theWireIsRead()
    {
        QFETCH(QByteArray, bytes);
        LoopbackServer server(LoopbackServer::sendThenClose(bytes));
        Harness client(server.port());
        QVERIFY(client.connect() || !client.received.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !client.socket.Active(); }, 10000));
        QCOMPARE(client.received.size(), bytes.size());
        QVERIFY(client.received == bytes);
        QVERIFY(client.errors.isEmpty());
        QVERIFY(!client.wrongArguments);
    }
};

QTEST_GUILESS_MAIN(TestScktComp)
#include "tst_ScktComp.moc"
