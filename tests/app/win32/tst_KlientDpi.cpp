// klient.exe on a screen of another density, read from outside: tst_KlientDpi DPI sets the
// density Wine gives new programs (its LogPixels setting), starts klient.exe, puts the setting
// back, and checks that the windows, controls and list rows are as defined at 96 pixels per inch
// scaled by DPI / 96, and that every caption fits inside its control.
#include "DesignedSize.h"
#include "KlientProcess.h"
#include "PortableCheck.h"
#include "Unit1.definition.h"
#include "Unit2.definition.h"
#include "WinDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <psapi.h>
#include <string>
#include <string_view>

using namespace WinDriver;

namespace {

int dpi = 96;

// What klient scales by (Dpi.h): MulDiv, to the nearest, halves away from zero.
int scaled(int value)
{
    return MulDiv(value, dpi, 96);
}

// The density Wine gives the programs started while this lives, the old setting put back after.
class ScreenDensity
{
public:
    explicit ScreenDensity(int dpi)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
        DWORD size = sizeof old_;
        had_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                reinterpret_cast<BYTE *>(&old_), &size) == ERROR_SUCCESS;
        const DWORD value = DWORD(dpi);
        set_ =
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                           sizeof value) == ERROR_SUCCESS;
    }
    ~ScreenDensity()
    {
        if (had_)
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&old_),
                           sizeof old_);
        else
            RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    ScreenDensity(const ScreenDensity &) = delete;
    ScreenDensity &operator=(const ScreenDensity &) = delete;
    bool Set() const { return set_; }

private:
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool had_ = false;
    bool set_ = false;
};

