// When the clock ticks: just after each change of the wall-clock second, once per second.
#pragma once

#include <chrono>

namespace zendrel {

class TTickSchedule {
public:
    using Clock = std::chrono::system_clock;

    // A timer may fire this long after the second changes, so that it never fires before it.
    static constexpr std::chrono::milliseconds Margin{2};

    // No tick comes before a whole second has passed since the window was made.
    explicit TTickSchedule(Clock::time_point start) : notBefore_(start + std::chrono::seconds(1)) {}

    // Whether a timer that fired at now should tick: false before the first second has passed
    // and when the second shown by the last tick has not changed yet (an early timer).
    bool ShouldTick(Clock::time_point now) {
        const auto second = std::chrono::floor<std::chrono::seconds>(now);
        if (now < notBefore_ || second == lastTick_) return false;
        lastTick_ = second;
        return true;
    }

    // How long to wait from now for the next tick.
    std::chrono::milliseconds NextDelay(Clock::time_point now) const {
        const Clock::time_point from = now < notBefore_ ? notBefore_ : now;
        const auto next = std::chrono::floor<std::chrono::seconds>(from) + std::chrono::seconds(1);
        return std::chrono::ceil<std::chrono::milliseconds>(next - now) + Margin;
    }

private:
    Clock::time_point notBefore_;
    Clock::time_point lastTick_{};
};

}  // namespace zendrel
