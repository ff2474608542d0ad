// Ends the event loop in order when the process is asked to stop by a signal or the session's end.
#include "ui/qt/UnixSignals.h"

#include <atomic>
#include <csignal>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>

namespace zendrel {

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
int gSignalPipe[2] = {-1, -1};
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void SetAction(void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : Signals) sigaction(signal, &action, nullptr);
}

// Only async-signal-safe work here: the event loop picks the byte up. The first signal asks for an
// orderly end; any later one, even on another thread at the same moment, takes the default action and
// ends the process at once, so a hung end cannot keep it alive.
void OnSignal(int signal) {
    if (gStopRequested.exchange(true)) {
        SetAction(SIG_DFL);
        raise(signal);
        return;
    }
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
}

}  // namespace

TQuitOnSignals::TQuitOnSignals(QObject* parent) : QObject(parent) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0)
        throw std::runtime_error("Cannot create the pipe for stop signals");
    notifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte;
        while (read(gSignalPipe[0], &byte, 1) > 0) {
        }
        QuitUnattended();
    });
    gStopRequested = false;
    SetAction(OnSignal);
}

TQuitOnSignals::~TQuitOnSignals() {
    SetAction(SIG_DFL);
    delete notifier_;
    close(gSignalPipe[0]);
    close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void TQuitOnSignals::QuitUnattended() {
    emit endRequested();
    // In the main loop this closes every window, a box or a dialog included, and ends the loop.
    QCoreApplication::quit();
    // Outside it, where only a box's own loop runs (the box of a failed save at the end), the above
    // does nothing; and no window may keep the program alive. Every loop that runs ends.
    QCoreApplication::exit(0);
}

}  // namespace zendrel
