// The Shard menu's rows, their lookups and the invariants the rest of the program relies on.
#include "clock/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zendrel {
namespace {

struct Row {
    std::string_view MenuItem, Caption;
    int32_t Code;
    std::string_view Name;
    int32_t Offset;
    bool Summer;
    int32_t DowntimeHour;
    std::string_view Downtime, PingLabel;
};

// The whole table: "GMT/UTC" is shown as such, and "EST/EDT", "CST/CDT" and "PST/PDT"
// follow summer time as their names say.
const Row kExpected[] = {
    {"ALLJapan1", "ALL Japan", 0, "Japan", 0, false, 8, "8:00 AM", "yamato"},
    {"N1", "-", -1, "", 0, false, -1, "", ""},
    {"Atlantic1", "Atlantic", 1, "Atlantic", -14, true, 5, "5:00 AM", "atlantic"},
    {"Arirang1", "Arirang", 2, "Arirang", 0, false, 8, "8:00 AM", "arirang"},
    {"Baja1", "Baja", 3, "Baja", -17, true, 5, "5:00 AM", "baja"},
    {"Balhae1", "Balhae", 4, "Balhae", 0, false, 8, "8:00 AM", "balhae"},
    {"Chesapeake1", "Chesapeake", 5, "Chesapeake", -14, true, 5, "5:00 AM", "chesapeake"},
    {"Catskills1", "Catskills", 6, "Catskills", -14, true, 5, "5:00 AM", "catskills"},
    {"Drachenfels1", "Drachenfels", 7, "Drachenfels", -9, false, 5, "5:00 AM", "drachenfels"},
    {"Europa1", "Europa", 8, "Europa", -9, false, 5, "5:00 AM", "europe"},
    {"Formosa1", "Formosa", 9, "Formosa", -1, false, 8, "8:00 AM", "formosa"},
    {"GreatLakes1", "Great Lakes", 10, "Great Lakes", -15, true, 6, "6:00 AM", "greatlakes"},
    {"LakeAustin1", "Lake Austin", 11, "Lake Austin", -17, true, 5, "5:00 AM", "lakeaustin"},
    {"LakeSuperior1", "Lake Superior", 12, "Lake Superior", -15, true, 6, "6:00 AM", "lakesuperior"},
    {"Legends1", "Legends", 13, "Legends", -14, true, 5, "5:00 AM", "legends"},
    {"NapaValley1", "Napa Valley", 14, "Napa Valley", -17, true, 5, "5:00 AM", "napavalley"},
    {"Oceania1", "Oceania", 15, "Oceania", 1, false, 7, "7:00 AM", "oceania"},
    {"Pacific1", "Pacific", 16, "Pacific", -17, true, 5, "5:00 AM", "pacific"},
    {"SiegePerilous1", "Siege Perilous", 17, "Siege Perilous", -15, true, 5, "5:00 AM", "siegeperilous"},
    {"Sonoma1", "Sonoma", 18, "Sonoma", -17, true, 5, "5:00 AM", "sonoma"},
    {"N3", "-", -1, "", 0, false, -1, "", ""},
    {"JST", "JST", 20, "JST", 0, false, -1, "---", ""},
    {"KST", "KST", 21, "KST", 0, false, -1, "---", ""},
    {"TST", "TST", 22, "TST", -1, false, -1, "---", ""},
    {"AEST", "AEST", 23, "AEST", 1, false, -1, "---", ""},
    {"GMTUTC", "GMT/UTC", 24, "GMT/UTC", -9, false, -1, "---", ""},
    {"ESTEDT", "EST/EDT", 25, "EST/EDT", -14, true, -1, "---", ""},
    {"CSTCDT", "CST/CDT", 26, "CST/CDT", -15, true, -1, "---", ""},
    {"PSTPDT", "PST/PDT", 27, "PST/PDT", -17, true, -1, "---", ""},
};

TEST(Catalogue, TwentyNineRowsInMenuOrder) {
    const auto entries = ClockEntries();
    ASSERT_EQ(entries.size(), std::size(kExpected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TClockEntry& e = entries[i];
        const Row& x = kExpected[i];
        SCOPED_TRACE(std::string(x.MenuItem));
        EXPECT_EQ(e.MenuItem, x.MenuItem);
        EXPECT_EQ(e.Caption, x.Caption);
        EXPECT_EQ(e.Code, x.Code);
        EXPECT_EQ(e.IsSeparator(), x.Code < 0);
        if (e.IsSeparator()) continue;
        EXPECT_EQ(e.Name, x.Name);
        EXPECT_EQ(e.Offset, x.Offset);
        EXPECT_EQ(e.Summer, x.Summer);
        EXPECT_EQ(e.DowntimeHour, x.DowntimeHour);
        EXPECT_EQ(e.Downtime, x.Downtime);
        EXPECT_EQ(e.PingLabel, x.PingLabel);
    }
}

TEST(Catalogue, SeparatorsStandAfterJapanAndAfterSonoma) {
    const auto entries = ClockEntries();
    std::vector<std::size_t> separators;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].IsSeparator()) separators.push_back(i);
    EXPECT_EQ(separators, (std::vector<std::size_t>{1, 20}));
}

