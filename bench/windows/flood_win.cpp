// The Windows flood: klient.exe against a bare receiver (bench-bare-recv-win), alternately in
// one invocation under the same Wine prefix. Each run gets a fresh receiver and a fresh loopback
// server that accepts it, sends the flood as fast as the receiver takes it, closes its sending
// side and waits for the receiver's close; the time runs from the accept to that close. klient is
// connected as a user would, through "Настройка" and "Подключиться к серверу", with its window
// shown, and counts its list's paints and refreshes meanwhile ("klient.ListPaints"), and its
// working set before and after gives the memory a byte kept cost. Afterwards every item is read
// back as a test tool reads it (LB_GETTEXT) and checked against what was sent. klient is held to
// the bare receiver whose pages helper threads touch ahead, the limit of keeping a flood here.
//
// Then a chatty peer: 40-byte chunks, one a millisecond, to klient and to the bare receiver:
// items a second against the receiver's reads, and the list's paints meanwhile.
//
//   klient-bench-flood-win [--bytes N] [--rounds R] [--paced-chunks C]
// Exit code 0 when every run kept every byte.
#include "BenchCommon.h"
#include "Loopback.h"
#include "WinDriver.h"

#include "CodePage.h"

#include <winsock2.h>

#include <psapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace WinDriver;
using Clock = std::chrono::steady_clock;

