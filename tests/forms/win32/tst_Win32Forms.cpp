// The Win32 forms from outside their thread, as a test tool sees them: a form made from a
// definition, its standard controls, the list, the boxes and the error display. The form runs
// on its own GUI thread; the cases drive it from the main thread.
#include "CodePage.h"
#include "Dialogs.h"
#include "Forms.h"
#include "NativeControls.h"
#include "PortableCheck.h"
#include "SharedRules.h"
#include "StdCtrls.h"
#include "TestForm.definition.h"
#include "WinDriver.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

using namespace WinDriver;

namespace {

class TFormT : public TForm
{
public:
    TLabel *Label1;
    TListBox *ListBox1;
    TEdit *Edit1;
    TButton *Button1;
    AnsiString LastAdded;

    explicit TFormT(TComponent *Owner = nullptr) : TForm(Owner, TestFormDefinition)
    {
        Label1 = Find<TLabel>("Label1");
        ListBox1 = Find<TListBox>("ListBox1");
        Edit1 = Find<TEdit>("Edit1");
        Button1 = Find<TButton>("Button1");
        Loaded(THandlerTable()
                   .Add("Button1Click", this, &TFormT::Button1Click)
                   .Add("Button2Click", this, &TFormT::Button2Click)
                   .Add("Button3Click", this, &TFormT::Button3Click)
                   .Add("Button4Click", this, &TFormT::Button4Click)
                   .Add("Button5Click", this, &TFormT::Button5Click));
    }

    // The input line's bytes and three control bytes, as one item.
    void Button1Click(TObject *)
    {
        LastAdded = Edit1->Text() + std::string("\r\n\0", 3);
        ListBox1->Items()->Add(LastAdded);
    }
    void Button2Click(TObject *) { ShowMessage("Привет <b>&amp;</b>"); }
    // Fails with the input line's text as its message.
    void Button3Click(TObject *) { throw Exception(CodePage::ToUtf8(Edit1->Text())); }
    // Appends the bytes the test put in NextItem.
    void Button5Click(TObject *)
    {
        const int index = ListBox1->Items()->Add(NextItem);
        if (SelectAdded)
            SendMessageW(Win32Forms::Handle(ListBox1), LB_SETCURSEL, WPARAM(index), 0);
    }
    AnsiString NextItem;
    // Whether Button5Click selects what it added at once, before the list was refreshed.
    bool SelectAdded = false;
    void Button4Click(TObject *)
    {
        const AnsiString item(40, 'x');
        for (int i = 0; i < 1000000; ++i)
            ListBox1->Items()->Add(item);
    }
};

TFormT *FormT = nullptr;
HWND form = nullptr;

HWND control(const char *className, const char *text, int n = 0)
{
    return Child(form, W(className), W(text), n);
}

// The pixels of a row of the list as the screen shows them, read from the list's window.
std::vector<DWORD> rowPixels(HWND list, int index)
{
    RECT row{};
    if (SendMessageW(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&row)) == LB_ERR)
        return {};
    const int width = row.right - row.left;
    const int height = row.bottom - row.top;
    HDC window = GetDC(list);
    HDC copy = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, width, height);
    HGDIOBJ old = SelectObject(copy, bitmap);
    BitBlt(copy, 0, 0, width, height, window, row.left, row.top, SRCCOPY);
    SelectObject(copy, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(size_t(width) * size_t(height));
    GetDIBits(copy, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(copy);
    ReleaseDC(list, window);
    return pixels;
}

// True when a row shows anything besides its background (the colour of its last pixel).
bool inked(const std::vector<DWORD> &pixels)
{
    return !pixels.empty() &&
           std::any_of(pixels.begin(), pixels.end(), [&](DWORD p) { return p != pixels.back(); });
}

} // namespace

