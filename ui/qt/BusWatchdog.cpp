// Bounds the waits of Qt's accessibility bridge on a session bus service that stops answering.
#include "ui/qt/BusWatchdog.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zendrel {

namespace {

// Whether the window's thread (the process's first) sleeps in a futex, as Qt's blocking calls wait
// for their answer, rather than in its event loop's poll or at work.
bool WindowThreadWaitsOnALock() {
    const std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/syscall";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    long number = -1;
    const bool read = std::fscanf(file, "%ld", &number) == 1;
    std::fclose(file);
    return read && number == SYS_futex;
}

}  // namespace

class TBusWatch : public QObject {
    Q_OBJECT
public:
    explicit TBusWatch(std::vector<TServiceEndpoint> bus) : bus_(std::move(bus)) {}

    // In the watch's thread: the same signals that make Qt's bridge ask.
    void Start() {
        QDBusConnection session = QDBusConnection::sessionBus();
        session.connect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                        {"org.a11y.Bus"}, QString(), this, SLOT(Heard()));
        session.connect("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                        SLOT(Heard()));
    }

public slots:
    void Heard() {
        if (cut_ || waiting_) return;
        waiting_ = true;
        back_ = std::make_shared<std::atomic<bool>>(false);
        // Posted after the window thread's own delivery of the signal, so it runs once that returns.
        QMetaObject::invokeMethod(
            qApp, [back = back_] { back->store(true); }, Qt::QueuedConnection);
        QTimer::singleShot(LimitMs, this, [this] {
            waiting_ = false;
            if (back_->load() || cut_ || !WindowThreadWaitsOnALock()) return;
            cut_ = true;
            const int cut = CutConnections([this](const TServiceEndpoint& peer) {
                return std::find(bus_.begin(), bus_.end(), peer) != bus_.end();
            });
            std::fprintf(stderr,
                         "zendrel: the session bus or its accessibility service stopped answering for over %d ms: "
                         "going on without the bus, so without accessibility (%d connection%s cut)\n",
                         LimitMs, cut, cut == 1 ? "" : "s");
        });
    }

    // With accessibility on, Qt's bridge also asks the accessibility bus with waits of its own (as
    // it sets itself up, and after): the window's thread is then asked to come back every 200 ms.
    void AccessibilityActive(bool on) {
        if (!on || accessibilityCut_) {
            heartbeat_.stop();
            return;
        }
        if (!heartbeat_.isActive()) {
            pinging_ = false;
            connect(&heartbeat_, &QTimer::timeout, this, &TBusWatch::Beat, Qt::UniqueConnection);
            heartbeat_.start(200);
        }
    }

private:
    void Beat() {
        const auto now = std::chrono::steady_clock::now();
        if (pinging_ && !pong_->load()) {
            if (now - pingSent_ < std::chrono::milliseconds(LimitMs)) return;
            // Busy answering a screen reader's questions is no hold: only a wait, seen twice running.
            stuckBeats_ = WindowThreadWaitsOnALock() ? stuckBeats_ + 1 : 0;
            if (stuckBeats_ < 2) return;
            heartbeat_.stop();
            accessibilityCut_ = true;
            // Every named connection but the X server's and the session bus's: the accessibility bus.
            const int cut = CutConnections([this](const TServiceEndpoint& peer) {
                return peer.Where.rfind("/tmp/.X11-unix/", 0) != 0 &&
                       std::find(bus_.begin(), bus_.end(), peer) == bus_.end();
            });
            std::fprintf(stderr,
                         "zendrel: the accessibility bus stopped answering for over %d ms: going on without "
                         "accessibility (%d connection%s cut)\n",
                         LimitMs, cut, cut == 1 ? "" : "s");
            return;
        }
        pong_ = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            qApp, [pong = pong_] { pong->store(true); }, Qt::QueuedConnection);
        pingSent_ = now;
        pinging_ = true;
        stuckBeats_ = 0;
    }

    static constexpr int LimitMs = 250;
    std::vector<TServiceEndpoint> bus_;
    std::shared_ptr<std::atomic<bool>> back_;
    bool waiting_ = false;
    bool cut_ = false;
    QTimer heartbeat_{this};
    std::shared_ptr<std::atomic<bool>> pong_;
    std::chrono::steady_clock::time_point pingSent_;
    bool pinging_ = false;
    int stuckBeats_ = 0;
    bool accessibilityCut_ = false;
};

// Tells the watch, in its thread, when Qt's accessibility comes on or goes off.
class TAccessibilityObserver : public QAccessible::ActivationObserver {
public:
    explicit TAccessibilityObserver(TBusWatch* watch) : watch_(watch) {}
    void accessibilityActiveChanged(bool active) override {
        QMetaObject::invokeMethod(
            watch_, [watch = watch_, active] { watch->AccessibilityActive(active); }, Qt::QueuedConnection);
    }

private:
    TBusWatch* watch_;
};

TBusWatchdog::TBusWatchdog(std::vector<TServiceEndpoint> bus) {
    if (bus.empty() || !QDBusConnection::sessionBus().isConnected()) return;
    watch_ = new TBusWatch(std::move(bus));
    watch_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, watch_, &QObject::deleteLater);
    thread_.setObjectName("bus watchdog");
    thread_.start();
    QMetaObject::invokeMethod(watch_, &TBusWatch::Start, Qt::QueuedConnection);
    observer_ = std::make_unique<TAccessibilityObserver>(watch_);
    QAccessible::installActivationObserver(observer_.get());
}

TBusWatchdog::~TBusWatchdog() {
    if (observer_) QAccessible::removeActivationObserver(observer_.get());
    thread_.quit();
    thread_.wait();
}

namespace {

// The named Unix socket that FD is connected to, if it is one.
std::optional<TServiceEndpoint> Peer(int fd) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX)
        return std::nullopt;
    const std::size_t nameLength =
        length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    if (nameLength == 0) return std::nullopt;
    const bool abstract = peer.sun_path[0] == '\0';
    const std::string name = abstract ? std::string(peer.sun_path + 1, nameLength - 1)
                                      : std::string(peer.sun_path, strnlen(peer.sun_path, nameLength));
    return TServiceEndpoint{abstract ? TServiceEndpoint::TKind::Abstract : TServiceEndpoint::TKind::Path, name, {}};
}

}  // namespace

int CutConnections(const std::function<bool(const TServiceEndpoint&)>& which) {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return 0;
    int cut = 0;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || fd == dirfd(folder)) continue;
        struct stat info {};
        if (fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        const std::optional<TServiceEndpoint> peer = Peer(static_cast<int>(fd));
        if (peer && which(*peer) && shutdown(static_cast<int>(fd), SHUT_RDWR) == 0) ++cut;
    }
    closedir(folder);
    return cut;
}

}  // namespace zendrel

#include "BusWatchdog.moc"
