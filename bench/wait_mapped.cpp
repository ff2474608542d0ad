// Start-up time to a visible window: starts a program and waits for the X server to map its
// top-level window.
//
// wait_mapped PROGRAM [ARGS...]   (on $DISPLAY, best a fresh server with no window manager)
// Prints "mapped_ms M" (from just before fork to the MapNotify on the root window) and
// "pid P" once the window is mapped, then waits for the program and exits with its status.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply.get())));
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wait_mapped PROGRAM [ARGS...]\n");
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

    const auto start = std::chrono::steady_clock::now();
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
                // Menus and tooltips are override-redirect; the program's window carries its pid.
                if (!map->override_redirect && WindowPid(connection, map->window, netWmPid) == child) {
                    std::printf("mapped_ms %.2f\npid %d\n",
                                std::chrono::duration<double, std::milli>(at - start).count(), child);
                    std::fflush(stdout);
                    mapped = true;
                }
            }
            std::free(event);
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
