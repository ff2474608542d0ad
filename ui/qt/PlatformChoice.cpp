// What the Linux program's Qt connects to: X11 wherever an X display is reachable, and only a
// session bus that is already there.
#include "ui/qt/PlatformChoice.h"

#include <sys/stat.h>
#include <unistd.h>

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

void UseOnlyARunningSessionBus() {
    if (!Variable("DBUS_SESSION_BUS_ADDRESS").empty()) return;
    // The user's bus of a systemd session, which the bus library finds by itself, as it does only
    // when the socket is the user's own: another user's (sudo -E gives root the user's runtime
    // folder) it passes over, and would launch a bus instead.
    struct stat bus {};
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && stat((runtime + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) &&
        bus.st_uid == getuid())
        return;
    // Otherwise the library would launch a bus of its own for the X display, which outlives the
    // program: an address of no transport makes every connection fail at once instead.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace zendrel
