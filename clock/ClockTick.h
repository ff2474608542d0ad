// What the window shows each second for the selected shard or zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "clock/Catalogue.h"

namespace zendrel {

struct TLocalDateTime {
    uint16_t Year, Month, Day, Hour, Minute, Second;
};

struct TClockView {
    std::string Name, DateTime, Downtime;
    bool Warning;  // the hour before downtime: the downtime label turns red
};

// Whether US summer time is in force at a date-time on the shard's standard-time clock.
bool IsUsSummerTime(const TLocalDateTime& standardTime);

// Name, date-time text, downtime text and warning for the entry, given the time in Japan.
TClockView ComputeClock(const TLocalDateTime& japanTime, const TClockEntry& entry);

// The same into an existing view, reusing its texts' storage: a warm tick allocates nothing.
void ComputeClock(const TLocalDateTime& japanTime, const TClockEntry& entry, TClockView& view);

// Japan standard time (UTC+9, no summer time) at a UTC instant.
TLocalDateTime JapanTimeAt(std::time_t utc);

// Japan standard time now, from the system's UTC clock.
TLocalDateTime JapanNow();

}  // namespace zendrel
