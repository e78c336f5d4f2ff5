#pragma once

#include <chrono>
#include <string>
#include <windows.h>

// klient.exe, started beside the test programs' folder, with its two windows found. Whatever a
// test leaves running is ended when this goes.
class KlientProcess
{
public:
    // Started as a shortcut would start it with its "Run" setting: `show` a SW_ value, or the
    // default show state when negative.
    explicit KlientProcess(int show = -1);
    ~KlientProcess();
    KlientProcess(const KlientProcess &) = delete;
    KlientProcess &operator=(const KlientProcess &) = delete;

    bool Started() const { return main_ && settings_; }
    DWORD Id() const { return info_.dwProcessId; }
    HWND Main() const { return main_; }
    HWND Settings() const { return settings_; }
    // The exit code once the program has ended within the bound, else STILL_ACTIVE.
    DWORD WaitForExit(std::chrono::milliseconds bound = std::chrono::seconds(10));

    // The program, its folder taken from this test program's.
    static std::wstring ProgramPath();

private:
    PROCESS_INFORMATION info_{};
    HWND main_ = nullptr;
    HWND settings_ = nullptr;
};
