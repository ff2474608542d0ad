// The strongest test of the clock: for every hour of 2000–2037, and every second
// within five minutes of each change of a zone's offset, every entry must show the wall
// time of its IANA zone as glibc's localtime_r computes it from /usr/share/zoneinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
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

constexpr std::time_t kFrom = 946598400;   // 1999-12-31T00:00:00Z: all of local 2000 and on
constexpr std::time_t kTo = 2146089600;    // 2038-01-02T00:00:00Z: all of local 2037
constexpr int kSecondsAroundSwitch = 300;

struct Zone {
    const char* Tz;
    std::vector<std::string_view> MenuItems;
    int Switches;  // offset changes from kFrom to kTo
};

const std::vector<Zone>& Zones() {
    static const std::vector<Zone> zones = {
        {"America/New_York", {"Atlantic1", "Chesapeake1", "Catskills1", "Legends1", "ESTEDT"}, 76},
        {"America/Chicago", {"GreatLakes1", "LakeSuperior1", "SiegePerilous1", "CSTCDT"}, 76},
        {"America/Los_Angeles",
         {"Baja1", "LakeAustin1", "NapaValley1", "Pacific1", "Sonoma1", "PSTPDT"}, 76},
        {"UTC", {"Drachenfels1", "Europa1", "GMTUTC"}, 0},
        {"Asia/Tokyo", {"ALLJapan1", "JST"}, 0},
        {"Asia/Seoul", {"Arirang1", "Balhae1", "KST"}, 0},
        {"Asia/Taipei", {"Formosa1", "TST"}, 0},
        {"Australia/Brisbane", {"Oceania1", "AEST"}, 0},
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
        std::snprintf(x.Text, sizeof x.Text, "%d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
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
            const TClockView view = ComputeClock(japan, *e);
            const bool warning = e->Code < 20 && x.Hour == e->DowntimeHour - 1;
            if (view.DateTime != x.Text || view.Warning != warning) {
                if (++failures_ <= 10)
                    ADD_FAILURE() << e->MenuItem << " at t=" << t << " (Japan " << japan.Year << "/"
                                  << japan.Month << "/" << japan.Day << " " << japan.Hour << ":"
                                  << japan.Minute << ":" << japan.Second << "): shows \""
                                  << view.DateTime << "\"" << (view.Warning ? " red" : "")
                                  << ", zone " << GetParam().Tz << " has \"" << x.Text << "\""
                                  << (warning ? " red" : "");
            }
        }
        return x;
    }

    std::vector<const TClockEntry*> entries_;
    long checks_ = 0;
    long failures_ = 0;
};

TEST_P(ZoneSweep, EveryEntryShowsTheWallTimeOfItsZone) {
    const Zone& zone = GetParam();
    const std::filesystem::path file = std::filesystem::path("/usr/share/zoneinfo") / zone.Tz;
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "time zone " << zone.Tz << " is missing: " << file
                     << " not found (install the tzdata package)";
    for (std::string_view item : zone.MenuItems) {
        const TClockEntry* e = FindEntryByMenuItem(item);
        ASSERT_NE(e, nullptr) << item;
        entries_.push_back(e);
    }

    TzScope tz(zone.Tz);

    // Every hour, noting where the zone's offset changes.
    std::vector<std::time_t> switches;
    long previousOffset = WallTime(kFrom).Offset;
    for (std::time_t t = kFrom; t < kTo; t += 3600) {
        const long offset = Check(t).Offset;
        if (offset != previousOffset) {
            // The change lies in (t - 3600, t]: find its first second.
            std::time_t lo = t - 3600, hi = t;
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
        for (std::time_t t = s - kSecondsAroundSwitch; t <= s + kSecondsAroundSwitch; ++t) Check(t);

    EXPECT_EQ(failures_, 0) << "of " << checks_ << " checks";
    RecordProperty("checks", std::to_string(checks_));
}

INSTANTIATE_TEST_SUITE_P(Iana, ZoneSweep, ::testing::ValuesIn(Zones()),
                         [](const ::testing::TestParamInfo<Zone>& info) {
                             std::string name = info.param.Tz;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// JapanTimeAt against gmtime of t + 9 h, every hour of the sweep.
TEST(ZoneSweepJapan, JapanTimeAtIsGmtimePlusNineHours) {
    long failures = 0;
    for (std::time_t t = kFrom; t < kTo; t += 3600 + 1) {
        const std::time_t shifted = t + 9 * 3600;
        std::tm tm{};
        gmtime_r(&shifted, &tm);
        const TLocalDateTime j = JapanTimeAt(t);
        const bool same = j.Year == tm.tm_year + 1900 && j.Month == tm.tm_mon + 1 &&
                          j.Day == tm.tm_mday && j.Hour == tm.tm_hour && j.Minute == tm.tm_min &&
                          j.Second == tm.tm_sec;
        if (!same && ++failures <= 5) ADD_FAILURE() << "JapanTimeAt(" << t << ") is off";
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace zendrel
