// The program's command line: --help, --version, errors, and Qt's own options let through.
#include "ui/qt/CommandLine.h"

#include <QCommandLineParser>

#include <cstdio>

namespace zendrel {
namespace {

// The options every Qt program takes, which QApplication reads and removes from argv later.
// They are accepted here so that they are not reported as unknown.
struct TQtOption {
    const char* Name;
    const char* ValueName;  // nullptr for a switch
    const char* Description;
};
constexpr TQtOption QtOptions[] = {
    {"platform", "name", "Qt's platform plugin: xcb (X11), wayland, offscreen..."},
    {"platformpluginpath", "path", "Folder to load platform plugins from."},
    {"platformtheme", "name", "Qt's platform theme."},
    {"plugin", "name", "Extra Qt plugin to load."},
    {"display", "display", "The X display to use instead of $DISPLAY."},
    {"session", "id", "Restore the desktop session with this identifier."},
    {"style", "style", "Qt widget style (Fusion, Windows...)."},
    {"stylesheet", "file", "Qt style sheet for the widgets."},
    {"geometry", "geometry", "X11 geometry of the first window."},
    {"qwindowgeometry", "geometry", "Geometry of the first window."},
    {"title", "title", "X11 title of the first window."},
    {"qwindowtitle", "title", "Title of the first window."},
    {"icon", "icon", "X11 icon of the first window."},
    {"qwindowicon", "icon", "Icon of the first window."},
    {"name", "name", "X11 resource name of the program."},
    {"visual", "id", "X11 visual to use."},
    {"qmljsdebugger", "options", "Qt's QML debugger."},
    {"reverse", nullptr, "Lay the window out right to left."},
    {"testability", nullptr, "Load Qt's testability plugin."},
    {"widgetcount", nullptr, "Print the number of widgets left at exit."},
    {"sync", nullptr, "Talk to the X server synchronously."},
    {"nograb", nullptr, "Never grab the mouse or keyboard."},
    {"dograb", nullptr, "Grab the mouse and keyboard even in a debugger."},
};

constexpr char ProgramDescription[] =
    "A tiny world clock for game shards: the date and time at the chosen shard or zone, its\n"
    "daily maintenance hour, and the ICMP round trip to its server on command.\n"
    "Qt's own options (-platform, -display, -session, -style...) are accepted as well;\n"
    "--help-all lists them. See zendrel(1) for the settings file and Ping's permissions.";

void AddOptions(QCommandLineParser& parser, bool showQtOptions) {
    // Qt's options are written with one dash (-platform xcb, -style=fusion).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(ProgramDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    for (const TQtOption& qt : QtOptions) {
        QCommandLineOption option(qt.Name, qt.Description);
        if (qt.ValueName) option.setValueName(qt.ValueName);
        if (!showQtOptions) option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The parser's help with the usage line naming the program as users type it: Qt would put
// argv[0] there, or a placeholder while no application object exists.
std::string HelpText(const QCommandLineParser& parser) {
    const QString text = parser.helpText();
    return "Usage: zendrel [options]" + text.mid(text.indexOf('\n')).toStdString();
}

TCommandLineAnswer UsageError(const QString& what) {
    return {UsageErrorStatus, "", "zendrel: " + what.toStdString() + "\nTry 'zendrel --help' for more information.\n"};
}

}  // namespace

TCommandLineAnswer ReadCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    AddOptions(parser, false);
    if (!parser.parse(arguments)) return UsageError(parser.errorText());
    if (parser.isSet("help-all")) {
        QCommandLineParser all;
        AddOptions(all, true);
        return {0, HelpText(all), ""};
    }
    if (parser.isSet("help")) return {0, HelpText(parser), ""};
    if (parser.isSet("version")) return {0, "zendrel " ZENDREL_VERSION "\n", ""};
    if (!parser.positionalArguments().isEmpty())
        return UsageError("Unexpected argument '" + parser.positionalArguments().constFirst() + "'.");
    return {};
}

std::optional<int> AnswerCommandLine(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const TCommandLineAnswer answer = ReadCommandLine(arguments);
    std::fputs(answer.Output.c_str(), stdout);
    std::fputs(answer.Error.c_str(), stderr);
    return answer.ExitStatus;
}

}  // namespace zendrel
