// The main window on plain Win32: a pop-up window with a menu bar for what TForm1 does.
#include "ui/win32/MainWindow.h"

#include <commdlg.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <stdexcept>
#include <utility>

#include "clock/Catalogue.h"
#include "os/EntryPoint.h"
#include "os/WideText.h"

namespace zendrel {

namespace {

constexpr char OwnerClass[] = "ZendrelOwner";
constexpr char WindowClass[] = "ZendrelForm1";
constexpr UINT_PTR Timer1 = 1;
constexpr UINT_PTR SaveTimer = 2;
constexpr UINT SaveDelayMs = 500;
// Gathers the messages of one change of the monitors into one rescue, well within a second.
constexpr UINT_PTR ScreensTimer = 3;
constexpr UINT ScreensDelayMs = 200;
// Posted by a background job whose result waits in the post box.
constexpr UINT JobDone = WM_APP + 1;
constexpr UINT FirstItemId = 100;
// The move command combined with the caption hit-test code: the system moves the window as if
// its (absent) caption bar had been grabbed.
constexpr WPARAM MoveByCaption = 0xF012;
constexpr LONG ToolWindowBit = 0x00000080;
// Wide enough for the countdown's longest line, so only its line breaks break it (design pixels).
constexpr int TooltipWidth = 400;
// The design's pixels per inch.
constexpr int DesignDpi = 96;
// The program's icon in its resources.
constexpr WORD IconId = 1;

constexpr std::size_t IndexOf(TLabelId label) { return static_cast<std::size_t>(label); }

// A colour in the platform's encoding as GDI draws it: system colours by their index.
COLORREF ToColorRef(TColor color) {
    const auto bits = static_cast<uint32_t>(color);
    if ((bits >> 24) == 0xFF) return GetSysColor(static_cast<int>(bits & 0xFF));
    return bits & 0x00FFFFFF;
}

BOOL CALLBACK AddScreen(HMONITOR, HDC, LPRECT area, LPARAM screens) {
    reinterpret_cast<std::vector<TRect>*>(screens)->push_back(
        {area->left, area->top, area->right - area->left, area->bottom - area->top});
    return TRUE;
}

// The per-DPI calls of newer Windows, looked up at run time, so that the program still starts on
// Windows 7, where the system's one DPI serves.
struct TDpiCalls {
    UINT(WINAPI* GetDpiForWindow)(HWND) = nullptr;                                          // Windows 10 1607
    BOOL(WINAPI* EnableNonClientDpiScaling)(HWND) = nullptr;                                // Windows 10 1607
    HRESULT(WINAPI* GetDpiForMonitor)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*) = nullptr;  // Windows 8.1
};

const TDpiCalls& DpiCalls() {
    static const TDpiCalls calls = [] {
        TDpiCalls found;
        HMODULE user = GetModuleHandleW(L"user32.dll");
        found.GetDpiForWindow = EntryPoint<decltype(found.GetDpiForWindow)>(user, "GetDpiForWindow");
        found.EnableNonClientDpiScaling =
            EntryPoint<decltype(found.EnableNonClientDpiScaling)>(user, "EnableNonClientDpiScaling");
        // Kept loaded for the program's life, as the calls it gives may come at any time.
        found.GetDpiForMonitor =
            EntryPoint<decltype(found.GetDpiForMonitor)>(LoadLibraryW(L"shcore.dll"), "GetDpiForMonitor");
        return found;
    }();
    return calls;
}

// The window's DPI: its own on Windows 10, its monitor's on 8.1, else the system's.
UINT DpiOf(HWND window) {
    const TDpiCalls& calls = DpiCalls();
    if (calls.GetDpiForWindow) return calls.GetDpiForWindow(window);
    UINT dpiX = 0, dpiY = 0;
    if (calls.GetDpiForMonitor && SUCCEEDED(calls.GetDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                                                                   MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return dpiY;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

// Whether a screen reader runs: the system's flag, or the same flag as stored for the user, where
// a reader that sets it for good (NVDA does) keeps it. Wine answers a running program with the
// flag as that program first read it, not as another program set it since; the stored one is
// current.
bool ScreenReaderRuns() {
    BOOL on = FALSE;
    if (SystemParametersInfoW(SPI_GETSCREENREADER, 0, &on, 0) && on) return true;
    wchar_t stored[16] = {};
    DWORD size = sizeof stored;
    return RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Accessibility\\Blind Access", L"On", RRF_RT_REG_SZ, nullptr,
                        stored, &size) == ERROR_SUCCESS &&
           std::wcstol(stored, nullptr, 10) != 0;
}

std::runtime_error LastErrorOf(const char* what) {
    return std::runtime_error(std::string(what) + " failed with error " + std::to_string(GetLastError()));
}

}  // namespace

TWinMainWindow::TWinMainWindow(HINSTANCE instance, TFormServices services)
    : instance_(instance), jobs_([this] { PostMessageA(window_.get(), JobDone, 0, 0); }) {
    WNDCLASSEXA owner{};
    owner.cbSize = sizeof owner;
    owner.lpfnWndProc = DefWindowProcA;
    owner.hInstance = instance;
    owner.lpszClassName = OwnerClass;
    RegisterClassExA(&owner);
    WNDCLASSEXA form{};
    form.cbSize = sizeof form;
    // Double clicks are reported as such, so the second press of one starts no drag.
    form.style = CS_DBLCLKS;
    form.lpfnWndProc = WindowProc;
    form.hInstance = instance;
    form.hCursor = LoadCursor(nullptr, IDC_ARROW);
    form.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IconId));
    form.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IconId), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    form.lpszClassName = WindowClass;
    RegisterClassExA(&form);

    // The application's hidden owner window, made a tool window: no taskbar button.
    owner_.reset(
        CreateWindowExA(0, OwnerClass, FormCaption.data(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr));
    if (!owner_) throw LastErrorOf("Creating the owner window");
    SetWindowLongA(owner_.get(), GWL_EXSTYLE, GetWindowLongA(owner_.get(), GWL_EXSTYLE) | ToolWindowBit);

    background_.reset(CreateSolidBrush(ToColorRef(clBtnFace)));

    window_.reset(CreateWindowExA(0, WindowClass, FormCaption.data(), WS_POPUP | WS_CLIPCHILDREN, FormLeft, FormTop,
                                  ClientWidth, ClientHeight, owner_.get(), nullptr, instance, this));
    if (!window_) throw LastErrorOf("Creating the main window");
    FollowScreenReader();
    dpi_ = DpiOf(window_.get());
    MakeFont();
    BuildLabels(instance);
    BuildMenu();
    FitClientArea();
    BuildTooltips(instance);

    form_ = std::make_unique<TForm1>(*this, std::move(services));
    // Where the window was made: TForm1 knows its place from the start, as Windows always tells.
    RECT outer{};
    if (GetWindowRect(window_.get(), &outer)) form_->WindowMoved({outer.left, outer.top}, true);
    form_->FormCreate();
}

