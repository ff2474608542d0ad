// Saves a part of the X display as PNG: the run command's picture of the clock on a virtual display.
#include <cstdio>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStringList>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: zendrel_screenshot FILE.png X Y WIDTH HEIGHT\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0, args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    if (shot.isNull() || !shot.save(args[1], "PNG")) {
        std::fprintf(stderr, "zendrel_screenshot: cannot save %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
