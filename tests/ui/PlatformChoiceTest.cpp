// The Linux program runs on X11 wherever it can, on Wayland where it must, and as the user says.
#include "ui/qt/PlatformChoice.h"

#include <gtest/gtest.h>

namespace zendrel {
namespace {

struct PlatformCase {
    const char* What;
    TDisplayEnvironment Environment;
    const char* Platform;  // empty: Qt's own choice
};

const PlatformCase Cases[] = {
    {"an X11 session", {"", ":0", ""}, "xcb"},
    {"a Wayland session with Xwayland", {"", ":0", "wayland-0"}, "xcb;wayland"},
    {"a Wayland session without X", {"", "", "wayland-0"}, "wayland"},
    {"the user's platform wins over X", {"wayland", ":0", "wayland-0"}, ""},
    {"the user's platform wins without any display", {"offscreen", "", ""}, ""},
    {"no display at all: Qt says what is missing", {"", "", ""}, ""},
};

TEST(QtPlatformFor, PrefersX11AndLeavesTheUsersChoice) {
    for (const PlatformCase& c : Cases) EXPECT_EQ(QtPlatformFor(c.Environment), c.Platform) << c.What;
}

}  // namespace
}  // namespace zendrel
