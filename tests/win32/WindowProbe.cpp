// Reads the running clock's window from another process, as assistive technology does, and
// prints what it finds, one line each, for test-under-wine.sh:
//   window_probe labels        each label as soon as the window shows: its class, its text, and its
//                              accessible role and name (started before the program: its first frame)
//   window_probe shown CLASS   the text of the first visible window of that class (a tooltip, a menu)
//   window_probe layout        the window's DPI, its client area's size, and each label's place in
//                              it with its text, in the window's own pixels
//   window_probe events        each name change and live region change of the window's labels, as
//                              a screen reader's hook gets them: the event, the label's place among
//                              the labels and its text; until the window goes
//   window_probe reach         how the window stands for the taskbar and Alt+Tab ("owned" by the
//                              hidden tool window, or "unowned" and an "application" window) and
//                              whether it is "topmost"
//   window_probe screenreader on|off
//                              sets the system's screen-reader flag for good and tells every window,
//                              as a screen reader does when it starts or ends ("setting" first)
// Exit 0 when it found what it waits for (or did what it was told), 1 when it did not within 20
// seconds (or could not), 2 on bad arguments.
#include <windows.h>

#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr wchar_t FormClass[] = L"ZendrelForm1";
constexpr DWORD WaitMs = 20000, PollMs = 10;
// How long the event hook waits for the window to go, at most.
constexpr DWORD EventsMs = 600000;

std::string Utf8(const std::wstring& text) {
    std::string bytes(text.size() * 4, '\0');
    bytes.resize(
        static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                                     bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr)));
    return bytes;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// What a screen reader learns of a control through its accessible object.
std::string Accessible(HWND control) {
    IAccessible* object = nullptr;
    const HRESULT result = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                      reinterpret_cast<void**>(&object));
    if (FAILED(result)) return "no accessible object (" + std::to_string(static_cast<unsigned long>(result)) + ")";
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    BSTR name = nullptr;
    std::string found = "role ";
    if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4)
        found += role.lVal == ROLE_SYSTEM_STATICTEXT ? "static text"
                 : role.lVal == ROLE_SYSTEM_CLIENT   ? "client"
                                                     : std::to_string(role.lVal);
    else
        found += "unknown";
    found += "\tname ";
    if (object->get_accName(self, &name) == S_OK && name) {
        found += Utf8(name);
        SysFreeString(name);
    }
    object->Release();
    return found;
}

BOOL CALLBACK PrintLabel(HWND control, LPARAM withAccessible) {
    std::string text, accessible;
    // The date-time may tick between the two readings: they are taken again, a few times at
    // most, until they are of the same second.
    for (int reading = 0; reading < 3; ++reading) {
        text = Utf8(TextOf(control));
        if (!withAccessible) break;
        accessible = Accessible(control);
        const std::string named = "\tname " + text;
        if (accessible.size() >= named.size() &&
            accessible.compare(accessible.size() - named.size(), named.size(), named) == 0)
            break;
    }
    std::string line = Utf8(ClassOf(control));
    line.append("\t").append(text);
    if (withAccessible) line.append("\t").append(accessible);
    Print(line);
    return TRUE;
}

// The first visible top-level window of a class, waited for.
HWND WaitForWindow(const wchar_t* windowClass) {
    for (DWORD waited = 0; waited < WaitMs; waited += PollMs) {
        for (HWND window = FindWindowExW(nullptr, nullptr, windowClass, nullptr); window;
             window = FindWindowExW(nullptr, window, windowClass, nullptr))
            if (IsWindowVisible(window)) return window;
        Sleep(PollMs);
    }
    return nullptr;
}

BOOL CALLBACK PrintPlace(HWND control, LPARAM window) {
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, reinterpret_cast<HWND>(window), reinterpret_cast<POINT*>(&place), 2);
    Print("label " + std::to_string(place.left) + " " + std::to_string(place.top) + " " + std::to_string(place.right) +
          " " + std::to_string(place.bottom) + " " + Utf8(TextOf(control)));
    return TRUE;
}

