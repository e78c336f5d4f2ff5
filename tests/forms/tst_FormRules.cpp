// The rules of the portable forms, from the same source in both builds: over Qt Widgets on the
// offscreen platform here, over real USER32 windows under Wine there. The pure rules run as
// tables; the rules of windows run on two real forms made from small definitions.
#include "CodePage.h"
#include "Dialogs.h"
#include "FormDriver.h"
#include "FormSettings.h"
#include "Forms.h"
#include "ListBoxStore.h"
#include "Placement.h"
#include "PortableCheck.h"
#include "RulesMain.definition.h"
#include "RulesSecond.definition.h"
#include "SharedRules.h"
#include "StdCtrls.h"
#include "TestLoop.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::string_literals;
using FormDriver::Box;

namespace {

class TRulesMain : public TForm
{
public:
    TEdit *Edit1;
    TListBox *ListBox1;
    TButton *Button1;
    TButton *Button2;
    TButton *Button3;
    // What Button2's handler fails with.
    std::function<void()> Fail;

    explicit TRulesMain(TComponent *Owner = nullptr) : TForm(Owner, RulesMainDefinition)
    {
        Edit1 = Find<TEdit>("Edit1");
        ListBox1 = Find<TListBox>("ListBox1");
        Button1 = Find<TButton>("Button1");
        Button2 = Find<TButton>("Button2");
        Button3 = Find<TButton>("Button3");
        Loaded(THandlerTable().Add("Button2Click", this, &TRulesMain::Button2Click));
    }
    void Button2Click(TObject *) { Fail(); }
};

class TRulesSecond : public TForm
{
public:
    TButton *Button1;
    TEdit *Edit1;

