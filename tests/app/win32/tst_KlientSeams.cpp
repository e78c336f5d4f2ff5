// klient's own start-up in this process, its GUI on a thread of its own, with a seam of the socket
// component replaced, and driven from the main thread as from outside: the sockets library
// failing to start, and host-name lookups answered without DNS. One case per process (the
// socket component's hidden window belongs to the first GUI thread), chosen by the argument.
#include "EventLoop.h"
#include "Forms.h"
#include "Loopback.h"
#include "PortableCheck.h"
#include "Resolver.h"
#include "SocketApi.h"
#include "Startup.h"
#include "WinDriver.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace WinDriver;

namespace {

std::atomic<int> exitCode{-1};
std::thread gui;

void startKlient()
{
    gui = std::thread([] { exitCode = Startup::Main(0, nullptr); });
}

int endKlient()
{
    if (HWND main = FindTopLevel(GetCurrentProcessId(), L"TForm", W("Клиент"), 0ms))
        PostMessageW(main, WM_CLOSE, 0, 0);
    gui.join();
    return exitCode;
}

HWND button(HWND form, const char *caption)
{
    return Child(form, L"Button", W(caption));
}

// What the test's resolver was asked, and the answer it gives.
std::mutex asked;
std::string lookedUp;
LookupAnswer answer;

int fakeLookup(const std::string &host, LookupDone done)
{
    {
        std::lock_guard<std::mutex> lock(asked);
        lookedUp = host;
    }
    EventLoop::Instance().Post([done = std::move(done)] { done(answer); });
    return 0;
}

bool applyHost(HWND main, HWND settings, const std::wstring &port, const std::wstring &address,
               const std::wstring &host)
{
    Click(button(main, "Настройка"));
    if (!WaitFor([&] { return Visible(settings); }))
        return false;
    SetText(Child(settings, L"Edit", L"", 0), port);
    SetText(Child(settings, L"Edit", L"", 1), address);
    SetText(Child(settings, L"Edit", L"", 2), host);
    Click(button(settings, "OK"));
    return WaitFor([&] { return !Visible(settings); });
}

} // namespace

KLIENT_CASE(startupFailureOfTheSocketsLibraryEndsInTheLastResortReport)
{
    SocketApi::Current().startup = [] { return int(WSASYSNOTREADY); };
    startKlient();
    const Box box = WaitForBox(GetCurrentProcessId());
    KLIENT_CHECK(box.caption == L"Application Error" && box.icon);
    const std::wstring text = box.text;
    KLIENT_CHECK(text.rfind(L"Exception ESocketError in module tst_KlientSeams.exe at ", 0) == 0);
    const std::wstring tail = L" (10091), on API 'WSAStartup'.";
    KLIENT_CHECK(text.find(L"\nWindows socket error: ") != std::wstring::npos);
    KLIENT_CHECK(text.size() > tail.size() &&
                 text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
    if (box.window)
        CloseBox(box);
    gui.join();
    KLIENT_CHECK(exitCode == 1);
    KLIENT_CHECK(!FindTopLevel(GetCurrentProcessId(), L"TForm", W("Клиент"), 0ms));
}

KLIENT_CASE(unknownHostShowsOnlyTheLookupError)
{
    Resolver::Current().lookup = fakeLookup;
    answer = LookupAnswer{WSAHOST_NOT_FOUND, std::string(), 0};
    startKlient();
    HWND main = FindTopLevel(GetCurrentProcessId(), L"TForm", W("Клиент"));
    HWND settings = FindTopLevel(GetCurrentProcessId(), L"TForm", W("Настройка"));
    KLIENT_CHECK(main && settings && applyHost(main, settings, L"777", L"127.0.0.1", L"nowhere"));
    Click(button(main, "Подключиться к серверу"));
    const Box box = WaitForBox(GetCurrentProcessId());
    KLIENT_CHECK(box.caption == L"tst_klientseams" && box.icon);
    // The text ends in an apostrophe, so the display adds no full stop.
    const std::wstring tail = L" (11001), on API 'ASync Lookup'";
    KLIENT_CHECK(box.text.rfind(L"Windows socket error: ", 0) == 0);
    KLIENT_CHECK(box.text.size() > tail.size() &&
                 box.text.compare(box.text.size() - tail.size(), tail.size(), tail) == 0);
    if (box.window)
        CloseBox(box);
    KLIENT_CHECK(NoBox(GetCurrentProcessId(), 1000ms)); // the error handler is not called
    {
        std::lock_guard<std::mutex> lock(asked);
        KLIENT_CHECK(lookedUp == "nowhere");
    }
    KLIENT_CHECK(endKlient() == 0);
}

KLIENT_CASE(hostWinsOverTheAddress)
{
    Loopback server;
    Resolver::Current().lookup = fakeLookup;
    answer = LookupAnswer{0, std::string(), htonl(INADDR_LOOPBACK)};
    startKlient();
    HWND main = FindTopLevel(GetCurrentProcessId(), L"TForm", W("Клиент"));
    HWND settings = FindTopLevel(GetCurrentProcessId(), L"TForm", W("Настройка"));
    KLIENT_CHECK(
        main && settings &&
        applyHost(main, settings, std::to_wstring(server.Port()), L"no address", L"Сервер"));
    Click(button(main, "Подключиться к серверу"));
    KLIENT_CHECK(server.Accept());
    {
        std::lock_guard<std::mutex> lock(asked);
        KLIENT_CHECK(lookedUp == "\xD1\xE5\xF0\xE2\xE5\xF0"); // the host's Windows-1251 bytes
    }
    KLIENT_CHECK(endKlient() == 0);
    KLIENT_CHECK(server.ClientClosed());
}

int main(int argc, char **argv)
{
    return PortableCheck::RunAll(argc > 1 ? argv[1] : nullptr);
}
