// The Linux program: the application, the main window and the event loop.
#include <QApplication>
#include <QMessageBox>

#include "ui/qt/MainWindow.h"
#include "ui/qt/PlatformChoice.h"
#include "ui/qt/UnixSignals.h"

int main(int argc, char* argv[]) {
    zendrel::ChooseQtPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zendrel");
    QApplication::setQuitOnLastWindowClosed(false);
    zendrel::TQuitOnSignals quitOnSignals;
    // The session ending closes the window the same orderly way as Exit.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, &QCoreApplication::quit);

    std::unique_ptr<zendrel::TQtMainWindow> window;
    try {
        window = std::make_unique<zendrel::TQtMainWindow>();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, "Zendrel", QString::fromLocal8Bit(error.what()));
        return 1;
    }
    window->show();
    return app.exec();
}
