// The date-time label's tooltip: offset and season lines of shards and zones, the countdown to
// the downtime hour, and the offset's text.
#include "clock/Countdown.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace zendrel {
namespace {

TLocalDateTime At(int y, int mo, int d, int h, int mi, int s) {
    return {static_cast<uint16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
            static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s)};
}

struct HintCase {
    std::string_view MenuItem;
    TLocalDateTime Japan;
    std::string_view Text;
};

// The comments give the time on the entry's clock.
const HintCase Hints[] = {
    // 01:48 EDT
    {"Atlantic1", At(2026, 7, 1, 14, 48, 0), "Atlantic: UTC\u22124, summer time\nDowntime 5:00 AM, in 3 h 12 min"},
    // 04:18:30 EST: whole minutes, rounded down
    {"Atlantic1", At(2026, 1, 15, 18, 18, 30), "Atlantic: UTC\u22125, standard time\nDowntime 5:00 AM, in 41 min"},
    // 04:59:59, 05:00:00 and 05:00:01 EST: down to zero as it starts, then a whole day less a minute
    {"Atlantic1", At(2026, 1, 15, 18, 59, 59), "Atlantic: UTC\u22125, standard time\nDowntime 5:00 AM, in 0 min"},
    {"Atlantic1", At(2026, 1, 15, 19, 0, 0), "Atlantic: UTC\u22125, standard time\nDowntime 5:00 AM, in 0 min"},
    {"Atlantic1", At(2026, 1, 15, 19, 0, 1), "Atlantic: UTC\u22125, standard time\nDowntime 5:00 AM, in 23 h 59 min"},
    // 2026-03-08 01:30 EST, before the hour that does not exist: 05:00 EDT is 2 h 30 min away
    {"Atlantic1", At(2026, 3, 8, 15, 30, 0), "Atlantic: UTC\u22125, standard time\nDowntime 5:00 AM, in 2 h 30 min"},
    // 2026-11-01 01:30 EDT, then 01:30 EST an hour later: the hour that happens twice
    {"Atlantic1", At(2026, 11, 1, 14, 30, 0), "Atlantic: UTC\u22124, summer time\nDowntime 5:00 AM, in 4 h 30 min"},
    {"Atlantic1", At(2026, 11, 1, 15, 30, 0), "Atlantic: UTC\u22125, standard time\nDowntime 5:00 AM, in 3 h 30 min"},
    // 23:00 CDT, the evening before summer time ends: the hour gained on the way counts
    {"GreatLakes1", At(2026, 11, 1, 13, 0, 0), "Great Lakes: UTC\u22125, summer time\nDowntime 6:00 AM, in 8 h 0 min"},
    {"SiegePerilous1", At(2027, 2, 1, 12, 0, 0),
     "Siege Perilous: UTC\u22126, standard time\nDowntime 5:00 AM, in 8 h 0 min"},
    {"Pacific1", At(2027, 8, 1, 21, 5, 0), "Pacific: UTC\u22127, summer time\nDowntime 5:00 AM, in 23 h 55 min"},
    // 23:00 UTC, across the end of the year
    {"Europa1", At(2027, 1, 1, 8, 0, 0), "Europa: UTC+0\nDowntime 5:00 AM, in 6 h 0 min"},
    {"ALLJapan1", At(2026, 12, 31, 23, 59, 0), "Japan: UTC+9\nDowntime 8:00 AM, in 8 h 1 min"},
    {"Formosa1", At(2026, 6, 1, 9, 0, 0), "Formosa: UTC+8\nDowntime 8:00 AM, in 0 min"},
    {"Oceania1", At(2026, 6, 1, 5, 30, 0), "Oceania: UTC+10\nDowntime 7:00 AM, in 30 min"},
    // Zones: no downtime; the US ones tell the season
    {"GMTUTC", At(2026, 7, 1, 12, 0, 0), "GMT/UTC: UTC+0"},
    {"AEST", At(2026, 7, 1, 12, 0, 0), "AEST: UTC+10"},
    {"ESTEDT", At(2026, 7, 1, 12, 0, 0), "EST/EDT: UTC\u22124, summer time"},
    {"PSTPDT", At(2026, 12, 1, 12, 0, 0), "PST/PDT: UTC\u22128, standard time"},
};

class Hint : public ::testing::TestWithParam<HintCase> {};

TEST_P(Hint, TellsOffsetSeasonAndTimeLeft) {
    const HintCase& c = GetParam();
    const TClockEntry* entry = FindEntryByMenuItem(c.MenuItem);
    ASSERT_NE(entry, nullptr) << c.MenuItem;
    EXPECT_EQ(CountdownText(c.Japan, *entry), c.Text);
}

INSTANTIATE_TEST_SUITE_P(Table, Hint, ::testing::ValuesIn(Hints));

TEST(UtcOffsetText, WholeAndHalfHoursBothWays) {
    const struct {
        int Minutes;
        std::string_view Text;
    } cases[] = {
        {0, "UTC+0"},      {9 * 60, "UTC+9"},   {-5 * 60, "UTC\u22125"},   {570, "UTC+9:30"}, {-210, "UTC\u22123:30"},
        {345, "UTC+5:45"}, {14 * 60, "UTC+14"}, {-12 * 60, "UTC\u221212"},
    };
    for (const auto& c : cases) EXPECT_EQ(UtcOffsetText(c.Minutes), c.Text) << c.Minutes;
}

}  // namespace
}  // namespace zendrel
