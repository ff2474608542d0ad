// The Shard menu's rows, their lookups and the invariants the rest of the program relies on.
#include "clock/Catalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zendrel {
namespace {

// Position 0 is Japan, so the first separator is at 1. The 18 shards with codes 1 to 18 fill 2 to
// 19, which puts the second at 20.
TEST(Catalogue, SeparatorsStandAfterJapanAndAfterSonoma) {
    const auto entries = ClockEntries();
    std::vector<std::size_t> separators;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].IsSeparator()) separators.push_back(i);
    EXPECT_EQ(separators, (std::vector<std::size_t>{1, 20}));
}

// Comparing whole vectors checks order, gaps and duplicates at once. Code 19 is unused: shards
// take 0 to 18 and zones 20 to 27, 27 codes in all.
TEST(Catalogue, CodesAreShardsThenZonesInMenuOrder) {
    std::vector<int32_t> codes;
    for (const TClockEntry& e : ClockEntries())
        if (!e.IsSeparator()) codes.push_back(e.Code);
    std::vector<int32_t> expected;
    for (int32_t c = 0; c <= 27; ++c)
        if (c != 19) expected.push_back(c);
    EXPECT_EQ(codes, expected);
}

// Offsets are standard-time hours from Japan, which is UTC+9: -14 is UTC-5, -15 is UTC-6 and -17
// is UTC-8. The flag must agree with the offset in both directions, so a US row without summer
// time fails as well as a foreign row with it.
TEST(Catalogue, FifteenSummerRowsAtTheUsOffsets) {
    int summer = 0;
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator()) continue;
        const bool us = e.Offset == -14 || e.Offset == -15 || e.Offset == -17;
        EXPECT_EQ(e.Summer, us) << e.MenuItem;
        // A bool adds 0 or 1, so this counts the summer rows. The total catches a row added or
        // dropped even when its flag fits its offset.
        summer += e.Summer;
    }
    EXPECT_EQ(summer, 15);
}

// A row's kind is judged by its place: the running count of separators is compared with IsZone(),
// so the walk must follow menu order.
TEST(Catalogue, ZonesFollowTheSecondSeparatorAndHaveNoServerNorDowntime) {
    int separatorsSeen = 0;
    std::set<std::string_view> pingLabels;
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator()) {
            ++separatorsSeen;
            EXPECT_FALSE(e.IsZone());
            continue;
        }
        SCOPED_TRACE(std::string(e.MenuItem));
        EXPECT_EQ(e.IsZone(), separatorsSeen == 2);
        if (e.IsZone()) {
            // -1 equals no hour of the day, so it cannot be mistaken for a real downtime, as 0
            // could.
            EXPECT_EQ(e.DowntimeHour, -1);
            EXPECT_EQ(e.Downtime, "---");
            EXPECT_EQ(e.PingLabel, "");
        } else {
            EXPECT_GE(e.DowntimeHour, 0);
            EXPECT_LE(e.DowntimeHour, 23);
            // The hour is not padded: 8 gives "8:00 AM".
            EXPECT_EQ(e.Downtime, std::to_string(e.DowntimeHour) + ":00 AM");
            EXPECT_FALSE(e.PingLabel.empty());
            // insert() reports false in second when the label is already there. The set holds
            // views, not copies, so it relies on the entries' text outliving it.
            EXPECT_TRUE(pingLabels.insert(e.PingLabel).second) << "two shards share a server";
        }
        // The range runs from UTC-8 (-17) to UTC+10 (1), in standard time.
        EXPECT_GE(e.Offset, -17);
        EXPECT_LE(e.Offset, 1);
    }
    EXPECT_EQ(separatorsSeen, 2);
}

// Rebuilds each name from its caption: "Siege Perilous" gives "SiegePerilous1" and "GMT/UTC" gives
// "GMTUTC". A new row must keep to this rule.
TEST(Catalogue, MenuItemIsTheCaptionWithoutBlanksOrSlashesAndShardsEndInOne) {
    std::set<std::string_view> names;
    for (const TClockEntry& e : ClockEntries()) {
        // Checked before separators are skipped, so their names must be distinct too.
        EXPECT_TRUE(names.insert(e.MenuItem).second) << "two items named " << e.MenuItem;
        if (e.IsSeparator()) continue;
        std::string name;
        for (char c : e.Caption)
            if (c != ' ' && c != '/') name += c;
        if (!e.IsZone()) name += '1';
        EXPECT_EQ(e.MenuItem, name);
    }
}

