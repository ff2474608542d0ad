// Bounds the waits of Qt's accessibility bridge on a session bus service that stops answering.
#include "ui/qt/BusWatchdog.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include <algorithm>
#include <atomic>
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
        QMetaObject::invokeMethod(qApp, [back = back_] { back->store(true); }, Qt::QueuedConnection);
        QTimer::singleShot(LimitMs, this, &TBusWatch::Check);
    }

private:
    void Check() {
        if (back_->load() || cut_) {
            waiting_ = false;
            return;
        }
        // Held, but not waiting on a lock (at work, or just woken): looked at again shortly.
        if (!WindowThreadWaitsOnALock()) {
            QTimer::singleShot(50, this, &TBusWatch::Check);
            return;
        }
        // A thread waiting on a service that answers waits for something else: the service is asked too.
        QDBusMessage ping =
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Peer", "Ping");
        ping.setAutoStartService(false);
        auto* answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ping, LimitMs), this);
        connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            const QDBusError error = answer->error();
            if (!error.isValid() || (error.type() != QDBusError::NoReply && error.type() != QDBusError::Timeout &&
                                     error.type() != QDBusError::TimedOut)) {
                if (back_->load()) {
                    waiting_ = false;
                } else {
                    QTimer::singleShot(LimitMs, this, &TBusWatch::Check);
                }
                return;
            }
            Cut();
        });
    }

    void Cut() {
        waiting_ = false;
        cut_ = true;
        const int cut = CutConnections(
            [this](const TServiceEndpoint& peer) { return std::find(bus_.begin(), bus_.end(), peer) != bus_.end(); });
        std::fprintf(stderr,
                     "zendrel: the session bus or its accessibility service stopped answering for over %d ms: "
                     "going on without the bus, so without accessibility (%d connection%s cut)\n",
                     2 * LimitMs, cut, cut == 1 ? "" : "s");
    }

    static constexpr int LimitMs = 250;
    std::vector<TServiceEndpoint> bus_;
    std::shared_ptr<std::atomic<bool>> back_;
    bool waiting_ = false;
    bool cut_ = false;
};

TBusWatchdog::TBusWatchdog(std::vector<TServiceEndpoint> bus) {
    if (bus.empty() || !QDBusConnection::sessionBus().isConnected()) return;
    watch_ = new TBusWatch(std::move(bus));
    watch_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, watch_, &QObject::deleteLater);
    thread_.setObjectName("bus watchdog");
    thread_.start();
    QMetaObject::invokeMethod(watch_, &TBusWatch::Start, Qt::QueuedConnection);
}

TBusWatchdog::~TBusWatchdog() {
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
        struct stat info{};
        if (fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        const std::optional<TServiceEndpoint> peer = Peer(static_cast<int>(fd));
        if (peer && which(*peer) && shutdown(static_cast<int>(fd), SHUT_RDWR) == 0) ++cut;
    }
    closedir(folder);
    return cut;
}

}  // namespace zendrel

#include "BusWatchdog.moc"
