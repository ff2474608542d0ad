// What the window shows each second for the selected shard or zone.
#pragma once

#include <chrono>
#include <cstdint>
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

// Whether US summer time is in force at a date-time on the shard's standard-time clock, under
// the rule of that year (years before 1970 take 1970's rule).
bool IsUsSummerTime(const TLocalDateTime& standardTime);

// Name, date-time text, downtime text and warning for the entry, given the time in Japan.
TClockView ComputeClock(const TLocalDateTime& japanTime, const TClockEntry& entry);

// The same into an existing view, reusing its texts' storage: a warm tick allocates nothing.
void ComputeClock(const TLocalDateTime& japanTime, const TClockEntry& entry, TClockView& view);

// The system's UTC clock, counted in 64 bits on every platform: a 32-bit Windows build's time_t
// and the C++ library's system_clock there end in January 2038.
struct TUtcClock {
    using duration = std::chrono::microseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<TUtcClock>;
    static constexpr bool is_steady = false;
    static time_point now() noexcept;
};

// Japan standard time (UTC+9, no summer time) at a UTC instant in seconds since 1970.
TLocalDateTime JapanTimeAt(int64_t utcSeconds);

// Japan standard time now, from the system's UTC clock.
TLocalDateTime JapanNow();

}  // namespace zendrel