TEST(Catalogue, CodesAreShardsThenZonesInMenuOrder) {
    std::vector<int32_t> codes;
    for (const TClockEntry& e : ClockEntries())
        if (!e.IsSeparator()) codes.push_back(e.Code);
    std::vector<int32_t> expected;
    for (int32_t c = 0; c <= 27; ++c)
        if (c != 19) expected.push_back(c);
    EXPECT_EQ(codes, expected);
}

TEST(Catalogue, FifteenSummerRowsAtTheUsOffsets) {
    int summer = 0;
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator()) continue;
        const bool us = e.Offset == -14 || e.Offset == -15 || e.Offset == -17;
        EXPECT_EQ(e.Summer, us) << e.MenuItem;
        summer += e.Summer;
    }
    EXPECT_EQ(summer, 15);
}

TEST(Catalogue, ShardsAndZones) {
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator()) continue;
        SCOPED_TRACE(std::string(e.MenuItem));
        const bool zone = e.Code >= 20;
        EXPECT_EQ(e.Downtime == "---", zone);
        EXPECT_EQ(e.PingLabel.empty(), zone);
        if (zone) {
            EXPECT_EQ(e.DowntimeHour, -1);
        } else {
            EXPECT_EQ(e.Downtime, std::to_string(e.DowntimeHour) + ":00 AM");
        }
        EXPECT_GE(e.Offset, -17);
        EXPECT_LE(e.Offset, 1);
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
    const TClockEntry* gmt = FindEntryByMenuItem("GMTUTC");
    ASSERT_NE(gmt, nullptr);
    EXPECT_EQ(gmt->Name, "GMT/UTC");  // the Parts' "GMC/UTC" is mended
}

TEST(Catalogue, PingLabelIsTheLowerCaseCaptionWithoutBlanks) {
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator() || e.Code >= 20) continue;
        std::string label;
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
    EXPECT_EQ(FindEntryByCode(INT32_MIN), nullptr);
    EXPECT_EQ(FindEntryByCode(INT32_MAX), nullptr);
    ASSERT_NE(FindEntryByCode(0), nullptr);
    EXPECT_EQ(FindEntryByCode(0)->MenuItem, "ALLJapan1");
    ASSERT_NE(FindEntryByCode(27), nullptr);
    EXPECT_EQ(FindEntryByCode(27)->MenuItem, "PSTPDT");
    EXPECT_EQ(FindEntryByCode(8)->PingLabel, "europe");
}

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
    EXPECT_EQ(FindEntryByMenuItem("atlantic1"), nullptr);
    EXPECT_EQ(FindEntryByMenuItem(""), nullptr);
}

TEST(CodeOfCheckedEntry, NoneOneAndTwoChecked) {
    EXPECT_EQ(CodeOfCheckedEntry([](std::string_view) { return false; }), 0);
    EXPECT_EQ(CodeOfCheckedEntry([](std::string_view m) { return m == "Sonoma1"; }), 18);
    EXPECT_EQ(CodeOfCheckedEntry([](std::string_view m) { return m == "PSTPDT"; }), 27);
    EXPECT_EQ(CodeOfCheckedEntry([](std::string_view m) { return m == "ALLJapan1"; }), 0);
    EXPECT_EQ(CodeOfCheckedEntry([](std::string_view m) { return m == "JST"; }), 20);
    // Two checked (never so in the window): the last in menu order wins.
    EXPECT_EQ(CodeOfCheckedEntry([](std::string_view m) { return m == "GMTUTC" || m == "Atlantic1"; }),
              24);
    // A checked separator is no entry.
    EXPECT_EQ(CodeOfCheckedEntry([](std::string_view m) { return m == "N1"; }), 0);
    // Every entry answers to its own code.
    for (const TClockEntry& e : ClockEntries()) {
        if (e.IsSeparator()) continue;
        EXPECT_EQ(CodeOfCheckedEntry([&](std::string_view m) { return m == e.MenuItem; }), e.Code);
    }
}

}  // namespace
}  // namespace zendrel
