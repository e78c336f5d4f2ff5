// klient.exe under Wine, read and driven from outside as a user and a test tool would: the
// windows at start, the conversation with a loopback peer in Windows-1251, the boxes of the
// failures that loopback can provoke, the settings and the exit.
#include "DesignedSize.h"
#include "KlientProcess.h"
#include "Loopback.h"
#include "PortableCheck.h"
#include "Unit1.definition.h"
#include "Unit2.definition.h"
#include "WinDriver.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using namespace WinDriver;

namespace {

HWND button(HWND form, const char *caption)
{
    return Child(form, L"Button", W(caption));
}

HWND edit(HWND form, int n)
{
    return Child(form, L"Edit", L"", n);
}

// The client area's size is the one the window's definition designs.
bool designedSize(HWND window, std::string_view definition)
{
    const DesignedSize::Size designed = DesignedSize::Of(definition);
    const SIZE client = ClientSize(window);
    if (designed.width > 0 && client.cx == designed.width && client.cy == designed.height)
        return true;
    std::printf("  client %ldx%ld, designed %dx%d\n", client.cx, client.cy, designed.width,
                designed.height);
    return false;
}

bool placed(HWND control, int left, int top, int width, int height)
{
    const RECT r = PlaceInParent(control);
    return r.left == left && r.top == top && r.right - r.left == width &&
           r.bottom - r.top == height;
}

// Types the three fields of "Настройка" and presses "OK"; true when the window has gone.
bool applySettings(const KlientProcess &k, const std::wstring &port, const std::wstring &address,
                   const std::wstring &host)
{
    Click(button(k.Main(), "Настройка"));
    if (!WaitFor([&] { return Visible(k.Settings()); }))
        return false;
    SetText(edit(k.Settings(), 0), port);
    SetText(edit(k.Settings(), 1), address);
    SetText(edit(k.Settings(), 2), host);
    Click(button(k.Settings(), "OK"));
    return WaitFor([&] { return !Visible(k.Settings()); });
}

bool connectTo(const KlientProcess &k, Loopback &server)
{
    return applySettings(k, std::to_wstring(server.Port()), L"127.0.0.1", L"") &&
           (Click(button(k.Main(), "Подключиться к серверу")), server.Accept());
}

// The two boxes of a connection failure: the handler's message, then the component's error, both
// owned by the client window (the active one), so that the program keeps one taskbar entry.
bool failureBoxes(const KlientProcess &k, const std::wstring &error)
{
    const Box first = WaitForBox(k.Id());
    bool ok = first.window && first.caption == L"klient" && first.text == W("Ошибка соединения!") &&
              !first.icon && GetWindow(first.window, GW_OWNER) == k.Main();
    ok = ok && CloseBox(first);
    // Under Wine the second box comes a moment after the first has closed.
    const Box second = WaitForBox(k.Id());
    ok = ok && second.window && second.caption == L"klient" && second.text == error &&
         second.icon && GetWindow(second.window, GW_OWNER) == k.Main();
    if (!ok)
        std::printf("  boxes: \"%ls\" / \"%ls\"\n", first.text.c_str(), second.text.c_str());
    return ok && CloseBox(second);
}

// One box with the component's error alone, owned by the window that was active.
bool errorBox(const KlientProcess &k, const std::wstring &text, HWND owner)
{
    const Box box = WaitForBox(k.Id());
    const bool ok = box.window && box.caption == L"klient" && box.text == text && box.icon &&
                    GetWindow(box.window, GW_OWNER) == owner;
    if (!ok)
        std::printf("  box: \"%ls\"\n", box.text.c_str());
    return ok && CloseBox(box);
}

// The program's windows that the taskbar shows a button for, by the system's rules: visible, not
// a tool window, and either unowned or marked as an application window.
std::vector<HWND> taskbarEntries(const KlientProcess &k)
{
    std::vector<HWND> entries;
    for (HWND w : TopLevelWindows(k.Id())) {
        const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
        if (Visible(w) && !(ex & WS_EX_TOOLWINDOW) &&
            (!GetWindow(w, GW_OWNER) || (ex & WS_EX_APPWINDOW)))
            entries.push_back(w);
    }
    return entries;
}

// The program's one taskbar entry, reading "klient"; nullptr (and what there is, printed) if the
// program has another number of entries or another text.
HWND theTaskbarEntry(const KlientProcess &k, const char *when)
{
    const std::vector<HWND> entries = taskbarEntries(k);
    if (entries.size() == 1 && Text(entries[0]) == L"klient")
        return entries[0];
    std::printf("  %s: %zu taskbar entries:", when, entries.size());
    for (HWND w : entries)
        std::printf(" %ls", ClassName(w).c_str()); // the classes: Russian texts print as nothing
    std::printf("\n");
    return nullptr;
}

} // namespace

