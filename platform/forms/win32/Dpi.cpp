/*
 * Prefers the per-window functions of user32 and falls back to the older system-wide ones when
 * they are absent or fail. Each lookup is kept in a function-local static, so it happens once.
 */
#include "Dpi.h"

namespace {

// Looked up at run time: the per-window functions came with Windows 10, the program runs on 7.
template <class Function> Function user32(const char *name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

} // namespace

int Dpi::Of(HWND window)
{
    using GetDpiForWindowFn = UINT(WINAPI *)(HWND);
    static const auto forWindow = user32<GetDpiForWindowFn>("GetDpiForWindow");
    // GetDpiForWindow answers 0 for an invalid window, which then gets the screen's density like a
    // null one.
    if (forWindow && window)
        if (const UINT dpi = forWindow(window))
            return int(dpi);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : Designed;
}

RECT Dpi::Outer(RECT client, DWORD style, DWORD exStyle, int dpi)
{
    using AdjustForDpiFn = BOOL(WINAPI *)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto forDpi = user32<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    // FALSE means that no menu bar is counted; the fallback ignores `dpi`.
    if (!forDpi || !forDpi(&client, style, FALSE, exStyle, UINT(dpi)))
        AdjustWindowRectEx(&client, style, FALSE, exStyle);
    return client;
}
