// The shards and zones the user can pick, in the order of the Shard menu.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zendrel {

struct TClockEntry {
    std::string_view MenuItem;   // name of the radio item that stands for the entry
    std::string_view Caption;    // menu text; "-" for a separator
    int32_t Code;                // "SHARD=" value; -1 for a separator
    std::string_view Name;       // shown in the name label
    int32_t Offset;              // hours from Japan standard time
    bool Summer;                 // US summer time applies
    int32_t DowntimeHour;        // shard-local hour of daily maintenance; -1 for zones
    std::string_view Downtime;   // downtime label text; "---" for zones
    std::string_view PingLabel;  // first label of the server's host name; empty for zones

    constexpr bool IsSeparator() const { return Code < 0; }
    // A time zone rather than a shard: it has no server to ping and no daily downtime.
    constexpr bool IsZone() const { return !IsSeparator() && DowntimeHour < 0; }
};

// Every row of the Shard menu in menu order, the two separators included.
std::span<const TClockEntry> ClockEntries();

// The row of a menu item, or nullptr when the name is not an entry of the Shard menu.
const TClockEntry* FindEntryByMenuItem(std::string_view menuItem);

// The row stored under an entry code, or nullptr for 19, < 0 and > 27.
const TClockEntry* FindEntryByCode(int32_t code);

}  // namespace zendrel
