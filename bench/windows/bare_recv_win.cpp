// The baseline of the Windows flood: the least a receiver that keeps every byte does through
// the same loop as the client. It connects to 127.0.0.1:PORT with the client's receive buffer,
// and on each WSAAsyncSelect read notification of its message-only window takes what FIONREAD
// says waits, with one recv into a region committed up front. After the server's close it
// checks every byte against the flood's pattern, prints how many reads it made and the CPU time
// its thread took from the connect on, and ends: exit code 0 when all came in order.
//
// With --touch-ahead T, T helper threads write to each page of the region ahead of the receive
// position, so that the system's zeroing of fresh memory runs on other cores and the reads meet
// no page fault: the limit of keeping a flood here, one copy out of the kernel per byte.
//
//   bench-bare-recv-win --port P --bytes N [--touch-ahead T]
#include "BenchCommon.h"

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

constexpr UINT WM_SOCKET = WM_APP + 0x100;

SOCKET client = INVALID_SOCKET;
char *region = nullptr;
size_t capacity = 0;
std::atomic<size_t> received{0};
int reads = 0;

// User and kernel time this thread has run.
double threadSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME &t) {
        return double((unsigned long long)(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}
std::atomic<bool> done{false}; // the close came: the helpers stop
bool failed = false;

void readOnce()
{
    u_long available = 0;
    if (ioctlsocket(client, FIONREAD, &available) != 0 || available == 0)
        return;
    const size_t at = received.load(std::memory_order_relaxed);
    if (at + available > capacity) {
        failed = true; // more came than was sent
        available = u_long(capacity - at);
        if (!available)
            return;
    }
    const int got = recv(client, region + at, int(available), 0);
    if (got > 0) {
        received.store(at + size_t(got), std::memory_order_relaxed);
        ++reads;
    }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_SOCKET)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ:
        readOnce();
        break;
    case FD_CLOSE: {
        // What still waits is read first, as the client does before it reports the close.
        for (;;) {
            const size_t at = received;
            readOnce();
            if (received == at)
                break;
        }
        done = true;
        closesocket(client);
        client = INVALID_SOCKET;
        PostQuitMessage(0);
        break;
    }
    default:
        break;
    }
    return 0;
}

constexpr size_t Page = 4096;
constexpr size_t Claim = size_t(2) << 20;  // what a helper touches at a time
constexpr size_t Ahead = size_t(64) << 20; // how far ahead of the receiver the helpers go
std::atomic<size_t> nextClaim{0};

void touchAhead()
{
    for (;;) {
        const size_t claim = nextClaim.fetch_add(Claim);
        if (claim >= capacity)
            return;
        while (!done && claim > received.load(std::memory_order_relaxed) + Ahead)
            Sleep(0);
        if (done)
            return;
        // Adding zero faults a page in for writing without changing a byte already received.
        const size_t end = std::min(capacity, claim + Claim);
        for (size_t at = std::max(claim, received.load(std::memory_order_relaxed)); at < end;
             at += Page)
            __atomic_fetch_add(region + at, char(0), __ATOMIC_RELAXED);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int port = int(bench::optionInt(argc, argv, "--port", 0));
    const long long bytes = bench::optionInt(argc, argv, "--bytes", 0);
    if (port <= 0 || bytes <= 0) {
        std::fprintf(stderr, "usage: bench-bare-recv-win --port P --bytes N\n");
        return 2;
    }
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    capacity = size_t(bytes);
    region = static_cast<char *>(
        VirtualAlloc(nullptr, capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));

    std::vector<std::thread> helpers;
    if (region)
        for (long long i = bench::optionInt(argc, argv, "--touch-ahead", 0); i > 0; --i)
            helpers.emplace_back(touchAhead);

    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = windowProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"TBareReceiver";
    RegisterClassExW(&c);
    HWND window = CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  c.hInstance, nullptr);

    client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int buffer = 1 << 20; // as the client asks for
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&buffer),
               sizeof buffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(u_short(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const double cpuBefore = threadSeconds();
    if (!region || connect(client, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        std::fprintf(stderr, "bench-bare-recv-win: no connection\n");
        return 2;
    }
    WSAAsyncSelect(client, window, WM_SOCKET, FD_READ | FD_CLOSE);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    const double busy = threadSeconds() - cpuBefore;

    done = true;
    for (std::thread &helper : helpers)
        helper.join();
    const bench::Pattern pattern;
    const size_t total = received;
    const bool kept = !failed && total == capacity && pattern.matches(0, region, total);
    std::printf("reads %d busy %.3f\n", reads, busy);
    if (!kept)
        std::fprintf(stderr, "bench-bare-recv-win: %zu bytes, not as sent\n", total);
    return kept ? 0 : 1;
}
