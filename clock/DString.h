// Small text and calendar routines the clock rests on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zendrel {

// Days of months 1..12, index 0 unused. February is 28: callers test IsLeapYear themselves.
inline constexpr std::array<int32_t, 13> MonthDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The decimal text of value, with a "0" in front when that text is one character long.
std::string PadTwo(int32_t value);

// Gregorian leap year.
constexpr bool IsLeapYear(uint16_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace zendrel
