// What only the X11 server knows or does for the window: taskbar state and true position.
#pragma once

#include <functional>
#include <optional>

#include <QAbstractNativeEventFilter>
#include <QPoint>

class QWindow;

namespace zendrel {

// Asks the window manager to leave the window out of taskbars, and keeps asking on show.
void SetSkipTaskbar(QWindow* window);

// Asks the window manager, for a window already shown, to give it back its taskbar entry and to
// treat it as a window of its own, no longer a tool of the application.
void X11JoinTaskbar(QWindow* window);

// The window's top-left corner on the root window as the server has it, in screen pixels,
// when on X11.
std::optional<QPoint> X11WindowPosition(QWindow* window);

// Moves the native window to a place in screen pixels, exactly: Qt's own placement goes through
// its scaled coordinates, which cannot name every screen pixel at a fractional scale. Does
// nothing off X11.
void X11MoveWindow(QWindow* window, QPoint place);

// Where the pointer is on the screen, in screen pixels, when on X11.
std::optional<QPoint> X11PointerPosition(QWindow* window);

// Asks the window manager to move the window with the pointer as from a left press at a place in
// screen pixels. True on X11, where a button already let go starts nothing: the press was a
// click. False off X11.
bool X11StartMove(QWindow* window, QPoint pressedAt);

// Calls back whenever the X server reports that a window's place or size changed: after the
// window manager places it, and at every move, a drag included. Watches nothing off X11.
class TX11ConfigureWatcher : public QAbstractNativeEventFilter {
public:
    TX11ConfigureWatcher(QWindow* window, std::function<void()> changed);
    ~TX11ConfigureWatcher() override;
    TX11ConfigureWatcher(const TX11ConfigureWatcher&) = delete;
    TX11ConfigureWatcher& operator=(const TX11ConfigureWatcher&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    uint32_t window_;
    std::function<void()> changed_;
};

}  // namespace zendrel
