// The tick: the US summer-time rule of each year on the shard's standard-time clock,
// roll-overs, texts and the red hour.
#include "clock/ClockTick.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>

#include "clock/Catalogue.h"

namespace zendrel {
namespace {

TLocalDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return {static_cast<uint16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
            static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s)};
}

const TClockEntry& Entry(std::string_view menuItem) {
    const TClockEntry* e = FindEntryByMenuItem(menuItem);
    if (!e) throw std::runtime_error("no entry " + std::string(menuItem));
    return *e;
}

// Standard-time date-times: summer time is in force from 02:00 on the start day up to
// 01:00 on the end day.
void ExpectSwitches(int year, int startMonth, int startDay, int endMonth, int endDay) {
    SCOPED_TRACE(::testing::Message() << "rule year " << year);
    EXPECT_FALSE(IsUsSummerTime(At(year, startMonth, startDay - 1, 23, 59, 59)));
    EXPECT_FALSE(IsUsSummerTime(At(year, startMonth, startDay, 0, 0, 0)));
    EXPECT_FALSE(IsUsSummerTime(At(year, startMonth, startDay, 1, 59, 59)));
    EXPECT_TRUE(IsUsSummerTime(At(year, startMonth, startDay, 2, 0, 0)));
    EXPECT_TRUE(IsUsSummerTime(At(year, startMonth, startDay, 23, 59, 59)));
    EXPECT_TRUE(IsUsSummerTime(At(year, endMonth, endDay - 1, 23, 59, 59)));
    EXPECT_TRUE(IsUsSummerTime(At(year, endMonth, endDay, 0, 59, 59)));
    EXPECT_FALSE(IsUsSummerTime(At(year, endMonth, endDay, 1, 0, 0)));
    EXPECT_FALSE(IsUsSummerTime(At(year, endMonth, endDay, 23, 0, 0)));
    EXPECT_FALSE(IsUsSummerTime(At(year, endMonth, endDay + 1, 0, 0, 0)));
    for (int m = 1; m <= 12; ++m) {
        const bool inside = m > startMonth && m < endMonth;
        const bool outside = m < startMonth || m > endMonth;
        if (inside) {
            EXPECT_TRUE(IsUsSummerTime(At(year, m, 15, 12))) << "month " << m;
        }
        if (outside) {
            EXPECT_FALSE(IsUsSummerTime(At(year, m, 15, 12))) << "month " << m;
        }
    }
    EXPECT_FALSE(IsUsSummerTime(At(year, 1, 1)));
    EXPECT_FALSE(IsUsSummerTime(At(year, 12, 31, 23, 59, 59)));
}

// Before 1987: the last Sunday of April, but for the emergency starts of 1974 and 1975.
TEST(IsUsSummerTime, RulesBefore1987) {
    ExpectSwitches(1970, 4, 26, 10, 25);
    ExpectSwitches(1973, 4, 29, 10, 28);
    ExpectSwitches(1974, 1, 6, 10, 27);
    ExpectSwitches(1975, 2, 23, 10, 26);
    ExpectSwitches(1976, 4, 25, 10, 31);
    ExpectSwitches(1986, 4, 27, 10, 26);  // not 6 April, the first Sunday
    EXPECT_FALSE(IsUsSummerTime(At(1986, 4, 6, 12)));
    EXPECT_FALSE(IsUsSummerTime(At(1973, 1, 6, 12)));  // the emergency start was 1974's alone
    EXPECT_FALSE(IsUsSummerTime(At(1976, 2, 29, 12)));
    // Years before 1970 take 1970's rule.
    ExpectSwitches(1969, 4, 27, 10, 26);
}

TEST(IsUsSummerTime, Rule1987To2006) {
    ExpectSwitches(1987, 4, 5, 10, 25);
    ExpectSwitches(2004, 4, 4, 10, 31);  // October 31 is the last Sunday
    ExpectSwitches(2005, 4, 3, 10, 30);
    ExpectSwitches(2006, 4, 2, 10, 29);
    // The 2007 rule's dates mean nothing yet.
    EXPECT_FALSE(IsUsSummerTime(At(2006, 3, 12, 12)));
    EXPECT_FALSE(IsUsSummerTime(At(2006, 11, 1, 12)));
}

