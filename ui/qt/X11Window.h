// What only the X11 server knows or does for the window: taskbar state and true position.
#pragma once

#include <functional>
#include <optional>

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>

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

// The whole X screen of the window, in screen pixels, when the server reports no monitor on it
// (every output off, as a resize that failed part-way can leave it). Qt then keeps a stand-in
// screen of the last monitor's size. Nothing while a monitor is reported, or off X11.
std::optional<QRect> X11ScreenWithoutMonitors(QWindow* window);

// Calls back whenever the X server reports a change of its outputs or of the screen's size, which
// Qt does not pass on when the last monitor goes. Watches nothing off X11.
class TX11ScreenWatcher : public QAbstractNativeEventFilter {
public:
    explicit TX11ScreenWatcher(std::function<void()> changed);
    ~TX11ScreenWatcher() override;
    TX11ScreenWatcher(const TX11ScreenWatcher&) = delete;
    TX11ScreenWatcher& operator=(const TX11ScreenWatcher&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    int firstRandrEvent_ = -1;  // the server's number of the RandR extension's first event; -1 without it
    std::function<void()> changed_;
};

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
