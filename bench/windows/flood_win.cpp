// The Windows flood: klient.exe against a bare receiver (bench-bare-recv-win), alternately in
// one invocation under the same Wine prefix. Each run gets a fresh receiver and a fresh loopback
// server that accepts it, sends the flood as fast as the receiver takes it, closes its sending
// side and waits for the receiver's close; the time runs from the accept to that close. klient is
// connected as a user would, through "Настройка" and "Подключиться к серверу", with its window
// shown, and counts its list's paints meanwhile ("klient.ListPaints"). Afterwards every item is
// read back as a test tool reads it (LB_GETTEXT) and checked against what was sent.
//
// Then a chatty peer: 40-byte chunks, one a millisecond, against klient alone: items a second
// against chunks sent a second, and the list's paints meanwhile.
//
//   klient-bench-flood-win [--bytes N] [--rounds R] [--paced-chunks C]
// Exit code 0 when every run kept every byte.
#include "FloodPattern.h"
#include "WinDriver.h"

#include "CodePage.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace WinDriver;
using Clock = std::chrono::steady_clock;

namespace {

const bench::Pattern pattern;

struct Run
{
    double seconds = 0;
    long long paints = -1;
    long long refreshes = -1;
    int items = 0;
    bool kept = false;
};

std::wstring beside(const wchar_t *relative)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    path.resize(path.find_last_of(L"\\/") + 1); // the benchmarks' folder
    return path + relative;
}

// A loopback server for one receiver.
class Server
{
public:
    Server()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&at), sizeof at);
        listen(listener_, 1);
        int size = sizeof at;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&at), &size);
        port_ = ntohs(at.sin_port);
    }
    ~Server()
    {
        if (peer_ != INVALID_SOCKET)
            closesocket(peer_);
        closesocket(listener_);
    }
    int Port() const { return port_; }

    // Accepts the receiver, sends `bytes` of the pattern, closes the sending side and waits for
    // the receiver's close. The seconds from the accept to the close, or a negative figure.
    double Flood(long long bytes)
    {
        if (!readable(listener_, 30000))
            return -1;
        peer_ = accept(listener_, nullptr, nullptr);
        if (peer_ == INVALID_SOCKET)
            return -1;
        const auto start = Clock::now();
        long long sent = 0;
        while (sent < bytes) {
            const int n = int(std::min<long long>(bytes - sent, 1 << 20));
            const int done = send(peer_, pattern.at(std::uint64_t(sent)), n, 0);
            if (done <= 0)
                return -1;
            sent += done;
        }
        shutdown(peer_, SD_SEND);
        char scratch[256];
        for (;;) {
            if (!readable(peer_, 120000))
                return -1;
            const int got = recv(peer_, scratch, sizeof scratch, 0);
            if (got == 0)
                break;
            if (got < 0)
                return -1;
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Accepts the receiver and sends `chunks` of `size` bytes, one each millisecond by the clock
    // (each goes out alone), then closes and waits for the receiver's close. The seconds the
    // sending took, or a negative figure.
    double Paced(int chunks, int size)
    {
        if (!readable(listener_, 30000))
            return -1;
        peer_ = accept(listener_, nullptr, nullptr);
        if (peer_ == INVALID_SOCKET)
            return -1;
        const BOOL on = TRUE;
        setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
        const auto start = Clock::now();
        for (int i = 0; i < chunks; ++i) {
            const auto due = start + std::chrono::milliseconds(i);
            while (Clock::now() < due)
                if (due - Clock::now() > 2ms)
                    Sleep(1);
            if (send(peer_, pattern.at(std::uint64_t(i) * std::uint64_t(size)), size, 0) != size)
                return -1;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        shutdown(peer_, SD_SEND);
        char scratch[256];
        while (readable(peer_, 30000) && recv(peer_, scratch, sizeof scratch, 0) > 0) {
        }
        return seconds;
    }

private:
    static bool readable(SOCKET s, int ms)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval wait{ms / 1000, (ms % 1000) * 1000};
        return select(0, &set, nullptr, nullptr, &wait) == 1;
    }

    SOCKET listener_ = INVALID_SOCKET;
    SOCKET peer_ = INVALID_SOCKET;
    int port_ = 0;
};

// Starts a program; with `output`, its standard output goes there.
PROCESS_INFORMATION start(std::wstring command, HANDLE output = nullptr)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                        nullptr, &startup, &info))
        std::fprintf(stderr, "cannot start %ls\n", command.c_str());
    return info;
}

