// The strongest test of the clock: for every hour from 1970 to 2100 (the US entries; the others,
// whose zones kept fixed offsets from 2000 on, every seventh hour from 2000, which meets every
// hour of the day within a week), and every second within five minutes of each change of a
// zone's offset, every entry must show the wall time of its IANA zone as glibc's localtime_r
// computes it from /usr/share/zoneinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/Catalogue.h"
#include "clock/ClockTick.h"
#include "tests/clock/TzScope.h"

namespace zendrel {
namespace {

constexpr std::time_t From1970 = -86400;       // 1969-12-31T00:00:00Z: all of local 1970 and on
constexpr std::time_t From2000 = 946598400;    // 1999-12-31T00:00:00Z: all of local 2000 and on
constexpr std::time_t Until2101 = 4134067200;  // 2101-01-02T00:00:00Z: all of local 2100
constexpr int SecondsAroundSwitch = 300;

struct Zone {
    const char* Tz;
    std::vector<std::string_view> MenuItems;
    std::time_t From;
    std::time_t Step;
    int Switches;  // offset changes from From to Until2101
};

const std::vector<Zone>& Zones() {
    static const std::vector<Zone> zones = {
        {"America/New_York", {"Atlantic1", "Chesapeake1", "Catskills1", "Legends1", "ESTEDT"}, From1970, 3600, 262},
        {"America/Chicago", {"GreatLakes1", "LakeSuperior1", "SiegePerilous1", "CSTCDT"}, From1970, 3600, 262},
        {"America/Los_Angeles",
         {"Baja1", "LakeAustin1", "NapaValley1", "Pacific1", "Sonoma1", "PSTPDT"},
         From1970,
         3600,
         262},
        {"UTC", {"Drachenfels1", "Europa1", "GMTUTC"}, From2000, 7 * 3600, 0},
        {"Asia/Tokyo", {"ALLJapan1", "JST"}, From2000, 7 * 3600, 0},
        {"Asia/Seoul", {"Arirang1", "Balhae1", "KST"}, From2000, 7 * 3600, 0},
        {"Asia/Taipei", {"Formosa1", "TST"}, From2000, 7 * 3600, 0},
        {"Australia/Brisbane", {"Oceania1", "AEST"}, From2000, 7 * 3600, 0},
    };
    return zones;
}

TEST(ZoneMap, CoversEveryEntryOnce) {
    std::vector<std::string_view> mapped;
    for (const Zone& z : Zones()) mapped.insert(mapped.end(), z.MenuItems.begin(), z.MenuItems.end());
    std::vector<std::string_view> entries;
    for (const TClockEntry& e : ClockEntries())
        if (!e.IsSeparator()) entries.push_back(e.MenuItem);
    std::sort(mapped.begin(), mapped.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(mapped, entries);
    EXPECT_EQ(entries.size(), 27u);
}

class ZoneSweep : public ::testing::TestWithParam<Zone> {
protected:
    struct Expected {
        char Text[40];
        int Hour;
        long Offset;
    };

    static Expected WallTime(std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        Expected x{};
        // "%d/%02d/%02d %02d:%02d:%02d" for the four-digit years swept, without snprintf's cost.
        char* p = x.Text;
        const auto put = [&p](int value, int digits, char after) {
            for (int d = digits - 1; d >= 0; --d, value /= 10) p[d] = static_cast<char>('0' + value % 10);
            p += digits;
            *p++ = after;
        };
        put(tm.tm_year + 1900, 4, '/');
        put(tm.tm_mon + 1, 2, '/');
        put(tm.tm_mday, 2, ' ');
        put(tm.tm_hour, 2, ':');
        put(tm.tm_min, 2, ':');
        put(tm.tm_sec, 2, '\0');
        x.Hour = tm.tm_hour;
        x.Offset = tm.tm_gmtoff;
        return x;
    }

    // Compares every entry of the zone at the instant t; gives the zone's wall time.
    Expected Check(std::time_t t) {
        const Expected x = WallTime(t);
        const TLocalDateTime japan = JapanTimeAt(t);
        for (const TClockEntry* e : entries_) {
            ++checks_;
            TClockView& view = view_;
            ComputeClock(japan, *e, view);
            const bool warning = e->Code < 20 && x.Hour == e->DowntimeHour - 1;
            if (view.DateTime != x.Text || view.Warning != warning) {
                if (++failures_ <= 10)
                    ADD_FAILURE() << e->MenuItem << " at t=" << t << " (Japan " << japan.Year << "/" << japan.Month
                                  << "/" << japan.Day << " " << japan.Hour << ":" << japan.Minute << ":" << japan.Second
                                  << "): shows \"" << view.DateTime << "\"" << (view.Warning ? " red" : "") << ", zone "
                                  << GetParam().Tz << " has \"" << x.Text << "\"" << (warning ? " red" : "");
            }
        }
        return x;
    }

    std::vector<const TClockEntry*> entries_;
    TClockView view_{};
    long checks_ = 0;
    long failures_ = 0;
};

TEST_P(ZoneSweep, EveryEntryShowsTheWallTimeOfItsZone) {
    const Zone& zone = GetParam();
    const std::filesystem::path file = std::filesystem::path("/usr/share/zoneinfo") / zone.Tz;
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "time zone " << zone.Tz << " is missing: " << file << " not found (install the tzdata package)";
    for (std::string_view item : zone.MenuItems) {
        const TClockEntry* e = FindEntryByMenuItem(item);
        ASSERT_NE(e, nullptr) << item;
        entries_.push_back(e);
    }

    TzScope tz(zone.Tz);

    // Every step, noting where the zone's offset changes.
    std::vector<std::time_t> switches;
    long previousOffset = WallTime(zone.From).Offset;
    for (std::time_t t = zone.From; t < Until2101; t += zone.Step) {
        const long offset = Check(t).Offset;
        if (offset != previousOffset) {
            // The change lies in (t - step, t]: find its first second.
            std::time_t lo = t - zone.Step, hi = t;
            while (hi - lo > 1) {
                const std::time_t mid = lo + (hi - lo) / 2;
                (WallTime(mid).Offset == offset ? hi : lo) = mid;
            }
            switches.push_back(hi);
            previousOffset = offset;
        }
    }
    EXPECT_EQ(static_cast<int>(switches.size()), zone.Switches)
        << "the zone data of " << zone.Tz << " differs from what this test expects";

    // Every second around each change.
    for (std::time_t s : switches)
        for (std::time_t t = s - SecondsAroundSwitch; t <= s + SecondsAroundSwitch; ++t) Check(t);

    EXPECT_EQ(failures_, 0) << "of " << checks_ << " checks";
    RecordProperty("checks", std::to_string(checks_));
}

INSTANTIATE_TEST_SUITE_P(Iana, ZoneSweep, ::testing::ValuesIn(Zones()), [](const ::testing::TestParamInfo<Zone>& info) {
    std::string name = info.param.Tz;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// JapanTimeAt against gmtime of t + 9 h, every hour of the sweep.
TEST(ZoneSweepJapan, JapanTimeAtIsGmtimePlusNineHours) {
    long failures = 0;
    for (std::time_t t = From1970; t < Until2101; t += 3600 + 1) {
        const std::time_t shifted = t + 9 * 3600;
        std::tm tm{};
        gmtime_r(&shifted, &tm);
        const TLocalDateTime j = JapanTimeAt(t);
        const bool same = j.Year == tm.tm_year + 1900 && j.Month == tm.tm_mon + 1 && j.Day == tm.tm_mday &&
                          j.Hour == tm.tm_hour && j.Minute == tm.tm_min && j.Second == tm.tm_sec;
        if (!same && ++failures <= 5) ADD_FAILURE() << "JapanTimeAt(" << t << ") is off";
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace zendrel
