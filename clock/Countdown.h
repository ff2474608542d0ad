// The date-time label's tooltip: the entry's UTC offset and season now, and the time left to
// the shard's next downtime.
#pragma once

#include <string>

#include "clock/Catalogue.h"
#include "clock/ClockTick.h"

namespace zendrel {

// "UTC+0", "UTC−5" (with a minus sign), "UTC+9:30": an offset east of UTC in minutes.
std::string UtcOffsetText(int minutes);

// The tooltip at a time in Japan, for example
//   "Atlantic: UTC−4, summer time\nDowntime 5:00 AM, in 3 h 12 min"
// The season is told only for the entries that follow US summer time, the second line only for
// a shard. The time left is in whole minutes of real time, up to the next start of the downtime
// hour on the shard's clock ("in 0 min" at that very second), so a change of summer time on
// the way is counted.
std::string CountdownText(const TLocalDateTime& japanTime, const TClockEntry& entry);

}  // namespace zendrel
