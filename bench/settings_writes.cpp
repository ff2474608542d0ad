// Settings writes in a minute of normal use: how many times zendrel.ini is written for a drag and
// a few menu choices, which should be once per change however many events a change brings.
//
// settings_writes [SECONDS]   (default 60, at least 30; on the X display named by DISPLAY, where
// the window's place is known from the server's reports, as in use)
// The window is dragged at 5 s (40 moves over 2 s, as a window manager reports a drag), a shard is
// chosen at 15 s, Stay On Top at 20 s and ALL Japan again at 25 s. Each write replaces the file
// by a rename, which inotify reports. Prints "name value" lines: seconds, changes, writes.
#include <QAction>
#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/ui/UiTestSupport.h"
#include "ui/qt/MainWindow.h"

int main(int argc, char* argv[]) {
    using namespace zendrel;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds < 30) {
        std::fprintf(stderr, "usage: settings_writes [SECONDS]   (SECONDS >= 30, default 60)\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (!folder.isValid() || watch < 0 ||
        inotify_add_watch(watch, folder.path().toLocal8Bit().constData(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        std::fprintf(stderr, "settings_writes: cannot watch a temporary folder\n");
        return 1;
    }
    int writes = 0;
    QSocketNotifier notifier(watch, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        while ((length = read(watch, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The finished file lands under its own name: renamed into place, or written in place.
                if (event->len && std::strcmp(event->name, "zendrel.ini") == 0) ++writes;
                at += sizeof(inotify_event) + event->len;
            }
        }
    });

    TQtMainWindow window(TestServices(folder.path().toStdString()));
    window.show();
    int changes = 0;
    QTimer::singleShot(5000, [&] {
        ++changes;
        for (int i = 1; i <= 40; ++i) QTimer::singleShot(i * 50, [&window, i] { window.move(210 + 2 * i, 344 + i); });
    });
    const auto choose = [&](int ms, const char* item) {
        QTimer::singleShot(ms, [&window, &changes, item] {
            ++changes;
            window.Item(item)->trigger();
        });
    };
    choose(15000, "Europa1");
    choose(20000, "StayOnTop1");
    choose(25000, "ALLJapan1");
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();

    std::printf("seconds %d\n", seconds);
    std::printf("changes %d\n", changes);
    std::printf("writes %d\n", writes);
    return 0;
}