namespace {

const bench::Pattern pattern;

struct Memory
{
    double workingSet = 0;
};

// User and kernel time a thread has run.
double cpuSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME &t) {
        return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

Memory memoryOf(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return {};
    return {double(counters.WorkingSetSize)};
}

struct Run
{
    double seconds = 0;
    long long paints = -1;
    long long refreshes = -1;
    double refreshSeconds = 0; // the refreshes with their paints
    int items = 0;
    // klient's working set before it connected and once the peer had closed (Wine tells
    // another process's private bytes as 0).
    Memory before, after;
    double guiThreadSeconds = 0; // CPU time of the receiving (GUI) thread during the flood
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

// The loopback server of one run accepts the receiver, sends `bytes` of the pattern, closes its
// sending side and waits for the receiver's close. The seconds from the accept to the close, or a
// negative figure.
double flood(Loopback &server, long long bytes)
{
    if (!server.Accept(30s))
        return -1;
    const auto start = Clock::now();
    for (long long sent = 0; sent < bytes;) {
        const size_t n = size_t(std::min<long long>(bytes - sent, 1 << 20));
        if (!server.Send({pattern.at(std::uint64_t(sent)), n}))
            return -1;
        sent += (long long)n;
    }
    server.EndSending();
    if (!server.ClientClosed(120s))
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The server accepts the receiver and sends `chunks` of `size` bytes, one each millisecond by the
// clock (each goes out alone), then closes and waits for the receiver's close. The seconds the
// sending took, or a negative figure.
double paced(Loopback &server, int chunks, int size)
{
    if (!server.Accept(30s))
        return -1;
    server.SendEachAlone();
    const auto start = Clock::now();
    for (int i = 0; i < chunks; ++i) {
        const auto due = start + std::chrono::milliseconds(i);
        while (Clock::now() < due)
            if (due - Clock::now() > 2ms)
                Sleep(1);
        if (!server.Send({pattern.at(std::uint64_t(i) * std::uint64_t(size)), size_t(size)}))
            return -1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    server.EndSending();
    server.ClientClosed(30s);
    return seconds;
}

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
Run bareWith(Loopback &server, long long bytes, Feed feed, bool touchAhead = false)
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
    std::sscanf(report, "reads %d busy %lf", &run.items, &run.guiThreadSeconds);
    return run;
}

Run bare(long long bytes, bool touchAhead)
{
    Loopback server;
    return bareWith(
        server, bytes, [&] { return flood(server, bytes); }, touchAhead);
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
template <class Feed, class Check> Run klientWith(Loopback &server, Feed feed, Check check)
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
    run.before = memoryOf(program.hProcess);
    const double cpuBefore = cpuSeconds(program.hThread);
    Click(Child(main, L"Button", W("Подключиться к серверу")));
    run.seconds = feed();
    run.guiThreadSeconds = cpuSeconds(program.hThread) - cpuBefore;
    run.after = memoryOf(program.hProcess);
    run.paints = SendMessageW(list, paints, 0, 0);
    run.refreshes = SendMessageW(list, paints, 2, 0);
    run.refreshSeconds = double(SendMessageW(list, paints, 3, 0)) / 1e6;
    run.items = ListCount(list);
    run.kept = run.seconds > 0 && check(list);
    Click(Child(main, L"Button", W("Выход")));
    finish(program, 10000);
    return run;
}

Run klient(long long bytes)
{
    Loopback server;
    return klientWith(
        server, [&] { return flood(server, bytes); },
        [&](HWND list) { return listKeeps(list, bytes); });
}

// 40-byte chunks, one a millisecond, as a chatty peer sends: how many items a second the list
// takes (one a chunk when it keeps up) and how often it paints meanwhile.
constexpr int PacedSize = 40;

Run pacedBare(int chunks)
{
    Loopback server;
    return bareWith(server, (long long)chunks * PacedSize,
                    [&] { return paced(server, chunks, PacedSize); });
}

Run pacedKlient(int chunks)
{
    constexpr int Size = PacedSize;
    Loopback server;
    return klientWith(
        server, [&] { return paced(server, chunks, Size); },
        [&](HWND list) { return listKeeps(list, (long long)chunks * Size); });
}

// One row of the table: a figure against its baseline, and the goal with whether it is met, or
// "—" for both where the row sets none.
void row(const std::string &metric, const std::string &klient, const std::string &baseline,
         double ratio, const char *goal = nullptr, bool met = false)
{
    std::printf("%-50s %12s %20s %6.2f %8s %4s\n", metric.c_str(), klient.c_str(), baseline.c_str(),
                ratio, goal ? goal : "—", goal ? (met ? "yes" : "NO") : "—");
}

} // namespace

int main(int argc, char **argv)
{
    const long long bytes = bench::optionInt(argc, argv, "--bytes", 256LL << 20);
    const int rounds = int(std::max(1LL, bench::optionInt(argc, argv, "--rounds", 5)));
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);

    // Three receivers a round, each round starting with the next, so that none always meets
    // the memory another just freed: the bare receiver, which meets fresh pages as a store
    // without helpers would; klient; and the bare receiver with helper threads touching its
    // pages ahead (the limit).
    enum Receiver { Fresh, Klient, Touched };
    std::vector<double> seconds[3], paintRates, refreshRates, ratios, perByte;
    bool allKept = true;
    for (int round = 1; round <= rounds; ++round) {
        Run runs[3];
        for (int i = 0; i < 3; ++i) {
            const int which = (round - 1 + i) % 3;
            runs[which] = which == Klient ? klient(bytes) : bare(bytes, which == Touched);
        }
        const Run &k = runs[Klient];
        const double rate = k.seconds > 0 ? double(k.paints) / k.seconds : 0;
        const double grown = (k.after.workingSet - k.before.workingSet) / double(bytes);
        std::printf("round %d: bare receiver %.3f s, its pages touched ahead %.3f s (%d reads, "
                    "busy %.3f s); "
                    "klient %.3f s (its GUI thread busy %.3f s, %.3f s of it in %lld refreshes "
                    "with %lld list paints), %d items, working set %.1f -> %.1f MiB%s\n",
                    round, runs[Fresh].seconds, runs[Touched].seconds, runs[Touched].items,
                    runs[Touched].guiThreadSeconds, k.seconds, k.guiThreadSeconds, k.refreshSeconds,
                    k.refreshes, k.paints, k.items, k.before.workingSet / 1048576,
                    k.after.workingSet / 1048576,
                    runs[0].kept && runs[1].kept && runs[2].kept ? "" : "; BYTES LOST");
        std::fflush(stdout);
        for (int i = 0; i < 3; ++i) {
            allKept = allKept && runs[i].kept;
            seconds[i].push_back(runs[i].seconds);
        }
        paintRates.push_back(rate);
        refreshRates.push_back(k.seconds > 0 ? double(k.refreshes) / k.seconds : 0);
        ratios.push_back(runs[Touched].seconds > 0 ? k.seconds / runs[Touched].seconds : 0);
        perByte.push_back(grown);
    }
    const int mb = int(bytes >> 20);
    const double k = bench::median(seconds[Klient]), touched = bench::median(seconds[Touched]),
                 fresh = bench::median(seconds[Fresh]);
    std::printf("%-50s %12s %20s %6s %8s %4s\n", "metric (medians)", "klient", "baseline", "ratio",
                "goal", "met");
    row("flood " + std::to_string(mb) + " MiB, accept to close", bench::fmt("%.3f s", k),
        bench::fmt("touched ahead %.3f s", touched), k / touched, "<= 1.25", k / touched <= 1.25);
    row("  the same, median of the rounds' own ratios", "", "", bench::median(ratios));
    row("  against the bare receiver meeting fresh pages", bench::fmt("%.3f s", k),
        bench::fmt("fresh %.3f s", fresh), k / fresh, "<= 1.30", k / fresh <= 1.30);
    const double grown = bench::median(perByte);
    row("working set grown per byte kept", bench::fmt("%.3f", grown), "1.000 (the bytes)", grown,
        "<= 1.10", grown <= 1.10);
    const double paint = bench::median(paintRates), refresh = bench::median(refreshRates);
    row("list paints a second during the flood", bench::fmt("%.1f", paint), "one a frame, 60",
        paint / 60, "<= 60", paint <= 60);
    row("  list refreshes (count told, scroll bar moved)", bench::fmt("%.1f", refresh), "60",
        refresh / 60, "<= 60", refresh <= 60);

    const int chunks = int(bench::optionInt(argc, argv, "--paced-chunks", 3000));
    const Run p = pacedKlient(chunks);
    const Run pb = pacedBare(chunks);
    allKept = allKept && p.kept && pb.kept;
    const double items = p.items / p.seconds, reads = pb.items / pb.seconds;
    row("40-byte chunk a millisecond: items a second", bench::fmt("%.0f", items),
        bench::fmt("bare's reads %.0f", reads), items / reads);
    row("  chunks sent a second", bench::fmt("%.0f", chunks / p.seconds), "1000",
        chunks / p.seconds / 1000);
    row("  list paints a second meanwhile", bench::fmt("%.1f", p.paints / p.seconds), "60",
        p.paints / p.seconds / 60, "<= 60", p.paints / p.seconds <= 60);
    row("  list refreshes a second meanwhile", bench::fmt("%.1f", p.refreshes / p.seconds), "60",
        p.refreshes / p.seconds / 60, "<= 60", p.refreshes / p.seconds <= 60);
    row("  working set after its " + std::to_string(chunks * PacedSize / 1024) + " KiB (MiB)",
        bench::fmt("%.1f", p.after.workingSet / 1048576),
        bench::fmt("idle %.1f", p.before.workingSet / 1048576),
        p.after.workingSet / p.before.workingSet);
    std::printf("%-50s %12s\n", "every byte kept, every run", allKept ? "yes" : "NO");
    return allKept ? 0 : 1;
}