TEST(IsUsSummerTime, RuleFrom2007) {
    ExpectSwitches(2007, 3, 11, 11, 4);
    EXPECT_TRUE(IsUsSummerTime(At(2007, 4, 1, 12)));    // the old rule's first Sunday of April
    EXPECT_TRUE(IsUsSummerTime(At(2007, 10, 28, 12)));  // and its last Sunday of October
    EXPECT_TRUE(IsUsSummerTime(At(2007, 10, 31, 12)));
    ExpectSwitches(2008, 3, 9, 11, 2);
    ExpectSwitches(2009, 3, 8, 11, 1);  // 1 March and 1 November are Sundays
    ExpectSwitches(2015, 3, 8, 11, 1);
    ExpectSwitches(2024, 3, 10, 11, 3);
    ExpectSwitches(2037, 3, 8, 11, 1);
    ExpectSwitches(2038, 3, 14, 11, 7);
    ExpectSwitches(2099, 3, 8, 11, 1);
    ExpectSwitches(2100, 3, 14, 11, 7);
}

struct TickCase {
    const char* MenuItem;
    TLocalDateTime Japan;
    const char* DateTime;
    bool Warning;
};

// Worked examples around the summer-time switches, plus roll-overs.
const TickCase Ticks[] = {
    // Summer time ended at the shard that morning (02:00 EDT).
    {"Atlantic1", At(2004, 10, 31, 23, 30, 15), "2004/10/31 09:30:15", false},
    // Month, year and 29 February roll-overs.
    {"Atlantic1", At(2004, 3, 1, 3, 0, 0), "2004/02/29 13:00:00", false},
    {"Atlantic1", At(2005, 3, 1, 3, 0, 0), "2005/02/28 13:00:00", false},
    {"Atlantic1", At(2000, 3, 1, 3, 0, 0), "2000/02/29 13:00:00", false},
    {"Atlantic1", At(2100, 3, 1, 3, 0, 0), "2100/02/28 13:00:00", false},
    {"Europa1", At(2005, 1, 1, 5, 10, 0), "2004/12/31 20:10:00", false},
    {"Europa1", At(2005, 1, 1, 9, 0, 0), "2005/01/01 00:00:00", false},
    {"Europa1", At(2005, 1, 1, 8, 59, 59), "2004/12/31 23:59:59", false},
    {"Oceania1", At(2004, 12, 31, 23, 30, 0), "2005/01/01 00:30:00", false},
    {"Oceania1", At(2004, 2, 28, 23, 0, 0), "2004/02/29 00:00:00", false},
    {"Oceania1", At(2004, 2, 29, 23, 0, 0), "2004/03/01 00:00:00", false},
    {"Oceania1", At(2005, 2, 28, 23, 0, 0), "2005/03/01 00:00:00", false},
    {"Oceania1", At(2005, 4, 30, 23, 0, 0), "2005/05/01 00:00:00", false},
    {"Oceania1", At(2005, 1, 31, 22, 59, 59), "2005/01/31 23:59:59", false},
    {"Formosa1", At(2005, 5, 1, 0, 0, 0), "2005/04/30 23:00:00", false},
    {"Pacific1", At(2005, 1, 1, 16, 59, 59), "2004/12/31 23:59:59", false},
    {"Pacific1", At(2005, 1, 1, 17, 0, 0), "2005/01/01 00:00:00", false},
    {"Pacific1", At(2005, 7, 1, 15, 59, 59), "2005/06/30 23:59:59", false},  // summer: -16
    {"Pacific1", At(2005, 7, 1, 16, 0, 0), "2005/07/01 00:00:00", false},
    // The red hour before downtime.
    {"Atlantic1", At(2004, 7, 1, 17, 20, 0), "2004/07/01 04:20:00", true},
    {"Atlantic1", At(2004, 7, 1, 18, 0, 0), "2004/07/01 05:00:00", false},
    {"Atlantic1", At(2004, 7, 1, 16, 59, 59), "2004/07/01 03:59:59", false},
    {"ALLJapan1", At(2004, 7, 1, 7, 0, 0), "2004/07/01 07:00:00", true},
    {"ALLJapan1", At(2004, 7, 1, 7, 59, 59), "2004/07/01 07:59:59", true},
    {"ALLJapan1", At(2004, 7, 1, 8, 0, 0), "2004/07/01 08:00:00", false},
    {"ALLJapan1", At(2004, 7, 1, 6, 59, 59), "2004/07/01 06:59:59", false},
    // At the April switch summer time starts at 02:00 at the shard, not at Japan's midnight.
    {"Atlantic1", At(2004, 4, 3, 23, 30, 0), "2004/04/03 09:30:00", false},
    {"Atlantic1", At(2004, 4, 4, 0, 30, 0), "2004/04/03 10:30:00", false},
    {"Atlantic1", At(2004, 4, 4, 15, 59, 59), "2004/04/04 01:59:59", false},
    {"Atlantic1", At(2004, 4, 4, 16, 0, 0), "2004/04/04 03:00:00", false},
    {"Atlantic1", At(2004, 4, 4, 17, 0, 0), "2004/04/04 04:00:00", true},
    // The October switch: 01:00–01:59 is shown twice.
    {"Atlantic1", At(2004, 10, 31, 13, 59, 59), "2004/10/31 00:59:59", false},
    {"Atlantic1", At(2004, 10, 31, 14, 0, 0), "2004/10/31 01:00:00", false},
    {"Atlantic1", At(2004, 10, 31, 14, 59, 59), "2004/10/31 01:59:59", false},
    {"Atlantic1", At(2004, 10, 31, 15, 0, 0), "2004/10/31 01:00:00", false},
    {"Atlantic1", At(2004, 10, 31, 16, 0, 0), "2004/10/31 02:00:00", false},
    {"Atlantic1", At(2004, 10, 31, 18, 0, 0), "2004/10/31 04:00:00", true},
    // 2007 rule: second Sunday of March, first Sunday of November.
    {"GreatLakes1", At(2007, 3, 11, 16, 59, 59), "2007/03/11 01:59:59", false},
    {"GreatLakes1", At(2007, 3, 11, 17, 0, 0), "2007/03/11 03:00:00", false},
    {"GreatLakes1", At(2007, 3, 11, 19, 0, 0), "2007/03/11 05:00:00", true},
    {"GreatLakes1", At(2007, 11, 4, 15, 59, 59), "2007/11/04 01:59:59", false},
    {"GreatLakes1", At(2007, 11, 4, 16, 0, 0), "2007/11/04 01:00:00", false},
    {"SiegePerilous1", At(2007, 11, 4, 19, 30, 0), "2007/11/04 04:30:00", true},
    {"PSTPDT", At(2024, 3, 10, 18, 59, 59), "2024/03/10 01:59:59", false},
    {"PSTPDT", At(2024, 3, 10, 19, 0, 0), "2024/03/10 03:00:00", false},
    // 1986: summer time from the last Sunday of April, and 1974's from 6 January.
    {"Atlantic1", At(1986, 4, 6, 17, 0, 0), "1986/04/06 03:00:00", false},
    {"Atlantic1", At(1986, 4, 27, 15, 59, 59), "1986/04/27 01:59:59", false},
    {"Atlantic1", At(1986, 4, 27, 16, 0, 0), "1986/04/27 03:00:00", false},
    {"Pacific1", At(1974, 1, 6, 18, 59, 59), "1974/01/06 01:59:59", false},
    {"Pacific1", At(1974, 1, 6, 19, 0, 0), "1974/01/06 03:00:00", false},
    // After the 32-bit seconds end (2038-01-19 03:14:07 UTC), and in 2100, not a leap year.
    {"GMTUTC", At(2038, 1, 19, 12, 14, 7), "2038/01/19 03:14:07", false},
    {"GMTUTC", At(2038, 1, 19, 12, 14, 8), "2038/01/19 03:14:08", false},
    {"CSTCDT", At(2100, 3, 14, 16, 59, 59), "2100/03/14 01:59:59", false},
    {"CSTCDT", At(2100, 3, 14, 17, 0, 0), "2100/03/14 03:00:00", false},
    {"LakeAustin1", At(2100, 11, 7, 17, 59, 59), "2100/11/07 01:59:59", false},
    {"LakeAustin1", At(2100, 11, 7, 18, 0, 0), "2100/11/07 01:00:00", false},
    {"Oceania1", At(2100, 2, 28, 23, 0, 0), "2100/03/01 00:00:00", false},
    {"Oceania1", At(2100, 12, 31, 23, 0, 0), "2101/01/01 00:00:00", false},
    // "EST/EDT" shows summer time in July; zones never turn red.
    {"ESTEDT", At(2004, 7, 2, 12, 0, 0), "2004/07/01 23:00:00", false},
    {"ESTEDT", At(2004, 1, 2, 12, 0, 0), "2004/01/01 22:00:00", false},
    {"JST", At(2004, 7, 1, 7, 30, 0), "2004/07/01 07:30:00", false},
    {"GMTUTC", At(2004, 7, 1, 13, 0, 0), "2004/07/01 04:00:00", false},
    // Texts: the year plain, everything else padded to two digits.
    {"JST", At(2004, 1, 2, 3, 4, 5), "2004/01/02 03:04:05", false},
    {"JST", At(2037, 12, 31, 23, 59, 59), "2037/12/31 23:59:59", false},
    {"JST", At(987, 6, 5, 4, 3, 2), "987/06/05 04:03:02", false},
    {"Europa1", At(1, 1, 1, 0, 0, 0), "0/12/31 15:00:00", false},
};