KLIENT_CASE(formFollowsItsDefinition)
{
    KLIENT_CHECK(Text(form) == W("Проба"));
    const SIZE client = ClientSize(form);
    KLIENT_CHECK(client.cx == 301 && client.cy == 203);
    const LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
    KLIENT_CHECK((style & WS_SYSMENU) && (style & WS_MINIMIZEBOX));
    KLIENT_CHECK(!(style & WS_MAXIMIZEBOX) && !(style & WS_THICKFRAME));
    RECT outer{};
    GetWindowRect(form, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    KLIENT_CHECK(outer.left == (GetSystemMetrics(SM_CXVIRTUALSCREEN) - width) / 2);
    KLIENT_CHECK(outer.top == (GetSystemMetrics(SM_CYVIRTUALSCREEN) - height) / 2);

    HWND list = control("ListBox", "");
    const RECT r = PlaceInParent(list);
    KLIENT_CHECK(r.left == 8 && r.top == 8 && r.right - r.left == 201 && r.bottom - r.top == 131);
    const RECT b = PlaceInParent(control("Button", "Много"));
    KLIENT_CHECK(b.left == 216 && b.top == 104 && b.right - b.left == 77 && b.bottom - b.top == 25);
    KLIENT_CHECK(control("Static", "&Метка:") != nullptr);
}

KLIENT_CASE(tabOrderAndFirstFocusAsDefined)
{
    HWND edit = control("Edit", "");
    KLIENT_CHECK(Focus(form) == edit);
    // The z-order of the children is the tab order.
    std::vector<std::wstring> order;
    for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP)
            order.push_back(ClassName(c) + L":" + Text(c));
    const std::vector<std::wstring> expected{
        L"Edit:",           W("Button:Добавить"), L"ListBox:",        W("Button:Сообщение"),
        W("Button:Ошибка"), W("Button:Много"),    W("Button:Элемент")};
    KLIENT_CHECK(order == expected);
}

namespace {

// The system's word that the form now lies on a monitor of `dpi` pixels per inch, with the place
// it suggests (the top-left corner kept, the size scaled).
void movedToMonitorOf(int dpi, int from)
{
    RECT suggested{};
    GetWindowRect(form, &suggested);
    suggested.right = suggested.left + MulDiv(suggested.right - suggested.left, dpi, from);
    suggested.bottom = suggested.top + MulDiv(suggested.bottom - suggested.top, dpi, from);
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

int fontHeight(HWND window)
{
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
}

} // namespace

// Wine gives every monitor the one density of its LogPixels setting, so a move between monitors
// of two densities is played by sending the form the message the system sends then.
KLIENT_CASE(movedToAMonitorOfTwiceTheDensityTheFormScalesAgain)
{
    HWND button = control("Button", "Много");
    HWND list = control("ListBox", "");
    KLIENT_CHECK(fontHeight(button) == -11 && SendMessageW(list, LB_GETITEMHEIGHT, 0, 0) == 13);
    movedToMonitorOf(192, 96);
    const SIZE client = ClientSize(form);
    KLIENT_CHECK(client.cx == 602 && client.cy == 406);
    const RECT b = PlaceInParent(button);
    KLIENT_CHECK(b.left == 432 && b.top == 208 && b.right - b.left == 154 &&
                 b.bottom - b.top == 50);
    KLIENT_CHECK(fontHeight(button) == -22 && fontHeight(control("Edit", "")) == -22);
    KLIENT_CHECK(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0) == 26);
    // Back on a monitor of 96 pixels per inch, the form is as defined again.
    movedToMonitorOf(96, 192);
    const SIZE back = ClientSize(form);
    KLIENT_CHECK(back.cx == 301 && back.cy == 203);
    const RECT r = PlaceInParent(list);
    KLIENT_CHECK(r.left == 8 && r.top == 8 && r.right - r.left == 201 && r.bottom - r.top == 131);
    KLIENT_CHECK(fontHeight(button) == -11 && SendMessageW(list, LB_GETITEMHEIGHT, 0, 0) == 13);
}

KLIENT_CASE(itemsAreWindows1251BytesShownWithControlPictures)
{
    HWND list = control("ListBox", "");
    KLIENT_CHECK(ListCount(list) == 0);
    SetText(control("Edit", ""), W("привет"));
    Click(control("Button", "Добавить"));
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == 1; }));
    KLIENT_CHECK(FormT->LastAdded == std::string("\xEF\xF0\xE8\xE2\xE5\xF2\r\n\0", 9));
    KLIENT_CHECK(ListText(list, 0) == W("привет␍␊␀"));
    KLIENT_CHECK(ListText(list, 1) == L"<no item>");
    // Adding neither selects nor scrolls.
    KLIENT_CHECK(SendMessageW(list, LB_GETCURSEL, 0, 0) == LB_ERR);
}

KLIENT_CASE(simpleBoxIsCaptionedWithTheTitleAndShowsPlainText)
{
    Click(control("Button", "Сообщение"));
    const Box box = WaitForBox(GetCurrentProcessId());
    KLIENT_CHECK(box.window != nullptr);
    // The program file's name without ".exe", the first character's case kept.
    KLIENT_CHECK(box.caption == L"tst_win32forms");
    KLIENT_CHECK(box.text == W("Привет <b>&amp;</b>"));
    KLIENT_CHECK(!box.icon);
    KLIENT_CHECK(CloseBox(box));
}