DWORD finish(PROCESS_INFORMATION &info, DWORD boundMs)
{
    DWORD code = STILL_ACTIVE;
    if (!info.hProcess)
        return code;
    if (WaitForSingleObject(info.hProcess, boundMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    else
        TerminateProcess(info.hProcess, 99);
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

// The bare receiver of `bytes`, fed by `feed`; it reports how many reads it made.
template <class Feed>
Run bareWith(Server &server, long long bytes, Feed feed, bool touchAhead = false)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION receiver =
        start(L"\"" + beside(L"bench-bare-recv-win.exe") + L"\" --port " +
                  std::to_wstring(server.Port()) + L" --bytes " + std::to_wstring(bytes) +
                  (touchAhead ? L" --touch-ahead 4" : L""),
              writeEnd);
    CloseHandle(writeEnd);
    Run run;
    run.seconds = feed();
    run.kept = finish(receiver, 60000) == 0 && run.seconds > 0;
    char report[64] = {};
    DWORD got = 0;
    ReadFile(readEnd, report, sizeof report - 1, &got, nullptr);
    CloseHandle(readEnd);
    std::sscanf(report, "reads %d", &run.items);
    return run;
}

Run bare(long long bytes, bool touchAhead)
{
    Server server;
    return bareWith(
        server, bytes, [&] { return server.Flood(bytes); }, touchAhead);
}

// The bytes behind what the list shows: each byte is shown as one character of its own.
std::array<int, 65536> bytesOfCharacters()
{
    std::array<int, 65536> bytes;
    bytes.fill(-1);
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const std::u16string shown = CodePage::ToDisplay(std::string_view(&byte, 1));
        if (shown.size() == 1)
            bytes[shown[0]] = b;
    }
    return bytes;
}

// Every item read back and checked against the flood, in order.
bool listKeeps(HWND list, long long bytes)
{
    static const std::array<int, 65536> byteOf = bytesOfCharacters();
    const int count = ListCount(list);
    long long offset = 0;
    std::wstring text;
    std::string item;
    for (int i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0);
        if (length < 0 || offset + length > bytes)
            return false;
        text.assign(size_t(length) + 1, L'\0');
        if (SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data())) !=
            length)
            return false;
        item.resize(size_t(length));
        for (size_t k = 0; k < size_t(length); ++k) {
            const int b = byteOf[std::uint16_t(text[k])];
            if (b < 0)
                return false;
            item[k] = char(b);
        }
        if (!pattern.matches(std::uint64_t(offset), item.data(), item.size()))
            return false;
        offset += length;
    }
    return offset == bytes;
}

// klient.exe connected to `server` as a user would, its list counting its paints; `feed` sends
// and returns the seconds it took. The program is closed afterwards with "Выход".
template <class Feed, class Check> Run klientWith(Server &server, Feed feed, Check check)
{
    Run run;
    PROCESS_INFORMATION program = start(L"\"" + beside(L"..\\klient.exe") + L"\"");
    HWND main = FindTopLevel(program.dwProcessId, L"TForm", W("Клиент"));
    HWND settings = FindTopLevel(program.dwProcessId, L"TForm", W("Настройка"), 2s);
    HWND list = main ? Child(main, L"ListBox", L"") : nullptr;
    if (!list || !settings) {
        finish(program, 0);
        return run;
    }
    Click(Child(main, L"Button", W("Настройка")));
    WaitFor([&] { return Visible(settings); });
    SetText(Child(settings, L"Edit", L"", 0), std::to_wstring(server.Port()));
    SetText(Child(settings, L"Edit", L"", 1), L"127.0.0.1");
    SetText(Child(settings, L"Edit", L"", 2), L"");
    Click(Child(settings, L"Button", L"OK"));
    WaitFor([&] { return !Visible(settings); });

    const UINT paints = RegisterWindowMessageW(L"klient.ListPaints");
    SendMessageW(list, paints, 1, 0);
    Click(Child(main, L"Button", W("Подключиться к серверу")));
    run.seconds = feed();
    run.paints = SendMessageW(list, paints, 0, 0);
    run.refreshes = SendMessageW(list, paints, 2, 0);
    run.items = ListCount(list);
    run.kept = run.seconds > 0 && check(list);
    Click(Child(main, L"Button", W("Выход")));
    finish(program, 10000);
    return run;
}

Run klient(long long bytes)
{
    Server server;
    return klientWith(
        server, [&] { return server.Flood(bytes); },
        [&](HWND list) { return listKeeps(list, bytes); });
}

// 40-byte chunks, one a millisecond, as a chatty peer sends: how many items a second the list
// takes (one a chunk when it keeps up) and how often it paints meanwhile.
constexpr int PacedSize = 40;

Run pacedBare(int chunks)
{
    Server server;
    return bareWith(server, (long long)chunks * PacedSize,
                    [&] { return server.Paced(chunks, PacedSize); });
}

