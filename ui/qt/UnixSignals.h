// Ends the event loop in order when the process is asked to stop by a signal or the session's end.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace zendrel {

// While it lives, SIGTERM, SIGINT and SIGHUP quit the application's event loop, so the program shuts
// down the same way as after Exit; a second one ends the process at once, whatever it is doing.
class TQuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit TQuitOnSignals(QObject* parent = nullptr);
    ~TQuitOnSignals() override;

    // Ends every event loop that runs, a box's included, for the system (a signal, the session's
    // end), after endRequested.
    void QuitUnattended();

signals:
    // The end comes from the system: nobody may be there to answer a box.
    void endRequested();

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zendrel
