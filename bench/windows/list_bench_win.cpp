// The Windows list with a million items, against the system's own string list box as the
// baseline, in the real client window. One measurement per run, chosen by the argument:
//   klient-memory / standard-memory: resident bytes per forty-byte item for N items;
//   klient-append / standard-append: milliseconds to append N items;
//   klient-paint: one append plus a forced paint at 10^4 and at 10^6 items, in microseconds;
//   copy-items / copy-stream, then "klient", "convert" or "once": "Копировать всё" of N
//   forty-byte items or of a stream of N MiB as CF_UNICODETEXT, its conversion alone, or the
//   same bytes copied once (the baseline): the
//   milliseconds, the peak working set beyond the clipboard's copy (two bytes a character) or
//   the baseline's (one a byte), and 1 when every character arrived.
// run-windows-bench.sh runs them alternately and prints the ratios.
#include "CopyBench.h"
#include "Forms.h"
#include "ListView.h"
#include "NativeControls.h"
#include "Startup.h"
#include "Unit1.h"

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Items = 1000000; // --items N after the mode
using Clock = std::chrono::steady_clock;

SIZE_T committed()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    GetProcessMemoryInfo(GetCurrentProcess(),
                         reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters), sizeof counters);
    // Under Wine only the working set follows what the process touches.
    return counters.WorkingSetSize;
}

// The baseline: a standard list box that keeps its own strings, beside the client's list, its
// redrawing off while it is filled (as a careful program does; with it on, every append repaints
// and 20,000 items take a minute under Wine).
HWND standardList()
{
    const RECT r{8, 8, 8 + 353, 8 + 281};
    return CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
                           WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT |
                               LBS_HASSTRINGS,
                           r.left, r.top, r.right - r.left, r.bottom - r.top,
                           Win32Forms::Handle(Form1), nullptr, GetModuleHandleW(nullptr), nullptr);
}

void addStandard(HWND list, int n)
{
    const std::string s = bench::item40(n);
    const std::wstring w(s.begin(), s.end());
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
}

void fillStandard(HWND list)
{
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < Items; ++i)
        addStandard(list, i);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

void addKlient(int n)
{
    Form1->ListBox1->Items()->Add(bench::item40(n));
}

void drain()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

double appendAndPaintMicros(HWND list, int samples, int &next)
{
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        const auto start = Clock::now();
        addKlient(next++);
        drain(); // the count reaches the control
        RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

const char *mode = "";

SIZE_T peakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

// Whether the clipboard holds every byte of the store, as the copy should carry it.
bool clipboardWhole(const TListBoxStore &store)
{
    if (!OpenClipboard(nullptr))
        return false;
    bool whole = false;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const auto *text = static_cast<const char16_t *>(GlobalLock(data));
        const std::int64_t length = std::int64_t(GlobalSize(data) / sizeof(char16_t)) - 1;
        whole = text && text[length] == 0 && bench::copiedWhole(store, text, length);
        GlobalUnlock(data);
    }
    CloseClipboard();
    return whole;
}

// One copy of "Копировать всё" or of the baseline, in a process of its own: the peak working
// set cannot be reset.
void measureCopy(const std::string &m)
{
    const bool stream = m.rfind("copy-stream", 0) == 0;
    TStrings &items = *Form1->ListBox1->Items();
    bench::fillForCopy(items, stream ? bench::CopyLoad::Stream : bench::CopyLoad::Items,
                       stream ? (long long)(Items) << 20 : Items);
    drain();
    const TListBoxStore &store = items.Store();
    const double total = double(store.TotalBytes());
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    const double before = double(committed());
    double ms = 0, beyond = 0;
    bool whole = true;
    const auto endsWith = [&](const char *end) {
        const size_t n = std::strlen(end);
        return m.size() > n && m.compare(m.size() - n, n, end) == 0;
    };
    if (endsWith("-once")) {
        std::unique_ptr<char[]> copy;
        ms = bench::copyOnce(store, copy);
        beyond = double(peakWorkingSet()) - before - total;
    } else if (endsWith("-convert")) {
        // The conversion alone, into memory of the clipboard's kind, never handed over.
        const auto start = Clock::now();
        const ListCopy::Range all = ListCopy::RangeOf(ListCopy::Command::All, store, -1);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(total + 1) * sizeof(char16_t));
        *ListCopy::Write(store, all, static_cast<char16_t *>(GlobalLock(memory))) = u'\0';
        GlobalUnlock(memory);
        ms = bench::msSince(start);
        beyond = double(peakWorkingSet()) - before - 2 * (total + 1);
        GlobalFree(memory);
    } else {
        const auto start = Clock::now();
        static_cast<Win32List &>(Form1->ListBox1->Native()).Copy(ListCopy::Command::All);
        ms = bench::msSince(start);
        beyond = double(peakWorkingSet()) - before - 2 * (total + 1);
        whole = clipboardWhole(store);
    }
    std::printf("%.1f %.0f %d\n", ms, beyond, whole ? 1 : 0);
}

void measure()
{
    const std::string m = mode;
    HWND list = Win32Forms::Handle(Form1->ListBox1);
    drain();
    if (m == "klient-memory" || m == "standard-memory") {
        HWND standard = m == "standard-memory" ? standardList() : nullptr;
        const SIZE_T before = committed();
        if (standard)
            fillStandard(standard);
        else
            for (int i = 0; i < Items; ++i)
                addKlient(i);
        drain();
        std::printf("%.1f\n", double(committed() - before) / Items);
    } else if (m == "klient-append" || m == "standard-append") {
        HWND standard = m == "standard-append" ? standardList() : nullptr;
        const auto start = Clock::now();
        if (standard)
            fillStandard(standard);
        else
            for (int i = 0; i < Items; ++i)
                addKlient(i);
        drain();
        std::printf("%.1f\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    } else if (m == "klient-paint") {
        int next = 0;
        while (next < 10000)
            addKlient(next++);
        const double small = appendAndPaintMicros(list, 200, next);
        while (next < Items)
            addKlient(next++);
        const double large = appendAndPaintMicros(list, 200, next);
        std::printf("%.1f %.1f\n", small, large);
    } else if (m.rfind("copy-", 0) == 0) {
        measureCopy(m);
    } else {
        std::printf("unknown mode\n");
    }
    std::fflush(stdout);
    Application->Terminate();
}

} // namespace

int main(int argc, char **argv)
{
    mode = argc > 1 ? argv[1] : "";
    if (argc > 2)
        Items = std::string(mode).rfind("copy-stream", 0) == 0
                    ? std::max(1, std::atoi(argv[2]))
                    : std::max(20000, std::atoi(argv[2]));
    return Startup::Main(argc, argv, measure);
}