TWinMainWindow::~TWinMainWindow() {
    StopTimers();
    if (form_) form_->FormDestroy();
}

void TWinMainWindow::StopTimers() {
    jobs_.Close();
    if (!window_) return;
    KillTimer(window_.get(), Timer1);
    KillTimer(window_.get(), SaveTimer);
    KillTimer(window_.get(), ScreensTimer);
}

void TWinMainWindow::Show(int how) {
    ShowWindow(window_.get(), how);
    UpdateWindow(window_.get());
}

int TWinMainWindow::Scale(int designPixels) const { return MulDiv(designPixels, static_cast<int>(dpi_), DesignDpi); }

void TWinMainWindow::MakeFont() {
    font_.reset(CreateFontW(-Scale(FontPixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                            WideText(FontFace).c_str()));
    HDC dc = GetDC(window_.get());
    const HGDIOBJ oldFont = SelectObject(dc, font_.get());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, oldFont);
    ReleaseDC(window_.get(), dc);
    labelHeight_ = metrics.tmHeight;
}

void TWinMainWindow::BuildLabels(HINSTANCE instance) {
    // No prefix: an "&" in a text is shown, not taken for an access key.
    constexpr DWORD style = WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    for (const TLabelDescription& description : FormLabels) {
        HWND control = CreateWindowExW(0, L"STATIC", L"", style, Scale(description.Left), Scale(description.Top), 0, 0,
                                       window_.get(), nullptr, instance, nullptr);
        if (!control) throw LastErrorOf("Creating a label");
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        labels_[IndexOf(description.Id)] = {control, description.Left, description.Top, description.Color, RECT{}};
        SetLabelText(description.Id, std::string(description.Text));
    }
    // A Ping result and a newly chosen entry are news a user hears while another program has
    // the focus; the ticking date-time is not.
    announcer_.AddLiveRegion(labels_[IndexOf(NameLabel)].Control);
    announcer_.AddLiveRegion(labels_[IndexOf(PingResultLabel)].Control);
}

