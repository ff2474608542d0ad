// The Linux program: the application, the main window and the event loop.
#include <QApplication>
#include <QMessageBox>

#include "ui/qt/MainWindow.h"
#include "ui/qt/UnixSignals.h"

int main(int argc, char* argv[]) {
    // The layout is made in pixels for 96 dpi and is not scaled.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Qt's shared-memory images make each repaint wait for a round trip to the X server; the
    // few hundred bytes that a tick changes go cheaper in the request itself.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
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
