/*
 * Builds the two-line complaint about a bad command line, writes it to standard error and returns
 * exit status 2; UnknownArgument words the first line for an argument nobody takes.
 */
#include "core/command_line.h"

#include <cstdio>

#include "core/text.h"

namespace zul {

std::string CommandLineErrorText(std::string_view program, std::string_view message) {
  std::string text(program);
  text += ": ";
  // The message may quote an argument: its controls are shown, not sent.
  text += ShowControls(message);
  text += "\nTry '";
  text += program;
  text += " --help' for more information.\n";
  return text;
}

int CommandLineError(std::string_view program, std::string_view message) {
  std::fputs(CommandLineErrorText(program, message).c_str(), stderr);
  return kCommandLineError;
}

std::string UnknownArgument(std::string_view arg) {
  // A lone "-" fails the size test, so it counts as an unexpected argument rather than an unknown
  // option.
  if (arg.size() > 1 && arg[0] == '-') return "unknown option '" + std::string(arg) + "'";
  return "unexpected argument '" + std::string(arg) + "'";
}

}  // namespace zul