TEST(Catalogue, WorkedShards) {
    // Written out by hand rather than derived, so these rows also catch a mistake that is
    // consistent across the table, which the rule-based tests would let through.
    const struct {
        int32_t code;
        const char* menuItem;
        const char* name;
        int32_t offset;
        bool summer;
        int32_t downtimeHour;
        const char* pingLabel;
    } cases[] = {
        {0, "ALLJapan1", "Japan", 0, false, 8, "yamato"},
        {1, "Atlantic1", "Atlantic", -14, true, 5, "atlantic"},
        {8, "Europa1", "Europa", -9, false, 5, "europe"},
        {9, "Formosa1", "Formosa", -1, false, 8, "formosa"},
        {15, "Oceania1", "Oceania", 1, false, 7, "oceania"},
        {17, "SiegePerilous1", "Siege Perilous", -15, true, 5, "siegeperilous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menuItem);
        const TClockEntry* e = FindEntryByCode(c.code);
        // ASSERT rather than EXPECT, since the lines below dereference the pointer.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->MenuItem, c.menuItem);
        EXPECT_EQ(e->Name, c.name);
        EXPECT_EQ(e->Offset, c.offset);
        EXPECT_EQ(e->Summer, c.summer);
        EXPECT_EQ(e->DowntimeHour, c.downtimeHour);
        EXPECT_EQ(e->PingLabel, c.pingLabel);
        EXPECT_FALSE(e->IsZone());
    }
}

TEST(Catalogue, DisplayNameIsTheCaptionButForAllJapan) {
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator()) continue;
        if (e.MenuItem == "ALLJapan1")
            EXPECT_EQ(e.Name, "Japan");
        else
            EXPECT_EQ(e.Name, e.Caption) << e.MenuItem;
    }
    // The display name keeps the slash that the menu item drops.
    const TClockEntry* gmt = FindEntryByMenuItem("GMTUTC");
    ASSERT_NE(gmt, nullptr);
    EXPECT_EQ(gmt->Name, "GMT/UTC");
}

// Zones are left out as they have no label. "Siege Perilous" must give "siegeperilous", while
// Japan and Europa have server names of their own, yamato and europe.
TEST(Catalogue, PingLabelIsTheLowerCaseCaptionWithoutBlanks) {
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator() || e.IsZone()) continue;
        std::string label;
        // tolower() is undefined for negative values other than EOF, and plain char may be signed,
        // hence the cast to unsigned char first.
        for (char c : e.Caption)
            if (c != ' ') label += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (e.MenuItem == "ALLJapan1")
            EXPECT_EQ(e.PingLabel, "yamato");
        else if (e.MenuItem == "Europa1")
            EXPECT_EQ(e.PingLabel, "europe");
        else
            EXPECT_EQ(e.PingLabel, label);
    }
}

TEST(Catalogue, SiegePerilousIsTheMinus15ShardWithDowntimeAt5) {
    const TClockEntry* siege = FindEntryByCode(17);
    ASSERT_NE(siege, nullptr);
    EXPECT_EQ(siege->Offset, -15);
    EXPECT_EQ(siege->DowntimeHour, 5);
    EXPECT_EQ(FindEntryByCode(10)->DowntimeHour, 6);
    EXPECT_EQ(FindEntryByCode(12)->DowntimeHour, 6);
}

// A code is not a position: the separator after Japan puts code 1 at position 2. The loop checks
// that each lookup returns the row carrying the code asked for.
TEST(FindEntryByCode, EveryCodeAndTheGaps) {
    for (int32_t code = 0; code <= 27; ++code) {
        const TClockEntry* e = FindEntryByCode(code);
        if (code == 19) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr) << code;
        EXPECT_EQ(e->Code, code);
    }
    EXPECT_EQ(FindEntryByCode(19), nullptr);
    EXPECT_EQ(FindEntryByCode(-1), nullptr);
    EXPECT_EQ(FindEntryByCode(28), nullptr);
    // The extremes catch a lookup that does arithmetic on the code or uses it as an index before
    // checking its range.
    EXPECT_EQ(FindEntryByCode(INT32_MIN), nullptr);
    EXPECT_EQ(FindEntryByCode(INT32_MAX), nullptr);
    ASSERT_NE(FindEntryByCode(0), nullptr);
    EXPECT_EQ(FindEntryByCode(0)->MenuItem, "ALLJapan1");
    ASSERT_NE(FindEntryByCode(27), nullptr);
    EXPECT_EQ(FindEntryByCode(27)->MenuItem, "PSTPDT");
    EXPECT_EQ(FindEntryByCode(8)->PingLabel, "europe");
}

// Addresses are compared, so the lookup must return the very element that ClockEntries() shows,
// not an equal copy.
TEST(FindEntryByMenuItem, FindsEveryEntryAndNothingElse) {
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator()) continue;
        EXPECT_EQ(FindEntryByMenuItem(e.MenuItem), &e) << e.MenuItem;
    }
    EXPECT_EQ(FindEntryByMenuItem("Atlantic1")->Code, 1);
    EXPECT_EQ(FindEntryByMenuItem("GMTUTC")->Code, 24);
    EXPECT_EQ(FindEntryByMenuItem("N1"), nullptr);
    EXPECT_EQ(FindEntryByMenuItem("N3"), nullptr);
    EXPECT_EQ(FindEntryByMenuItem("Atlantic"), nullptr);  // a caption, not a menu item
    // Matching is exact, including case, and an empty name finds nothing.
    EXPECT_EQ(FindEntryByMenuItem("atlantic1"), nullptr);
    EXPECT_EQ(FindEntryByMenuItem(""), nullptr);
}

}  // namespace
}  // namespace zendrel