KLIENT_CASE(startsWithBothWindowsAsDefined)
{
    // The program's text must not depend on the system's code page: here it is not 1251.
    KLIENT_CHECK(GetACP() != 1251);
    KlientProcess k;
    KLIENT_REQUIRE(k.Started());
    KLIENT_CHECK(designedSize(k.Main(), Unit1Definition));
    const LONG_PTR style = GetWindowLongPtrW(k.Main(), GWL_STYLE);
    KLIENT_CHECK((style & WS_SYSMENU) && (style & WS_MINIMIZEBOX));
    KLIENT_CHECK(!(style & WS_MAXIMIZEBOX) && !(style & WS_THICKFRAME));
    RECT outer{};
    GetWindowRect(k.Main(), &outer);
    KLIENT_CHECK(outer.left ==
                 (GetSystemMetrics(SM_CXVIRTUALSCREEN) - (outer.right - outer.left)) / 2);

    HWND list = Child(k.Main(), L"ListBox", L"");
    KLIENT_CHECK(placed(list, 8, 8, 353, 281)); // no rounding to whole rows
    KLIENT_CHECK(placed(button(k.Main(), "Послать сообщение"), 368, 40, 145, 25));
    KLIENT_CHECK(placed(button(k.Main(), "Выход"), 368, 104, 145, 25));
    KLIENT_CHECK(placed(button(k.Main(), "Подключиться к серверу"), 368, 8, 145, 25));
    KLIENT_CHECK(placed(edit(k.Main(), 0), 8, 296, 353, 21));
    KLIENT_CHECK(placed(button(k.Main(), "Настройка"), 368, 72, 145, 25));
    KLIENT_CHECK(ListCount(list) == 0 && Text(edit(k.Main(), 0)).empty());
    KLIENT_CHECK(Focus(k.Main()) == list);

    // The settings window exists, hidden; both windows are owned by the application's window,
    // the program's one taskbar entry.
    KLIENT_CHECK(!Visible(k.Settings()));
    const HWND entry = theTaskbarEntry(k, "at start");
    KLIENT_CHECK(entry && GetWindow(k.Main(), GW_OWNER) == entry);
    KLIENT_CHECK(entry && GetWindow(k.Settings(), GW_OWNER) == entry);
    KLIENT_CHECK(designedSize(k.Settings(), Unit2Definition));
    KLIENT_CHECK(!(GetWindowLongPtrW(k.Settings(), GWL_STYLE) & WS_MINIMIZEBOX));
    KLIENT_CHECK(Text(edit(k.Settings(), 0)) == L"777");
    KLIENT_CHECK(Text(edit(k.Settings(), 1)) == L"127.0.0.1");
    KLIENT_CHECK(Text(edit(k.Settings(), 2)).empty());
    KLIENT_CHECK(Child(k.Settings(), L"Static", W("Порт:")) != nullptr);

    Click(button(k.Main(), "Настройка"));
    KLIENT_CHECK(WaitFor([&] { return Visible(k.Settings()); }));
    KLIENT_CHECK(WaitFor([&] { return Focus(k.Settings()) == edit(k.Settings(), 0); }));
}

KLIENT_CASE(oneTaskbarEntryReadingTheTitleWhateverIsOpen)
{
    KlientProcess k;
    KLIENT_REQUIRE(k.Started());
    const HWND entry = theTaskbarEntry(k, "no box");
    KLIENT_CHECK(entry != nullptr);
    Click(button(k.Main(), "Настройка"));
    KLIENT_CHECK(WaitFor([&] { return Visible(k.Settings()); }));
    KLIENT_CHECK(theTaskbarEntry(k, "settings open") == entry);
    Click(button(k.Settings(), "OK"));
    KLIENT_CHECK(WaitFor([&] { return !Visible(k.Settings()); }));

    // An error box, owned by the client window.
    KLIENT_CHECK(applySettings(k, L"777", L"", L""));
    Click(button(k.Main(), "Подключиться к серверу"));
    const Box box = WaitForBox(k.Id());
    KLIENT_CHECK(box.window && GetWindow(box.window, GW_OWNER) == k.Main());
    KLIENT_CHECK(theTaskbarEntry(k, "error box open") == entry);
    KLIENT_CHECK(CloseBox(box));
}

