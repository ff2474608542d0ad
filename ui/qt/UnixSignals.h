// Ends the event loop in order when the process is asked to stop by a signal.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace zendrel {

// While it lives, SIGTERM, SIGINT and SIGHUP quit the application's event loop, so the
// program shuts down the same way as after Exit.
class TQuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit TQuitOnSignals(QObject* parent = nullptr);
    ~TQuitOnSignals() override;

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zendrel
