// The program's text (UTF-8) to and from the UTF-16 of the system's wide calls on Windows.
#include "os/WideText.h"

#include <windows.h>

namespace zendrel {

// Both directions call the system twice: once with no output buffer to learn the converted length,
// then again to fill a string of that size. The returning WideText delegates to the one that fills
// the caller's string.
std::wstring WideText(std::string_view utf8) {
    std::wstring wide;
    WideText(utf8, wide);
    return wide;
}

void WideText(std::string_view utf8, std::wstring& wide) {
    const int size = static_cast<int>(utf8.size());
    // Empty text skips the call, since MultiByteToWideChar fails on a length of zero.
    wide.resize(
        utf8.empty() ? 0 : static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)));
    if (!wide.empty()) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
}

std::string Utf8Text(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    std::string utf8(
        static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    return utf8;
}

}  // namespace zendrel
