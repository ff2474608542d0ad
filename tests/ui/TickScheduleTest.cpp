// The clock ticks just after each wall-clock second, once a second, never before the first.
#include "ui/TickSchedule.h"

#include <gtest/gtest.h>

namespace zendrel {
namespace {

using namespace std::chrono_literals;
using Clock = TTickSchedule::Clock;

// A wall-clock instant some whole second plus ms milliseconds.
Clock::time_point At(std::chrono::milliseconds ms) { return Clock::time_point(1'700'000'000s) + ms; }

TEST(TickSchedule, FirstTickComesAtTheFirstSecondChangeAfterOneSecond) {
    const TTickSchedule schedule(At(300ms));
    // Not before start + 1 s (1.300), so at the change to second 2, plus the margin.
    EXPECT_EQ(schedule.NextDelay(At(300ms)), 1700ms + TTickSchedule::Margin);
}

TEST(TickSchedule, StartingOnASecondWaitsOneWholeSecond) {
    const TTickSchedule schedule(At(0ms));
    EXPECT_EQ(schedule.NextDelay(At(0ms)), 2000ms + TTickSchedule::Margin);
}

TEST(TickSchedule, NextTickIsJustAfterTheNextSecondChange) {
    const TTickSchedule schedule(At(0ms));
    const struct {
        std::chrono::milliseconds now, delay;
    } cases[] = {{2002ms, 998ms}, {2999ms, 1ms}, {3000ms, 1000ms}, {3500ms, 500ms}};
    for (const auto& c : cases)
        EXPECT_EQ(schedule.NextDelay(At(c.now)), c.delay + TTickSchedule::Margin) << c.now.count();
}

TEST(TickSchedule, TicksOncePerSecondAndNeverBeforeTheFirstSecond) {
    TTickSchedule schedule(At(400ms));
    EXPECT_FALSE(schedule.ShouldTick(At(1000ms))) << "before a whole second has passed";
    EXPECT_FALSE(schedule.ShouldTick(At(1399ms)));
    EXPECT_TRUE(schedule.ShouldTick(At(2002ms)));
    EXPECT_FALSE(schedule.ShouldTick(At(2900ms))) << "the same second again";
    EXPECT_TRUE(schedule.ShouldTick(At(3001ms)));
    EXPECT_TRUE(schedule.ShouldTick(At(5002ms))) << "a late timer still shows the new second";
}

TEST(TickSchedule, AnEarlyTimerWaitsForTheSecondToChange) {
    TTickSchedule schedule(At(0ms));
    ASSERT_TRUE(schedule.ShouldTick(At(2002ms)));
    EXPECT_FALSE(schedule.ShouldTick(At(2999ms)));
    EXPECT_EQ(schedule.NextDelay(At(2999ms)), 1ms + TTickSchedule::Margin);
}

}  // namespace
}  // namespace zendrel
