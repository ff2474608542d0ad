// Which Qt platform the Linux program runs on: X11 wherever an X display is reachable.
#include "ui/qt/PlatformChoice.h"

#include <cstdlib>

namespace zendrel {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string QtPlatformFor(const TDisplayEnvironment& environment) {
    if (!environment.QtPlatform.empty()) return "";
    // A DISPLAY that does not answer still leaves Wayland to fall back on.
    if (!environment.Display.empty()) return environment.WaylandDisplay.empty() ? "xcb" : "xcb;wayland";
    if (!environment.WaylandDisplay.empty()) return "wayland";
    return "";
}

void ChooseQtPlatform() {
    const std::string platform =
        QtPlatformFor({Variable("QT_QPA_PLATFORM"), Variable("DISPLAY"), Variable("WAYLAND_DISPLAY")});
    if (!platform.empty()) setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
}

}  // namespace zendrel