void TWinMainWindow::BuildTooltips(HINSTANCE instance) {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    tooltip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_.get(), nullptr, instance, nullptr);
    if (!tooltip_) throw LastErrorOf("Creating the tooltips");
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scale(TooltipWidth));
    // The labels let the mouse through, so the tools are their places on the window, which the
    // tooltip watches by itself.
    for (const TLabelId label : TForm1::TippedLabels) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = window_.get();
        tool.uId = IndexOf(label);
        tool.hinst = instance;
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        tool.rect = labels_[IndexOf(label)].Place;
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TWinMainWindow::PlaceLabel(TLabelId label, const std::wstring& text) {
    TLabel& shown = labels_[IndexOf(label)];
    HDC dc = GetDC(shown.Control);
    const HGDIOBJ oldFont = SelectObject(dc, font_.get());
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, oldFont);
    ReleaseDC(shown.Control, dc);
    const int left = TForm1::LabelLeft(label, Scale(shown.Left), Scale(ClientWidth - 1), size.cx);
    const int top = Scale(shown.Top);
    const RECT wanted{left, top, left + size.cx, top + labelHeight_};
    if (EqualRect(&shown.Place, &wanted)) return;
    shown.Place = wanted;
    SetWindowPos(shown.Control, nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
                 wanted.bottom - wanted.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!tooltip_ ||
        std::find(TForm1::TippedLabels.begin(), TForm1::TippedLabels.end(), label) == TForm1::TippedLabels.end())
        return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_.get();
    tool.uId = IndexOf(label);
    tool.rect = wanted;
    SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT TWinMainWindow::LabelColors(HDC dc, HWND control) const {
    // The text in the label's colour, on the window's own background.
    for (const TLabel& label : labels_) {
        if (label.Control != control) continue;
        SetTextColor(dc, ToColorRef(label.Color));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(background_.get());
    }
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

void TWinMainWindow::FillTooltip(NMTTDISPINFOW& info) {
    const std::string text = form_ ? form_->LabelHint(static_cast<TLabelId>(info.hdr.idFrom)) : std::string();
    // The tooltip breaks lines at CR LF.
    tooltipText_.clear();
    for (const wchar_t c : WideText(text)) {
        if (c == L'\n') tooltipText_ += L'\r';
        tooltipText_ += c;
    }
    info.lpszText = tooltipText_.data();
}

UINT TWinMainWindow::AddItem(HMENU menu, std::string_view name, std::string_view caption, bool radio) {
    if (caption == "-") {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        return 0;
    }
    const UINT id = FirstItemId + static_cast<UINT>(itemNames_.size());
    itemIds_.emplace(std::string(name), id);
    itemNames_.emplace(id, std::string(name));
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    info.fType = radio ? MFT_RADIOCHECK : MFT_STRING;
    info.wID = id;
    std::wstring text = WideText(caption);
    info.dwTypeData = text.data();
    InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info);
    return id;
}

void TWinMainWindow::BuildMenu() {
    HMENU bar = CreateMenu();
    const auto addPopup = [&](const TMenuTitle& title) {
        HMENU popup = CreatePopupMenu();
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), WideText(title.Caption).c_str());
        return popup;
    };

    HMENU file = addPopup(FileTitle);
    for (const TMenuItemDescription& item : FileMenu) AddItem(file, item.Name, item.Caption, false);

    shardMenu_ = addPopup(ShardTitle);
    for (const TClockEntry& entry : ClockEntries()) {
        const UINT id = AddItem(shardMenu_, entry.MenuItem, entry.Caption, true);
        if (id == 0) continue;
        if (firstShardId_ == 0) firstShardId_ = id;
        lastShardId_ = id;
    }

    HMENU option = addPopup(OptionTitle);
    // An item the menu does not show is left out; TForm1 keeps its mark.
    for (const TMenuItemDescription& item : OptionMenu)
        if (item.Visible) AddItem(option, item.Name, item.Caption, false);
    // The window owns the bar from here on and destroys it with itself.
    SetMenu(window_.get(), bar);
}

