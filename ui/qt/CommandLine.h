// The program's command line: answered before anything needs a display.
#pragma once

#include <QStringList>

#include <optional>
#include <string>

namespace zendrel {

// What the command line asks for: the exit status and the texts for standard output and
// standard error when it is answered without starting the clock, no exit status when the clock
// should start (Qt's own options are left for QApplication).
struct TCommandLineAnswer {
    std::optional<int> ExitStatus;
    std::string Output;
    std::string Error;
};

// The status for a command line the program does not understand.
constexpr int UsageErrorStatus = 2;

// arguments[0] is the program itself, as in argv.
TCommandLineAnswer ReadCommandLine(const QStringList& arguments);

// Reads argv, prints what the answer says, and gives the status to exit with when the clock
// should not start.
std::optional<int> AnswerCommandLine(int argc, char* argv[]);

}  // namespace zendrel
