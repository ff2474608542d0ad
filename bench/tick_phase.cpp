// Tick phase: how long after the true second the real window changes its date-time label, and
// whether any second is skipped or repeated.
//
// tick_phase [TICKS] [--ping]   (default 125, at least 2; runs offscreen, about TICKS + 1 seconds)
// With --ping a Ping of the checked entry's server (the system's ICMP) is asked for at every tick,
// so that one is nearly always in flight; run it where that server never answers.
// Prints "name value" lines: ticks, median_ms, p99_ms, max_ms, skipped, repeated, wakeups_per_tick.
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/ui/UiTestSupport.h"
#include "ui/qt/MainWindow.h"

namespace {

using namespace zendrel;
using Clock = std::chrono::system_clock;

struct TChange {
    Clock::time_point At;
    std::string Text;
};

// The real window, with each change of the date-time label stamped by the wall clock first.
class TTimedWindow : public TQtMainWindow {
public:
    using TQtMainWindow::TQtMainWindow;
    std::vector<TChange> Changes;
    bool PingEachTick = false;

    void SetLabelText(TLabelId label, const std::string& text) override {
        if (label == TLabelId::Label1) {
            Changes.push_back({Clock::now(), text});
            // After the tick, as a user's menu command would come; ignored while one is in flight.
            if (PingEachTick) QMetaObject::invokeMethod(this, [this] { Form().Ping1Click(); }, Qt::QueuedConnection);
        }
        TQtMainWindow::SetLabelText(label, text);
    }
};

// The UTC second that a date-time text shows; it is Japan time, nine hours ahead.
std::chrono::sys_seconds ShownSecond(const std::string& text) {
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%d/%u/%u %u:%u:%u", &year, &month, &day, &hour, &minute, &second) != 6) {
        std::fprintf(stderr, "tick_phase: unreadable date-time text '%s'\n", text.c_str());
        std::exit(1);
    }
    const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return date + std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second} -
           std::chrono::hours{9};
}

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double p) {
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

int main(int argc, char* argv[]) {
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 125;
    const bool ping = argc > 2 && std::string(argv[2]) == "--ping";
    if (ticks < 2 || (argc > 2 && !ping)) {
        std::fprintf(stderr, "usage: tick_phase [TICKS] [--ping]   (TICKS >= 2, default 125)\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;  // the settings file goes here, not beside the binary
    if (!folder.isValid()) {
        std::fprintf(stderr, "tick_phase: cannot make a temporary folder\n");
        return 1;
    }

    TFormServices services = TestServices(folder.path().toStdString());
    if (ping) services.CreateEcho = nullptr;  // the system's ICMP
    TTimedWindow window(std::move(services));
    window.PingEachTick = ping;
    // Counted from the wake-up that shows the first second, so that perfect ticking gives one per tick.
    long wakeups = 0;
    QObject::connect(&window.Timer1(), &QTimer::timeout, &app, [&] {
        if (!window.Changes.empty()) ++wakeups;
        if (window.Changes.size() >= static_cast<std::size_t>(ticks)) QCoreApplication::quit();
    });
    window.show();
    app.exec();

    std::vector<double> lateness;
    long skipped = 0, repeated = 0;
    std::chrono::sys_seconds previous{};
    for (std::size_t i = 0; i < window.Changes.size(); ++i) {
        const TChange& change = window.Changes[i];
        const std::chrono::sys_seconds shown = ShownSecond(change.Text);
        lateness.push_back(std::chrono::duration<double, std::milli>(change.At - shown).count());
        // A change later than the next wall second left the previous second shown twice over.
        repeated += (std::chrono::floor<std::chrono::seconds>(change.At) - shown).count();
        if (i > 0) {
            const auto step = (shown - previous).count();
            if (step > 1) skipped += step - 1;
            if (step < 1) ++repeated;
        }
        previous = shown;
    }
    std::sort(lateness.begin(), lateness.end());

    std::printf("ticks %zu\n", lateness.size());
    std::printf("median_ms %.2f\n", Percentile(lateness, 50));
    std::printf("p99_ms %.2f\n", Percentile(lateness, 99));
    std::printf("max_ms %.2f\n", lateness.back());
    std::printf("skipped %ld\n", skipped);
    std::printf("repeated %ld\n", repeated);
    std::printf("wakeups_per_tick %.2f\n", static_cast<double>(wakeups) / static_cast<double>(lateness.size()));
    return 0;
}
