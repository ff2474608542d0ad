// The Win32 window on a real display: the labels are static controls that screen readers can
// read, they look as text drawn straight on the window, and the first frame shows the true time.
#include "ui/win32/MainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/settings/TempFolder.h"
#include "tests/ui/UiTestSupport.h"

namespace zendrel {
namespace {

using test::TTempFolder;
using test::WriteWholeFile;

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size() * 2 + 1, L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                                             wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

struct TWindowSearch {
    std::string Class;
    HWND Found = nullptr;
};

BOOL CALLBACK MatchClass(HWND window, LPARAM search) {
    auto& wanted = *reinterpret_cast<TWindowSearch*>(search);
    if (ClassOf(window) == wanted.Class) wanted.Found = window;
    return wanted.Found == nullptr;
}

// A window of this test's own thread, not of any other program on the display.
HWND OwnWindow(const std::string& windowClass) {
    TWindowSearch search{windowClass};
    EnumThreadWindows(GetCurrentThreadId(), MatchClass, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

BOOL CALLBACK AddChild(HWND child, LPARAM children) {
    reinterpret_cast<std::vector<HWND>*>(children)->push_back(child);
    return TRUE;
}

// The window's labels in the order they were made, as a screen reader walks them.
std::vector<HWND> LabelsOf(HWND window) {
    std::vector<HWND> children;
    EnumChildWindows(window, AddChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

// A 32-bit top-down bitmap to draw on and read back.
class TBitmap {
public:
    TBitmap(int width, int height) : width_(width), height_(height), dc_(CreateCompatibleDC(nullptr)) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<const uint32_t*>(bits);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~TBitmap() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    HDC Dc() const { return dc_; }
    std::vector<uint32_t> Pixels() const {
        GdiFlush();
        return {bits_, bits_ + static_cast<std::size_t>(width_) * height_};
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    const uint32_t* bits_ = nullptr;
};

// The client area as the screen shows it.
std::vector<uint32_t> Capture(HWND window) {
    TBitmap shot(ClientWidth, ClientHeight);
    HDC dc = GetDC(window);
    BitBlt(shot.Dc(), 0, 0, ClientWidth, ClientHeight, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    return shot.Pixels();
}

struct TDrawnText {
    int Left, Top;
    std::string Text;
    COLORREF Color;
};

// The labels as the window drew them before they were controls: each text straight on the
// window's background, a ping text too long for its place moved left to end a pixel inside.
std::vector<uint32_t> DrawnOnTheWindow(COLORREF background, const std::vector<TDrawnText>& texts) {
    TBitmap picture(ClientWidth, ClientHeight);
    HBRUSH brush = CreateSolidBrush(background);
    const RECT all{0, 0, ClientWidth, ClientHeight};
    FillRect(picture.Dc(), &all, brush);
    DeleteObject(brush);
    HFONT font = CreateFontW(-FontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             Wide(std::string(FontFace)).c_str());
    const HGDIOBJ oldFont = SelectObject(picture.Dc(), font);
    SetBkMode(picture.Dc(), TRANSPARENT);
    for (const TDrawnText& text : texts) {
        const std::wstring wide = Wide(text.Text);
        SIZE size{};
        GetTextExtentPoint32W(picture.Dc(), wide.c_str(), static_cast<int>(wide.size()), &size);
        const int left =
            text.Left == 96 ? std::max(0, std::min(96, ClientWidth - 1 - static_cast<int>(size.cx))) : text.Left;
        SetTextColor(picture.Dc(), text.Color);
        TextOutW(picture.Dc(), left, text.Top, wide.c_str(), static_cast<int>(wide.size()));
    }
    SelectObject(picture.Dc(), oldFont);
    DeleteObject(font);
    return picture.Pixels();
}

// Where two pictures differ, "" when they are the same.
std::string Difference(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& expected) {
    int count = 0;
    std::string first;
    for (std::size_t i = 0; i < shown.size() && i < expected.size(); ++i) {
        if ((shown[i] & 0xFFFFFF) == (expected[i] & 0xFFFFFF)) continue;
        if (count++ == 0)
            first = " first at " + std::to_string(i % ClientWidth) + "," + std::to_string(i / ClientWidth);
    }
    return count == 0 ? "" : std::to_string(count) + " pixels differ," + first;
}

void Settle(HWND window) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

class Win32WindowTest : public ::testing::Test {
protected:
    HWND Create(const std::string& settings = "") {
        // Each window starts from these settings, not from what the last one saved.
        DeleteFileA(folder.File("zendrel.ini").c_str());
        if (!settings.empty()) WriteWholeFile(folder.File("zendrel.ini"), settings);
        TFormServices services = TestServices(folder.Path(), echo);
        services.Now = [this] { return UtcAt(now); };
        form = std::make_unique<TWinMainWindow>(GetModuleHandleW(nullptr), std::move(services));
        return OwnWindow("ZendrelForm1");
    }

    TTempFolder folder;
    std::shared_ptr<test::TFakeIcmpState> echo = std::make_shared<test::TFakeIcmpState>();
    TLocalDateTime now{2026, 5, 1, 12, 34, 56};
    std::unique_ptr<TWinMainWindow> form;
};

const COLORREF WindowText = GetSysColor(COLOR_WINDOWTEXT);
const COLORREF ButtonFace = GetSysColor(COLOR_BTNFACE);
constexpr COLORREF Lime = RGB(0, 255, 0), Red = RGB(255, 0, 0);

TEST_F(Win32WindowTest, TheFirstFrameShowsTheTrueTimeInStaticControls) {
    HWND window = Create();
    ASSERT_NE(window, nullptr);
    form->Show(SW_SHOWNOACTIVATE);
    // Straight after the window is shown, before any message: what the first frame holds.
    std::vector<std::string> labels;
    for (HWND label : LabelsOf(window)) labels.push_back(ClassOf(label) + ": " + TextOf(label));
    EXPECT_EQ(labels, (std::vector<std::string>{"Static: Japan", "Static: 2026/05/01 12:34:56", "Static: ---",
                                                "Static: Downtime", "Static: 8:00 AM"}));
    EXPECT_EQ(Difference(Capture(window), DrawnOnTheWindow(ButtonFace, {{8, 4, "Japan", WindowText},
                                                                        {8, 18, "2026/05/01 12:34:56", WindowText},
                                                                        {96, 4, "---", WindowText},
                                                                        {8, 32, "Downtime", Lime},
                                                                        {72, 32, "8:00 AM", Lime}})),
              "");
}

TEST_F(Win32WindowTest, LabelsLetTheMouseThroughToTheWindow) {
    HWND window = Create();
    form->Show(SW_SHOWNOACTIVATE);
    for (HWND label : LabelsOf(window)) {
        RECT place{};
        GetWindowRect(label, &place);
        if (IsRectEmpty(&place)) continue;
        EXPECT_EQ(SendMessageW(label, WM_NCHITTEST, 0, MAKELPARAM(place.left + 1, place.top + 1)), HTTRANSPARENT)
            << TextOf(label);
    }
}

TEST_F(Win32WindowTest, TooltipsCoverTheirLabelsAndAskForTheirTextsAsTheyShow) {
    now = {2026, 7, 1, 14, 48, 0};
    HWND window = Create("SHARD=1\r\n");
    form->Show(SW_SHOWNOACTIVATE);
    // A Ping that times out: the ping label shows "Timeout" and TForm1 keeps its hint.
    echo->Hosts["atlantic"] = {"atlantic.example", 0x0100007F};
    echo->ReplyStatus = IcmpRequestTimedOut;
    echo->ReplyCount = 0;
    form->Form().Ping1Click();
    for (int wait = 0; wait < 500 && form->Form().LabelHint(TLabelId::Label3).empty(); ++wait) {
        Sleep(10);
        Settle(window);
    }
    ASSERT_EQ(TextOf(LabelsOf(window)[2]), "Timeout");
    HWND tooltip = OwnWindow("tooltips_class32");
    ASSERT_NE(tooltip, nullptr);

    // Each tool stands where its label stands now, the ping label moved left for "Timeout".
    const std::vector<HWND> labels = LabelsOf(window);
    std::vector<std::string> tools, places;
    for (const auto& [label, control] :
         {std::pair{TLabelId::Label1, labels[1]}, std::pair{TLabelId::Label3, labels[2]}}) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = window;
        tool.uId = static_cast<UINT_PTR>(label);
        ASSERT_TRUE(SendMessageW(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)));
        RECT place{};
        GetWindowRect(control, &place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        const auto text = [](const RECT& r) {
            return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
                   std::to_string(r.bottom);
        };
        tools.push_back(text(tool.rect));
        places.push_back(text(place));
    }
    EXPECT_EQ(tools, places);

    // What the tooltip is told when it comes up, lines broken as it breaks them.
    const auto shownText = [&](TLabelId label) {
        NMTTDISPINFOW info{};
        info.hdr = {tooltip, static_cast<UINT_PTR>(label), TTN_GETDISPINFOW};
        SendMessageW(window, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
        return std::wstring(info.lpszText ? info.lpszText : L"");
    };
    EXPECT_EQ(shownText(TLabelId::Label1), L"Atlantic: UTC\u22124, summer time\r\nDowntime 5:00 AM, in 3 h 12 min");
    EXPECT_EQ(shownText(TLabelId::Label3), L"atlantic: Request timed out");
}

// The name changes of this process's accessible objects, as a screen reader's hook sees them:
// the control and the object the event names.
std::vector<std::pair<HWND, LONG>> nameChanges;

void CALLBACK RecordNameChange(HWINEVENTHOOK, DWORD, HWND control, LONG object, LONG, DWORD, DWORD) {
    nameChanges.emplace_back(control, object);
}

TEST_F(Win32WindowTest, AScreenReaderIsToldOfANewResultOrEntryButNotOfTheTick) {
    HWND window = Create();
    form->Show(SW_SHOWNOACTIVATE);
    Settle(window);
    const std::vector<HWND> labels = LabelsOf(window);  // in the order of creation: name, date-time, ping
    ASSERT_EQ(labels.size(), LabelCount);
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr,
                                               RecordNameChange, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    const struct {
        const char* What;
        TLabelId Label;
        std::string Text;
        std::size_t Control;  // the label's place among the controls
        bool Announced;
    } cases[] = {
        {"a Ping result", TLabelId::Label3, "12ms", 2, true},
        {"a time-out", TLabelId::Label3, "Timeout", 2, true},
        {"a new entry's name", TLabelId::Label2, "Atlantic", 0, true},
        {"the tick's new date-time", TLabelId::Label1, "2026/05/01 12:34:57", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        nameChanges.clear();
        form->SetLabelText(c.Label, c.Text);
        Settle(window);
        const auto named = std::count(nameChanges.begin(), nameChanges.end(),
                                      std::pair{labels[c.Control], static_cast<LONG>(OBJID_CLIENT)});
        EXPECT_EQ(named, c.Announced ? 1 : 0);
        EXPECT_EQ(TextOf(labels[c.Control]), c.Text);
    }
    UnhookWinEvent(hook);
}

// The captions of a menu's checked items, in menu order.
std::vector<std::string> CheckedIn(HMENU menu) {
    std::vector<std::string> checked;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (!(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED)) continue;
        char caption[64] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), caption, sizeof caption, MF_BYPOSITION);
        checked.emplace_back(caption);
    }
    return checked;
}

// Chooses the item of a menu with this caption, as a click on it does.
void Choose(HWND window, HMENU menu, const std::string& caption) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[64] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        if (text != caption) continue;
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetMenuItemID(menu, i), 0), 0);
        return;
    }
    ADD_FAILURE() << "no item " << caption;
}

// The live regions' changes of this process's labels, as a screen reader's hook sees them.
std::vector<HWND> liveRegionChanges;

void CALLBACK RecordLiveRegionChange(HWINEVENTHOOK, DWORD, HWND control, LONG object, LONG child, DWORD, DWORD) {
    if (object == OBJID_CLIENT && child == CHILDID_SELF) liveRegionChanges.push_back(control);
}

// Runs the window's messages, its ticks among them, until DONE or for MS milliseconds.
void RunUntil(const std::function<bool()>& done, DWORD ms) {
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < ms) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
}

TEST_F(Win32WindowTest, EachPingResultAndEachNewEntryIsALiveRegionChangeButNotTheTick) {
    HWND window = Create("SHARD=24\r\n");  // a zone: a Ping says "No Ping" at once
    form->Show(SW_SHOWNOACTIVATE);
    Settle(window);
    const std::vector<HWND> labels = LabelsOf(window);  // name, date-time, ping, caption, downtime
    ASSERT_EQ(labels.size(), LabelCount);
    HMENU bar = GetMenu(window);
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                                               RecordLiveRegionChange, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    // A new entry shows at the next tick; a tick more (1.2 s) gives late events the time to come.
    const auto shows = [&](std::size_t label, const std::string& text) {
        return [&, label, text] { return TextOf(labels[label]).find(text) != std::string::npos; };
    };
    const auto never = [] { return false; };
    const struct {
        const char* What;
        std::function<void()> Do;
        std::function<bool()> Done;
        std::vector<std::size_t> Changed;  // the labels' places among the controls
    } cases[] = {
        {"a Ping result", [&] { Choose(window, GetSubMenu(bar, 0), "Ping"); }, shows(2, "No Ping"), {2}},
        {"the same result again", [&] { Choose(window, GetSubMenu(bar, 0), "Ping"); }, shows(2, "No Ping"), {2}},
        {"a newly chosen entry", [&] { Choose(window, GetSubMenu(bar, 1), "Atlantic"); }, shows(0, "Atlantic"), {0}},
        {"the same entry chosen again", [&] { Choose(window, GetSubMenu(bar, 1), "Atlantic"); }, never, {}},
        {"the tick's new date-time", [&] { now = {2026, 5, 1, 12, 34, 57}; }, shows(1, ":34:57"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        liveRegionChanges.clear();
        c.Do();
        RunUntil(c.Done, 3000);
        RunUntil(never, 1200);
        std::vector<HWND> expected;
        for (const std::size_t place : c.Changed) expected.push_back(labels[place]);
        EXPECT_EQ(liveRegionChanges, expected);
    }
    EXPECT_EQ(TextOf(labels[0]), "Atlantic");
    EXPECT_EQ(TextOf(labels[1]), "2026/04/30 23:34:57");  // Atlantic's summer time, 13 hours behind Japan
    UnhookWinEvent(hook);
}

// Sets the system's screen-reader flag for this process, for now only, and tells the window, as
// the system does when a screen reader starts or ends.
void SetScreenReader(HWND window, bool on) {
    SystemParametersInfoW(SPI_SETSCREENREADER, on, nullptr, 0);
    if (window) SendMessageW(window, WM_SETTINGCHANGE, SPI_SETSCREENREADER, 0);
}

// "taskbar" for a window with a taskbar button and a place in Alt+Tab (an application window of
// its own), "tool" for one kept out of both (owned by a hidden tool window).
std::string ReachOf(HWND window) {
    HWND owner = GetWindow(window, GW_OWNER);
    const bool application = GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW;
    if (!owner && application) return "taskbar";
    if (owner && !application && (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) && !IsWindowVisible(owner))
        return "tool";
    return "neither";
}

// Where the window is, whether it shows and whether it stays on top.
std::string PlaceOf(HWND window) {
    RECT place{};
    GetWindowRect(window, &place);
    return std::to_string(place.left) + "," + std::to_string(place.top) +
           (IsWindowVisible(window) ? " shown" : " hidden") +
           (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST ? " on top" : "");
}

TEST_F(Win32WindowTest, WhileAScreenReaderRunsTheWindowHasATaskbarButtonAndAPlaceInAltTab) {
    const struct {
        const char* What;
        bool AtStart;
        std::vector<bool> Switches;
        std::string Reach;
    } cases[] = {
        {"off at start", false, {}, "tool"},
        {"on at start", true, {}, "taskbar"},
        {"turned on", false, {true}, "taskbar"},
        {"turned on, then off", false, {true, false}, "tool"},
        {"on at start, then off", true, {false}, "tool"},
        {"told twice", true, {true, true}, "taskbar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        SetScreenReader(nullptr, c.AtStart);
        HWND window = Create("FORMX=300\r\nFORMY=200\r\n");
        form->Show(SW_SHOWNOACTIVATE);
        Choose(window, GetSubMenu(GetMenu(window), 2), "Stay On Top");
        Settle(window);
        const std::string before = PlaceOf(window);
        for (const bool on : c.Switches) SetScreenReader(window, on);
        Settle(window);
        EXPECT_EQ(ReachOf(window), c.Reach);
        EXPECT_EQ(PlaceOf(window), before);
        form.reset();
        const std::string saved = test::ReadWholeFile(folder.File("zendrel.ini"));
        EXPECT_NE(saved.find("STAYONTOP=1\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("FORMX=300\r\nFORMY=200\r\n"), std::string::npos) << saved;
    }
    SetScreenReader(nullptr, false);
}

TEST_F(Win32WindowTest, TheMenusCheckMarksShowTheChosenEntryAndStayOnTop) {
    const struct {
        const char* what;
        std::string settings;
        std::vector<std::pair<int, std::string>> clicks;  // menu index, caption
        std::vector<std::string> shard, options;
    } cases[] = {
        {"no settings", "", {}, {"ALL Japan"}, {}},
        {"from the settings file", "SHARD=8\r\nSTAYONTOP=1\r\n", {}, {"Europa"}, {"Stay On Top"}},
        {"an unknown code", "SHARD=19\r\n", {}, {"ALL Japan"}, {}},
        {"clicks", "SHARD=8\r\n", {{1, "Legends"}, {1, "GMT/UTC"}, {2, "Stay On Top"}}, {"GMT/UTC"}, {"Stay On Top"}},
        {"stay on top twice", "", {{2, "Stay On Top"}, {2, "Stay On Top"}}, {"ALL Japan"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND window = Create(c.settings);
        ASSERT_NE(window, nullptr);
        HMENU bar = GetMenu(window);
        for (const auto& [menu, caption] : c.clicks) Choose(window, GetSubMenu(bar, menu), caption);
        EXPECT_EQ(CheckedIn(GetSubMenu(bar, 1)), c.shard);
        EXPECT_EQ(CheckedIn(GetSubMenu(bar, 2)), c.options);
        form.reset();
    }
}

struct TLookCase {
    const char* What;
    TLocalDateTime Now;
    std::string Settings;
    std::function<void(TWinMainWindow&)> Change;
    COLORREF Background;
    std::vector<TDrawnText> Texts;
};

TEST_F(Win32WindowTest, LabelsLookAsTextDrawnOnTheWindow) {
    const COLORREF blue = RGB(0, 0, 255), yellow = RGB(255, 255, 0);
    const std::vector<TLookCase> cases = {
        {"colours from the settings file, the hour before downtime in red",
         {2026, 5, 1, 7, 30, 0},
         "SHARD=0\r\nFONTCOLOR=16711680\r\nBACKCOLOR=65535\r\n",
         [](TWinMainWindow&) {},
         yellow,
         {{8, 4, "Japan", blue},
          {8, 18, "2026/05/01 07:30:00", blue},
          {96, 4, "---", blue},
          {8, 32, "Downtime", Lime},
          {72, 32, "8:00 AM", Red}}},
        {"a zone: no downtime hour",
         {2026, 5, 1, 12, 34, 56},
         "SHARD=24\r\n",
         [](TWinMainWindow&) {},
         ButtonFace,
         {{8, 4, "GMT/UTC", WindowText},
          {8, 18, "2026/05/01 03:34:56", WindowText},
          {96, 4, "---", WindowText},
          {8, 32, "Downtime", Lime},
          {72, 32, "---", Lime}}},
        {"a ping text too long for its place ends a pixel inside",
         {2026, 5, 1, 12, 34, 56},
         "",
         [](TWinMainWindow& window) { window.SetLabelText(TLabelId::Label3, "Timeout"); },
         ButtonFace,
         {{8, 4, "Japan", WindowText},
          {8, 18, "2026/05/01 12:34:56", WindowText},
          {96, 4, "Timeout", WindowText},
          {8, 32, "Downtime", Lime},
          {72, 32, "8:00 AM", Lime}}},
        {"shorter texts and a new colour leave nothing of the old ones",
         {2026, 5, 1, 12, 34, 56},
         "",
         [](TWinMainWindow& window) {
             window.SetLabelText(TLabelId::Label2, "Siege Perilous");
             window.SetLabelText(TLabelId::Label3, "Timeout");
             window.SetWindowColor(0x00FFFF00);
             window.SetLabelColor(TLabelId::Label1, clRed);
             window.SetLabelText(TLabelId::Label2, "Baja");
             window.SetLabelText(TLabelId::Label3, "12ms");
         },
         RGB(0, 255, 255),
         {{8, 4, "Baja", WindowText},
          {8, 18, "2026/05/01 12:34:56", Red},
          {96, 4, "12ms", WindowText},
          {8, 32, "Downtime", Lime},
          {72, 32, "8:00 AM", Lime}}},
    };
    for (const TLookCase& look : cases) {
        SCOPED_TRACE(look.What);
        now = look.Now;
        HWND window = Create(look.Settings);
        form->Show(SW_SHOWNOACTIVATE);
        Settle(window);
        look.Change(*form);
        Settle(window);
        EXPECT_EQ(Difference(Capture(window), DrawnOnTheWindow(look.Background, look.Texts)), "");
        form.reset();
    }
}

}  // namespace
}  // namespace zendrel
