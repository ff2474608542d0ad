// The Linux program runs on X11 wherever it can, on Wayland where it must, and as the user says.
#include "ui/qt/PlatformChoice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/settings/TempFolder.h"

namespace zendrel {
namespace {

// Tables of cases drive three tests: which Qt platform string follows from the display variables,
// which line explains that no window can open, and what DBUS_SESSION_BUS_ADDRESS holds after
// UseOnlyARunningSessionBus. The first two tests pass plain values, display reach included, so the
// tables alone decide their outcome. The third works on the process's own environment and on a
// real file in a temporary folder; there TBusEnvironment sets the variables for one case and
// restores them before the next begins.
struct PlatformCase {
    const char* What;
    // In order: the platform the user asked for, the X display and the Wayland display, with an
    // empty string for one that is not set.
    TDisplayEnvironment Environment;
    const char* Platform;  // empty: Qt's own choice
};

// A semicolon separates platforms that Qt tries in turn, so "xcb;wayland" falls back to Wayland
// when the X display does not open.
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

struct NoDisplayCase {
    const char* What;
    TDisplayEnvironment Environment;
    // Whether the X display opened, then whether the Wayland one answered; {true, false} is a
    // working X display alone.
    TDisplayReach Reach;
    const char* Reason;  // the whole line after "zendrel: "; empty when a window may open
};

const NoDisplayCase NoDisplayCases[] = {
    {"neither display named",
     {"", "", ""},
     {},
     "no display: DISPLAY and WAYLAND_DISPLAY are unset; start zendrel in "
     "a desktop session, or set DISPLAY to a running X server"},
    {"an X display that does not open",
     {"", ":99", ""},
     {},
     "no display: cannot open the X display \":99\" named by DISPLAY (is its X server running, and may you use "
     "it?), and WAYLAND_DISPLAY is unset"},
    {"a Wayland display that does not answer",
     {"", "", "wayland-9"},
     {},
     "no display: cannot reach the Wayland display \"wayland-9\" named by WAYLAND_DISPLAY (is its compositor "
     "running?), and DISPLAY is unset"},
    {"both named, neither answers",
     {"", ":99", "wayland-9"},
     {},
     "no display: cannot open the X display \":99\" named by DISPLAY, nor the Wayland display \"wayland-9\" named "
     "by WAYLAND_DISPLAY"},
    {"an X display that opens", {"", ":0", ""}, {true, false}, ""},
    {"X gone, Wayland still there", {"", ":0", "wayland-0"}, {false, true}, ""},
    {"the user's platform: Qt speaks for itself", {"offscreen", "", ""}, {}, ""},
    {"the user's platform, with a dead X display", {"xcb", ":99", ""}, {}, ""},
};

TEST(NoDisplayReason, NamesWhatIsMissingOrStaysQuiet) {
    for (const NoDisplayCase& c : NoDisplayCases)
        EXPECT_EQ(NoDisplayReason(c.Environment, c.Reach), c.Reason) << c.What;
}

// Sets the session bus variables for the life of the object, and puts them back after.
class TBusEnvironment {
public:
    // A null address or an empty runtime unsets its variable, which is not the same as setting it
    // to an empty string.
    TBusEnvironment(const char* address, const std::string& runtime) {
        Set("DBUS_SESSION_BUS_ADDRESS", address);
        Set("XDG_RUNTIME_DIR", runtime.empty() ? nullptr : runtime.c_str());
    }
    ~TBusEnvironment() {
        // A variable that was unset before is unset again, not left behind empty.
        for (const auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    // A copy would put the old values back a second time, at the end of its own life.
    TBusEnvironment(const TBusEnvironment&) = delete;
    TBusEnvironment& operator=(const TBusEnvironment&) = delete;

private:
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied before the variable changes, since the pointer from getenv may
        // not survive setenv.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A socket file at path that nobody listens on, as a bus's stays when it is gone.
void MakeSocketFile(const std::string& path) {
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that one zero byte of the cleared address is left to end the path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // Binding creates the file; with no listen after it, a connection would be refused.
    ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    // Closing the descriptor leaves the socket file in place.
    close(socketFd);
}

enum class TBusEntry { None, OwnSocket, OtherUsersSocket, OwnPlainFile };

struct TBusCase {
    const char* What;
    const char* Address;  // DBUS_SESSION_BUS_ADDRESS, unset when null
    bool RuntimeFolder;   // XDG_RUNTIME_DIR set, to a folder holding Entry as "bus"
    TBusEntry Entry;
    const char* AddressAfter;  // unset when null
};

// Only the user's own socket leaves the variable unset; a named address comes through unchanged,
// whoever owns the socket beside it.
const TBusCase BusCases[] = {
    {"no bus named and no runtime folder", nullptr, false, TBusEntry::None, "disabled:"},
    {"a runtime folder without a bus", nullptr, true, TBusEntry::None, "disabled:"},
    {"the user's own bus socket", nullptr, true, TBusEntry::OwnSocket, nullptr},
    {"another user's bus socket", nullptr, true, TBusEntry::OtherUsersSocket, "disabled:"},
    {"a plain file where the socket would be", nullptr, true, TBusEntry::OwnPlainFile, "disabled:"},
    {"a bus named, beside another user's socket", "unix:path=/run/named", true, TBusEntry::OtherUsersSocket,
     "unix:path=/run/named"},
};

TEST(UseOnlyARunningSessionBus, UsesANamedBusOrTheUsersOwnAndElseNone) {
    for (const TBusCase& c : BusCases) {
        SCOPED_TRACE(c.What);
        // Passes over this row alone; GTEST_SKIP would leave the test and drop the rows after it.
        if (c.Entry == TBusEntry::OtherUsersSocket && geteuid() != 0) {
            std::printf("skipped: %s (giving a socket to another user needs root)\n", c.What);
            continue;
        }
        // A new folder for each row, since bind fails on a path that already exists.
        test::TTempFolder runtime;
        const std::string bus = runtime.File("bus");
        switch (c.Entry) {
        case TBusEntry::None: break;
        case TBusEntry::OwnSocket: MakeSocketFile(bus); break;
        case TBusEntry::OtherUsersSocket:
            MakeSocketFile(bus);
            ASSERT_EQ(chown(bus.c_str(), 65534, 65534), 0);
            break;
        case TBusEntry::OwnPlainFile: test::WriteWholeFile(bus, ""); break;
        }
        // Declared after runtime, so it is destroyed first and the variables stop naming the
        // folder before runtime goes.
        TBusEnvironment environment(c.Address, c.RuntimeFolder ? runtime.Path() : "");
        UseOnlyARunningSessionBus();
        const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Compared as optionals, so that unset and empty differ and no null pointer becomes a
        // string.
        EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt,
                  c.AddressAfter ? std::optional<std::string>(c.AddressAfter) : std::nullopt);
    }
}

}  // namespace
}  // namespace zendrel
