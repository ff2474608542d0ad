// The clock ticks just after each wall-clock second, once a second, and follows the wall clock
// wherever it is set.
#include "ui/TickSchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zendrel {
namespace {

using namespace std::chrono_literals;
using Clock = TTickSchedule::Clock;
using Steady = TTickSchedule::Steady;
using std::chrono::milliseconds;

// A wall-clock instant some whole second plus ms milliseconds.
Clock::time_point At(milliseconds ms) { return Clock::time_point(1'700'000'000s) + ms; }
// A steady-clock instant ms milliseconds after the window was made.
Steady::time_point Since(milliseconds ms) { return Steady::time_point(1000h) + ms; }

TEST(TickSchedule, NextTickIsJustAfterTheNextSecondChange) {
    const struct {
        milliseconds now, delay;
    } cases[] = {{300ms, 700ms}, {2002ms, 998ms}, {2999ms, 1ms}, {3000ms, 1000ms}, {3500ms, 500ms}};
    for (const auto& c : cases)
        EXPECT_EQ(TTickSchedule::NextDelay(At(c.now)), c.delay + TTickSchedule::Margin) << c.now.count();
}

TEST(TickSchedule, TicksOncePerSecondFromTheFirstChangeOfSecond) {
    TTickSchedule schedule;
    const struct {
        milliseconds Steady, wall;
        bool ticks;
        const char* why;
    } readings[] = {
        {600ms, 1002ms, true, "the first change of second, however soon after the window was made"},
        {999ms, 1401ms, false, "an early timer: the same second"},
        {1600ms, 2002ms, true, "the next second"},
        {2498ms, 2900ms, false, "an early timer: the same second again"},
        {2600ms, 3002ms, true, "the next second"},
        {4600ms, 5002ms, true, "a late timer still shows the new second"},
    };
    for (const auto& r : readings) EXPECT_EQ(schedule.ShouldTick(At(r.wall), Since(r.Steady)), r.ticks) << r.why;
}

// Runs the timer as a window does for 12 s of steady time, the wall clock stepped by step at
// stepAt, and records each tick: when it came (steady) and the second it showed.
struct TTick {
    milliseconds Steady;
    Clock::time_point Second;
};
std::vector<TTick> RunStepped(milliseconds step, milliseconds stepAt) {
    TTickSchedule schedule;
    const auto wall = [&](milliseconds t) { return At(t + 300ms + (t >= stepAt ? step : 0ms)); };
    std::vector<TTick> ticks;
    for (milliseconds t = TTickSchedule::NextDelay(wall(0ms)); t < 12s; t += TTickSchedule::NextDelay(wall(t))) {
        if (schedule.ShouldTick(wall(t), Since(t)))
            ticks.push_back({t, std::chrono::floor<std::chrono::seconds>(wall(t))});
    }
    return ticks;
}

TEST(TickSchedule, FollowsTheWallClockSetBackOrForwardByAnyAmount) {
    const milliseconds steps[] = {-1s, 1s, -1h, 1h, -9h, 9h, -48h, 48h};
    const struct {
        const char* when;
        milliseconds at;
    } moments[] = {{"at start", 400ms}, {"later", 5300ms}};
    for (const milliseconds step : steps) {
        for (const auto& moment : moments) {
            SCOPED_TRACE(std::to_string(step.count()) + " ms " + moment.when);
            const std::vector<TTick> ticks = RunStepped(step, moment.at);
            ASSERT_FALSE(ticks.empty());
            EXPECT_LE(ticks.front().Steady, 1000ms + TTickSchedule::Margin) << "the first change of second ticks";
            bool followed = false;
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                const TTick& tick = ticks[i];
                // The wall clock as it reads at that tick, to the second.
                const auto shown = std::chrono::floor<std::chrono::seconds>(
                    At(tick.Steady + 300ms + (tick.Steady >= moment.at ? step : 0ms)));
                EXPECT_EQ(tick.Second, shown);
                if (i > 0) {
                    EXPECT_LE(tick.Steady - ticks[i - 1].Steady, 1000ms + TTickSchedule::Margin) << "a tick a second";
                    EXPECT_FALSE(tick.Second == ticks[i - 1].Second && tick.Steady - ticks[i - 1].Steady < 1s)
                        << "the same second twice";
                }
                if (!followed && tick.Steady >= moment.at) {
                    followed = true;
                    EXPECT_LE(tick.Steady - moment.at, 1000ms + TTickSchedule::Margin)
                        << "the first tick after the step";
                }
            }
            EXPECT_TRUE(followed);
            EXPECT_GE(ticks.size(), 10u);
        }
    }
}

}  // namespace
}  // namespace zendrel
