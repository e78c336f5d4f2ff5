// The Windows list with a million items, against the system's own string list box as the
// baseline, in the real client window. One measurement per run, chosen by the argument:
//   klient-memory / standard-memory: resident bytes per forty-byte item for N items;
//   klient-append / standard-append: milliseconds to append N items;
//   klient-paint: one append plus a forced paint at 10^4 and at 10^6 items, in microseconds.
// run-windows-bench.sh runs them alternately and prints the ratios.
#include "Forms.h"
#include "NativeControls.h"
#include "Startup.h"
#include "Unit1.h"

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Items = 1000000; // --items N after the mode
using Clock = std::chrono::steady_clock;

std::string item40(int n)
{
    std::string s = std::to_string(n);
    s.resize(40, 'x');
    return s;
}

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
    const std::string s = item40(n);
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
    Form1->ListBox1->Items()->Add(item40(n));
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
        Items = std::max(20000, std::atoi(argv[2]));
    return Startup::Main(argc, argv, measure);
}
