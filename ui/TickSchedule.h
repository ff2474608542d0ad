// When the clock ticks: just after each change of the wall-clock second, once per second.
#pragma once

#include <chrono>

#include "clock/ClockTick.h"

namespace zendrel {

// The wall clock says which second to show; the steady clock says how much time really passed,
// so a wall clock set back or forward (or a machine resumed) is followed within a second.
class TTickSchedule {
public:
    using Clock = TUtcClock;
    using Steady = std::chrono::steady_clock;

    // A timer may fire this long after the second changes, so that it never fires before it.
    static constexpr std::chrono::milliseconds Margin{2};

    // Whether a timer that fired at these readings should tick: false only for an early timer (the
    // second shown by the last tick has not changed and less than a second has passed since it).
    // The window shows its first tick when it is made, so the timer's first firing, at the next
    // change of second, ticks.
    bool ShouldTick(Clock::time_point wall, Steady::time_point steady) {
        const auto second = std::chrono::floor<std::chrono::seconds>(wall);
        if (ticked_ && second == last_.Second && steady - last_.At < std::chrono::seconds(1)) return false;
        last_ = TTick{second, steady};
        ticked_ = true;
        return true;
    }

    // How long to wait from the wall-clock reading now for the next tick: just past the next
    // change of second, so never more than a second ahead whatever the clock did.
    static std::chrono::milliseconds NextDelay(Clock::time_point wall) {
        const auto next = std::chrono::floor<std::chrono::seconds>(wall) + std::chrono::seconds(1);
        return std::chrono::ceil<std::chrono::milliseconds>(next - wall) + Margin;
    }

private:
    struct TTick {
        Clock::time_point Second;
        Steady::time_point At;
    };
    TTick last_{};
    bool ticked_ = false;
};

}  // namespace zendrel