// This program reads the other's windows in physical pixels, as a per-monitor aware program
// does (the function came with Windows 10).
void readInPhysicalPixels()
{
    using SetContext = DPI_AWARENESS_CONTEXT(WINAPI *)(DPI_AWARENESS_CONTEXT);
    if (auto set = reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext"))))
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

bool withinPixel(int got, int expected)
{
    return std::abs(got - expected) <= 1;
}

struct Designed
{
    const wchar_t *className;
    const char *caption; // or null: the n-th of its class
    int n;
    RECT place; // left, top, right, bottom at 96 pixels per inch
};

// Each edge of `control` at its designed place scaled, to the pixel; a label's right edge
// follows its caption instead (checked with the font).
bool scaledAlike(HWND control, const Designed &d)
{
    const RECT r = PlaceInParent(control);
    const bool label = std::wstring(d.className) == L"Static";
    const bool ok = withinPixel(r.left, scaled(d.place.left)) &&
                    withinPixel(r.top, scaled(d.place.top)) &&
                    (label || withinPixel(r.right, scaled(d.place.right))) &&
                    withinPixel(r.bottom, scaled(d.place.bottom));
    if (!ok)
        std::printf("  %ls %d: %ld,%ld-%ld,%ld\n", d.className, d.n, r.left, r.top, r.right,
                    r.bottom);
    return ok;
}

// The definitions' font, "MS Sans Serif" 8 points, at this density.
HFONT definedFont()
{
    return CreateFontW(scaled(-11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

SIZE extent(HFONT font, const std::wstring &text)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size;
}

// The caption, in the font, inside the control's client area: a button's within its frame.
bool captionInside(HWND control, HFONT font, int frame)
{
    RECT client{};
    GetClientRect(control, &client);
    const SIZE text = extent(font, Text(control));
    const bool ok = text.cx + 2 * frame <= client.right && text.cy + 2 * frame <= client.bottom;
    if (!ok)
        std::printf("  \"%ls\": %ldx%ld in %ldx%ld\n", ClassName(control).c_str(), text.cx, text.cy,
                    client.right, client.bottom);
    return ok;
}

// A window's client size at 96 pixels per inch, as its definition designs it.
SIZE designed(std::string_view definition)
{
    const DesignedSize::Size size = DesignedSize::Of(definition);
    return {size.width, size.height};
}

void checkWindow(HWND form, SIZE designed, const Designed *controls, size_t count, HFONT font)
{
    const SIZE client = ClientSize(form);
    std::printf("  %ls: client %ldx%ld at %d dpi\n", ClassName(form).c_str(), client.cx, client.cy,
                dpi);
    KLIENT_CHECK(withinPixel(client.cx, scaled(designed.cx)) &&
                 withinPixel(client.cy, scaled(designed.cy)));
    for (size_t i = 0; i < count; ++i) {
        const Designed &d = controls[i];
        HWND control = Child(form, d.className, d.caption ? W(d.caption) : L"", d.n);
        KLIENT_CHECK(control != nullptr);
        if (!control)
            continue;
        KLIENT_CHECK(scaledAlike(control, d));
        if (std::wstring(d.className) == L"Button")
            KLIENT_CHECK(captionInside(control, font, GetSystemMetrics(SM_CXEDGE) + 1));
        if (std::wstring(d.className) == L"Static") {
            KLIENT_CHECK(captionInside(control, font, 0));
            // A label is as wide as its caption in its window's font: the same as the defined
            // font at this density.
            RECT r{};
            GetClientRect(control, &r);
            KLIENT_CHECK(withinPixel(r.right, extent(font, Text(control)).cx));
        }
    }
}

// Whether klient.exe has loaded the common controls 6, the system's current look, rather than
// the 5 a program without a manifest gets (the look of Windows 2000): 6 comes from the side-by-side
// assembly Microsoft.Windows.Common-Controls 6.0, 5 from the system folder. (Wine's copy in the
// assembly says 5 in its version resource, so the folder is what tells them apart.)
bool commonControls6(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    HMODULE modules[512];
    DWORD bytes = 0;
    bool found = false;
    if (process && EnumProcessModules(process, modules, sizeof modules, &bytes))
        for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < std::size(modules); ++i) {
            wchar_t path[MAX_PATH] = {};
            GetModuleFileNameExW(process, modules[i], path, MAX_PATH);
            std::wstring name = path;
            for (wchar_t &c : name)
                c = wchar_t(towlower(c));
            if (name.ends_with(L"\\comctl32.dll") &&
                name.find(L"\\winsxs\\") != std::wstring::npos &&
                name.find(L"microsoft.windows.common-controls_") != std::wstring::npos &&
                name.find(L"_6.0.") != std::wstring::npos)
                found = true;
        }
    if (process)
        CloseHandle(process);
    return found;
}

} // namespace

KLIENT_CASE(manifestBringsTheCurrentLookOfTheControls)
{
    KlientProcess k;
    KLIENT_REQUIRE(k.Started());
    // Under Wine every program's windows say they are per-monitor aware, with a manifest or
    // without, so the manifest's awareness shows there only in the scaled windows below.
    KLIENT_CHECK(commonControls6(k.Id()));
}

KLIENT_CASE(windowsControlsAndFontScaleWithTheDensityAndCaptionsFit)
{
    const ScreenDensity density(dpi);
    KLIENT_CHECK(density.Set());
    KlientProcess k;
    KLIENT_REQUIRE(k.Started());
    HFONT font = definedFont();

    static const Designed client[] = {
        {L"ListBox", nullptr, 0, {8, 8, 361, 289}},
        {L"Button", "Послать сообщение", 0, {368, 40, 513, 65}},
        {L"Button", "Выход", 0, {368, 104, 513, 129}},
        {L"Button", "Подключиться к серверу", 0, {368, 8, 513, 33}},
        {L"Edit", nullptr, 0, {8, 296, 361, 317}},
        {L"Button", "Настройка", 0, {368, 72, 513, 97}},
    };
    checkWindow(k.Main(), designed(Unit1Definition), client, std::size(client), font);
    HWND list = Child(k.Main(), L"ListBox", L"");
    KLIENT_CHECK(withinPixel(int(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0)), scaled(13)));

    static const Designed settings[] = {
        {L"Static", "Порт:", 0, {16, 8, 44, 21}},  {L"Static", "Адрес:", 0, {16, 32, 50, 45}},
        {L"Static", "Хост:", 0, {16, 56, 43, 69}}, {L"Edit", nullptr, 0, {56, 8, 177, 29}},
        {L"Edit", nullptr, 1, {56, 32, 177, 53}},  {L"Edit", nullptr, 2, {56, 56, 177, 77}},
        {L"Button", "OK", 0, {56, 88, 131, 113}},
    };
    checkWindow(k.Settings(), designed(Unit2Definition), settings, std::size(settings), font);
    DeleteObject(font);
}

int main(int argc, char **argv)
{
    readInPhysicalPixels();
    if (argc > 1)
        dpi = std::atoi(argv[1]);
    return PortableCheck::RunAll(argc > 2 ? argv[2] : nullptr);
}