// Each case computed afresh, and refilled into the one view the window keeps, whatever texts it
// held before (longer names, a shard's warning, a five-digit year).
TEST(ComputeClock, RollOversTextsAndWarnings) {
    TClockView reused{"a name longer than any of ours", "99999/99/99 99:99:99 and more", "text", true};
    for (const TickCase& c : Ticks) {
        const TClockEntry& entry = Entry(c.MenuItem);
        ComputeClock(c.Japan, entry, reused);
        SCOPED_TRACE(std::string(c.MenuItem) + " -> " + c.DateTime);
        for (const TClockView& view : {ComputeClock(c.Japan, entry), reused}) {
            EXPECT_EQ(view.DateTime, c.DateTime);
            EXPECT_EQ(view.Warning, c.Warning);
            EXPECT_EQ(view.Name, entry.Name);
            EXPECT_EQ(view.Downtime, entry.Downtime);
        }
    }
}

TEST(ComputeClock, NamesAndDowntimeTexts) {
    const TClockView japan = ComputeClock(At(2004, 7, 1, 12), Entry("ALLJapan1"));
    EXPECT_EQ(japan.Name, "Japan");
    EXPECT_EQ(japan.Downtime, "8:00 AM");
    const TClockView gmt = ComputeClock(At(2004, 7, 1, 12), Entry("GMTUTC"));
    EXPECT_EQ(gmt.Name, "GMT/UTC");
    EXPECT_EQ(gmt.Downtime, "---");
    EXPECT_EQ(ComputeClock(At(2004, 7, 1, 12), Entry("SiegePerilous1")).Downtime, "5:00 AM");
    EXPECT_EQ(ComputeClock(At(2004, 7, 1, 12), Entry("Oceania1")).Downtime, "7:00 AM");
}

