// The zones of the Shard menu against the tz database: each shows the time its name says.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "clock/Catalogue.h"
#include "tests/clock/TzScope.h"

namespace zendrel {
namespace {

// A zone is named for the time it shows: its offset in January and, where it keeps summer time,
// an hour more in July, as the tz database has them.
TEST(CatalogueZones, ZonesShowTheirNamesakesOffsetsAsTheTzDatabaseHasThem) {
    const struct {
        const char* menuItem;
        const char* name;
        const char* tz;
    } cases[] = {
        {"JST", "JST", "Asia/Tokyo"},
        {"KST", "KST", "Asia/Seoul"},
        {"TST", "TST", "Asia/Taipei"},
        {"AEST", "AEST", "Australia/Brisbane"},
        {"GMTUTC", "GMT/UTC", "UTC"},
        {"ESTEDT", "EST/EDT", "America/New_York"},
        {"CSTCDT", "CST/CDT", "America/Chicago"},
        {"PSTPDT", "PST/PDT", "America/Los_Angeles"},
    };
    constexpr std::time_t January15 = 1610668800;  // 2021-01-15T00:00:00Z
    constexpr std::time_t July15 = 1626307200;     // 2021-07-15T00:00:00Z
    constexpr long JapanHours = 9;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menuItem);
        if (!std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / c.tz))
            GTEST_SKIP() << "time zone " << c.tz << " is missing from /usr/share/zoneinfo";
        const TClockEntry* e = FindEntryByMenuItem(c.menuItem);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->IsZone());
        EXPECT_EQ(e->Name, c.name);
        const TzScope zone(c.tz);
        std::tm winter{}, summer{};
        ASSERT_NE(localtime_r(&January15, &winter), nullptr);
        ASSERT_NE(localtime_r(&July15, &summer), nullptr);
        EXPECT_EQ((JapanHours + e->Offset) * 3600, winter.tm_gmtoff);
        EXPECT_EQ(e->Summer, summer.tm_isdst > 0);
        EXPECT_EQ((JapanHours + e->Offset + (e->Summer ? 1 : 0)) * 3600, summer.tm_gmtoff);
    }
}

}  // namespace
}  // namespace zendrel
