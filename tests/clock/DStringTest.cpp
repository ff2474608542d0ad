// The small routines: PadTwo, IsLeapYear and MonthDays.
#include "clock/DString.h"

#include <gtest/gtest.h>

#include <chrono>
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

// Against the standard library's calendar: every year of four centuries, so every case of the rule.
TEST(IsLeapYear, AgreesWithTheStandardCalendar) {
    for (int y = 0; y < 2400; ++y) EXPECT_EQ(IsLeapYear(static_cast<uint16_t>(y)), std::chrono::year{y}.is_leap()) << y;
}

// The month lengths of a common year, February at 28, as the standard library's calendar has them.
TEST(MonthDays, MonthLengthsOfACommonYear) {
    using namespace std::chrono;
    for (unsigned m = 1; m <= 12; ++m)
        EXPECT_EQ(MonthDays[m], static_cast<int32_t>(static_cast<unsigned>((year{2023} / month{m} / last).day())))
            << "month " << m;
}

}  // namespace
}  // namespace zendrel
