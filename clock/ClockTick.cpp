// What the window shows each second for the selected shard or zone.
#include "clock/ClockTick.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <iterator>

#include "clock/DString.h"

namespace zendrel {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// 0 for Sunday .. 6 for Saturday.
constexpr unsigned WeekdayOf(int64_t days) {
    return static_cast<unsigned>(days >= -4 ? (days + 4) % 7 : (days + 5) % 7 + 6);
}

// Day of the month of the n-th (1-based) Sunday.
constexpr unsigned NthSundayOf(uint16_t year, unsigned month, unsigned n) {
    const unsigned first = WeekdayOf(DaysFromCivil(year, month, 1));
    return 1 + (7 - first) % 7 + 7 * (n - 1);
}

// Day of the month of the last Sunday.
constexpr unsigned LastSundayOf(uint16_t year, unsigned month) {
    const unsigned days = month == 2 && IsLeapYear(year) ? 29 : MonthDays[month];
    const unsigned last = WeekdayOf(DaysFromCivil(year, month, days));
    return days - last;
}

constexpr unsigned LengthOfMonth(uint16_t year, unsigned month) {
    return month == 2 && IsLeapYear(year) ? 29 : MonthDays[month];
}

// The same clock reading moved by hours (-24 < hours < 24), with the date rolled over.
TLocalDateTime ShiftHours(TLocalDateTime t, int hours) {
    int hour = t.Hour + hours;
    if (hour < 0) {
        hour += 24;
        if (--t.Day == 0) {
            if (--t.Month == 0) {
                t.Month = 12;
                --t.Year;
            }
            t.Day = static_cast<uint16_t>(LengthOfMonth(t.Year, t.Month));
        }
    } else if (hour >= 24) {
        hour -= 24;
        if (++t.Day > LengthOfMonth(t.Year, t.Month)) {
            t.Day = 1;
            if (++t.Month == 13) {
                t.Month = 1;
                ++t.Year;
            }
        }
    }
    t.Hour = static_cast<uint16_t>(hour);
    return t;
}

// Orders (month, day, hour) moments within one year.
constexpr unsigned MomentInYear(unsigned month, unsigned day, unsigned hour) {
    return (month * 32 + day) * 24 + hour;
}

// A Sunday of a month: the n-th, or the last when n is 0.
struct TSunday {
    unsigned Month, N;
    unsigned DayIn(uint16_t year) const { return N == 0 ? LastSundayOf(year, Month) : NthSundayOf(year, Month, N); }
};

// The US summer-time rules since 1970, each in force from its first year until the next one's.
struct TUsRule {
    uint16_t FirstYear;
    TSunday Start, End;
};
constexpr TUsRule UsRules[] = {
    {1970, {4, 0}, {10, 0}},
    // Emergency summer time: from 6 January in 1974 and from 23 February in 1975.
    {1974, {1, 1}, {10, 0}},
    {1975, {2, 0}, {10, 0}},
    {1976, {4, 0}, {10, 0}},
    {1987, {4, 1}, {10, 0}},
    {2007, {3, 2}, {11, 1}},
};

const TUsRule& UsRuleOf(uint16_t year) {
    const TUsRule* rule = std::begin(UsRules);
    for (const TUsRule& r : UsRules)
        if (r.FirstYear <= year) rule = &r;
    return *rule;
}

}  // namespace

bool IsUsSummerTime(const TLocalDateTime& standardTime) {
    const uint16_t year = standardTime.Year;
    const TUsRule& rule = UsRuleOf(year);
    // It starts at 02:00 standard time and ends at 02:00 summer time, which is 01:00 on the
    // standard-time clock.
    const unsigned now = MomentInYear(standardTime.Month, standardTime.Day, standardTime.Hour);
    return now >= MomentInYear(rule.Start.Month, rule.Start.DayIn(year), 2) &&
           now < MomentInYear(rule.End.Month, rule.End.DayIn(year), 1);
}

void ComputeClock(const TLocalDateTime& japanTime, const TClockEntry& entry, TClockView& view) {
    TLocalDateTime shard = ShiftHours(japanTime, entry.Offset);
    if (entry.Summer && IsUsSummerTime(shard)) shard = ShiftHours(shard, 1);

    view.Name.assign(entry.Name);
    view.Downtime.assign(entry.Downtime);
    std::string& text = view.DateTime;
    text.clear();
    text += std::to_string(shard.Year);
    text += '/';
    text += PadTwo(shard.Month);
    text += '/';
    text += PadTwo(shard.Day);
    text += ' ';
    text += PadTwo(shard.Hour);
    text += ':';
    text += PadTwo(shard.Minute);
    text += ':';
    text += PadTwo(shard.Second);
    view.Warning = !entry.IsZone() && shard.Hour == entry.DowntimeHour - 1;
}

TClockView ComputeClock(const TLocalDateTime& japanTime, const TClockEntry& entry) {
    TClockView view{};
    ComputeClock(japanTime, entry, view);
    return view;
}

TLocalDateTime JapanTimeAt(int64_t utcSeconds) {
    constexpr int64_t kJapanOffset = 9 * 3600;
    const int64_t local = utcSeconds + kJapanOffset;
    int64_t days = local / 86400;
    int64_t secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
    return {static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
            static_cast<uint16_t>(secs / 3600), static_cast<uint16_t>(secs / 60 % 60),
            static_cast<uint16_t>(secs % 60)};
}

TUtcClock::time_point TUtcClock::now() noexcept {
#ifdef _WIN32
    // 100-nanosecond intervals since 1601-01-01, in 64 bits.
    FILETIME file{};
    GetSystemTimeAsFileTime(&file);
    const int64_t since1601 = static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32) |
                                                   file.dwLowDateTime);
    constexpr int64_t k1601To1970 = 11644473600LL * 10'000'000;
    return time_point(duration((since1601 - k1601To1970) / 10));
#else
    return time_point(std::chrono::duration_cast<duration>(std::chrono::system_clock::now().time_since_epoch()));
#endif
}

TLocalDateTime JapanNow() {
    const auto now = std::chrono::floor<std::chrono::seconds>(TUtcClock::now().time_since_epoch());
    return JapanTimeAt(static_cast<int64_t>(now.count()));
}

}  // namespace zendrel
