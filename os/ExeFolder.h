// Paths of the running program: its folder, where the settings file is looked for first.
#pragma once

#include <string>

namespace zendrel {

// The folder separator of the platform the program runs on.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// The path with the folder separator appended unless it already ends in one.
std::string AddBackslash(const std::string& path, char delim = PathDelim);

// The folder part of an executable's full path in UTF-8, always ending in the separator.
std::string FolderOf(const std::string& exePath, char delim = PathDelim);

// The folder of the running executable in UTF-8, ending in the separator.
std::string ExeFolder();

}  // namespace zendrel
