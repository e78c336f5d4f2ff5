// The application seam over USER32: the application's window, the message loop, the program
// file, the module lookup of the last-resort report.
#include "seams/NativeApplication.h"

#include "ApplicationWindow.h"
#include "Forms.h"
#include "NativeControls.h"
#include "NativeWindow.h"
#include "WinText.h"

namespace {

std::wstring moduleFileName(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The show state the program was started with (a shortcut's "Run: Maximized" or "Minimized"):
// maximised applies to the main window, minimised to the application.
void applyStartupShowState(const ApplicationWindow &application)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (!(startup.dwFlags & STARTF_USESHOWWINDOW))
        return;
    const HWND main = Win32Forms::Handle(Application->MainForm());
    if (startup.wShowWindow == SW_SHOWMAXIMIZED)
        ShowWindow(main, SW_SHOWMAXIMIZED);
    else if (startup.wShowWindow == SW_SHOWMINNOACTIVE)
        ShowWindow(application.Handle(), SW_SHOWMINNOACTIVE);
}

class Win32Application final : public NativeApplication
{
public:
    explicit Win32Application(const std::string &title) : window_(WinText::FromUtf8(title).c_str())
    {
    }

    void Run(const bool &terminated) override
    {
        applyStartupShowState(window_);
        MSG msg;
        while (!terminated && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            // Tab and the arrow keys move the focus within the active form, as in a dialog. Only
            // keys are looked at: asking for the active window is a round trip to Wine's server,
            // which a flood's socket notifications would pay each.
            const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
            const HWND active = key ? GetActiveWindow() : nullptr;
            if (key && Win32Window::FormOf(active) && IsDialogMessageW(active, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Ended by Terminate, the loop leaves its quit message queued; taken later, it would end
        // the loop that keeps the drains of the closed connections going, and their text with it.
        if (terminated)
            PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }

    void Quit() override { PostQuitMessage(0); }

    void RunUntil(const bool &done) override
    {
        MSG msg;
        while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

private:
    ApplicationWindow window_;
};

} // namespace

int NativeApplication::WithToolkit(int, char **, const std::function<int()> &body)
{
    return body(); // USER32 needs no application object
}

std::unique_ptr<NativeApplication> NativeApplication::Create(const std::string &title)
{
    return std::make_unique<Win32Application>(title);
}

std::string NativeApplication::ProgramPath()
{
    return WinText::ToUtf8(moduleFileName(nullptr));
}

std::string NativeApplication::SystemText(const char *text)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return WinText::ToUtf8(wide);
}

std::string NativeApplication::LowerCase(std::string_view text)
{
    std::wstring wide = WinText::FromUtf8(text);
    CharLowerBuffW(wide.data(), DWORD(wide.size()));
    return WinText::ToUtf8(wide);
}

std::string NativeApplication::ModuleOf(const void *address, std::uintptr_t &offset)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return "?";
    offset -= reinterpret_cast<std::uintptr_t>(module);
    const std::wstring path = moduleFileName(module);
    return WinText::ToUtf8(path.substr(path.find_last_of(L"\\/") + 1));
}

TForm *NativeApplication::ActiveForm()
{
    return Win32Window::FormOf(GetActiveWindow());
}
