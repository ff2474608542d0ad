// The small routines: PadTwo, IsLeapYear and MonthDays.
#include "clock/DString.h"

#include <gtest/gtest.h>

#include <string>

namespace zendrel {
namespace {

TEST(PadTwo, PutsAZeroInFrontOfOneCharacter) {
    EXPECT_EQ(PadTwo(0), "00");
    EXPECT_EQ(PadTwo(7), "07");
    EXPECT_EQ(PadTwo(9), "09");
    EXPECT_EQ(PadTwo(10), "10");
    EXPECT_EQ(PadTwo(12), "12");
    EXPECT_EQ(PadTwo(59), "59");
}

TEST(PadTwo, LeavesLongerTextsAlone) {
    EXPECT_EQ(PadTwo(123), "123");
    EXPECT_EQ(PadTwo(2004), "2004");
    EXPECT_EQ(PadTwo(-5), "-5");  // two characters already
    EXPECT_EQ(PadTwo(-10), "-10");
}

TEST(IsLeapYear, GregorianRule) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2004));
    EXPECT_FALSE(IsLeapYear(2005));
    EXPECT_FALSE(IsLeapYear(2100));
    EXPECT_TRUE(IsLeapYear(2400));
    EXPECT_TRUE(IsLeapYear(0));
    static_assert(IsLeapYear(2024) && !IsLeapYear(2023));
}

TEST(MonthDays, TableWithFebruaryAt28) {
    const int32_t expected[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(MonthDays[m], expected[m]) << "month " << m;
}

}  // namespace
}  // namespace zendrel
