// One whole conversation of the socket component (connect, send, receive, close) run once to
// count the system calls it makes through its seams, then once for every call k, failing call k
// with an error that call really gives. What must follow depends on the call that failed: a
// failure the component can do without passes silently and the conversation completes; any
// other is heard by OnError with the call's code or raised at once, exactly as the table says.
// Every run ends with the connection closed and no socket left open.
#include "EventGuard.h"
#include "FaultInjector.h"
#include "RaisedExceptions.h"
#include "ScktComp.h"
#include "TestLoop.h"
#include "TestServer.h"
#include "TestSockets.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

using TestLoop::RunFor;
using TestLoop::RunUntil;

namespace {

using RaisedExceptions::raised;

enum class Path { ByAddress, ByHost, ServerCloses };

// What one conversation did.
struct Run
{
    std::vector<int> heard; // the codes OnError was given
    std::vector<TErrorEvent> events;
    bool completed = false; // the echo came back, or the server's words and its close
    bool activeAfterClose = true;
};

Run converse(Path path, std::uint16_t port)
{
    raised.clear();
    Run run;
    TClientSocket socket;
    std::string received;
    socket.OnRead = [&](TObject *, TCustomWinSocket *connection) {
        received += connection->ReceiveText();
    };
    socket.OnError = [&](TObject *, TCustomWinSocket *, TErrorEvent event, int &code) {
        run.heard.push_back(code);
        run.events.push_back(event);
    };
    socket.SetPort(port);
    if (path == Path::ByHost)
        socket.SetHost("localhost");
    else
        socket.SetAddress("127.0.0.1");
    // A failed call may end the conversation anywhere: every wait is bounded, and what the
    // component raises at once is recorded as what escapes an event is.
    const auto guarded = [](auto action) {
        try {
            action();
        } catch (const Exception &e) {
            raised.push_back(e.Message());
        }
    };
    // The conversation is over early once a failure was heard or raised.
    const auto failed = [&] { return !run.heard.empty() || !raised.empty(); };
    guarded([&] { socket.SetActive(true); });
    RunUntil([&] { return socket.Active() || failed(); }, 2000);
    if (path == Path::ServerCloses) {
        RunUntil([&] { return (received == "bye" && !socket.Active()) || failed(); }, 2000);
        run.completed = received == "bye" && !socket.Active();
    } else {
        guarded([&] { socket.Socket()->SendText("ping"); });
        RunUntil([&] { return received == "ping" || failed(); }, 2000);
        run.completed = received == "ping";
    }
    RunFor(20);
    guarded([&] { socket.SetActive(false); });
    run.activeAfterClose = socket.Active();
    return run;
}

using Match = std::function<bool(const std::string &)>;

Match exactly(std::string text)
{
    return [text](const std::string &got) { return got == text; };
}

// "Windows socket error: <the system's text> (<code>), on API '<api>'". (Wine's message table
// has no text for some codes: then the text is empty.)
Match callError(int code, std::string api)
{
    const std::string head = "Windows socket error: ";
    const std::string tail = " (" + std::to_string(code) + "), on API '" + api + "'";
    return [head, tail](const std::string &got) {
        return got.size() >= head.size() + tail.size() && got.compare(0, head.size(), head) == 0 &&
               got.compare(got.size() - tail.size(), tail.size(), tail) == 0;
    };
}

Match asyncError(int code)
{
    return exactly("Asynchronous socket error " + std::to_string(code));
}

// One way a failure may show: the events OnError hears it as, and the exception then raised.
struct Outcome
{
    std::vector<TErrorEvent> events;
    Match raised;
};

// What failing a call must lead to.
struct Expected
{
    bool silent = false;        // nothing heard, nothing raised, the conversation completes
    std::vector<int> heard;     // else the codes OnError hears
    std::vector<Outcome> oneOf; // and how: one of these
};

std::map<std::string, Expected> expectations()
{
    const TestSockets::Codes &e = TestSockets::Errors();
    Expected silent;
    silent.silent = true;
    return {
        // The attempt cannot start: raised at once (or from the lookup's answer), not heard.
        {"socket", {false, {}, {{{}, exactly("Can't create new socket")}}}},
        {"connect", {false, {}, {{{}, callError(e.connectFailed, "connect")}}}},
        {"lookup", {false, {}, {{{}, callError(e.lookupFailed, "WSAASyncGetHostByName")}}}},
        // The attempt was refused.
        {"SO_ERROR", {false, {e.refused}, {{{eeConnect}, asyncError(e.refused)}}}},
        // The connection broke: heard as the failed call and raised as it, or heard and raised
        // as the broken connection its notification reports.
        {"send",
         {false,
          {e.sendFailed},
          {{{eeSend}, callError(e.sendFailed, "send")},
           {{eeDisconnect}, asyncError(e.sendFailed)}}}},
        {"recv",
         {false,
          {e.recvFailed},
          {{{eeReceive}, callError(e.recvFailed, "recv")},
           {{eeDisconnect}, asyncError(e.recvFailed)}}}},
        // Questions and settings the component can do without, and the close of a socket that
        // is gone either way.
        {"FIONREAD", silent},
        {"poll", silent},
        {"setsockopt", silent},
        {"shutdown", silent},
        {"close", silent},
        // A run that makes fewer calls than the counting run (a question asked once less when
        // the answer comes sooner, as it may under load) fails none: it goes through as a plain
        // run does.
        {"", silent},
    };
}

std::string describe(const std::vector<std::string> &texts)
{
    std::string all;
    for (const std::string &text : texts)
        all += (all.empty() ? "" : " | ") + text;
    return all;
}

void failEachCallInTurn(Path path)
{
    TestServer server(path == Path::ServerCloses ? TestServer::sendThenClose("bye")
                                                 : TestServer::echo());
    const auto serverSettled = [&] { return server.finished() == server.accepted(); };
    int calls = 0;
    {
        FaultInjector counting;
        const Run run = converse(path, server.port());
        calls = counting.calls();
        KLIENT_CHECK(run.completed);
        KLIENT_CHECK(run.heard.empty());
        KLIENT_CHECK(raised.empty());
    }
    KLIENT_CHECK(calls >= 5);
    // The server's own ends of earlier connections count too: let them close first.
    KLIENT_CHECK(RunUntil(serverSettled));
    const int sockets = TestSockets::OpenSockets();
    const auto table = expectations();
    for (int k = 1; k <= calls; ++k) {
        FaultInjector faults(k);
        const Run run = converse(path, server.port());
        RunUntil(serverSettled);
        const std::string call = faults.failedCall();
        std::printf("  failing call %d (%s): heard %s as events %s, raised %s\n", k, call.c_str(),
                    PortableCheck::Describe(run.heard).c_str(),
                    PortableCheck::Describe(run.events).c_str(), describe(raised).c_str());
        const auto it = table.find(call);
        KLIENT_CHECK(it != table.end());
        if (it != table.end()) {
            const Expected &expected = it->second;
            if (expected.silent) {
                KLIENT_CHECK(run.completed);
                KLIENT_CHECK(run.heard.empty());
                KLIENT_CHECK(raised.empty());
            } else {
                KLIENT_COMPARE(run.heard, expected.heard);
                KLIENT_COMPARE(raised.size(), size_t(1));
                bool matched = false;
                for (const Outcome &outcome : expected.oneOf)
                    matched = matched || (run.events == outcome.events && raised.size() == 1 &&
                                          outcome.raised(raised.front()));
                KLIENT_CHECK(matched);
            }
        }
        KLIENT_CHECK(!run.activeAfterClose);
        KLIENT_CHECK(serverSettled());
        KLIENT_COMPARE(TestSockets::OpenSockets(), sockets);
    }
}

} // namespace

KLIENT_CASE(failingAnyCallByAddress)
{
    failEachCallInTurn(Path::ByAddress);
}

KLIENT_CASE(failingAnyCallByHost)
{
    failEachCallInTurn(Path::ByHost);
}

KLIENT_CASE(failingAnyCallWhenTheServerCloses)
{
    failEachCallInTurn(Path::ServerCloses);
}

int main(int argc, char **argv)
{
    return TestLoop::Main(argc, argv);
}