KLIENT_CASE(minimisingTheClientWindowTakesTheProgramAlongAndRestoringBringsItBack)
{
    KlientProcess k;
    KLIENT_REQUIRE(k.Started());
    const HWND entry = theTaskbarEntry(k, "at start");
    if (!entry)
        return;
    // The minimise button minimises the application; the hidden settings window stays hidden
    // when it comes back, and the client window is active again.
    PostMessageW(k.Main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    KLIENT_CHECK(WaitFor([&] { return IsIconic(entry) && !Visible(k.Main()); }));
    KLIENT_CHECK(theTaskbarEntry(k, "minimised") == entry);
    PostMessageW(entry, WM_SYSCOMMAND, SC_RESTORE, 0); // the taskbar entry clicked
    KLIENT_CHECK(WaitFor([&] { return !IsIconic(entry) && Visible(k.Main()); }));
    KLIENT_CHECK(!IsIconic(k.Main()) && !Visible(k.Settings()));
    KLIENT_CHECK(WaitFor([&] { return GetForegroundWindow() == k.Main(); }));

    // With the settings window open, both go and both come back.
    Click(button(k.Main(), "Настройка"));
    KLIENT_CHECK(WaitFor([&] { return Visible(k.Settings()); }));
    PostMessageW(k.Main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    KLIENT_CHECK(WaitFor([&] { return !Visible(k.Main()) && !Visible(k.Settings()); }));
    PostMessageW(entry, WM_SYSCOMMAND, SC_RESTORE, 0);
    KLIENT_CHECK(WaitFor([&] { return Visible(k.Main()) && Visible(k.Settings()); }));
    KLIENT_CHECK(theTaskbarEntry(k, "restored") == entry);
    // "Настройка" pressed by a test tool while all is minimised brings the program back.
    Click(button(k.Settings(), "OK"));
    KLIENT_CHECK(WaitFor([&] { return !Visible(k.Settings()); }));
    PostMessageW(k.Main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    KLIENT_CHECK(WaitFor([&] { return IsIconic(entry) && !Visible(k.Main()); }));
    Click(button(k.Main(), "Настройка"));
    KLIENT_CHECK(WaitFor([&] { return !IsIconic(entry) && Visible(k.Settings()); }));
    KLIENT_CHECK(Visible(k.Main()));
    // The taskbar entry's "Close" ends the program, as the client window's close box does.
    PostMessageW(entry, WM_CLOSE, 0, 0);
    KLIENT_CHECK(k.WaitForExit() == 0);
}

KLIENT_CASE(startedMinimisedTheApplicationIsMinimisedAndComesBackWhole)
{
    KlientProcess k(SW_SHOWMINNOACTIVE);
    KLIENT_REQUIRE(k.Started());
    const HWND entry = theTaskbarEntry(k, "started minimised");
    KLIENT_CHECK(entry && WaitFor([&] { return IsIconic(entry) && !Visible(k.Main()); }));
    if (!entry)
        return;
    PostMessageW(entry, WM_SYSCOMMAND, SC_RESTORE, 0);
    KLIENT_CHECK(WaitFor([&] { return Visible(k.Main()) && !IsIconic(k.Main()); }));
    KLIENT_CHECK(designedSize(k.Main(), Unit1Definition) && !Visible(k.Settings()));
}

KLIENT_CASE(startedMaximisedTheClientWindowIsMaximisedAndTheEntryStaysUnseen)
{
    KlientProcess k(SW_SHOWMAXIMIZED);
    KLIENT_REQUIRE(k.Started());
    const HWND entry = theTaskbarEntry(k, "started maximised");
    KLIENT_CHECK(entry && WaitFor([&] { return IsZoomed(k.Main()) != 0; }));
    // The application's window keeps no size: the user sees only its entry.
    RECT r{};
    GetWindowRect(entry, &r);
    KLIENT_CHECK(r.right == r.left && r.bottom == r.top && !IsIconic(entry));
}

KLIENT_CASE(versionResourceNamesTheProductAndItsVersion)
{
    const std::wstring program = KlientProcess::ProgramPath();
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(program.c_str(), &ignored));
    KLIENT_CHECK(!info.empty() &&
                 GetFileVersionInfoW(program.c_str(), 0, DWORD(info.size()), info.data()));
    const auto value = [&](const wchar_t *name) {
        void *text = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (info.empty() || !VerQueryValueW(info.data(), path.c_str(), &text, &length))
            return std::wstring();
        return std::wstring(static_cast<const wchar_t *>(text));
    };
    KLIENT_CHECK(value(L"ProductName") == L"klient");
    KLIENT_CHECK(value(L"ProductVersion") == W(KLIENT_VERSION));
    KLIENT_CHECK(value(L"FileVersion") == W(KLIENT_VERSION));
}

KLIENT_CASE(settingsComeToTheFrontKeepingTheirFieldsAndGoWithTheProgram)
{
    KlientProcess k;
    KLIENT_REQUIRE(k.Started());
    Click(button(k.Main(), "Настройка"));
    KLIENT_CHECK(WaitFor([&] { return Visible(k.Settings()); }));
    SetText(edit(k.Settings(), 2), L"typed, not applied");
    SetForegroundWindow(k.Main());
    KLIENT_CHECK(WaitFor([&] { return GetForegroundWindow() == k.Main(); }));
    Click(button(k.Main(), "Настройка"));
    KLIENT_CHECK(WaitFor([&] { return GetForegroundWindow() == k.Settings(); }));
    KLIENT_CHECK(Text(edit(k.Settings(), 2)) == L"typed, not applied");
    // Its close box hides it; closing the client window ends the program.
    PostMessageW(k.Settings(), WM_CLOSE, 0, 0);
    KLIENT_CHECK(WaitFor([&] { return !Visible(k.Settings()); }));
    Click(button(k.Main(), "Настройка"));
    KLIENT_CHECK(WaitFor([&] { return Visible(k.Settings()); }));
    PostMessageW(k.Main(), WM_CLOSE, 0, 0);
    KLIENT_CHECK(k.WaitForExit() == 0);
}

KLIENT_CASE(conversationInWindows1251BothWaysThenExitClosesTheConnection)
{
    KlientProcess k;
    Loopback server;
    KLIENT_REQUIRE(k.Started());
    KLIENT_REQUIRE(connectTo(k, server));
    HWND input = edit(k.Main(), 0);
    SetText(input, W("привет"));
    Click(button(k.Main(), "Послать сообщение"));
    KLIENT_CHECK(server.Receive(6) == "\xEF\xF0\xE8\xE2\xE5\xF2");
    KLIENT_CHECK(WaitFor([&] { return Text(input).empty(); }));

    HWND list = Child(k.Main(), L"ListBox", L"");
    KLIENT_CHECK(server.Send("\xEF\xF0\xE8\xE2\xE5\xF2\r\n"));
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == 1; }));
    KLIENT_CHECK(ListText(list, 0) == W("привет␍␊"));
    KLIENT_CHECK(server.Send(std::string("a\0b", 3)));
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == 2; }));
    KLIENT_CHECK(ListText(list, 1) == W("a␀b"));

    Click(button(k.Main(), "Выход"));
    KLIENT_CHECK(server.ClientClosed());
    KLIENT_CHECK(k.WaitForExit() == 0);
}

