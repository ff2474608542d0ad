// Small text and calendar routines the clock and the settings file rest on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zendrel {

// The folder separator of the platform the program runs on.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// Days of months 1..12, index 0 unused. February is 28: callers test IsLeapYear themselves.
inline constexpr std::array<int32_t, 13> MonthDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The decimal text of value, with a "0" in front when that text is one character long.
std::string PadTwo(int32_t value);

// Gregorian leap year.
constexpr bool IsLeapYear(uint16_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The path with the folder separator appended unless it already ends in one.
std::string AddBackslash(const std::string& path, char delim = PathDelim);

// The folder part of an executable's full path, always ending in the separator.
std::string FolderOf(const std::string& exePath, char delim = PathDelim);

// The folder of the running executable, ending in the separator.
std::string ExeFolder();

}  // namespace zendrel
