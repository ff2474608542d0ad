// Qt's accessibility bridge asks the session bus with waits of its own on the window's thread when
// the accessibility service appears or says its status changed; a service that then never answers
// would hold the window for the bus's 25 seconds at each. This bounds those waits.
#pragma once

#include <QThread>

#include <functional>
#include <memory>
#include <vector>

#include "ui/qt/ServiceProbe.h"

namespace zendrel {

class TBusWatch;

// From a thread of its own, hears the accessibility service's signals on the session bus as the
// window's thread does; when the window's thread has not come back to its event loop within a
// quarter of a second of one and waits on a lock (as a blocking call waits for its answer), and the
// service then leaves a question of its own unanswered for as long, the program's connections to
// the bus (at BUS) are cut, so every wait on them ends at once. The
// program goes on without the bus, so without accessibility.
class TBusWatchdog {
public:
    explicit TBusWatchdog(std::vector<TServiceEndpoint> bus);
    ~TBusWatchdog();
    TBusWatchdog(const TBusWatchdog&) = delete;
    TBusWatchdog& operator=(const TBusWatchdog&) = delete;

private:
    QThread thread_;
    TBusWatch* watch_ = nullptr;  // lives in thread_, deleted there
};

// Shuts down every socket of this process connected to a named Unix socket for which WHICH is
// true: its owner sees the peer gone. Returns how many.
int CutConnections(const std::function<bool(const TServiceEndpoint&)>& which);

}  // namespace zendrel