namespace {

// A long typed line, numbered every 16 characters so that a lost or reordered piece shows: the
// line as typed, and the Windows-1251 bytes it goes out as.
struct NumberedLine
{
    std::wstring typed;
    std::string bytes;
};

NumberedLine numberedLine(size_t pieces)
{
    const std::wstring word = W(" привет ");
    NumberedLine line;
    line.typed.reserve(pieces * 16);
    line.bytes.reserve(pieces * 16);
    for (size_t i = 0; i < pieces; ++i) {
        char number[9];
        std::snprintf(number, sizeof number, "%08zx", i);
        line.typed.append(number, number + 8).append(word);
        line.bytes.append(number, 8).append(" \xEF\xF0\xE8\xE2\xE5\xF2 ");
    }
    return line;
}

} // namespace

KLIENT_CASE(copiesFromTheListReachAnotherProgramAsUnicodeText)
{
    KlientProcess k;
    Loopback server;
    KLIENT_REQUIRE(k.Started());
    KLIENT_REQUIRE(connectTo(k, server));
    HWND list = Child(k.Main(), L"ListBox", L"");
    KLIENT_CHECK(server.Send("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\r\n"));
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == 1; }));
    KLIENT_CHECK(server.Send(std::string("a\0b\tc", 5)));
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == 2; }));
    KLIENT_CHECK(PutClipboardText(L"kept"));

    SetForegroundWindow(k.Main());
    KLIENT_CHECK(WaitFor([&] { return GetForegroundWindow() == k.Main(); }));
    // A click on the second row, then Home and Ctrl+C: the first item, as Unicode text.
    ClickAt(ListRowOnScreen(list, 1), VK_LBUTTON);
    KLIENT_CHECK(WaitFor([&] { return SendMessageW(list, LB_GETCURSEL, 0, 0) == 1; }));
    PressKeys({VK_HOME});
    PressKeys({VK_CONTROL, 'C'});
    KLIENT_CHECK(WaitFor([] { return ClipboardText() == W("Привет, мир\r\n"); }));
    PressKeys({VK_DOWN});
    PressKeys({VK_CONTROL, VK_INSERT});
    KLIENT_CHECK(WaitFor([] { return ClipboardText() == W("a␀b\tc"); }));

    // The menu key: a menu with both entries; its accelerator "в" copies every item.
    PressKeys({VK_APPS});
    HWND popup = WaitForPopupMenu(k.Id());
    KLIENT_REQUIRE(popup != nullptr);
    TypeCharacter(L'в');
    KLIENT_CHECK(WaitFor([&] { return !IsWindowVisible(popup); }));
    KLIENT_CHECK(WaitFor([] { return ClipboardText() == W("Привет, мир\r\na␀b\tc"); }));
    // The right button selects the row under it, then the menu opens; "к" copies that row.
    ClickAt(ListRowOnScreen(list, 0), VK_RBUTTON);
    popup = WaitForPopupMenu(k.Id());
    KLIENT_REQUIRE(popup != nullptr);
    KLIENT_CHECK(SendMessageW(list, LB_GETCURSEL, 0, 0) == 0);
    TypeCharacter(L'к');
    KLIENT_CHECK(WaitFor([&] { return !IsWindowVisible(popup); }));
    const bool firstItem = WaitFor([] { return ClipboardText() == W("Привет, мир\r\n"); });
    if (!firstItem)
        std::printf("  copied %zu characters\n", ClipboardText().size());
    KLIENT_CHECK(firstItem);
    KLIENT_CHECK(ListCount(list) == 2);
}

