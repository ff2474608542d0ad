// The yardstick for the program's footprint: the least Qt 6 Widgets clock with the same window.
//
// A frameless tool window with one label under the same menu bar (File, Shard, Options with the
// same items), 136 x 48 below the menu, updating its label every second from a plain timer so
// that its idle cost includes the same one wake-up a second.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

#include "clock/Catalogue.h"
#include "ui/FormDescription.h"

namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <class Items>
void AddItems(QMenu* menu, const Items& items) {
    for (const auto& item : items) {
        if (item.Caption == "-") {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(Q(item.Caption));
        if constexpr (requires { item.Visible; }) action->setVisible(item.Visible);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace zendrel;
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(Q(FormCaption));
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);

    // A 12 px menu font, so the three titles fit in one row of the narrow window.
    QFont menuFont = window.font();
    menuFont.setPixelSize(FontPixels);
    window.menuBar()->setFont(menuFont);
    AddItems(window.menuBar()->addMenu(Q(FileTitle.Caption)), FileMenu);
    AddItems(window.menuBar()->addMenu(Q(ShardTitle.Caption)), ClockEntries());
    AddItems(window.menuBar()->addMenu(Q(OptionTitle.Caption)), OptionMenu);

    auto* label = new QLabel;
    label->setFixedSize(ClientWidth, ClientHeight);
    window.setCentralWidget(label);
    window.move(FormLeft, FormTop);

    const auto showTime = [label] { label->setText(QDateTime::currentDateTime().toString("yyyy/MM/dd hh:mm:ss")); };
    showTime();  // the first frame shows the time, as every peer's does
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, label, showTime);
    timer.start(1000);

    window.show();
    return app.exec();
}
