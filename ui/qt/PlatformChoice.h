// What the Linux program's Qt connects to: X11 wherever an X display is reachable, and only a
// session bus that is already there; and what to tell the user when there is no display at all.
#pragma once

#include <string>

namespace zendrel {

struct TDisplayEnvironment {
    std::string QtPlatform;      // QT_QPA_PLATFORM
    std::string Display;         // DISPLAY
    std::string WaylandDisplay;  // WAYLAND_DISPLAY
};

// The platform list for Qt to try in order, or empty when Qt's own choice stands. Only X11
// lets the window keep its place, stay on top and stay out of the taskbar, so an X display
// (an X11 session, or Xwayland in a Wayland session) comes first; a platform the user chose
// wins; without X the program is a plain Wayland client.
std::string QtPlatformFor(const TDisplayEnvironment& environment);

// Whether the displays named answered when tried.
struct TDisplayReach {
    bool XOpens = false;
    bool WaylandOpens = false;
};

// Why no window can open, said as what is missing, or empty when a display answered or the user
// chose Qt's platform (Qt then speaks for itself). Qt on its own would abort with status 134 and
// advice to reinstall.
std::string NoDisplayReason(const TDisplayEnvironment& environment, TDisplayReach reach);

// NoDisplayReason for this start: the environment, the command line's -platform and -display
// (which stand for QT_QPA_PLATFORM and DISPLAY), and each display named, tried once. To be
// called before the application object exists.
std::string NoDisplayReason(int argc, char* argv[]);

// Reads the environment and sets QT_QPA_PLATFORM to the choice; to be called before the
// application object exists.
void ChooseQtPlatform();

// Keeps Qt (accessibility, menus, themes) from starting a session bus for the X display when
// none runs: such a bus and its launcher would outlive the program. A bus named by
// DBUS_SESSION_BUS_ADDRESS, or the user's own socket at $XDG_RUNTIME_DIR/bus, is used as
// before; without one the program runs with no bus (and no accessibility). To be called before
// the application object exists.
void UseOnlyARunningSessionBus();

}  // namespace zendrel
