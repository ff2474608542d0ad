// The tooltip against the system's tz database: on the days US summer time starts and ends in
// 2026 and 2027, every minute (the hour that does not exist and the one seen twice included),
// the offset, the season and the time left to the downtime must be what localtime_r and mktime
// make of the entry's IANA zone.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "clock/Countdown.h"
#include "tests/clock/TzScope.h"

namespace zendrel {
namespace {

struct ZoneEntry {
    const char* Tz;
    const char* MenuItem;
};

const ZoneEntry ZoneEntries[] = {
    {"America/New_York", "Atlantic1"},     {"America/New_York", "ESTEDT"},      {"America/Chicago", "GreatLakes1"},
    {"America/Chicago", "SiegePerilous1"}, {"America/Los_Angeles", "Pacific1"}, {"UTC", "Europa1"},
    {"Asia/Tokyo", "ALLJapan1"},           {"Australia/Brisbane", "Oceania1"},
};

// 00:00 UTC of the US change days: 2026-03-08, 2026-11-01, 2027-03-14, 2027-11-07.
constexpr std::time_t ChangeDays[] = {1772928000, 1793491200, 1804982400, 1825545600};

// The tooltip as the tz database has it at t, in the zone TZ names.
std::string Expected(std::time_t t, const TClockEntry& entry) {
    std::tm now{};
    localtime_r(&t, &now);
    const long offset = now.tm_gmtoff / 3600;
    std::string text = std::string(entry.Name) + ": UTC" + (offset < 0 ? "\u2212" : "+") +
                       std::to_string(offset < 0 ? -offset : offset);
    if (entry.Summer) text += now.tm_isdst > 0 ? ", summer time" : ", standard time";
    if (entry.DowntimeHour < 0) return text;

    // The downtime hour of today on the zone's clock, or of a later day when it has passed.
    std::time_t next = -1;
    for (int day = 0; next < t; ++day) {
        std::tm start = now;
        start.tm_mday += day;
        start.tm_hour = entry.DowntimeHour;
        start.tm_min = start.tm_sec = 0;
        start.tm_isdst = -1;
        next = mktime(&start);
    }
    const long left = (next - t) / 60;
    char line[64];
    if (left >= 60)
        std::snprintf(line, sizeof line, "\nDowntime %s, in %ld h %ld min", std::string(entry.Downtime).c_str(),
                      left / 60, left % 60);
    else
        std::snprintf(line, sizeof line, "\nDowntime %s, in %ld min", std::string(entry.Downtime).c_str(), left);
    return text + line;
}

class CountdownZone : public ::testing::TestWithParam<ZoneEntry> {};

TEST_P(CountdownZone, AgreesWithTheTzDatabaseAcrossSummerTimeChanges) {
    const ZoneEntry& z = GetParam();
    const std::filesystem::path file = std::filesystem::path("/usr/share/zoneinfo") / z.Tz;
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "time zone " << z.Tz << " is missing: " << file << " not found (install the tzdata package)";
    const TClockEntry* entry = FindEntryByMenuItem(z.MenuItem);
    ASSERT_NE(entry, nullptr) << z.MenuItem;
    TzScope tz(z.Tz);

    long failures = 0;
    for (std::time_t day : ChangeDays) {
        // From a day before to a day after, so every zone's change and its evening are covered;
        // a few seconds past each minute, so whole minutes are rounded down.
        for (std::time_t t = day - 86400 + 7; t < day + 2 * 86400; t += 60) {
            const std::string expected = Expected(t, *entry);
            const std::string shown = CountdownText(JapanTimeAt(t), *entry);
            if (shown != expected && ++failures <= 5)
                ADD_FAILURE() << z.MenuItem << " at t=" << t << ": \"" << shown << "\", tz database: \"" << expected
                              << "\"";
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Iana, CountdownZone, ::testing::ValuesIn(ZoneEntries),
                         [](const ::testing::TestParamInfo<ZoneEntry>& info) {
                             return std::string(info.param.MenuItem);
                         });

}  // namespace
}  // namespace zendrel