void TWinMainWindow::LayOut(UINT dpi) {
    dpi_ = dpi;
    MakeFont();
    std::wstring text;
    for (TLabel& label : labels_) {
        SendMessageW(label.Control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        text.resize(static_cast<std::size_t>(GetWindowTextLengthW(label.Control)) + 1);
        text.resize(
            static_cast<std::size_t>(GetWindowTextW(label.Control, text.data(), static_cast<int>(text.size()))));
        label.Place = {};
        PlaceLabel(static_cast<TLabelId>(&label - labels_.data()), text);
    }
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scale(TooltipWidth));
    FitClientArea();
    RedrawWindow(window_.get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TWinMainWindow::FitClientArea() {
    // The menu bar takes its height from the top of the window, one row or more as it wraps at
    // this width, DPI and menu font. The system works it out for a frame taller than any bar
    // can be, and the window gets that bar's height above the client area.
    const int width = Scale(ClientWidth), height = Scale(ClientHeight);
    RECT outer{};
    GetWindowRect(window_.get(), &outer);
    const RECT frame{outer.left, outer.top, outer.left + width,
                     outer.top + height + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT client = frame;
    SendMessageW(window_.get(), WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    SetWindowPos(window_.get(), nullptr, 0, 0, width + (frame.right - frame.left) - (client.right - client.left),
                 height + (frame.bottom - frame.top) - (client.bottom - client.top),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

UINT TWinMainWindow::IdOf(std::string_view item) const {
    const auto found = itemIds_.find(item);
    return found == itemIds_.end() ? 0 : found->second;
}

LRESULT CALLBACK TWinMainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // The menu bar at each monitor's DPI where the system knows only per-monitor v1; with v2
        // it scales by itself.
        if (DpiCalls().EnableNonClientDpiScaling) DpiCalls().EnableNonClientDpiScaling(window);
    }
    auto* self = reinterpret_cast<TWinMainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr || !self->window_) return DefWindowProcA(window, message, wParam, lParam);
    // Nothing may unwind through the system's code: whatever escapes is shown, and the program carries on.
    try {
        return self->Handle(message, wParam, lParam);
    } catch (const std::exception& error) {
        self->ShowError(error.what());
    } catch (...) {
        self->ShowError("An unknown error occurred.");
    }
    return 0;
}

LRESULT TWinMainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_.get();
    switch (message) {
    case WM_LBUTTONDOWN: {
        // The press makes the window active, as any click does; a drag may follow.
        POINT cursor{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(window, &cursor);
        pressedAt_ = cursor;
        SetCapture(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (pressedAt_ && (wParam & MK_LBUTTON)) {
            POINT cursor{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(window, &cursor);
            DragIfBeyondDistance(cursor);
        }
        return 0;
    case WM_LBUTTONUP:
        pressedAt_.reset();
        if (GetCapture() == window) ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED: pressedAt_.reset(); return 0;
    case WM_LBUTTONDBLCLK: return 0;
    case WM_TIMER:
        if (wParam == Timer1 && form_) form_->Timer1Timer();
        if (wParam == SaveTimer) {
            KillTimer(window, SaveTimer);
            if (form_) form_->SaveTimerTimer();
        }
        if (wParam == ScreensTimer) {
            KillTimer(window, ScreensTimer);
            if (form_) form_->ScreensChanged();
        }
        return 0;
    case WM_DISPLAYCHANGE:
        // A monitor added, removed or resized: rescue the window once the screens settle.
        SetTimer(window, ScreensTimer, ScreensDelayMs, nullptr);
        return 0;
    case WM_SETTINGCHANGE:
        // A taskbar moved or resized changes the primary screen's work area.
        if (wParam == SPI_SETWORKAREA) SetTimer(window, ScreensTimer, ScreensDelayMs, nullptr);
        // A new menu font changes the menu bar's height.
        if (wParam == SPI_SETNONCLIENTMETRICS) FitClientArea();
        // A screen reader started or ended.
        if (wParam == SPI_SETSCREENREADER) FollowScreenReader();
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_DPICHANGED: {
        // Another monitor, or a new scale: the system's rectangle keeps the window where the
        // user sees it, and the layout follows at the new DPI.
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        LayOut(HIWORD(wParam));
        return 0;
    }
    case WM_MOVE: {
        // A drag or the system moved the window; Windows puts a window exactly where it is asked.
        RECT outer{};
        if (form_ && GetWindowRect(window, &outer)) form_->WindowMoved({outer.left, outer.top}, true);
        return 0;
    }
    case JobDone: RunPosted(); return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && form_) {
            if (const auto found = itemNames_.find(LOWORD(wParam)); found != itemNames_.end())
                form_->Click(found->second);
        }
        return 0;
    case WM_CTLCOLORSTATIC: return LabelColors(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_NOTIFYFORMAT:
        // The tooltips speak UTF-16 to this window, whatever its own class is.
        return NFR_UNICODE;
    case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(lParam)->code == TTN_GETDISPINFOW)
            FillTooltip(*reinterpret_cast<NMTTDISPINFOW*>(lParam));
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(); return 0;
    case WM_CLOSE:
        // Closing the window (Alt+F4) ends the program like Exit.
        Terminate();
        return 0;
    case WM_ENDSESSION:
        // The process may end right after this message: save now, the same way as Exit.
        if (wParam) {
            StopTimers();
            if (form_) form_->SessionEnds();
            Terminate();
        }
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

void TWinMainWindow::DragIfBeyondDistance(POINT cursor) {
    const POINT pressed = *pressedAt_;
    if (std::abs(cursor.x - pressed.x) <= GetSystemMetrics(SM_CXDRAG) &&
        std::abs(cursor.y - pressed.y) <= GetSystemMetrics(SM_CYDRAG))
        return;
    pressedAt_.reset();
    HWND window = window_.get();
    ReleaseCapture();
    // The window first catches up with the pointer, so the spot pressed stays under it; then the
    // system moves it as if its (absent) caption bar had been grabbed.
    RECT outer{};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, outer.left + cursor.x - pressed.x, outer.top + cursor.y - pressed.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(window, WM_SYSCOMMAND, MoveByCaption, 0);
}

void TWinMainWindow::FollowScreenReader() {
    const bool reachable = ScreenReaderRuns();
    if (reachable == reachable_) return;
    reachable_ = reachable;
    HWND window = window_.get();
    // The taskbar and Alt+Tab take a window in or leave it out as it shows, so a shown window is
    // hidden for the change and shown again as it was: in its place, on top or not, active or not.
    const bool shown = IsWindowVisible(window) != FALSE;
    const bool active = GetForegroundWindow() == window;
    if (shown) ShowWindow(window, SW_HIDE);
    // Owned by the hidden tool window, it has no button; on its own and marked as an application
    // window, it has one.
    SetWindowLongPtrA(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(reachable ? nullptr : owner_.get()));
    const LONG style = GetWindowLongA(window, GWL_EXSTYLE);
    SetWindowLongA(window, GWL_EXSTYLE, reachable ? style | WS_EX_APPWINDOW : style & ~WS_EX_APPWINDOW);
    if (shown) ShowWindow(window, active ? SW_SHOW : SW_SHOWNA);
}

void TWinMainWindow::Paint() {
    // The background only: the labels paint themselves.
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window_.get(), &paint);
    FillRect(dc, &paint.rcPaint, background_.get());
    EndPaint(window_.get(), &paint);
}

void TWinMainWindow::RestartTickTimer(std::chrono::milliseconds delay) {
    SetTimer(window_.get(), Timer1, static_cast<UINT>(delay.count()), nullptr);
}

void TWinMainWindow::RestartSaveTimer() { SetTimer(window_.get(), SaveTimer, SaveDelayMs, nullptr); }

void TWinMainWindow::RunInBackground(std::function<void()> job, std::function<void()> done) {
    jobs_.Run(std::move(job), std::move(done));
}

void TWinMainWindow::RunPosted() { jobs_.RunPosted(); }

void TWinMainWindow::SetLabelText(TLabelId label, const std::string& text) {
    WideText(text, labelText_);
    PlaceLabel(label, labelText_);
    HWND control = labels_[IndexOf(label)].Control;
    SetWindowTextW(control, labelText_.c_str());
    // A screen reader that follows the window hears of a new Ping result, entry or downtime; the
    // date-time, new each second, is read when asked rather than spoken every second.
    if (label != DateTimeLabel && IsWindowVisible(window_.get())) announcer_.NameChanged(control);
}

void TWinMainWindow::Announce(TLabelId label, const std::string& text) {
    if (!IsWindowVisible(window_.get())) return;
    announcer_.Notify(labels_[IndexOf(label)].Control, WideText(text));
}

void TWinMainWindow::SetLabelColor(TLabelId label, TColor color) {
    TLabel& shown = labels_[IndexOf(label)];
    shown.Color = color;
    InvalidateRect(shown.Control, nullptr, FALSE);
}

void TWinMainWindow::SetItemChecked(std::string_view item, bool checked) {
    const UINT id = IdOf(item);
    if (id == 0) return;  // an item the menu does not show
    // Checking a Shard entry unchecks every other entry of the radio group.
    if (checked && id >= firstShardId_ && id <= lastShardId_)
        CheckMenuRadioItem(shardMenu_, firstShardId_, lastShardId_, id, MF_BYCOMMAND);
    else
        CheckMenuItem(GetMenu(window_.get()), id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void TWinMainWindow::SetStayOnTop(bool on) {
    SetWindowPos(window_.get(), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TWinMainWindow::SetWindowColor(TColor color) {
    background_.reset(CreateSolidBrush(ToColorRef(color)));
    RedrawWindow(window_.get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void TWinMainWindow::SetWindowPosition(TPoint position) {
    SetWindowPos(window_.get(), nullptr, position.X, position.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TScreenLayout TWinMainWindow::ScreenLayout() const {
    TScreenLayout layout{};
    EnumDisplayMonitors(nullptr, nullptr, AddScreen, reinterpret_cast<LPARAM>(&layout.Screens));
    // Windows always has a monitor: none means the system is between two states of its monitors,
    // and an empty area keeps the window where it is.
    if (layout.Screens.empty()) return layout;
    MONITORINFO primary{};
    primary.cbSize = sizeof primary;
    GetMonitorInfoA(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
    const RECT& work = primary.rcWork;
    layout.PrimaryAvailable = {work.left, work.top, work.right - work.left, work.bottom - work.top};
    RECT outer{};
    GetWindowRect(window_.get(), &outer);
    layout.WindowWidth = outer.right - outer.left;
    layout.WindowHeight = outer.bottom - outer.top;
    MENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    layout.MenuBarHeight = GetMenuBarInfo(window_.get(), OBJID_MENU, 0, &bar) ? bar.rcBar.bottom - bar.rcBar.top
                                                                              : GetSystemMetrics(SM_CYMENU);
    return layout;
}

std::optional<TColor> TWinMainWindow::ExecuteColorDialog(TColor initial) {
    CHOOSECOLORA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_.get();
    dialog.rgbResult = ToColorRef(initial);
    dialog.lpCustColors = customColors_.data();
    dialog.Flags = CC_RGBINIT;
    if (!ChooseColorA(&dialog)) return std::nullopt;
    return static_cast<TColor>(dialog.rgbResult & 0x00FFFFFF);
}

void TWinMainWindow::ShowAbout(const std::string& title, const std::string& text) {
    // With the program's own icon.
    const std::wstring wideText = WideText(text), wideTitle = WideText(title);
    MSGBOXPARAMSW box{};
    box.cbSize = sizeof box;
    box.hwndOwner = window_.get();
    box.hInstance = instance_;
    box.lpszText = wideText.c_str();
    box.lpszCaption = wideTitle.c_str();
    box.dwStyle = MB_OK | MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEW(IconId);
    MessageBoxIndirectW(&box);
}

void TWinMainWindow::ShowError(const std::string& text) {
    MessageBoxW(window_.get(), WideText(text).c_str(), WideText(FormCaption).c_str(), MB_OK | MB_ICONSTOP);
}

// A Windows program has no standard error; at the session's end the system waits for the box.
void TWinMainWindow::PrintError(const std::string& text) { ShowError(text); }

// The system's message box runs the window's messages itself, the session's end among them: a box
// at start need not wait for the loop.
void TWinMainWindow::Post(std::function<void()> task) { task(); }

void TWinMainWindow::Terminate() { PostQuitMessage(0); }

}  // namespace zendrel
