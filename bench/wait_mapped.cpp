// Start-up time to a visible window: starts a program and waits for the X server to map its
// top-level window.
//
// wait_mapped [--time-frame] PROGRAM [ARGS...]   (on $DISPLAY, a fresh server, no window manager)
// Prints "mapped_ms M" (from just before fork to the MapNotify on the root window) and
// "pid P" once the window is mapped, then waits for the program and exits with its status.
// With --time-frame it first also prints "time_frame_ms T": when the window first showed the time.
// That frame is told from a placeholder by what follows it: the next change of a clock that
// shows the time touches only its last digits, a narrow strip, where a placeholder's
// replacement or a first paint spans the text.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

template <class T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    TReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The _NET_WM_PID of a window, 0 when it has none.
pid_t WindowPid(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t netWmPid) {
    TReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1),
                               nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply.get())));
}

using Clock = std::chrono::steady_clock;

// The window's pixels, empty when they cannot be read.
std::vector<uint8_t> Frame(xcb_connection_t* connection, xcb_window_t window, uint16_t width, uint16_t height) {
    TReply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
                            nullptr),
        &std::free);
    if (!reply) return {};
    const uint8_t* data = xcb_get_image_data(reply.get());
    return {data, data + xcb_get_image_data_length(reply.get())};
}

// The width in pixels of the columns in which two frames of the same size differ.
int ChangedWidth(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
    const std::size_t bytesPerPixel = 4;
    const std::size_t row = static_cast<std::size_t>(width) * bytesPerPixel;
    int left = width, right = -1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const int x = static_cast<int>((i % row) / bytesPerPixel);
        left = std::min(left, x);
        right = std::max(right, x);
    }
    return right < left ? 0 : right - left + 1;
}

// Milliseconds from START to the first frame of WINDOW whose next change is narrow (a tick),
// or a negative value when none shows within a few seconds. Frames are polled every few ms.
double TimeFrameMs(xcb_connection_t* connection, xcb_window_t window, Clock::time_point start) {
    TReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!geometry) return -1;
    // Two or three digits of any clock's face; a first paint or a placeholder's replacement is wider.
    constexpr int narrow = 40;
    std::vector<uint8_t> shown;
    Clock::time_point shownAt{};
    const auto until = Clock::now() + std::chrono::milliseconds(3500);
    while (Clock::now() < until) {
        std::vector<uint8_t> frame = Frame(connection, window, geometry->width, geometry->height);
        const auto at = Clock::now();
        if (!frame.empty() && frame != shown) {
            if (!shown.empty() && frame.size() == shown.size() && ChangedWidth(shown, frame, geometry->width) <= narrow)
                return std::chrono::duration<double, std::milli>(shownAt - start).count();
            shown = std::move(frame);
            shownAt = at;
        }
        usleep(3000);
    }
    return -1;
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

int main(int argc, char* argv[]) {
    const bool timeFrame = argc > 1 && std::strcmp(argv[1], "--time-frame") == 0;
    if (timeFrame) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: wait_mapped [--time-frame] PROGRAM [ARGS...]\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "wait_mapped: cannot open the X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t netWmPid = Atom(connection, "_NET_WM_PID");

    // Top-level windows are children of the root: their MapNotify comes with this mask.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (TReply<xcb_generic_error_t> error(
            xcb_request_check(connection,
                              xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask)),
            &std::free);
        error) {
        std::fprintf(stderr, "wait_mapped: cannot watch the root window (X error %d)\n", error->error_code);
        return 1;
    }

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("wait_mapped: fork");
        return 1;
    }
    if (child == 0) {
        close(xcb_get_file_descriptor(connection));
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "wait_mapped: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }

    pollfd watch{xcb_get_file_descriptor(connection), POLLIN, 0};
    bool mapped = false;
    while (!mapped) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const auto at = std::chrono::steady_clock::now();
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // Menus and tooltips are override-redirect; the program's window carries its pid,
                // or none in toolkits that do not set it (on a fresh server it can be no other's).
                const pid_t owner = map->override_redirect ? -1 : WindowPid(connection, map->window, netWmPid);
                if (owner == child || owner == 0) {
                    std::printf("mapped_ms %.2f\n", std::chrono::duration<double, std::milli>(at - start).count());
                    if (timeFrame) std::printf("time_frame_ms %.2f\n", TimeFrameMs(connection, map->window, start));
                    std::printf("pid %d\n", child);
                    std::fflush(stdout);
                    mapped = true;
                }
            }
            std::free(event);
            if (mapped) break;
        }
        if (mapped) break;
        if (xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "wait_mapped: lost the X display\n");
            kill(child, SIGTERM);
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "wait_mapped: %s ended (status %d) before mapping a window\n", argv[1],
                         ExitStatus(status));
            return 1;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
            std::fprintf(stderr, "wait_mapped: no window from %s within 30 s\n", argv[1]);
            kill(child, SIGTERM);
            break;
        }
        poll(&watch, 1, 50);
    }
    xcb_disconnect(connection);

    int status = 0;
    if (waitpid(child, &status, 0) != child) return 1;
    return mapped ? ExitStatus(status) : 1;
}
