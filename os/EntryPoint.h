// A function of a library looked up by name at run time, for calls that older Windows lacks.
#pragma once

#include <windows.h>

namespace zendrel {

// Null when the library is null or lacks the function.
template <class Function>
Function EntryPoint(HMODULE library, const char* name) {
    // GetProcAddress gives a generic function pointer; the entry's real type is known by name.
    return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

}  // namespace zendrel
