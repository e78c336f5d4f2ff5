// The tests' event loop is the thread's message queue, where the Win32 backend of the socket
// component delivers its notifications; a child process is this program started afresh.
#include "TestLoop.h"
#include "TestLoopBackend.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <windows.h>

namespace TestLoop {

namespace {

using Clock = std::chrono::steady_clock;

// Dispatches one message of the queue; false when it held none.
bool dispatchOne()
{
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

void waitForMessages(int milliseconds)
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(milliseconds), QS_ALLINPUT);
}

int leftMs(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

std::shared_ptr<void> Prepare(int &, char **)
{
    // A crash or an abort ends the program with its code; no dialog waits for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    _set_error_mode(_OUT_TO_STDERR);
    return nullptr;
}

bool RunUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The condition is asked after every message, so that a state that one message makes and
    // the next one ends is seen.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (dispatchOne())
            continue;
        const int left = leftMs(end);
        if (left == 0)
            return false;
        waitForMessages(left < 10 ? left : 10);
    }
}

void RunFor(int milliseconds)
{
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (int left; (left = leftMs(end)) > 0;) {
        while (dispatchOne()) {
        }
        waitForMessages(left);
    }
    while (dispatchOne()) {
    }
}

ChildEnd InChild(const char *name)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return {};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " +
                           std::wstring(ChildArgument, ChildArgument + strlen(ChildArgument)) +
                           L" " + std::wstring(name, name + strlen(name));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    ChildEnd end;
    if (!started) {
        CloseHandle(readEnd);
        return end;
    }
    char buffer[512];
    for (DWORD n; ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0;)
        end.standardError.append(buffer, n);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    end.aborted = code == 3; // the C runtime's abort() ends the process with code 3
    return end;
}

} // namespace TestLoop
