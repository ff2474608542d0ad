// Reads the running clock's window from another process, as assistive technology does, and
// prints what it finds, one line each, for test-under-wine.sh:
//   window_probe labels        each label as soon as the window shows: its class, its text, and its
//                              accessible role and name (started before the program: its first frame)
//   window_probe shown CLASS   the text of the first visible window of that class (a tooltip, a menu)
//   window_probe layout        the window's DPI, its client area's size, and each label's place in
//                              it with its text, in the window's own pixels
// Exit 0 when it found what it waits for, 1 when it did not within 20 seconds, 2 on bad arguments.
#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <string>

namespace {

constexpr wchar_t FormClass[] = L"ZendrelForm1";
constexpr DWORD WaitMs = 20000, PollMs = 10;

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
    std::string line = Utf8(ClassOf(control));
    line.append("\t").append(Utf8(TextOf(control)));
    if (withAccessible) line.append("\t").append(Accessible(control));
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

}  // namespace

int wmain(int count, wchar_t** arguments) {
    const std::wstring command = count > 1 ? arguments[1] : L"";
    // The window's own pixels, not a DPI-unaware program's view of them.
    SetProcessDPIAware();
    if (command == L"labels" && count == 2) return Labels();
    if (command == L"shown" && count == 3) return Shown(arguments[2]);
    if (command == L"layout" && count == 2) return Layout();
    std::fputs("usage: window_probe labels | shown CLASS | layout\n", stderr);
    return 2;
}
