// A wrong command line, told the way GNU tools tell it: one line naming
// what was wrong, one line pointing at --help, exit status 2.
#ifndef ZUL_CORE_COMMAND_LINE_H_
#define ZUL_CORE_COMMAND_LINE_H_

#include <string>
#include <string_view>

namespace zul {

// The exit status of a program given a command line it cannot take.
inline constexpr int kCommandLineError = 2;

// The two lines for `program` (its name, "zuldb") and what was wrong, each
// ending with a line feed.
std::string CommandLineErrorText(std::string_view program, std::string_view message);

// Writes those lines to standard error; returns kCommandLineError.
int CommandLineError(std::string_view program, std::string_view message);

// The message for an argument the program does not know: an option
// ("-x", "--x") is an unknown option, anything else an unexpected argument.
std::string UnknownArgument(std::string_view arg);

}  // namespace zul

#endif  // ZUL_CORE_COMMAND_LINE_H_
