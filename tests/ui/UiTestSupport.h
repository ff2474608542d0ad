// The window's services for tests: settings in a scratch folder, the echo on a scripted fake.
#pragma once

#include <memory>
#include <string>

#include "echo/DICMP.h"
#include "tests/echo/FakeIcmpPlatform.h"
#include "ui/Unit1.h"

namespace zendrel {

inline TFormServices TestServices(
    const std::string& folder, std::shared_ptr<test::TFakeIcmpState> echo = std::make_shared<test::TFakeIcmpState>()) {
    TFormServices services;
    services.SettingsPath = folder + "/zendrel.ini";
    services.CreateEcho = [echo] { return std::make_unique<TDICMP>(std::make_unique<test::TFakeIcmpPlatform>(echo)); };
    return services;
}

}  // namespace zendrel