KLIENT_CASE(aFailedHandlerShowsTheErrorDisplay)
{
    // The input line's Windows-1251 text as the message, through a real click; the full-stop
    // rule itself, case by case, is tst_FormRules'.
    SetText(control("Edit", ""), W("Порт должен быть от 1 до 65535"));
    Click(control("Button", "Ошибка"));
    const Box box = WaitForBox(GetCurrentProcessId());
    KLIENT_REQUIRE(box.window != nullptr);
    KLIENT_CHECK(box.caption == L"tst_win32forms" && box.icon);
    KLIENT_CHECK(box.text == W("Порт должен быть от 1 до 65535."));
    KLIENT_CHECK(CloseBox(box));
}

// Appends `bytes` as an item and returns its index, once the list counts it.
int addItem(HWND list, std::string_view bytes)
{
    const int index = ListCount(list);
    FormT->NextItem = AnsiString(bytes);
    Click(control("Button", "Элемент"));
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == index + 1; }));
    return index;
}

KLIENT_CASE(itemsShowWhatTheSharedRulesSay)
{
    HWND list = control("ListBox", "");
    for (const SharedRules::ItemTextCase &c : SharedRules::ItemTextCases)
        KLIENT_CHECK(ListText(list, addItem(list, c.bytes)) == W(std::string(c.shown).c_str()));
}

KLIENT_CASE(lineBreakAndZeroByteShowAsDifferentSymbols)
{
    // Pairs of rows with as many characters each: drawn as hollow boxes they would look alike.
    const std::pair<std::string, std::string> pairs[] = {
        {"\r\n", std::string("\0\0", 2)}, {"\n", std::string("\0", 1)}, {"\r", "\n"}};
    HWND list = control("ListBox", "");
    const int first = ListCount(list);
    for (const auto &[one, other] : pairs)
        for (const std::string &bytes : {one, other})
            addItem(list, bytes);
    SendMessageW(list, LB_SETTOPINDEX, WPARAM(first), 0);
    for (int i = 0; i < int(std::size(pairs)); ++i) {
        const int row = first + 2 * i;
        std::vector<DWORD> one, other;
        // Until the rows are painted.
        const bool shown = WaitFor([&] {
            one = rowPixels(list, row);
            other = rowPixels(list, row + 1);
            return inked(one) && inked(other) && one != other;
        });
        if (!shown)
            std::printf("  pair %d: %s, %s, %s\n", i, inked(one) ? "inked" : "blank",
                        inked(other) ? "inked" : "blank", one == other ? "alike" : "different");
        KLIENT_CHECK(shown);
    }
}

KLIENT_CASE(aMillionItemsStayCountedAndReadable)
{
    HWND list = control("ListBox", "");
    const int before = ListCount(list);
    Click(control("Button", "Много"));
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == before + 1000000; }, 60s));
    KLIENT_CHECK(ListText(list, 1000000 + before - 1) == std::wstring(40, L'x'));
    KLIENT_CHECK(ListText(list, 0) == W("привет␍␊␀"));
    // The view still answers: scroll to the end and back.
    SendMessageW(list, LB_SETTOPINDEX, 999990, 0);
    KLIENT_CHECK(SendMessageW(list, LB_GETTOPINDEX, 0, 0) > 999000);
}

KLIENT_CASE(theControlKnowsAnItemAsSoonAsItIsAdded)
{
    // The list is refreshed once a frame; a message that needs the new count brings it along.
    HWND list = control("ListBox", "");
    const int index = ListCount(list);
    FormT->NextItem = "newest";
    FormT->SelectAdded = true;
    Click(control("Button", "Элемент"));
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == index + 1; }));
    FormT->SelectAdded = false;
    KLIENT_CHECK(WaitFor([&] { return SendMessageW(list, LB_GETCURSEL, 0, 0) != LB_ERR; }, 1s));
    KLIENT_CHECK(SendMessageW(list, LB_GETCURSEL, 0, 0) == index);
    SendMessageW(list, LB_SETCURSEL, WPARAM(-1), 0);
}

