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
    SCOPED_TRACE("rule year " + std::to_string(year));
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

TEST(IsUsSummerTime, Rule1987To2006) {
    ExpectSwitches(2004, 4, 4, 10, 31);  // October 31 is the last Sunday
    ExpectSwitches(2005, 4, 3, 10, 30);
    ExpectSwitches(2006, 4, 2, 10, 29);
    // The 2007 rule's dates mean nothing yet.
    EXPECT_FALSE(IsUsSummerTime(At(2006, 3, 12, 12)));
    EXPECT_FALSE(IsUsSummerTime(At(2006, 11, 1, 12)));
}

TEST(IsUsSummerTime, RuleFrom2007) {
    ExpectSwitches(2007, 3, 11, 11, 4);
    EXPECT_TRUE(IsUsSummerTime(At(2007, 4, 1, 12)));   // the old rule's first Sunday of April
    EXPECT_TRUE(IsUsSummerTime(At(2007, 10, 28, 12)));  // and its last Sunday of October
    EXPECT_TRUE(IsUsSummerTime(At(2007, 10, 31, 12)));
    ExpectSwitches(2008, 3, 9, 11, 2);
    ExpectSwitches(2009, 3, 8, 11, 1);  // 1 March and 1 November are Sundays
    ExpectSwitches(2015, 3, 8, 11, 1);
    ExpectSwitches(2024, 3, 10, 11, 3);
    ExpectSwitches(2037, 3, 8, 11, 1);
}

struct TickCase {
    const char* MenuItem;
    TLocalDateTime Japan;
    const char* DateTime;
    bool Warning;
};

// Worked examples around the summer-time switches, plus roll-overs.
const TickCase kTicks[] = {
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

TEST(ComputeClock, RollOversTextsAndWarnings) {
    for (const TickCase& c : kTicks) {
        const TClockEntry& entry = Entry(c.MenuItem);
        const TClockView view = ComputeClock(c.Japan, entry);
        SCOPED_TRACE(std::string(c.MenuItem) + " -> " + c.DateTime);
        EXPECT_EQ(view.DateTime, c.DateTime);
        EXPECT_EQ(view.Warning, c.Warning);
        EXPECT_EQ(view.Name, entry.Name);
        EXPECT_EQ(view.Downtime, entry.Downtime);
    }
}

// The window refills one view tick after tick: each refill must equal a fresh computation,
// whatever the texts it held before (longer names, a shard's warning, a five-digit year).
TEST(ComputeClock, RefillingAViewGivesWhatAFreshOneGives) {
    TClockView reused{"a name longer than any of ours", "99999/99/99 99:99:99 and more", "text", true};
    for (const TickCase& c : kTicks) {
        const TClockEntry& entry = Entry(c.MenuItem);
        ComputeClock(c.Japan, entry, reused);
        const TClockView fresh = ComputeClock(c.Japan, entry);
        SCOPED_TRACE(c.MenuItem);
        EXPECT_EQ(reused.Name, fresh.Name);
        EXPECT_EQ(reused.DateTime, fresh.DateTime);
        EXPECT_EQ(reused.Downtime, fresh.Downtime);
        EXPECT_EQ(reused.Warning, fresh.Warning);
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

// For every entry and every hour of a winter and a summer day: red exactly in the hour
// before downtime at the shard, never for a zone.
TEST(ComputeClock, RedHourIsTheHourBeforeDowntime) {
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator()) continue;
        for (const TLocalDateTime day : {At(2010, 1, 20), At(2010, 7, 20)}) {
            int red = 0;
            for (int h = 0; h < 24; ++h) {
                for (int m : {0, 59}) {
                    TLocalDateTime t = day;
                    t.Hour = static_cast<uint16_t>(h);
                    t.Minute = static_cast<uint16_t>(m);
                    const TClockView view = ComputeClock(t, e);
                    const int shardHour = std::stoi(view.DateTime.substr(11, 2));
                    EXPECT_EQ(view.Warning, e.Code < 20 && shardHour == e.DowntimeHour - 1)
                        << e.MenuItem << " " << view.DateTime;
                    red += view.Warning;
                }
            }
            EXPECT_EQ(red, e.Code < 20 ? 2 : 0) << e.MenuItem;
        }
    }
}

TEST(JapanTimeAt, UtcPlusNine) {
    const TLocalDateTime epoch = JapanTimeAt(0);
    EXPECT_EQ(epoch.Year, 1970);
    EXPECT_EQ(epoch.Month, 1);
    EXPECT_EQ(epoch.Day, 1);
    EXPECT_EQ(epoch.Hour, 9);
    const TLocalDateTime before = JapanTimeAt(-9 * 3600 - 1);
    EXPECT_EQ(before.Year, 1969);
    EXPECT_EQ(before.Month, 12);
    EXPECT_EQ(before.Day, 31);
    EXPECT_EQ(before.Hour, 23);
    EXPECT_EQ(before.Minute, 59);
    EXPECT_EQ(before.Second, 59);
    // 2004-02-28T15:00:00Z is 2004/02/29 00:00:00 in Japan.
    const TLocalDateTime leap = JapanTimeAt(1077980400);
    EXPECT_EQ(leap.Year, 2004);
    EXPECT_EQ(leap.Month, 2);
    EXPECT_EQ(leap.Day, 29);
    EXPECT_EQ(leap.Hour, 0);
}

#ifndef _WIN32
// Against glibc's gmtime of t + 9 h, every day at a varying time from 1901 to 2400 (the Windows C
// library's gmtime knows no time before 1970).
TEST(JapanTimeAt, MatchesGmtimePlusNineHours) {
    int failures = 0;
    const std::time_t from = -2147483648LL, to = 13569465600LL;  // 1901 .. 2400
    for (std::time_t t = from; t < to; t += 86400 + 3607) {
        const std::time_t shifted = t + 9 * 3600;
        std::tm tm{};
        ASSERT_NE(gmtime_r(&shifted, &tm), nullptr);
        const TLocalDateTime j = JapanTimeAt(t);
        const bool same = j.Year == tm.tm_year + 1900 && j.Month == tm.tm_mon + 1 &&
                          j.Day == tm.tm_mday && j.Hour == tm.tm_hour &&
                          j.Minute == tm.tm_min && j.Second == tm.tm_sec;
        if (!same && ++failures <= 5) ADD_FAILURE() << "JapanTimeAt(" << t << ") is off";
    }
    EXPECT_EQ(failures, 0);
}
#endif

TEST(JapanNow, FollowsTheSystemUtcClock) {
    const std::time_t before = std::time(nullptr);
    const TLocalDateTime now = JapanNow();
    const std::time_t after = std::time(nullptr);
    bool matches = false;
    for (std::time_t t = before; t <= after; ++t) {
        const TLocalDateTime j = JapanTimeAt(t);
        matches |= j.Year == now.Year && j.Month == now.Month && j.Day == now.Day &&
                   j.Hour == now.Hour && j.Minute == now.Minute && j.Second == now.Second;
    }
    EXPECT_TRUE(matches);
}

}  // namespace
}  // namespace zendrel
