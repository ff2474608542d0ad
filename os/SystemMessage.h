// The system's words for a Windows error code.
#pragma once

#include <windows.h>

#include <string>

namespace zendrel {

// The system's text for an error code in UTF-8, without its line break; "error N" when it has none.
std::string SystemMessage(DWORD error);

}  // namespace zendrel