KLIENT_CASE(aFloodOfRowsReachesTheControlWithoutAnyoneTouchingTheList)
{
    // More rows than the list shows, coming just after a refresh, wait for a later refresh of
    // their own; it comes without any message that would bring it along. The scroll bar's range
    // is what the control was told (reading it sends the list nothing).
    HWND list = control("ListBox", "");
    HWND add = control("Button", "Элемент");
    const auto told = [&] {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE;
        GetScrollInfo(list, SB_VERT, &info);
        return info.nMax + 1;
    };
    RECT client{};
    GetClientRect(list, &client);
    const int rows = int(client.bottom / SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const int before = ListCount(list);
    FormT->NextItem = "row";
    Click(add);
    KLIENT_REQUIRE(WaitFor([&] { return told() == before + 1; }));
    for (int i = 0; i < rows + 5; ++i)
        Click(add);
    KLIENT_CHECK(WaitFor([&] { return ListCount(list) == before + rows + 6; }));
    KLIENT_CHECK(WaitFor([&] { return told() == before + rows + 6; }, 5s));
}

KLIENT_CASE(copyPutsWhatTheSharedRulesSayOnTheClipboard)
{
    HWND list = control("ListBox", "");
    SetForegroundWindow(form);
    KLIENT_CHECK(WaitFor([] { return GetForegroundWindow() == form; }));
    int n = 0;
    for (const SharedRules::CopiedTextCase &c : SharedRules::CopiedTextCases) {
        const int index = addItem(list, c.bytes);
        SendMessageW(list, LB_SETTOPINDEX, WPARAM(index), 0);
        // Each click a little further along, so that two are never taken for a double click.
        POINT row = ListRowOnScreen(list, index);
        row.x += 10 * (n++ % 8) - 40;
        ClickAt(row, VK_LBUTTON);
        KLIENT_CHECK(WaitFor([&] { return SendMessageW(list, LB_GETCURSEL, 0, 0) == index; }));
        PutClipboardText(L"kept");
        PressKeys({VK_CONTROL, 'C'});
        const std::wstring copied = W(std::string(c.copied).c_str());
        if (!WaitFor([&] { return ClipboardText() == copied; }, 2s))
            std::printf("  %s: copied \"%ls\"\n", c.name.data(), ClipboardText().c_str());
        KLIENT_CHECK(ClipboardText() == copied);
    }
    // With nothing selected, Ctrl+C leaves the clipboard as it was.
    SendMessageW(list, LB_SETCURSEL, WPARAM(-1), 0);
    PutClipboardText(L"kept");
    PressKeys({VK_CONTROL, 'C'});
    PressKeys({VK_CONTROL, VK_INSERT});
    KLIENT_CHECK(ClipboardText() == L"kept");
}

KLIENT_CASE(theMenuOffersBothEntriesGreyedWhenTheyCannotRun)
{
    HWND list = control("ListBox", "");
    const int index = addItem(list, "item");
    SendMessageW(list, LB_SETTOPINDEX, WPARAM(index), 0);
    SetForegroundWindow(form);
    KLIENT_CHECK(WaitFor([] { return GetForegroundWindow() == form; }));
    struct Case
    {
        int selected;
        bool itemGreyed;
    };
    // A click gives the list the focus.
    ClickAt(ListRowOnScreen(list, index), VK_LBUTTON);
    KLIENT_CHECK(WaitFor([&] { return Focus(form) == list; }));
    for (const Case c : {Case{-1, true}, Case{index, false}}) {
        SendMessageW(list, LB_SETCURSEL, WPARAM(c.selected), 0);
        PressKeys({VK_SHIFT, VK_F10});
        HWND popup = WaitForPopupMenu(GetCurrentProcessId());
        KLIENT_REQUIRE(popup != nullptr);
        const std::vector<MenuEntry> entries = MenuEntries(popup);
        KLIENT_REQUIRE(entries.size() == 2);
        KLIENT_CHECK(entries[0].text == W("&Копировать\tCtrl+C"));
        KLIENT_CHECK(entries[0].greyed == c.itemGreyed);
        KLIENT_CHECK(entries[1].text == W("Копировать &всё") && !entries[1].greyed);
        PressKeys({VK_ESCAPE});
        KLIENT_CHECK(WaitFor([&] { return !IsWindowVisible(popup); }));
        KLIENT_CHECK(SendMessageW(list, LB_GETCURSEL, 0, 0) == c.selected);
    }
    SendMessageW(list, LB_SETCURSEL, WPARAM(-1), 0);
}

int main()
{
    std::thread gui([] {
        TApplication::Main(0, nullptr, [] {
            Application->CreateForm(FormT);
            Application->Run();
        });
    });
    std::printf("waiting for the form\n");
    form = FindTopLevel(GetCurrentProcessId(), L"TForm", W("Проба"));
    int status = 1;
    if (form)
        status = PortableCheck::RunAll();
    else
        std::printf("the form did not appear\n");
    PostMessageW(form, WM_CLOSE, 0, 0);
    gui.join();
    return status;
}