// UTC seconds since 1970 and the date-time in Japan.
struct JapanCase {
    int64_t Utc;
    TLocalDateTime Japan;
};

const JapanCase JapanTimes[] = {
    {0, At(1970, 1, 1, 9)},
    {-9 * 3600 - 1, At(1969, 12, 31, 23, 59, 59)},
    {1077980400, At(2004, 2, 29)},               // 2004-02-28T15:00:00Z
    {2147483647, At(2038, 1, 19, 12, 14, 7)},    // the last second of 32-bit time_t
    {2147483648LL, At(2038, 1, 19, 12, 14, 8)},  // and the first after it
    {4107423600LL, At(2100, 2, 28)},             // 2100-02-27T15:00:00Z
    {4107510000LL, At(2100, 3, 1)},              // no 29 February in 2100
    {4133980799LL, At(2101, 1, 1, 8, 59, 59)},   // the last second of 2100 UTC
};

TEST(JapanTimeAt, UtcPlusNine) {
    for (const JapanCase& c : JapanTimes) {
        const TLocalDateTime j = JapanTimeAt(c.Utc);
        SCOPED_TRACE(std::to_string(c.Utc));
        EXPECT_EQ(j.Year, c.Japan.Year);
        EXPECT_EQ(j.Month, c.Japan.Month);
        EXPECT_EQ(j.Day, c.Japan.Day);
        EXPECT_EQ(j.Hour, c.Japan.Hour);
        EXPECT_EQ(j.Minute, c.Japan.Minute);
        EXPECT_EQ(j.Second, c.Japan.Second);
    }
}