    explicit TRulesSecond(TComponent *Owner = nullptr) : TForm(Owner, RulesSecondDefinition)
    {
        Button1 = Find<TButton>("Button1");
        Edit1 = Find<TEdit>("Edit1");
        Loaded(THandlerTable());
    }
};

TRulesMain *RulesMain = nullptr;
TRulesSecond *RulesSecond = nullptr;

// The control of `form` that has the keyboard focus, or null.
const TControl *focused(const TForm &form)
{
    const NativeControl *control = form.Native().Focused();
    return control ? &control->Owner() : nullptr;
}

bool becomesActive(const TForm &form)
{
    return TestLoop::RunUntil([&] { return form.Native().Active(); });
}

// The items, "|" between them.
std::string itemsJoined(const TStrings &items)
{
    std::string all;
    for (int i = 0; i < items.Count(); ++i) {
        if (i)
            all += '|';
        all += std::string_view(items.Strings(i));
    }
    return all;
}

// Bytes that differ from one position to the next, so a piece copied from the wrong place shows.
std::string pattern(std::int64_t size)
{
    std::string bytes(size_t(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

int allocationsLeft = 0;
char *failingSource(size_t size)
{
    if (allocationsLeft-- <= 0)
        throw std::bad_alloc();
    return static_cast<char *>(std::malloc(size));
}

// A block source that fails after `succeeding` blocks, for one scope.
class BlockSourceFault
{
public:
    explicit BlockSourceFault(int succeeding) : saved_(TListBoxStore::Source())
    {
        allocationsLeft = succeeding;
        TListBoxStore::Source() = failingSource;
    }
    ~BlockSourceFault() { TListBoxStore::Source() = saved_; }
    BlockSourceFault(const BlockSourceFault &) = delete;
    BlockSourceFault &operator=(const BlockSourceFault &) = delete;

private:
    TListBoxStore::BlockSource saved_;
};

// The main form's list, emptied and without an item limit.
TStrings &emptyList()
{
    RulesMain->ListBox1->Items()->Clear();
    RulesMain->ListBox1->SetItemLimit(INT_MAX);
    return *RulesMain->ListBox1->Items();
}

} // namespace

// ---- The application title and the error display ------------------------------------------

struct TitleCase
{
    const char *name;
    const char *path;
    const char *title;
};

constexpr TitleCase TitleCases[] = {
    {"plain", "/usr/bin/klient", "klient"},
    {"extension", "C:/apps/Project1.exe", "Project1"},
    {"backslashes", "C:\\Program Files\\KLIENT.EXE", "Klient"},
    {"two dots, capitals", "MY.APP.EXE", "My"},
    {"capitals", "/opt/KLIENT", "Klient"},
    {"dotted folder", "/opt/my.apps/Klient", "Klient"},
    {"one letter", "k", "k"},
    {"dot first", "/x/.hidden", ""},
    {"no name", "/usr/bin/", ""},
    {"cyrillic", "/opt/КЛИЕНТ.exe", "Клиент"},
    {"cyrillic folder", "C:\\Программы\\Клиент\\ПРОБА.1.exe", "Проба"},
    {"yo and the capitals before A", "/x/ЁЛКА-ЎЇ", "Ёлка-ўї"},
    {"latin-1", "/x/ÀÉÖ×Þ", "Àéö×þ"},
    {"greek", "/x/ΣΟΦΙΑ", "Σοφια"},
    {"beyond the basic plane first", "/x/𝐀ДЁЖ.bin", "𝐀дёж"},
    {"digits and signs stay", "/x/A1_B-2", "A1_b-2"},
};

KLIENT_CASE(titleComesFromTheProgramFile)
{
    for (const TitleCase &c : TitleCases)
        if (!KLIENT_COMPARE(TApplication::TitleFromPath(c.path), std::string(c.title)))
            std::printf("  in case %s\n", c.name);
    // This program's own file, as the system names it.
    KLIENT_COMPARE(Application->Title(), "tst_formrules"s);
}

KLIENT_CASE(errorDisplayEndsTheMessageWithAFullStop)
{
    for (const SharedRules::FullStopCase &c : SharedRules::FullStopCases) {
        const auto boxes = FormDriver::BoxesOf(
            [&] { Application->ShowException(Exception(std::string(c.message))); });
        KLIENT_REQUIRE(boxes.size() == 1);
        const bool shown = KLIENT_COMPARE(boxes[0].text, std::string(c.shown));
        if (!KLIENT_COMPARE(boxes[0].plain, true) || !shown)
            std::printf("  in case %s\n", c.name.data());
        KLIENT_CHECK(boxes[0].error);
        KLIENT_COMPARE(boxes[0].caption, Application->Title());
        KLIENT_COMPARE(boxes[0].buttons, std::vector<std::string>{"OK"});
    }
}

struct LadderCase
{
    const char *name;
    void (*fail)();
    const char *shown;
};

// What a handler fails with, and what the error display shows for it.
constexpr LadderCase LadderCases[] = {
    {"the layer's exception", [] { throw Exception("boom"); }, "boom."},
    {"a derived one", [] { throw EOutOfResources("Unable to insert a line"); },
     "Unable to insert a line."},
    {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory."},
    {"a standard exception", [] { throw std::runtime_error("raw"); }, "raw."},
    {"anything else", [] { throw 42; }, "Unknown exception."},
};

KLIENT_CASE(aHandlerThatFailsIsShownAndTheProgramGoesOn)
{
    // One button, one case after the other, each pressed twice: each failure leaves the
    // handler and the program as they were.
    for (const LadderCase &c : LadderCases) {
        RulesMain->Fail = c.fail;
        const auto boxes = FormDriver::BoxesOf([] {
            RulesMain->Button2->Click();
            RulesMain->Button2->Click();
        });
        KLIENT_REQUIRE(boxes.size() == 2);
        for (const Box &box : boxes) {
            const bool shown = KLIENT_COMPARE(box.text, std::string(c.shown));
            if (!KLIENT_COMPARE(box.error, true) || !shown)
                std::printf("  in case %s\n", c.name);
        }
    }
}

KLIENT_CASE(lastResortReportNamesClassModuleAndMessage)
{
    const std::string text = TApplication::LastResortText(EOutOfResources("gone"));
    // The module is this program's file; its extension is the system's.
    const std::string start = "Exception EOutOfResources in module tst_FormRules";
    KLIENT_CHECK(text.compare(0, start.size(), start) == 0);
    const std::string end = ".\ngone.";
    KLIENT_CHECK(text.size() > end.size() &&
                 text.compare(text.size() - end.size(), end.size(), end) == 0);
    // The offset into the module: eight hexadecimal digits.
    const size_t at = text.find(" at ");
    KLIENT_REQUIRE(at != std::string::npos && text.size() >= at + 12);
    KLIENT_CHECK(text.find_first_not_of("0123456789ABCDEF", at + 4) == at + 12);
}

// ---- The definition's settings of a window -------------------------------------------------

struct SettingsCase
{
    const char *name;
    const char *setting;
    TValue value;
    bool throws;
    bool taken; // Define's answer
    FormSettings expected;
};

constexpr FormSettings Defaults{};

FormSettings with(void (*change)(FormSettings &))
{
    FormSettings s;
    change(s);
    return s;
}

const SettingsCase SettingsCases[] = {
    {"centred", "Position", "poDesktopCenter", false, true,
     with([](FormSettings &s) { s.centred = true; })},
    {"designed", "Position", "poDesigned", false, true, Defaults},
    {"unknown position", "Position", "poScreenCenter", true, false, Defaults},
    {"single border", "BorderStyle", "bsSingle", false, true,
     with([](FormSettings &s) { s.fixedSize = true; })},
    {"unknown border", "BorderStyle", "bsSizeable", true, false, Defaults},
    {"two icons", "BorderIcons", "biSystemMenu,biMinimize", false, true,
     with([](FormSettings &s) { s.maximize = false; })},
    {"blanks and an empty item", "BorderIcons", " biMaximize , ,biSystemMenu ", false, true,
     with([](FormSettings &s) { s.minimize = false; })},
    {"no icons", "BorderIcons", "", false, true,
     with([](FormSettings &s) { s.systemMenu = s.minimize = s.maximize = false; })},
    {"unknown icon", "BorderIcons", "biSystemMenu,biHelp", true, false, Defaults},
    {"visible", "Visible", true, false, true, with([](FormSettings &s) { s.visible = true; })},
    {"visible as text", "Visible", "true", false, true,
     with([](FormSettings &s) { s.visible = true; })},
    {"hidden", "Visible", false, false, true, Defaults},
    {"not a window setting", "Caption", "poDesktopCenter", false, false, Defaults},
};

KLIENT_CASE(windowSettingsFromTheDefinition)
{
    for (const SettingsCase &c : SettingsCases) {
        FormSettings s;
        bool taken = false;
        bool threw = false;
        try {
            taken = s.Define(c.setting, c.value);
        } catch (const EComponentError &) {
            threw = true;
        }
        const FormSettings &e = c.expected;
        const bool same = s.centred == e.centred && s.fixedSize == e.fixedSize &&
                          s.systemMenu == e.systemMenu && s.minimize == e.minimize &&
                          s.maximize == e.maximize && s.visible == e.visible;
        // A refused value fails the form's creation: what it left in the settings is not used.
        if (!KLIENT_COMPARE(threw, c.throws) ||
            (!threw && (!KLIENT_COMPARE(taken, c.taken) || !KLIENT_COMPARE(same, true))))
            std::printf("  in case %s\n", c.name);
    }
}

// ---- Placement -----------------------------------------------------------------------------

struct DesktopCase
{
    const char *name;
    Placement::Size desktop;
    Placement::Size outer;
    Placement::Point place;
};

constexpr DesktopCase DesktopCases[] = {
    {"even", {1920, 1080}, {520, 340}, {700, 370}},
    {"remainder dropped", {1025, 769}, {520, 340}, {252, 214}},
    {"two monitors", {3840, 1080}, {527, 349}, {1656, 365}},
    {"larger than the desktop", {400, 300}, {527, 349}, {0, 0}},
    {"wider only", {400, 1080}, {527, 349}, {0, 365}},
};

KLIENT_CASE(centredOnTheDesktopByTheOuterFrame)
{
    for (const DesktopCase &c : DesktopCases)
        if (!KLIENT_COMPARE(Placement::DesktopCenter(c.desktop, c.outer), c.place))
            std::printf("  in case %s\n", c.name);
}

struct MonitorCase
{
    const char *name;
    Placement::Rect window;
    Placement::Rect from;
    Placement::Rect to;
    Placement::Point place;
};

constexpr Placement::Rect Left{0, 0, 1920, 1080};
constexpr Placement::Rect Right{1920, 0, 1280, 1024};
constexpr Placement::Rect Above{0, -768, 1024, 768};

constexpr MonitorCase MonitorCases[] = {
    {"same offset", {100, 50, 200, 120}, Left, Right, {2020, 50}},
    {"pulled back from the right", {1800, 50, 200, 120}, Left, Right, {3000, 50}},
    {"pulled back from the bottom", {100, 1000, 200, 120}, Left, Right, {2020, 904}},
    {"back to the left monitor", {2020, 60, 200, 120}, Right, Left, {100, 60}},
    {"onto one above", {1500, 900, 200, 120}, Left, Above, {824, -120}},
    {"larger than the target: its top-left corner", {10, 10, 1500, 1100}, Left, Right, {1920, 0}},
};

KLIENT_CASE(aWindowOnAnotherMonitorJoinsTheMainOne)
{
    for (const MonitorCase &c : MonitorCases) {
        if (!KLIENT_COMPARE(Placement::OntoMonitor(c.window, c.from, c.to), c.place))
            std::printf("  in case %s\n", c.name);
        Placement::Point place{-1, -1};
        KLIENT_CHECK(Placement::JoinMainMonitor(c.window, c.from, c.to, place));
        KLIENT_COMPARE(place, c.place);
    }
    // On the main window's monitor already: it stays where it was left.
    Placement::Point untouched{-1, -1};
    KLIENT_CHECK(!Placement::JoinMainMonitor({100, 50, 200, 120}, Left, Left, untouched));
    KLIENT_COMPARE(untouched, (Placement::Point{-1, -1}));
}

// ---- The list's item store -----------------------------------------------------------------

KLIENT_CASE(itemsComeBackByteExactAcrossABlockEdge)
{
    std::string allBytes(256, '\0');
    for (int b = 0; b < 256; ++b)
        allBytes[size_t(b)] = char(b);
    const std::string items[] = {"",
                                 "x",
                                 "a\0b\0\0c"s,
                                 "one\r\ntwo\nthree\r",
                                 allBytes,
                                 pattern(3 * TListBoxStore::BlockSize / 2),
                                 pattern(5 * 1024 * 1024 + 3)};
    for (const std::string &item : items) {
        TStrings &list = emptyList();
        // The filler ends three bytes short of a block, so the item runs across a block edge.
        const std::string filler = pattern(TListBoxStore::BlockSize - 3);
        KLIENT_COMPARE(list.Add(filler), 0);
        KLIENT_COMPARE(list.Add(item), 1);
        KLIENT_COMPARE(list.Add("after"), 2);
        KLIENT_COMPARE(list.Count(), 3);
        KLIENT_CHECK(list.Strings(0) == filler);
        KLIENT_CHECK(list.Strings(1) == item);
        KLIENT_COMPARE(std::string(list.Strings(2)), "after"s);
        // The list shows every byte of it, each as the display rule makes it (the rule itself
        // is the shared table's, checked on its own).
        KLIENT_CHECK(FormDriver::ItemShown(*RulesMain->ListBox1, 1) == CodePage::ToDisplay(item));
    }
    TStrings &list = emptyList();
    list.Add("only");
    KLIENT_CHECK_THROWS(list.Strings(1), EStringListError, "(1)");
    KLIENT_CHECK_THROWS(list.Strings(-1), EStringListError, "(-1)");
}

KLIENT_CASE(theItemLimitRefusesAndLeavesTheListAsItWas)
{
    TStrings &list = emptyList();
    RulesMain->ListBox1->SetItemLimit(3);
    for (const char *item : {"a", "b", "c"})
        list.Add(item);
    KLIENT_CHECK_THROWS(list.Add("one too many"), EOutOfResources, "Unable to insert a line");
    KLIENT_COMPARE(itemsJoined(list), "a|b|c"s);
    RulesMain->ListBox1->SetItemLimit(4);
    KLIENT_COMPARE(list.Add("now it fits"), 3);
    KLIENT_COMPARE(itemsJoined(list), "a|b|c|now it fits"s);
}

KLIENT_CASE(runningOutOfMemoryRefusesAndLeavesTheListAsItWas)
{
    // The big item needs four blocks: none of them, or two of them, can be had.
    for (const int succeeding : {0, 2}) {
        TStrings &list = emptyList();
        list.Add("first");
        list.Add(pattern(100));
        const std::string big = pattern(3 * TListBoxStore::BlockSize + 10);
        {
            const BlockSourceFault fault(succeeding);
            KLIENT_CHECK_THROWS(list.Add(big), EOutOfResources, "Unable to insert a line");
        }
        KLIENT_COMPARE(list.Count(), 2);
        KLIENT_COMPARE(std::string(list.Strings(0)), "first"s);
        KLIENT_CHECK(list.Strings(1) == pattern(100));
        KLIENT_COMPARE(list.Add(big), 2);
        KLIENT_CHECK(list.Strings(2) == big);
        KLIENT_COMPARE(list.Add("last"), 3);
        KLIENT_COMPARE(std::string(list.Strings(3)), "last"s);
    }
}

// Both backends reserve the store a region of address space, so a receive reads straight into
// the room at the end of the list (without a region the room is a buffer the store keeps).
KLIENT_CASE(aReceiveLandsInTheRoomAtTheEnd)
{
    TStrings &list = emptyList();
    const std::string first = pattern(TListBoxStore::BlockSize - 10);
    list.Add(first);
    // Offered and not used: nothing changes.
    KLIENT_CHECK(list.Room(100) != nullptr);
    KLIENT_COMPARE(list.Count(), 1);
    // Across the end of a block, and less than the room offered.
    char *room = list.Room(100);
    KLIENT_REQUIRE(room);
    const std::string received = std::string(60, 'r') + '\0' + "after zero";
    std::memcpy(room, received.data(), received.size());
    KLIENT_COMPARE(list.AddRoom(received.size()), 1);
    KLIENT_COMPARE(list.AddRoom(0), 2);
    KLIENT_COMPARE(list.Add("next"), 3);
    KLIENT_CHECK(list.Strings(0) == first);
    KLIENT_CHECK(list.Strings(1) == received);
    KLIENT_COMPARE(std::string(list.Strings(2)), ""s);
    KLIENT_COMPARE(std::string(list.Strings(3)), "next"s);
}

// A long list, written as a flood writes it, one read into the room at the end at a time, keeps
// every byte while the backend's helpers make its pages ready ahead of the writer (committed
// first on Windows).
KLIENT_CASE(aLongListKeepsEveryByteWhileItsPagesAreMadeReadyAhead)
{
    TStrings &list = emptyList();
    constexpr std::int64_t Piece = (std::int64_t(1) << 20) + 4093; // reads end anywhere in a block
    constexpr int Pieces = 40; // well beyond where the helpers start
    const std::string bytes = pattern(Piece * Pieces);
    for (int i = 0; i < Pieces; ++i) {
        char *room = list.Room(Piece);
        KLIENT_REQUIRE(room);
        std::memcpy(room, bytes.data() + i * Piece, size_t(Piece));
        KLIENT_COMPARE(list.AddRoom(Piece), i);
    }
    for (int i = 0; i < Pieces; ++i)
        KLIENT_CHECK(list.Strings(i) == bytes.substr(size_t(i * Piece), size_t(Piece)));
}

KLIENT_CASE(aRoomTheListRefusesLeavesItAsItWas)
{
    TStrings &list = emptyList();
    list.Add("first");
    RulesMain->ListBox1->SetItemLimit(1);
    char *room = list.Room(5);
    KLIENT_REQUIRE(room);
    std::memcpy(room, "extra", 5);
    KLIENT_CHECK_THROWS(list.AddRoom(5), EOutOfResources, "Unable to insert a line");
    {
        // Without memory in one piece there is no room; the text comes whole instead.
        const BlockSourceFault fault(0);
        KLIENT_CHECK(list.Room(3 * TListBoxStore::BlockSize) == nullptr);
    }
    KLIENT_COMPARE(list.Count(), 1);
    RulesMain->ListBox1->SetItemLimit(2);
    KLIENT_COMPARE(list.Add("second"), 1);
    KLIENT_COMPARE(itemsJoined(list), "first|second"s);
}

// ---- Real windows: boxes, focus, the tab order, a second window ----------------------------
// These run in order, on the two forms the program made at its start, neither shown yet: a
// form's first activation comes once.

KLIENT_CASE(windows1_aBoxWithNoWindowShownStandsAlone)
{
    KLIENT_REQUIRE(!RulesMain->Visible() && !RulesSecond->Visible());
    const auto boxes = FormDriver::BoxesOf([] { ShowMessage("Привет <b>&amp;</b>"); });
    KLIENT_REQUIRE(boxes.size() == 1);
    KLIENT_COMPARE(boxes[0].caption, Application->Title());
    KLIENT_COMPARE(boxes[0].text, "Привет <b>&amp;</b>"s);
    KLIENT_CHECK(!boxes[0].error);
    KLIENT_CHECK(boxes[0].owner == nullptr);
}

KLIENT_CASE(windows2_theFirstTabStopTakesTheFocusAtFirstActivation)
{
    RulesMain->Show();
    KLIENT_REQUIRE(becomesActive(*RulesMain));
    KLIENT_CHECK(TestLoop::RunUntil([] { return focused(*RulesMain) == RulesMain->Edit1; }));
}

KLIENT_CASE(windows3_tabWalksTheDefinitionsOrderThenTheRest)
{
    // The named tab stops in order, then the control the definition leaves out; the label
    // takes no focus.
    const TControl *order[] = {RulesMain->Button1, RulesMain->ListBox1, RulesMain->Button2,
                               RulesMain->Button3, RulesMain->Edit1};
    KLIENT_REQUIRE(focused(*RulesMain) == RulesMain->Edit1);
    for (const TControl *next : order) {
        FormDriver::PressTab(*RulesMain);
        if (!KLIENT_COMPARE(focused(*RulesMain), next))
            std::printf("  Tab did not reach %s\n", next->Name().c_str());
    }
}

KLIENT_CASE(windows4_aSecondWindowIsCentredAndFocusesItsFirstControl)
{
    FormDriver::PressTab(*RulesMain); // the focus on Button1 now
    RulesSecond->Show();
    KLIENT_REQUIRE(becomesActive(*RulesSecond));
    const Placement::Rect desktop = RulesSecond->Native().Desktop();
    const Placement::Rect frame = RulesSecond->Native().Frame();
    // Centred on the whole desktop by its outer frame.
    KLIENT_COMPARE(frame.x, desktop.x + (desktop.width - frame.width) / 2);
    KLIENT_COMPARE(frame.y, desktop.y + (desktop.height - frame.height) / 2);
    // Without tab stops named, the first control that takes the focus gets it (not the label).
    KLIENT_CHECK(TestLoop::RunUntil([] { return focused(*RulesSecond) == RulesSecond->Button1; }));
}

KLIENT_CASE(windows5_aBoxBelongsToTheActiveWindow)
{
    KLIENT_REQUIRE(RulesSecond->Native().Active());
    auto boxes = FormDriver::BoxesOf([] { ShowMessage("over the second"); });
    KLIENT_REQUIRE(boxes.size() == 1);
    KLIENT_CHECK(boxes[0].owner == RulesSecond);
    RulesMain->Native().Activate();
    KLIENT_REQUIRE(becomesActive(*RulesMain));
    boxes = FormDriver::BoxesOf([] { Application->ShowException(Exception("over the main")); });
    KLIENT_REQUIRE(boxes.size() == 1);
    KLIENT_CHECK(boxes[0].owner == RulesMain);
    KLIENT_CHECK(boxes[0].error);
}

KLIENT_CASE(windows6_reactivationGivesTheFocusBack)
{
    // The main window had Button1 when it last lost activation.
    RulesMain->Native().Activate();
    KLIENT_REQUIRE(becomesActive(*RulesMain));
    KLIENT_CHECK(TestLoop::RunUntil([] { return focused(*RulesMain) == RulesMain->Button1; }));
    RulesSecond->Native().Activate();
    KLIENT_REQUIRE(becomesActive(*RulesSecond));
    KLIENT_CHECK(TestLoop::RunUntil([] { return focused(*RulesSecond) == RulesSecond->Button1; }));
    FormDriver::PressTab(*RulesSecond);
    KLIENT_CHECK(focused(*RulesSecond) == RulesSecond->Edit1);
    RulesMain->Native().Activate();
    KLIENT_REQUIRE(becomesActive(*RulesMain));
    KLIENT_CHECK(TestLoop::RunUntil([] { return focused(*RulesMain) == RulesMain->Button1; }));
}

KLIENT_CASE(windows7_hideThenShowKeepsThePlaceAndTheFocus)
{
    RulesSecond->Native().Activate();
    KLIENT_REQUIRE(becomesActive(*RulesSecond));
    // Moved away from the centre, as the user may move it.
    const Placement::Rect desktop = RulesSecond->Native().Desktop();
    const Placement::Point before{desktop.x + 17, desktop.y + 23};
    RulesSecond->Native().MoveFrameTo(before);
    KLIENT_COMPARE(RulesSecond->Native().Frame().TopLeft(), before);
    // Hiding the active window hands activation to the main window.
    RulesSecond->SetVisible(false);
    KLIENT_CHECK(!RulesSecond->Visible());
    KLIENT_CHECK(becomesActive(*RulesMain));
    // Meanwhile a box belongs to the main window.
    const auto boxes = FormDriver::BoxesOf([] { ShowMessage("the second is hidden"); });
    KLIENT_REQUIRE(boxes.size() == 1);
    KLIENT_CHECK(boxes[0].owner == RulesMain);
    // Shown again: where it was left, active, its focus where it was.
    RulesSecond->Show();
    KLIENT_REQUIRE(becomesActive(*RulesSecond));
    KLIENT_COMPARE(RulesSecond->Native().Frame().TopLeft(), before);
    KLIENT_CHECK(TestLoop::RunUntil([] { return focused(*RulesSecond) == RulesSecond->Edit1; }));
    // Its close box hides it too; the main window stays and the run goes on.
    RulesSecond->Close();
    KLIENT_CHECK(!RulesSecond->Visible() && RulesMain->Visible() && !Application->Terminated());
}

namespace {
const char *only = nullptr;
int status = 1;
} // namespace

int main(int argc, char **argv)
{
    only = argc > 1 ? argv[1] : nullptr;
    const int started = TApplication::Main(argc, argv, [] {
        Application->CreateForm(RulesMain);
        Application->CreateForm(RulesSecond);
        status = PortableCheck::RunAll(only);
    });
    return started ? started : status;
}