Run paced(int chunks)
{
    constexpr int Size = PacedSize;
    Server server;
    return klientWith(
        server, [&] { return server.Paced(chunks, Size); },
        [&](HWND list) { return listKeeps(list, (long long)chunks * Size); });
}

long long option(int argc, char **argv, const char *name, long long fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoll(argv[i + 1]);
    return fallback;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    const long long bytes = option(argc, argv, "--bytes", 256LL << 20);
    const int rounds = int(std::max(1LL, option(argc, argv, "--rounds", 5)));
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);

    // Three receivers a round, each round starting with the next, so that none always meets
    // the memory another just freed: the bare receiver (the baseline), which meets fresh pages
    // as klient's store does; klient; and the bare receiver with helper threads touching its
    // pages ahead (the limit).
    enum Receiver { Fresh, Klient, Touched };
    std::vector<double> seconds[3], paintRates, refreshRates, ratios;
    bool allKept = true;
    for (int round = 1; round <= rounds; ++round) {
        Run runs[3];
        for (int i = 0; i < 3; ++i) {
            const int which = (round - 1 + i) % 3;
            runs[which] = which == Klient ? klient(bytes) : bare(bytes, which == Touched);
        }
        const Run &k = runs[Klient];
        const double rate = k.seconds > 0 ? double(k.paints) / k.seconds : 0;
        std::printf("round %d: bare receiver %.3f s, its pages touched ahead %.3f s; klient %.3f "
                    "s, %d items, %lld list paints (%.1f a second)%s\n",
                    round, runs[Fresh].seconds, runs[Touched].seconds, k.seconds, k.items, k.paints,
                    rate, runs[0].kept && runs[1].kept && runs[2].kept ? "" : "; BYTES LOST");
        std::fflush(stdout);
        for (int i = 0; i < 3; ++i) {
            allKept = allKept && runs[i].kept;
            seconds[i].push_back(runs[i].seconds);
        }
        paintRates.push_back(rate);
        refreshRates.push_back(k.seconds > 0 ? double(k.refreshes) / k.seconds : 0);
        ratios.push_back(runs[Fresh].seconds > 0 ? k.seconds / runs[Fresh].seconds : 0);
    }
    const double mb = double(bytes) / (1 << 20);
    const double klientMedian = median(seconds[Klient]);
    std::printf("%-52s %10s %10s %7s %8s\n", "metric (medians)", "klient", "baseline", "ratio",
                "goal");
    std::printf("%-52s %8.3f s %8.3f s %7.2f %8s\n",
                ("flood " + std::to_string(int(mb)) + " MiB, accept to close").c_str(),
                klientMedian, median(seconds[Fresh]), klientMedian / median(seconds[Fresh]),
                "<= 1.30");
    std::printf("%-52s %10s %10s %7.2f\n", "  the same, median of the rounds' own ratios", "", "",
                median(ratios));
    std::printf("%-52s %8.3f s %8.3f s %7.2f\n", "  against its pages touched ahead (the limit)",
                klientMedian, median(seconds[Touched]), klientMedian / median(seconds[Touched]));
    std::printf("%-52s %10.1f %10d %7.2f %8s\n", "list paints a second during the flood",
                median(paintRates), 60, median(paintRates) / 60, "<= 60");
    std::printf("%-52s %10.1f %10d %7.2f %8s\n", "  list refreshes (count told, scroll bar moved)",
                median(refreshRates), 60, median(refreshRates) / 60, "<= 60");

    const int chunks = int(option(argc, argv, "--paced-chunks", 3000));
    const Run p = paced(chunks);
    const Run pb = pacedBare(chunks);
    allKept = allKept && p.kept && pb.kept;
    std::printf("%-52s %10.0f %10.0f %7.2f\n",
                "40-byte chunk a millisecond: items / reads a second", p.items / p.seconds,
                pb.items / pb.seconds, (p.items / p.seconds) / (pb.items / pb.seconds));
    std::printf("%-52s %10.0f\n", "  chunks sent a second", chunks / p.seconds);
    std::printf("%-52s %10.1f %10d %7.2f %8s\n", "  list paints a second meanwhile",
                p.paints / p.seconds, 60, p.paints / p.seconds / 60, "<= 60");
    std::printf("%-52s %10.1f %10d %7.2f %8s\n", "  list refreshes a second meanwhile",
                p.refreshes / p.seconds, 60, p.refreshes / p.seconds / 60, "<= 60");
    std::printf("%-52s %10s\n", "every byte kept, every run", allKept ? "yes" : "NO");
    return allKept ? 0 : 1;
}