int Layout() {
    HWND window = WaitForWindow(FormClass);
    if (!window) return 1;
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    const auto getDpi = reinterpret_cast<TGetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    RECT client{};
    GetClientRect(window, &client);
    Print("dpi " + std::to_string(getDpi ? getDpi(window) : 0));
    Print("client " + std::to_string(client.right) + " " + std::to_string(client.bottom));
    EnumChildWindows(window, PrintPlace, reinterpret_cast<LPARAM>(window));
    return 0;
}

int Labels() {
    CoInitialize(nullptr);
    std::fputs("waiting for the window\n", stderr);
    std::fflush(stderr);
    HWND window = WaitForWindow(FormClass);
    if (window) EnumChildWindows(window, PrintLabel, TRUE);
    CoUninitialize();
    return window ? 0 : 1;
}

// Asked of the window itself: a tooltip's text is no caption that the system keeps.
int Shown(const wchar_t* windowClass) {
    HWND window = WaitForWindow(windowClass);
    if (!window) return 1;
    wchar_t text[512] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, WaitMs, &length);
    Print(Utf8(text));
    return 0;
}

// The window's labels in the order they were made, for the hook to name them.
std::vector<HWND> eventLabels;

BOOL CALLBACK AddLabel(HWND control, LPARAM labels) {
    reinterpret_cast<std::vector<HWND>*>(labels)->push_back(control);
    return TRUE;
}

void CALLBACK PrintEvent(HWINEVENTHOOK, DWORD event, HWND control, LONG object, LONG child, DWORD, DWORD) {
    if (object != OBJID_CLIENT || child != CHILDID_SELF) return;
    const char* name = event == EVENT_OBJECT_NAMECHANGE          ? "name"
                       : event == EVENT_OBJECT_LIVEREGIONCHANGED ? "liveregion"
                                                                 : nullptr;
    if (!name) return;
    const auto& labels = eventLabels;
    const auto found = std::find(labels.begin(), labels.end(), control);
    if (found == labels.end()) return;
    Print(std::string(name) + "\t" + std::to_string(found - labels.begin()) + "\t" + Utf8(TextOf(control)));
}

int Events() {
    HWND window = WaitForWindow(FormClass);
    if (!window) return 1;
    EnumChildWindows(window, AddLabel, reinterpret_cast<LPARAM>(&eventLabels));
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Out of context, as screen readers hook other programs: the events come as messages here.
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                                               PrintEvent, process, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) return 1;
    std::fputs("hooked\n", stderr);
    std::fflush(stderr);
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
    const DWORD start = GetTickCount();
    MSG message;
    while (IsWindow(window) && GetTickCount() - start < EventsMs && GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    KillTimer(nullptr, timer);
    UnhookWinEvent(hook);
    return IsWindow(window) ? 1 : 0;
}

int Reach() {
    HWND window = WaitForWindow(FormClass);
    if (!window) return 1;
    const LONG style = GetWindowLongW(window, GWL_EXSTYLE);
    Print(std::string(GetWindow(window, GW_OWNER) ? "owned" : "unowned") +
          (style & WS_EX_APPWINDOW ? " application" : "") + (style & WS_EX_TOPMOST ? " topmost" : ""));
    return 0;
}

int ScreenReader(bool on) {
    // Said first, so that a test can time what follows from the moment the flag changes.
    Print("setting");
    return SystemParametersInfoW(SPI_SETSCREENREADER, on, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) ? 0 : 1;
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
    const std::wstring command = count > 1 ? arguments[1] : L"";
    // The window's own pixels, not a DPI-unaware program's view of them.
    SetProcessDPIAware();
    if (command == L"labels" && count == 2) return Labels();
    if (command == L"shown" && count == 3) return Shown(arguments[2]);
    if (command == L"layout" && count == 2) return Layout();
    if (command == L"events" && count == 2) return Events();
    if (command == L"reach" && count == 2) return Reach();
    const std::wstring state = count == 3 ? arguments[2] : L"";
    if (command == L"screenreader" && (state == L"on" || state == L"off")) return ScreenReader(state == L"on");
    std::fputs("usage: window_probe labels | shown CLASS | layout | events | reach | screenreader on|off\n", stderr);
    return 2;
}
