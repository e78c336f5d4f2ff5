/*
 * Drives a TClientSocket against servers on the loopback address and checks its connection state,
 * settings, lookups, errors, sending, reading and teardown. A typical case starts a server, builds
 * a Harness on its port, begins the attempt and then turns the event loop with RunUntil or RunFor,
 * because connecting, reading and failing are reported only while the loop runs. Handlers record
 * into the Harness or a RecordingTarget, and the case compares those records afterwards.
 * Exceptions end up in the shared list raised, which a new Harness empties, so a Harness must be
 * built before the attempt whose exceptions are checked.
 */
#include "EventGuard.h"
#include "FakeResolver.h"
#include "RaisedExceptions.h"
#include "ScktComp.h"
#include "TestLoop.h"
#include "TestServer.h"
#include "TestSockets.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using TestLoop::RunFor;
using TestLoop::RunUntil;

namespace {

using RaisedExceptions::raised;

bool endsWith(const std::string &text, const std::string &end)
{
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Bytes 0, 1, ... 250, 0, 1, ...: a period no read size shares, so order shows.
std::string periodic(std::size_t size)
{
    std::string bytes(size, '\0');
    // Since 251 is prime, blocks of a power-of-two size start at different values: byte 65536 is
    // 65536 % 251 = 25, not 0. Swapped, lost or repeated blocks therefore make the comparison
    // fail.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// One client socket component with handlers that record what they hear.
// Each case starts with nothing raised.
struct Harness
{
    // Declared first and so destroyed last, after the records its handlers write to. That holds
    // only as long as destroying the component calls no handler, which
    // destroyingTheComponentClosesWithoutNotification checks for OnError.
    TClientSocket socket;
    std::string received;
    std::vector<int> errors;
    std::vector<TErrorEvent> events;
    int reads = 0;
    // Makes OnError set the code to 0 after recording it, which keeps the exception from being
    // raised.
    bool clearCode = false;
    bool wrongArguments = false; // a handler heard of another sender or connection

    explicit Harness(std::uint16_t port, const char *address = "127.0.0.1")
    {
        // The list outlives a case, so what an earlier Harness left there would otherwise count
        // against this one.
        raised.clear();
        socket.SetPort(port);
        socket.SetAddress(address);
        // Both handlers capture this, so a Harness must stay where it was built. A case that needs
        // its lifetime under control holds it by unique_ptr.
        socket.OnRead = [this](TObject *sender, TCustomWinSocket *connection) {
            if (sender != &socket || connection != socket.Socket())
                wrongArguments = true;
            ++reads;
            received += connection->ReceiveText();
        };
        socket.OnError = [this](TObject *sender, TCustomWinSocket *connection, TErrorEvent event,
                                int &code) {
            if (sender != &socket || connection != socket.Socket())
                wrongArguments = true;
            // Recorded before clearCode can zero it, so errors shows the code the component
            // reported.
            errors.push_back(code);
            events.push_back(event);
            if (clearCode)
                code = 0;
        };
    }

    // Returns false if the connection was not seen active in time. A server that sends and closes
    // at once may have come and gone between two looks at Active, so cases with such a server also
    // accept bytes already received as proof of a connection.
    bool connect()
    {
        socket.SetActive(true);
        return RunUntil([&] { return socket.Active(); });
    }
};

// Items as a list keeps them, with or without room offered at the end.
struct RecordingTarget : TTextTarget
{
    bool offersRoom = true;
    std::vector<std::string> items;
    std::string room;

    int Add(const AnsiString &text) override
    {
        items.push_back(text);
        return int(items.size()) - 1;
    }
    // A null result tells the caller that there is no room, and the text then has to come through
    // Add. The pointer stays good until the next call, which may reallocate the string.
    char *Room(std::size_t size) override
    {
        if (!offersRoom)
            return nullptr;
        room.assign(size + 1, '\x5a'); // one byte more, to see an overrun
        return room.data();
    }
    // Takes the bytes written into the last room, which may be fewer than were offered, so Room
    // must have been called before. For a room of 10 the string holds 11 bytes: a size of 10
    // passes, while 11 gives 12 > 11 and is reported.
    int AddRoom(std::size_t size) override
    {
        // The complaint is added as an item of its own, so joined() no longer equals the bytes
        // sent and the case fails there.
        if (room.back() != '\x5a' || size + 1 > room.size())
            items.push_back("overran its room");
        items.push_back(room.substr(0, size));
        return int(items.size()) - 1;
    }
    std::string joined() const
    {
        std::string all;
        for (const std::string &item : items)
            all += item;
        return all;
    }
};

} // namespace

KLIENT_CASE(activeIsTrueExactlyWhileConnected)
{
    TestServer server(TestServer::echo());
    Harness client(server.port());
    KLIENT_CHECK(!client.socket.Active());
    client.socket.SetActive(true);
    KLIENT_CHECK(!client.socket.Active()); // the attempt runs in the background
    KLIENT_CHECK(RunUntil([&] { return client.socket.Active(); }));
    client.socket.SetActive(false);
    KLIENT_CHECK(!client.socket.Active());
    // Gives a late read or error time to arrive after the close, so that the two checks below mean
    // something.
    RunFor(50);
    KLIENT_CHECK(client.errors.empty());
    KLIENT_COMPARE(client.reads, 0);
}

// Only a real change is refused: setting the value already held passes even while connected.
// Either way the settings and the connection must be the same afterwards.
KLIENT_CASE(settingsRefuseChangesWhileActive)
{
    struct Row
    {
        const char *name;
        std::string setting;
        std::string value; // empty for the port: the server's own
        bool refused;
    };
    const Row rows[] = {
        {"other port", "Port", "1", true},
        {"same port", "Port", "", false},
        {"other address", "Address", "127.0.0.2", true},
        {"same address", "Address", "127.0.0.1", false},
        {"other host", "Host", "localhost", true},
        {"same empty host", "Host", "", false},
    };
    for (const Row &row : rows) {
        std::printf("  row %s\n", row.name);
        TestServer server(TestServer::echo());
        Harness client(server.port());
        KLIENT_REQUIRE(client.connect());
        const auto apply = [&] {
            // The server's port is known only at run time, so the table leaves it empty and it is
            // filled in here.
            if (row.setting == "Port")
                client.socket.SetPort(row.value.empty() ? server.port() : std::stoi(row.value));
            else if (row.setting == "Address")
                client.socket.SetAddress(row.value);
            else
                client.socket.SetHost(row.value);
        };
        if (row.refused) {
            try {
                apply();
                KLIENT_FAIL("the change was not refused");
            } catch (const ESocketError &e) {
                KLIENT_COMPARE(e.Message(),
                               std::string("Can't change value while socket is active"));
            }
        } else {
            apply();
        }
        KLIENT_COMPARE(client.socket.Port(), int(server.port()));
        KLIENT_COMPARE(client.socket.Address(), AnsiString("127.0.0.1"));
        KLIENT_CHECK(client.socket.Host().empty());
        KLIENT_CHECK(client.socket.Active());
    }
}

// A new value that differs only in the case of Latin letters counts as the same one, so the first
// spelling is kept. Bytes C0 and E0 are the capital and small forms of one Cyrillic letter in
// Windows-1251, yet they count as different, so the second replaces the first.
KLIENT_CASE(addressAndHostIgnoreTheCaseOfLatinLetters)
{
    TClientSocket socket;
    socket.SetHost("localhost");
    socket.SetHost("LocalHost");
    KLIENT_COMPARE(socket.Host(), AnsiString("localhost"));
    socket.SetAddress("ab");
    socket.SetAddress("AB");
    KLIENT_COMPARE(socket.Address(), AnsiString("ab"));
    socket.SetHost("\xc0"); // Cyrillic letters are not folded
    socket.SetHost("\xe0");
    KLIENT_COMPARE(socket.Host(), AnsiString("\xe0"));
}

KLIENT_CASE(hostWinsOverAddress)
{
    TestServer server(TestServer::echo());
    LookupAnswer loopback;
    const unsigned char bytes[4] = {127, 0, 0, 1}; // network byte order
    // Copied byte by byte, so the address is in network order whatever the byte order of the
    // machine.
    std::memcpy(&loopback.address, bytes, sizeof bytes);
    // Built before the Harness, so it is in place when the lookup starts and is destroyed only
    // after the client.
    FakeResolver resolver({{"server.test", loopback}});
    Harness client(server.port(), "127.0.0.2"); // nothing listens there
    client.socket.SetHost("server.test");
    KLIENT_CHECK(client.connect());
    // The client can see the connection before the server has counted it, hence a wait and not a
    // plain check.
    KLIENT_CHECK(RunUntil([&] { return server.accepted() == 1; }));
}

KLIENT_CASE(theRealResolverFindsLocalhost)
{
    // The one lookup that asks the machine: "localhost" needs neither DNS nor a network.
    TestServer server(TestServer::echo());
    // With an empty address, only the host name can lead to the server.
    Harness client(server.port(), "");
    client.socket.SetHost("localhost");
    KLIENT_CHECK(client.connect());
    KLIENT_CHECK(raised.empty());
}

// Each failed lookup must raise one exception with the full wording and leave no socket behind.
// Rows from the shared table give only a code, while the added row also gives a text, which must
// appear in the message in front of the code.
KLIENT_CASE(aFailedLookupReportsTheResolversAnswer)
{
    struct Row
    {
        std::string name;
        int code;
        std::string text;
        std::string shown;
    };
    std::vector<Row> rows;
    for (const TestSockets::LookupFailure &failure : TestSockets::LookupFailures())
        rows.push_back({failure.name, failure.code, "", failure.shown});
    // A resolver that words its failure itself (POSIX's EAI_SYSTEM: errno's text) is shown so.
    rows.push_back({"a resolver's own text", -11, "Connection refused",
                    "Windows socket error: Connection refused (-11), on API 'ASync Lookup'"});
    for (const Row &row : rows) {
        std::printf("  row %s\n", row.name.c_str());
        LookupAnswer answer;
        answer.error = row.code;
        answer.errorText = row.text;
        FakeResolver resolver({{"somewhere", answer}});
        Harness client(TestSockets::ClosedPort());
        client.socket.SetHost("somewhere");
        client.socket.SetActive(true);
        KLIENT_CHECK(RunUntil([] { return !raised.empty(); }));
        // Time for a second exception to show up: the comparison below demands exactly one.
        RunFor(20);
        KLIENT_COMPARE(raised, std::vector<std::string>{row.shown});
        KLIENT_CHECK(client.errors.empty()); // a lookup failure does not reach OnError
        KLIENT_COMPARE(client.socket.Socket()->SocketHandle(), InvalidSocket);
    }
}

KLIENT_CASE(aFailedLookupStartsAfreshNextTime)
{
    TestServer server(TestServer::echo());
    FakeResolver resolver({});
    Harness client(server.port());
    client.socket.SetHost("no-such-host.invalid");
    client.socket.SetActive(true);
    KLIENT_REQUIRE(RunUntil([] { return raised.size() == 1; }));
    KLIENT_CHECK(endsWith(raised.front(), "on API 'ASync Lookup'"));
    KLIENT_CHECK(client.errors.empty()); // a lookup failure does not reach OnError
    client.socket.SetHost("");
    KLIENT_CHECK(client.connect());
}

// For a server on port 50000 the three settings are 50000, 115536 and -15536, and the low 16 bits
// of each are 50000.
KLIENT_CASE(thePortUsesItsLow16Bits)
{
    for (const int offset : {0, 65536, -65536}) {
        std::printf("  offset %d\n", offset);
        TestServer server(TestServer::echo());
        Harness client(0);
        client.socket.SetPort(int(server.port()) + offset);
        KLIENT_CHECK(client.connect());
    }
}

KLIENT_CASE(dottedFormsOfTheSocketsLibraryAreAccepted)
{
    for (const char *address : {"127.1", "0x7f.0.0.1", "2130706433"}) {
        std::printf("  address %s\n", address);
        TestServer server(TestServer::echo());
        Harness client(server.port(), address);
        KLIENT_CHECK(client.connect());
    }
}

KLIENT_CASE(aHandlerThatClearsTheCodeSuppressesTheException)
{
    Harness client(TestSockets::ClosedPort());
    client.clearCode = true;
    client.socket.SetActive(true);
    KLIENT_CHECK(RunUntil([&] { return !client.errors.empty(); }));
    // The exception would come after the handler returns, so the loop runs on before raised is
    // checked.
    RunFor(50);
    KLIENT_COMPARE(client.errors, std::vector<int>{TestSockets::Errors().refused});
    KLIENT_COMPARE(client.events, std::vector<TErrorEvent>{eeConnect});
    KLIENT_CHECK(!client.wrongArguments);
    KLIENT_CHECK(raised.empty());
    KLIENT_COMPARE(client.socket.Socket()->SocketHandle(), InvalidSocket); // the attempt's is gone
}

KLIENT_CASE(sendingNothingPutsNoBytesOnTheWire)
{
    auto received = std::make_shared<std::string>();
    auto lock = std::make_shared<std::mutex>();
    TestServer server(TestServer::record(received, lock));
    Harness client(server.port());
    KLIENT_REQUIRE(client.connect());
    KLIENT_COMPARE(client.socket.Socket()->SendText(AnsiString()), 0);
    // TCP keeps the order of bytes, so once "z" has arrived, anything the empty send had put on
    // the wire would stand in front of it.
    KLIENT_COMPARE(client.socket.Socket()->SendText("z"), 1);
    KLIENT_CHECK(RunUntil([&] {
        // Held only for one look. Keeping the lock while the loop runs would stop the server from
        // recording the byte that is awaited.
        std::lock_guard<std::mutex> guard(*lock);
        return !received->empty();
    }));
    std::lock_guard<std::mutex> guard(*lock);
    KLIENT_COMPARE(*received, std::string("z"));
}

KLIENT_CASE(sendingWhileNotConnectedSendsNothing)
{
    TClientSocket socket;
    KLIENT_COMPARE(socket.Socket()->SendText("lost?"), 0);
    KLIENT_CHECK(socket.Socket()->ReceiveText().empty());
}

// The peer does not read, so the texts fill the system's buffers first and then the component's
// own queue. Up to 64 MiB is offered, and the refusal must come before that as an exception from
// SendText, with the connection left open and OnError not called.
KLIENT_CASE(tooMuchWaitingIsRefused)
{
    TestServer server(TestServer::neverRead(10000));
    Harness client(server.port());
    KLIENT_REQUIRE(client.connect());
    const AnsiString mebibyte(1024 * 1024, 'q');
    try {
        for (int accepted = 0; accepted < 64; ++accepted)
            client.socket.Socket()->SendText(mebibyte);
        KLIENT_FAIL("the queue never filled");
    } catch (const ESocketError &e) {
        KLIENT_COMPARE(e.Message(), std::string("Too much data is waiting to be sent"));
    }
    // The queue already stands above the limit when the refusal comes, so MaxPendingBytes is not a
    // ceiling on its size.
    KLIENT_CHECK(client.socket.Socket()->PendingBytes() > TCustomWinSocket::MaxPendingBytes);
    KLIENT_CHECK(client.socket.Active());
    KLIENT_CHECK(client.errors.empty());
}

KLIENT_CASE(closingInsideTheReadHandlerStopsFurtherReads)
{
    // Far more than one read takes, so bytes are still on their way when the handler closes the
    // connection.
    TestServer server(TestServer::flood(8 * 1024 * 1024));
    Harness client(server.port());
    // Replaces the recording handler of the Harness, so reads has to be counted here.
    client.socket.OnRead = [&](TObject *, TCustomWinSocket *connection) {
        ++client.reads;
        connection->ReceiveText();
        client.socket.SetActive(false);
    };
    KLIENT_CHECK(client.connect());
    KLIENT_CHECK(RunUntil([&] { return client.reads > 0; }));
    RunFor(100);
    KLIENT_COMPARE(client.reads, 1);
    KLIENT_CHECK(client.errors.empty());
}

KLIENT_CASE(aHandlerRunningAnEventLoopIsNotReentered)
{
    // A handler that shows a box runs an event loop of its own while more bytes arrive: it
    // must not be called again from inside, and reading goes on once it returns.
    const std::string bytes = periodic(2 * 1024 * 1024);
    TestServer server(TestServer::sendThenClose(bytes));
    Harness client(server.port());
    int depth = 0, deepest = 0;
    client.socket.OnRead = [&](TObject *, TCustomWinSocket *connection) {
        // The depth goes up on entry and down on exit, so a call from inside RunFor would make
        // deepest 2.
        deepest = std::max(deepest, ++depth);
        ++client.reads;
        client.received += connection->ReceiveText();
        // Three nested loops are enough to provoke a second call, and the remaining reads go at
        // full speed.
        if (client.reads <= 3)
            RunFor(30);
        --depth;
    };
    KLIENT_CHECK(client.connect() || !client.received.empty());
    KLIENT_CHECK(RunUntil([&] { return !client.socket.Active(); }, 10000));
    KLIENT_COMPARE(deepest, 1);
    KLIENT_COMPARE(client.received.size(), bytes.size());
    KLIENT_CHECK(client.received == bytes);
}

KLIENT_CASE(anAttemptUnderWayGoesOnUnlessAbandoned)
{
    // Holds the attempt in the pending state, neither connected nor refused, which is what
    // separates SetActive(false) from Close below: the first leaves a pending attempt alone, the
    // second drops its socket.
    FullBacklog pending;
    Harness client(pending.port());
    client.socket.SetActive(true);
    RunFor(50);
    KLIENT_CHECK(!client.socket.Active());
    client.socket.SetActive(false); // the attempt goes on
    KLIENT_CHECK(client.socket.Socket()->SocketHandle() != InvalidSocket);
    client.socket.SetActive(true); // and a second one is not started
    client.socket.Close();         // this abandons it
    KLIENT_COMPARE(client.socket.Socket()->SocketHandle(), InvalidSocket);
    KLIENT_CHECK(client.errors.empty());
}

KLIENT_CASE(destroyingTheComponentClosesWithoutNotification)
{
    TestServer server(
        TestServer::record(std::make_shared<std::string>(), std::make_shared<std::mutex>()));
    // Counted with the server already up and the client not yet built, so the comparison at the
    // end covers just what the connection added.
    const int before = TestSockets::OpenSockets();
    auto client = std::make_unique<Harness>(server.port());
    KLIENT_REQUIRE(client->connect());
    bool heard = false;
    client->socket.OnError = [&](TObject *, TCustomWinSocket *, TErrorEvent, int &) {
        heard = true;
    };
    client.reset();
    // The server's side has to finish as well before the sockets are counted again. Its finishing
    // also shows that the destructor really closed the connection.
    KLIENT_CHECK(RunUntil([&] { return server.finished() == 1; }));
    KLIENT_CHECK(!heard);
    KLIENT_COMPARE(TestSockets::OpenSockets(), before);
}

KLIENT_CASE(aReceiveGoesWholeIntoItsTarget)
{
    for (const bool offersRoom : {true, false}) {
        std::printf("  %s\n", offersRoom ? "into the room the target offers"
                                         : "as a text, where it offers none");
        const std::string bytes = periodic(3 * 1024 * 1024);
        TestServer server(TestServer::sendThenClose(bytes));
        Harness client(server.port());
        RecordingTarget target;
        target.offersRoom = offersRoom;
        client.socket.OnRead = [&](TObject *, TCustomWinSocket *connection) {
            const int index = connection->ReceiveTextInto(target);
            // The index that the target gave its new item must come back unchanged through
            // ReceiveTextInto, by either route.
            KLIENT_COMPARE(index, int(target.items.size()) - 1);
        };
        KLIENT_CHECK(client.connect() || !target.items.empty());
        KLIENT_CHECK(RunUntil([&] { return !client.socket.Active(); }, 10000));
        KLIENT_CHECK(target.items.size() > 1); // the flood came in several reads, each one item
        KLIENT_CHECK(target.joined() == bytes);
        KLIENT_CHECK(client.errors.empty());
    }
}

KLIENT_CASE(aReadTakesEverythingThatWaits)
{
    // One send on loopback lands whole in the receive buffer: the read it wakes is one item.
    for (const bool offersRoom : {true, false}) {
        std::printf("  %s\n", offersRoom ? "into the room" : "as a text");
        const std::string bytes = periodic(1000);
        TestServer server(TestServer::sendThenClose(bytes));
        Harness client(server.port());
        RecordingTarget target;
        target.offersRoom = offersRoom;
        client.socket.OnRead = [&](TObject *, TCustomWinSocket *connection) {
            connection->ReceiveTextInto(target);
        };
        KLIENT_CHECK(client.connect() || !target.items.empty());
        // The server closes after its last byte, so the end of Active marks the point where
        // everything has been read.
        KLIENT_CHECK(RunUntil([&] { return !client.socket.Active(); }, 10000));
        KLIENT_COMPARE(target.items.size(), std::size_t(1));
        KLIENT_CHECK(target.joined() == bytes);
    }
}

KLIENT_CASE(theWireIsRead)
{
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[std::size_t(b)] = char(b);
    // The first row shows that zero bytes, line breaks and bytes above 127 pass unchanged, the
    // second that nothing is lost over many reads.
    const std::pair<const char *, std::string> rows[] = {
        {"every byte value", all},
        {"4 MiB", std::string(4 * 1024 * 1024, '\x7f')},
    };
    for (const auto &[name, bytes] : rows) {
        std::printf("  row %s\n", name);
        TestServer server(TestServer::sendThenClose(bytes));
        Harness client(server.port());
        KLIENT_CHECK(client.connect() || !client.received.empty());
        KLIENT_CHECK(RunUntil([&] { return !client.socket.Active(); }, 10000));
        KLIENT_COMPARE(client.received.size(), bytes.size());
        KLIENT_CHECK(client.received == bytes);
        KLIENT_CHECK(client.errors.empty());
        KLIENT_CHECK(!client.wrongArguments);
    }
}

int main(int argc, char **argv)
{
    return TestLoop::Main(argc, argv);
}
