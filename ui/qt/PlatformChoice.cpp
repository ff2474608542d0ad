// What the Linux program's Qt connects to: X11 wherever an X display is reachable, and only a
// session bus that is already there; and what to tell the user when there is no display at all.
#include "ui/qt/PlatformChoice.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "os/UniqueFd.h"

namespace zendrel {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The value of Qt's option NAME on the command line (-NAME VALUE, --NAME=VALUE...), or nothing.
std::optional<std::string> QtOptionValue(int argc, char* argv[], std::string_view name) {
    std::optional<std::string> value;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") break;
        if (argument.substr(0, 2) == "--")
            argument.remove_prefix(2);
        else if (argument.substr(0, 1) == "-")
            argument.remove_prefix(1);
        else
            continue;
        if (argument == name && i + 1 < argc)
            value = argv[++i];
        else if (argument.substr(0, name.size()) == name && argument.substr(name.size(), 1) == "=")
            value = std::string(argument.substr(name.size() + 1));
    }
    return value;
}

bool XDisplayOpens(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

// The compositor's socket, found as the Wayland client library finds it: WAYLAND_DISPLAY itself
// when it is a path, else in the runtime folder.
bool WaylandDisplayOpens(const std::string& display) {
    if (!Variable("WAYLAND_SOCKET").empty()) return true;  // a connection handed down, not ours to try
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (display.front() != '/' && runtime.empty()) return false;
    const std::string path = display.front() == '/' ? display : runtime + "/" + display;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const TUniqueFd socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return socketFd && connect(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::string NoDisplayReason(const TDisplayEnvironment& environment, TDisplayReach reach) {
    if (!environment.QtPlatform.empty()) return "";
    const bool x = !environment.Display.empty(), wayland = !environment.WaylandDisplay.empty();
    if ((x && reach.XOpens) || (wayland && reach.WaylandOpens)) return "";
    const std::string xNamed = "the X display \"" + environment.Display + "\" named by DISPLAY";
    const std::string waylandNamed =
        "the Wayland display \"" + environment.WaylandDisplay + "\" named by WAYLAND_DISPLAY";
    if (!x && !wayland)
        return "no display: DISPLAY and WAYLAND_DISPLAY are unset; start zendrel in a desktop session, or set "
               "DISPLAY to a running X server";
    if (x && wayland) return "no display: cannot open " + xNamed + ", nor " + waylandNamed;
    if (x)
        return "no display: cannot open " + xNamed +
               " (is its X server running, and may you use it?), and "
               "WAYLAND_DISPLAY is unset";
    return "no display: cannot reach " + waylandNamed + " (is its compositor running?), and DISPLAY is unset";
}

std::string NoDisplayReason(int argc, char* argv[]) {
    TDisplayEnvironment environment{Variable("QT_QPA_PLATFORM"), Variable("DISPLAY"), Variable("WAYLAND_DISPLAY")};
    if (std::optional<std::string> platform = QtOptionValue(argc, argv, "platform")) environment.QtPlatform = *platform;
    if (std::optional<std::string> display = QtOptionValue(argc, argv, "display")) environment.Display = *display;
    TDisplayReach reach;
    if (environment.QtPlatform.empty()) {
        if (!environment.Display.empty()) reach.XOpens = XDisplayOpens(environment.Display);
        if (!reach.XOpens && !environment.WaylandDisplay.empty())
            reach.WaylandOpens = WaylandDisplayOpens(environment.WaylandDisplay);
    }
    return NoDisplayReason(environment, reach);
}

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
    struct stat bus{};
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && stat((runtime + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) &&
        bus.st_uid == getuid())
        return;
    // Otherwise the library would launch a bus of its own for the X display, which outlives the
    // program: an address of no transport makes every connection fail at once instead.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace zendrel
