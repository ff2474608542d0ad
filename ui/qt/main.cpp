// The Linux program: the application, the main window and the event loop.
#include <QApplication>
#include <QMessageBox>

#include <csignal>
#include <cstdio>
#include <string>

#include "echo/Privileges.h"
#include "ui/qt/BusWatchdog.h"
#include "ui/qt/CommandLine.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/PlatformChoice.h"
#include "ui/qt/ServiceProbe.h"
#include "ui/qt/SessionManagerLink.h"
#include "ui/qt/UnixSignals.h"

int main(int argc, char* argv[]) {
    // First of all, before Qt or anything else reads the environment to load code.
    zendrel::TEchoProcess echoProcess;
    if (const std::string why = zendrel::DropCapabilities(echoProcess); !why.empty()) {
        std::fprintf(stderr, "zendrel: %s\n", why.c_str());
        return 1;
    }
    // --help, --version and mistakes are answered before anything needs a display.
    if (const std::optional<int> status = zendrel::AnswerCommandLine(argc, argv)) return *status;
    if (const std::string why = zendrel::NoDisplayReason(argc, argv); !why.empty()) {
        std::fprintf(stderr, "zendrel: %s\n", why.c_str());
        return 1;
    }

    // Standard error may be a pipe whose reader has gone: a warning written there must not kill.
    std::signal(SIGPIPE, SIG_IGN);
    zendrel::ChooseQtPlatform();
    zendrel::UseOnlyARunningSessionBus();
    // Qt asks both the bus and the session manager with waits on the window's thread.
    const zendrel::TDesktopAtStart desktop = zendrel::UseOnlyAnsweringDesktopServices();
    zendrel::OutliveTheSessionManager();
    // Qt's shared-memory images make each repaint wait for a round trip to the X server; the
    // few hundred bytes that a tick changes go cheaper in the request itself.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zendrel");
    QApplication::setQuitOnLastWindowClosed(false);
    zendrel::TQuitOnSignals quitOnSignals;
    const zendrel::TBusWatchdog busWatchdog(desktop.Bus);

    zendrel::TFormServices services;
    if (echoProcess) services.EchoProcess = std::make_shared<zendrel::TEchoProcess>(std::move(echoProcess));
    std::unique_ptr<zendrel::TQtMainWindow> window;
    try {
        window = std::make_unique<zendrel::TQtMainWindow>(std::move(services), desktop.AssistiveTechnologyOn);
    } catch (const std::exception& error) {
        // Shown in the event loop, where a stop signal or the session's end closes it too.
        QMessageBox box(QMessageBox::Critical, "Zendrel", QString::fromLocal8Bit(error.what()));
        QObject::connect(&box, &QDialog::finished, [] { QCoreApplication::quit(); });
        box.show();
        app.exec();
        return 1;
    }
    QObject::connect(&quitOnSignals, &zendrel::TQuitOnSignals::endRequested, window.get(),
                     &zendrel::TQtMainWindow::ReportErrorsOnStandardError);
    // Every session save request saves: a global one asks to commit data, a local one to save
    // the state, and one of both kinds asks for each. The end is left to the session's end
    // (SIGTERM, or the session manager's Die, which quits Qt's loop the orderly way).
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(), &zendrel::TQtMainWindow::SaveForSession);
    QObject::connect(&app, &QGuiApplication::saveStateRequest, window.get(), &zendrel::TQtMainWindow::SaveForSession);
    window->show();
    return app.exec();
}
