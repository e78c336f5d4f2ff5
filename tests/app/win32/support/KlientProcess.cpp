/*
 * Starts klient.exe as a child process, finds its two windows by caption, and ends it on
 * destruction if it still runs. A failed start or search leaves the window handles null, so
 * Started() must hold before the windows are used.
 */
#include "KlientProcess.h"

#include "WinDriver.h"

std::wstring KlientProcess::ProgramPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    path.resize(path.find_last_of(L"\\/")); // the tests' folder
    // The separator stays this time: C:\b\tests\t.exe becomes C:\b\tests, then C:\b\, ready for
    // the name.
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + L"klient.exe";
}

KlientProcess::KlientProcess(int show)
{
    std::wstring command = L"\"" + ProgramPath() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (show >= 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = WORD(show);
    }
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info_))
        return;
    using namespace WinDriver;
    main_ = FindTopLevel(info_.dwProcessId, L"TForm", W("Клиент"));
    if (main_)
        settings_ = FindTopLevel(info_.dwProcessId, L"TForm", W("Настройка"), 2s);
}

KlientProcess::~KlientProcess()
{
    if (!info_.hProcess)
        return;
    // A zero wait only asks whether the process still runs. Termination is asynchronous, hence the
    // second wait.
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

DWORD KlientProcess::WaitForExit(std::chrono::milliseconds bound)
{
    if (WaitForSingleObject(info_.hProcess, DWORD(bound.count())) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}