KLIENT_CASE(exitWithQueuedTextDeliversEveryByteThenEnds)
{
    KlientProcess k;
    Loopback server;
    server.ShrinkReceiveBuffer(16 * 1024); // the peer does not read yet: the text must wait
    KLIENT_REQUIRE(k.Started());
    KLIENT_REQUIRE(connectTo(k, server));
    const NumberedLine line = numberedLine(512 * 1024); // 8 MiB
    HWND input = edit(k.Main(), 0);
    KLIENT_CHECK(SetLongText(input, line.typed));
    Click(button(k.Main(), "Послать сообщение"));
    // The length only: the text itself is too long to be read from another process under Wine.
    KLIENT_CHECK(WaitFor([&] { return SendMessageW(input, WM_GETTEXTLENGTH, 0, 0) == 0; }));

    Click(button(k.Main(), "Выход"));
    KLIENT_CHECK(WaitFor([&] { return !IsWindow(k.Main()) || !Visible(k.Main()); }, 2s));
    // Most of the text is still queued in the program, which stays while it goes out.
    const size_t arrived = server.Waiting();
    std::printf("  %zu of %zu bytes had reached the peer at the exit\n", arrived,
                line.bytes.size());
    KLIENT_CHECK(arrived < line.bytes.size() / 4);
    KLIENT_CHECK(k.WaitForExit(0ms) == STILL_ACTIVE);

    const std::string got = server.Receive(line.bytes.size(), 60s);
    KLIENT_CHECK(got.size() == line.bytes.size());
    KLIENT_CHECK(got == line.bytes);    // every byte, in order
    KLIENT_CHECK(server.EndOfStream()); // then a graceful close, nothing more
    KLIENT_CHECK(k.WaitForExit() == 0);
}