// The C library's UTC calendar of a 64-bit instant: the Windows one's 64-bit gmtime knows no
// time before 1970.
bool UtcCalendar(int64_t t, std::tm& tm) {
#ifdef _WIN32
    const __time64_t t64 = t;
    return _gmtime64_s(&tm, &t64) == 0;
#else
    const std::time_t tt = t;
    return gmtime_r(&tt, &tm) != nullptr;
#endif
}

#ifdef _WIN32
constexpr int64_t CalendarFrom = 0;  // 1970
#else
constexpr int64_t CalendarFrom = -2147483648LL;  // 1901
#endif
constexpr int64_t CalendarTo = 13569465600LL;  // 2400

// Against the C library's gmtime of t + 9 h, every day at a varying time up to 2400.
TEST(JapanTimeAt, MatchesGmtimePlusNineHours) {
    int failures = 0;
    for (int64_t t = CalendarFrom; t < CalendarTo; t += 86400 + 3607) {
        std::tm tm{};
        ASSERT_TRUE(UtcCalendar(t + 9 * 3600, tm)) << t;
        const TLocalDateTime j = JapanTimeAt(t);
        const bool same = j.Year == tm.tm_year + 1900 && j.Month == tm.tm_mon + 1 && j.Day == tm.tm_mday &&
                          j.Hour == tm.tm_hour && j.Minute == tm.tm_min && j.Second == tm.tm_sec;
        if (!same && ++failures <= 5) ADD_FAILURE() << "JapanTimeAt(" << t << ") is off";
    }
    EXPECT_EQ(failures, 0);
}

// The C library's seconds since 1970, in 64 bits on every platform. On Linux
// not time(): it reads the coarse clock, which can still show the last second
// for a few milliseconds after the fine clock the program reads has turned.
int64_t SystemSeconds() {
#ifdef _WIN32
    return _time64(nullptr);
#else
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
#endif
}

// Also run by the Windows test with the system clock moved past 2038.
TEST(JapanNow, FollowsTheSystemUtcClock) {
    const int64_t before = SystemSeconds();
    const TLocalDateTime now = JapanNow();
    const int64_t after = SystemSeconds();
    bool matches = false;
    for (int64_t t = before; t <= after; ++t) {
        std::tm tm{};
        ASSERT_TRUE(UtcCalendar(t + 9 * 3600, tm)) << t;
        matches |= now.Year == tm.tm_year + 1900 && now.Month == tm.tm_mon + 1 && now.Day == tm.tm_mday &&
                   now.Hour == tm.tm_hour && now.Minute == tm.tm_min && now.Second == tm.tm_sec;
    }
    EXPECT_TRUE(matches) << "JapanNow gives " << now.Year << "/" << now.Month << "/" << now.Day << " " << now.Hour
                         << ":" << now.Minute << ":" << now.Second << ", the C library " << before << " s since 1970";
}

}  // namespace
}  // namespace zendrel
