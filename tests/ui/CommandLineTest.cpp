// The command line: which arguments start the clock, which are answered, which are refused.
#include "ui/qt/CommandLine.h"

#include <gtest/gtest.h>

namespace zendrel {
namespace {

constexpr int Start = -1;  // the clock starts: no exit status

struct CommandLineCase {
    QStringList Arguments;  // after the program's own name
    int Status;             // Start, or the exit status
    const char* Output;     // a part of standard output
    const char* Error;      // a part of standard error
};

const CommandLineCase Cases[] = {
    {{}, Start, "", ""},
    // Qt's own options, with one dash or two, their values apart or after "=".
    {{"-platform", "offscreen"}, Start, "", ""},
    {{"--platform", "xcb"}, Start, "", ""},
    {{"-display", ":1", "-session", "1-2-3", "-name", "clock"}, Start, "", ""},
    {{"-style=fusion", "-stylesheet", "look.qss"}, Start, "", ""},
    {{"-qwindowgeometry", "136x48+10+10", "-geometry", "+0+0", "-qwindowtitle", "Clock"}, Start, "", ""},
    {{"-reverse", "-widgetcount", "-sync"}, Start, "", ""},
    // A value that looks like an option belongs to the option before it.
    {{"-title", "-v"}, Start, "", ""},
    {{"--help"}, 0, "Usage: zendrel [options]", ""},
    {{"-h"}, 0, "  -v, --version", ""},
    {{"-platform", "offscreen", "--help"}, 0, "Usage: zendrel [options]", ""},
    {{"--help-all"}, 0, "--platform <name>", ""},
    {{"--version"}, 0, "zendrel " ZENDREL_VERSION "\n", ""},
    {{"-v"}, 0, "zendrel " ZENDREL_VERSION "\n", ""},
    {{"--bogus"}, UsageErrorStatus, "", "zendrel: Unknown option 'bogus'."},
    {{"-x"}, UsageErrorStatus, "", "Unknown option 'x'."},
    {{"-hv"}, UsageErrorStatus, "", "Unknown option 'hv'."},
    {{"-platform"}, UsageErrorStatus, "", "Missing value after '-platform'."},
    {{"-version=2"}, UsageErrorStatus, "", "Unexpected value after '-version'."},
    {{"stray"}, UsageErrorStatus, "", "Unexpected argument 'stray'."},
    {{"--", "-v"}, UsageErrorStatus, "", "Unexpected argument '-v'."},
    {{"--help", "--bogus"}, UsageErrorStatus, "", "Try 'zendrel --help'"},
};

TEST(ReadCommandLine, StartsAnswersOrRefuses) {
    for (const CommandLineCase& c : Cases) {
        const TCommandLineAnswer answer = ReadCommandLine(QStringList{"zendrel"} + c.Arguments);
        const std::string what = c.Arguments.join(' ').toStdString();
        EXPECT_EQ(answer.ExitStatus.value_or(Start), c.Status) << what;
        EXPECT_NE(answer.Output.find(c.Output), std::string::npos) << what << ": " << answer.Output;
        EXPECT_NE(answer.Error.find(c.Error), std::string::npos) << what << ": " << answer.Error;
        // Nothing is printed unless the command line is answered; errors go to standard error only.
        EXPECT_EQ(answer.Output.empty(), c.Status != 0) << what;
        EXPECT_EQ(answer.Error.empty(), c.Status != UsageErrorStatus) << what;
    }
}

TEST(ReadCommandLine, HelpListsQtsOptionsOnlyWhenAskedForAll) {
    const std::string help = ReadCommandLine({"zendrel", "--help"}).Output;
    const std::string all = ReadCommandLine({"zendrel", "--help-all"}).Output;
    EXPECT_EQ(help.find("--platform"), std::string::npos);
    for (const char* option : {"--display <display>", "--session <id>", "--style <style>", "-h, --help"})
        EXPECT_NE(all.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace zendrel
