// The shards and zones the user can pick, in the order of the Shard menu.
#include "clock/Catalogue.h"

#include <array>

namespace zendrel {

namespace {

// Values follow the field order of TClockEntry. Code -1 is what IsSeparator() tests; DowntimeHour
// is -1 as well, as in a zone row, so IsZone() has to rule separators out first.
constexpr TClockEntry Separator(std::string_view menuItem) { return {menuItem, "-", -1, "", 0, false, -1, "", ""}; }

// Offsets are hours from Japan standard time (UTC+9). The US rows at -14, -15 and -17
// follow US summer time; everything else keeps its offset all year.
constexpr std::array<TClockEntry, 29> Entries = {{
    {"ALLJapan1", "ALL Japan", 0, "Japan", 0, false, 8, "8:00 AM", "yamato"},
    Separator("N1"),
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
    Separator("N3"),
    {"JST", "JST", 20, "JST", 0, false, -1, "---", ""},
    {"KST", "KST", 21, "KST", 0, false, -1, "---", ""},
    {"TST", "TST", 22, "TST", -1, false, -1, "---", ""},
    {"AEST", "AEST", 23, "AEST", 1, false, -1, "---", ""},
    {"GMTUTC", "GMT/UTC", 24, "GMT/UTC", -9, false, -1, "---", ""},
    {"ESTEDT", "EST/EDT", 25, "EST/EDT", -14, true, -1, "---", ""},
    {"CSTCDT", "CST/CDT", 26, "CST/CDT", -15, true, -1, "---", ""},
    {"PSTPDT", "PST/PDT", 27, "PST/PDT", -17, true, -1, "---", ""},
}};

}  // namespace

// The span views a constexpr table with static storage, so pointers to its rows stay valid for the
// whole run. Callers that want only real entries must skip the separators themselves.
std::span<const TClockEntry> ClockEntries() { return Entries; }

// Compares the exact, case-sensitive MenuItem, not the caption: "GMTUTC" finds its row, while
// "GMT/UTC" gives nullptr. The separators' own names, "N1" and "N3", also give nullptr, so a
// caller never gets a row without a clock.
const TClockEntry* FindEntryByMenuItem(std::string_view menuItem) {
    for (const TClockEntry& entry : Entries)
        if (!entry.IsSeparator() && entry.MenuItem == menuItem) return &entry;
    return nullptr;
}

// Searches by value because a code is not an index: the separators take up slots too, so Atlantic
// has code 1 at index 2 and JST has code 20 at index 21.
const TClockEntry* FindEntryByCode(int32_t code) {
    // Both separators carry code -1, so without this check a lookup of -1 would return the "N1"
    // row.
    if (code < 0) return nullptr;
    for (const TClockEntry& entry : Entries)
        if (entry.Code == code) return &entry;
    // Reached by 19, the gap between Sonoma (18) and JST (20), and by codes above 27.
    return nullptr;
}

}  // namespace zendrel
