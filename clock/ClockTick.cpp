// What the window shows each second for the selected shard or zone.
#include "clock/ClockTick.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <iterator>

#include "clock/DString.h"

namespace zendrel {

namespace {

namespace chr = std::chrono;

// The days of a month, as the standard calendar has them.
constexpr unsigned LengthOfMonth(uint16_t year, unsigned month) {
    return static_cast<unsigned>((chr::year{year} / chr::month{month} / chr::last).day());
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

// A Sunday of a month: the n-th, or the last when n is 0.
struct TSunday {
    unsigned Month, N;
    chr::local_days In(chr::year year) const {
        const chr::year_month month = year / chr::month{Month};
        return N == 0 ? chr::local_days{month / chr::Sunday[chr::last]} : chr::local_days{month / chr::Sunday[N]};
    }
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
    using namespace std::chrono_literals;
    const chr::year year{standardTime.Year};
    const TUsRule& rule = UsRuleOf(standardTime.Year);
    const chr::local_days day{year / chr::month{standardTime.Month} / chr::day{standardTime.Day}};
    // The switches fall on the hour, so the hour decides. Summer time starts at 02:00 standard
    // time and ends at 02:00 summer time, which is 01:00 on the standard-time clock.
    const chr::local_time<chr::hours> now = day + chr::hours{standardTime.Hour};
    return now >= rule.Start.In(year) + 2h && now < rule.End.In(year) + 1h;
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
    constexpr chr::hours JapanOffset{9};
    const chr::sys_seconds local{chr::seconds{utcSeconds} + JapanOffset};
    const chr::sys_days day = chr::floor<chr::days>(local);
    const chr::year_month_day date{day};
    const chr::hh_mm_ss time{local - day};
    return {static_cast<uint16_t>(static_cast<int>(date.year())),
            static_cast<uint16_t>(static_cast<unsigned>(date.month())),
            static_cast<uint16_t>(static_cast<unsigned>(date.day())),
            static_cast<uint16_t>(time.hours().count()),
            static_cast<uint16_t>(time.minutes().count()),
            static_cast<uint16_t>(time.seconds().count())};
}

TUtcClock::time_point TUtcClock::now() noexcept {
#ifdef _WIN32
    // 100-nanosecond intervals since 1601-01-01, in 64 bits.
    FILETIME file{};
    GetSystemTimeAsFileTime(&file);
    const int64_t since1601 =
        static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
    constexpr int64_t From1601To1970 = 11644473600LL * 10'000'000;
    return time_point(duration((since1601 - From1601To1970) / 10));
#else
    return time_point(std::chrono::duration_cast<duration>(std::chrono::system_clock::now().time_since_epoch()));
#endif
}

TLocalDateTime JapanNow() {
    const auto now = std::chrono::floor<std::chrono::seconds>(TUtcClock::now().time_since_epoch());
    return JapanTimeAt(static_cast<int64_t>(now.count()));
}

}  // namespace zendrel