KLIENT_CASE(refusedConnectionShowsBothBoxes)
{
    KlientProcess k;
    KLIENT_REQUIRE(k.Started());
    KLIENT_CHECK(applySettings(k, std::to_wstring(Loopback::FreePort()), L"127.0.0.1", L""));
    Click(button(k.Main(), "Подключиться к серверу"));
    KLIENT_CHECK(failureBoxes(k, L"Asynchronous socket error 10061."));
    KLIENT_CHECK(NoBox(k.Id(), 1500ms));
}

KLIENT_CASE(resetConnectionShowsBothBoxesAfterTheLastWords)
{
    KlientProcess k;
    Loopback server;
    KLIENT_REQUIRE(k.Started());
    KLIENT_REQUIRE(connectTo(k, server));
    HWND list = Child(k.Main(), L"ListBox", L"");
    KLIENT_CHECK(server.Send("last words"));
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == 1; }));
    server.Reset();
    KLIENT_CHECK(failureBoxes(k, L"Asynchronous socket error 10054."));
    KLIENT_CHECK(ListText(list, 0) == L"last words");
}

KLIENT_CASE(normalCloseShowsNothingAndConnectStartsAfresh)
{
    KlientProcess k;
    Loopback server;
    KLIENT_REQUIRE(k.Started());
    KLIENT_REQUIRE(connectTo(k, server));
    KLIENT_CHECK(server.Send("bye"));
    server.Close();
    HWND list = Child(k.Main(), L"ListBox", L"");
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == 1; }));
    KLIENT_CHECK(ListText(list, 0) == L"bye");
    KLIENT_CHECK(NoBox(k.Id(), 1000ms));
    // Not connected now: the typed line stays, and connect reaches the server again.
    SetText(edit(k.Main(), 0), L"kept");
    Click(button(k.Main(), "Послать сообщение"));
    Click(button(k.Main(), "Подключиться к серверу"));
    KLIENT_CHECK(server.Accept());
    KLIENT_CHECK(Text(edit(k.Main(), 0)) == L"kept");
}

KLIENT_CASE(noAddressIsRefusedWhenConnectIsPressed)
{
    KlientProcess k;
    KLIENT_REQUIRE(k.Started());
    KLIENT_CHECK(applySettings(k, L"777", L"", L""));
    Click(button(k.Main(), "Подключиться к серверу"));
    KLIENT_CHECK(errorBox(k, L"No address specified.", k.Main()));
    KLIENT_CHECK(NoBox(k.Id(), 1000ms));
}

KLIENT_CASE(portFieldTakesHexadecimalAndRefusesTrailingBlanks)
{
    KlientProcess k;
    Loopback server;
    KLIENT_REQUIRE(k.Started());
    wchar_t hex[16];
    swprintf(hex, 16, L" $%X", unsigned(server.Port()));
    KLIENT_CHECK(applySettings(k, hex, L"127.0.0.1", L""));
    Click(button(k.Main(), "Подключиться к серверу"));
    KLIENT_CHECK(server.Accept());

    // "OK" closes the connection first, then refuses the port; the window stays open.
    Click(button(k.Main(), "Настройка"));
    KLIENT_CHECK(WaitFor([&] { return Visible(k.Settings()); }));
    SetText(edit(k.Settings(), 0), L"12 ");
    Click(button(k.Settings(), "OK"));
    // The settings window is active: the box belongs to it.
    KLIENT_CHECK(errorBox(k, L"'12 ' is not a valid integer value.", k.Settings()));
    KLIENT_CHECK(server.ClientClosed());
    KLIENT_CHECK(Visible(k.Settings()));
    SetText(edit(k.Settings(), 0), L"65536");
    Click(button(k.Settings(), "OK"));
    KLIENT_CHECK(errorBox(k, W("Порт должен быть от 1 до 65535."), k.Settings()));
}

int main(int argc, char **argv)
{
    return PortableCheck::RunAll(argc > 1 ? argv[1] : nullptr);
}
