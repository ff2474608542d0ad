// The window's services for tests: settings in a scratch folder, the echo on a scripted fake.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "echo/DICMP.h"
#include "tests/echo/FakeIcmpPlatform.h"
#include "ui/Unit1.h"

namespace zendrel {

// The UTC instant at which the clock in Japan (UTC+9) reads japan.
inline TUtcClock::time_point UtcAt(const TLocalDateTime& japan) {
    using namespace std::chrono;
    const sys_days date = year{japan.Year} / month{japan.Month} / day{japan.Day};
    const sys_seconds at = date + hours{japan.Hour} + minutes{japan.Minute} + seconds{japan.Second} - hours{9};
    return TUtcClock::time_point(duration_cast<TUtcClock::duration>(at.time_since_epoch()));
}

inline TFormServices TestServices(
    const std::string& folder, std::shared_ptr<test::TFakeIcmpState> echo = std::make_shared<test::TFakeIcmpState>()) {
    TFormServices services;
    services.SettingsPath = folder + "/zendrel.ini";
    services.CreateEcho = [echo] { return std::make_unique<TDICMP>(std::make_unique<test::TFakeIcmpPlatform>(echo)); };
    return services;
}

}  // namespace zendrel
