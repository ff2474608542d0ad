// What only the X11 server knows or does for the window: taskbar state and true position.
#include "ui/qt/X11Window.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWindow>

namespace zendrel {

namespace {

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    return tree ? tree->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Asks the window manager to add (1) or remove (0) a state of a mapped window, with a client
// message to the root window.
void ChangeState(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t state, xcb_atom_t value, uint32_t add) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = state;
    event.data.data32[0] = add;
    event.data.data32[1] = value;
    event.data.data32[3] = 1;  // from a normal application
    xcb_send_event(connection, 0, RootOf(connection, id),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

void SetSkipTaskbar(QWindow* window) {
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;
    if (!window->isVisible()) {
        // Before mapping, the state is a property the window manager reads when it maps the
        // window; Qt keeps atoms it does not manage when it adds its own.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skipTaskbar);
    } else {
        ChangeState(connection, id, state, skipTaskbar, 1);
    }
    xcb_flush(connection);
}

void X11JoinTaskbar(QWindow* window) {
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window || !window->handle()) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;
    ChangeState(connection, id, state, skipTaskbar, 0);
    // Qt made the tool window transient for the application: a window of its own is not.
    xcb_delete_property(connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_flush(connection);
}

std::optional<QPoint> X11WindowPosition(QWindow* window) {
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window || !window->handle()) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = RootOf(connection, id);
    if (root == XCB_WINDOW_NONE) return std::nullopt;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr),
        &std::free);
    if (!reply) return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

void X11MoveWindow(QWindow* window, QPoint place) {
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window || !window->handle()) return;
    const uint32_t values[] = {static_cast<uint32_t>(place.x()), static_cast<uint32_t>(place.y())};
    xcb_configure_window(connection, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection);
}

std::optional<QRect> X11ScreenWithoutMonitors(QWindow* window) {
    xcb_connection_t* connection = X11Connection();
    if (!connection) return std::nullopt;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present) return std::nullopt;
    // Before the window exists, the first screen: a display of several X screens is rare.
    const xcb_window_t root = window && window->handle()
                                  ? RootOf(connection, static_cast<xcb_window_t>(window->winId()))
                                  : xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (root == XCB_WINDOW_NONE) return std::nullopt;
    // Active monitors only: an output switched off shows nothing.
    std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&std::free)> monitors(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr), &std::free);
    if (!monitors || monitors->nMonitors > 0) return std::nullopt;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> screen(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr), &std::free);
    if (!screen) return std::nullopt;
    return QRect(0, 0, screen->width, screen->height);
}

TX11ScreenWatcher::TX11ScreenWatcher(std::function<void()> changed) : changed_(std::move(changed)) {
    xcb_connection_t* connection = X11Connection();
    if (!connection) return;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present) return;
    firstRandrEvent_ = randr->first_event;
    qGuiApp->installNativeEventFilter(this);
}

TX11ScreenWatcher::~TX11ScreenWatcher() {
    if (firstRandrEvent_ >= 0 && qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool TX11ScreenWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    // Qt asks for these on every root window: a new screen size, or an output or CRTC changed.
    const int type = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    if (type == firstRandrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == firstRandrEvent_ + XCB_RANDR_NOTIFY)
        changed_();
    return false;
}

std::optional<QPoint> X11PointerPosition(QWindow* window) {
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window || !window->handle()) return std::nullopt;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, static_cast<xcb_window_t>(window->winId())),
                                nullptr),
        &std::free);
    if (!pointer) return std::nullopt;
    return QPoint(pointer->root_x, pointer->root_y);
}

bool X11StartMove(QWindow* window, QPoint pressedAt) {
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window || !window->handle()) return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // The server's own button state, not the queued events': once the button is up, a move
    // would never end and the window would follow the pointer.
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, id), nullptr), &std::free);
    if (!pointer || !(pointer->mask & XCB_KEY_BUT_MASK_BUTTON_1)) return true;
    const xcb_atom_t moveResize = Atom(connection, "_NET_WM_MOVERESIZE");
    if (moveResize == XCB_ATOM_NONE) return true;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = moveResize;
    event.data.data32[0] = static_cast<uint32_t>(pressedAt.x());
    event.data.data32[1] = static_cast<uint32_t>(pressedAt.y());
    event.data.data32[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
    event.data.data32[3] = 1;  // the left button
    event.data.data32[4] = 1;  // from a normal application
    // The window manager grabs the pointer for the move: the press's own grab goes first.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_send_event(connection, 0, pointer->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    return true;
}

TX11ConfigureWatcher::TX11ConfigureWatcher(QWindow* window, std::function<void()> changed)
    : window_(X11Connection() && window ? static_cast<uint32_t>(window->winId()) : uint32_t{XCB_WINDOW_NONE}),
      changed_(std::move(changed)) {
    if (window_ != XCB_WINDOW_NONE) qGuiApp->installNativeEventFilter(this);
}

TX11ConfigureWatcher::~TX11ConfigureWatcher() {
    if (window_ != XCB_WINDOW_NONE && qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool TX11ConfigureWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks an event sent by a client: the window manager's report of a move.
    if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY &&
        reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == window_)
        changed_();
    return false;
}

}  // namespace zendrel
