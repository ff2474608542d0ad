// The date-time label's tooltip: the entry's UTC offset and season now, and the time left to
// the shard's next downtime.
#include "clock/Countdown.h"

#include <chrono>
#include <cstdlib>

namespace zendrel {

namespace {

using namespace std::chrono;

constexpr hours JapanOffset{9};

// A clock reading as seconds, counted like UTC seconds from 1970.
sys_seconds SecondsOf(const TLocalDateTime& t) {
    return sys_days{year{t.Year} / month{t.Month} / day{t.Day}} + hours{t.Hour} + minutes{t.Minute} + seconds{t.Second};
}

// Whether the entry's clock shows summer time at the UTC instant.
bool InSummerAt(const TClockEntry& entry, sys_seconds utc) {
    const seconds standard = hours{entry.Offset} + JapanOffset;
    return entry.Summer && IsUsSummerTime(JapanTimeAt(system_clock::to_time_t(utc + standard - JapanOffset)));
}

// The first UTC instant at which the entry's clock reads the given reading. An hour skipped in
// spring falls on the instant of the change; an hour seen twice in autumn is taken the first time.
sys_seconds UtcOf(const TClockEntry& entry, sys_seconds reading) {
    const sys_seconds asStandard = reading - hours{entry.Offset} - JapanOffset;
    const sys_seconds asSummer = asStandard - hours{1};
    return InSummerAt(entry, asSummer) ? asSummer : asStandard;
}

}  // namespace

std::string UtcOffsetText(int minutes) {
    std::string text = minutes < 0 ? "UTC\u2212" : "UTC+";
    const int magnitude = std::abs(minutes);
    text += std::to_string(magnitude / 60);
    if (magnitude % 60 != 0) {
        text += ':';
        text += std::to_string(magnitude % 60 / 10);
        text += std::to_string(magnitude % 10);
    }
    return text;
}

std::string CountdownText(const TLocalDateTime& japanTime, const TClockEntry& entry) {
    const sys_seconds now = SecondsOf(japanTime) - JapanOffset;
    const bool summer = InSummerAt(entry, now);
    const hours offset = hours{entry.Offset} + JapanOffset + hours{summer ? 1 : 0};

    std::string text(entry.Name);
    text += ": ";
    text += UtcOffsetText(static_cast<int>(duration_cast<minutes>(offset).count()));
    if (entry.Summer) text += summer ? ", summer time" : ", standard time";
    if (entry.DowntimeHour < 0) return text;

    // The downtime hour of the shard's day now, or of a later day when it has passed.
    const sys_days today = floor<days>(now + offset);
    sys_seconds next = UtcOf(entry, today + hours{entry.DowntimeHour});
    for (int day = 1; next < now; ++day) next = UtcOf(entry, today + days{day} + hours{entry.DowntimeHour});

    const minutes left = floor<minutes>(next - now);
    text += "\nDowntime ";
    text += entry.Downtime;
    text += ", in ";
    if (left >= hours{1}) {
        text += std::to_string(floor<hours>(left).count());
        text += " h ";
    }
    text += std::to_string((left % hours{1}).count());
    text += " min";
    return text;
}

}  // namespace zendrel
