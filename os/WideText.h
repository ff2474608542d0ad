// The program's text (UTF-8) to and from the UTF-16 of the system's wide calls on Windows.
#pragma once

#include <string>
#include <string_view>

namespace zendrel {

// Malformed UTF-8 turns into U+FFFD, as the system converts it.
std::wstring WideText(std::string_view utf8);
// The same into a string kept by the caller, whose storage the next text reuses.
void WideText(std::string_view utf8, std::wstring& wide);
std::string Utf8Text(std::wstring_view wide);

}  // namespace zendrel
