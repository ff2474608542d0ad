// Leaves the X display's first screen with no monitor at all, as a resize that failed part-way
// does: every CRTC is switched off, the screen keeping its size. For x11-edges-test.sh; exits 0
// once the server reports no monitor, 1 otherwise.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

int main() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "screen_without_monitors: cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const TReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr), &std::free);
    // The current resources: asking for fresh ones makes some servers switch their output on again.
    const TReply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(connection,
                                                     xcb_randr_get_screen_resources_current(connection, root), nullptr),
        &std::free);
    if (!version || !resources) {
        std::fprintf(stderr, "screen_without_monitors: the display has no RandR\n");
        return 1;
    }
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++i)
        std::free(xcb_randr_set_crtc_config_reply(
            connection,
            xcb_randr_set_crtc_config(connection, crtcs[i], XCB_CURRENT_TIME, resources->config_timestamp, 0, 0,
                                      XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
            nullptr));
    const TReply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr), &std::free);
    const int left = monitors ? monitors->nMonitors : -1;
    xcb_disconnect(connection);
    if (left != 0) std::fprintf(stderr, "screen_without_monitors: %d monitors left\n", left);
    return left == 0 ? 0 : 1;
}
