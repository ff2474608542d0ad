// Runs a number of clock ticks on the real window offscreen, each with its repaint: the unit
// that an instruction count under callgrind divides by.
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "clock/ClockTick.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/qt/MainWindow.h"

namespace {

zendrel::TLocalDateTime gNow{2026, 12, 15, 17, 59, 0};

void AdvanceOneSecond() {
    if (++gNow.Second < 60) return;
    gNow.Second = 0;
    if (++gNow.Minute < 60) return;
    gNow.Minute = 0;
    gNow.Hour = static_cast<uint16_t>((gNow.Hour + 1) % 24);
}

// Kept out of line so that callgrind can count it alone (--toggle-collect=RunTicks*).
[[gnu::noinline]] void RunTicks(zendrel::TQtMainWindow& window, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        AdvanceOneSecond();
        window.Form().Timer1Timer();
        QCoreApplication::processEvents();
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zendrel-tick-cost";
    std::filesystem::create_directories(folder);
    zendrel::TFormServices services = zendrel::TestServices(folder.string());
    services.Now = [] { return zendrel::UtcAt(gNow); };
    zendrel::TQtMainWindow window(std::move(services));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    window.Timer1().stop();
    RunTicks(window, 5);  // the first ticks change every label; measure the steady state after
    RunTicks(window, ticks);
    std::printf("%d ticks\n", ticks);
    std::filesystem::remove_all(folder);
    return 0;
}
