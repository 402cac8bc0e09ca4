// zulform: the installers' companion for a module's form-definition file
// (FORMS\MODULE.QFM under the installation root).
//
//   zulform check FILE          names every problem the program would refuse
//   zulform show FILE [FORM]    runs a form in the terminal
//
// FILE is a host path in UTF-8. `check` reads it with the program's own
// reader, texts untranslated, and prints each problem with its line in
// UTF-8; the exit code is 0 for a sound file, 1 otherwise and 2 for a
// command line it does not understand.
#include <cstdio>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/cp850.h"
#include "core/text.h"
#include "core/version.h"
#include "forms/form_definition.h"
#include "platform/os/posix_env.h"
#include "tools/zulform/show.h"

namespace zul {
namespace {

constexpr char kUsage[] =
    "usage: zulform check FILE\n"
    "       zulform show FILE [FORM]\n"
    "\n"
    "Companion program for the form-definition file of a module of the suite\n"
    "(FORMS/MODULE.QFM under the installation root).\n"
    "\n"
    "  check FILE        reads FILE as the program does and names every problem\n"
    "                    it finds, with its line. Exits 0 when the file is sound\n"
    "                    (and prints how many forms, fields and lookups it has),\n"
    "                    1 otherwise. Texts are checked as written, in Catalan;\n"
    "                    the program checks their translations when it loads\n"
    "                    the file in another language.\n"
    "  show FILE [FORM]  runs form FORM (1 when left out) of FILE in the terminal\n"
    "                    with the installation's session (language, colours,\n"
    "                    help); on leaving prints the key and the field values\n"
    "                    in UTF-8.\n"
    "\n"
    "Exits 2 when the command line is not understood. zulform --version prints\n"
    "its version.\n";

constexpr int kSound = 0;
constexpr int kFaulty = 1;
constexpr int kUsageError = 2;

std::string Counted(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

int Check(Env& env, const std::vector<std::string>& args) {
  // The name as the messages quote it: a terminal reads them.
  const std::string shown_path = ShowControls(args[0]);
  std::string path;
  if (!Utf8ToCp850(args[0], &path)) {
    std::fprintf(stderr, "zulform: \"%s\" holds a character that code page 850 cannot hold\n",
                 shown_path.c_str());
    return kUsageError;
  }
  FormTables tables;
  std::vector<FormDefinitionError> errors;
  if (!ReadFormDefinitionFile(env, path, /*translate=*/{}, &tables, &errors,
                              /*all_errors=*/true)) {
    for (const FormDefinitionError& error : errors) {
      if (error.line == 0) {
        std::fprintf(stderr, "zulform: %s\n", ShowControls(error.message).c_str());
      } else {
        std::fprintf(stderr, "%s:%d: %s\n", shown_path.c_str(), error.line,
                     ShowControls(error.message).c_str());
      }
    }
    std::fprintf(stderr, "zulform: %s found in %s\n",
                 Counted(static_cast<int>(errors.size()), "problem").c_str(), shown_path.c_str());
    return kFaulty;
  }
  int fields = 0;
  for (int16_t form = 1; form <= tables.FormCount(); ++form) {
    fields += tables.GetForm(form).field_count;
  }
  std::printf("%s: %s, %s, %s\n", shown_path.c_str(), Counted(tables.FormCount(), "form").c_str(),
              Counted(fields, "field").c_str(), Counted(tables.LookupCount(), "lookup").c_str());
  return kSound;
}

// The subcommands, each with the number of arguments it takes after its name.
struct Command {
  const char* name;
  size_t min_args;
  size_t max_args;
  int (*run)(Env& env, const std::vector<std::string>& args);
};

int Show(Env&, const std::vector<std::string>& args) {
  int form = 1;
  if (args.size() == 2) {
    const std::string& text = args[1];
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
      return CommandLineError("zulform",
                              "the form must be a number from 1, found \"" + text + "\"");
    }
    form = std::stoi(text);
  }
  return RunZulformShow(args[0], form);
}

constexpr Command kCommands[] = {
    {"check", 1, 1, Check},
    {"show", 1, 2, Show},
};

int Run(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return kSound;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("zulform %s\n", kVersion);
    return kSound;
  }
  if (args.empty()) return CommandLineError("zulform", "check or show expected");
  for (const Command& command : kCommands) {
    if (args[0] != command.name) continue;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (rest.size() < command.min_args) {
      return CommandLineError("zulform", "zulform " + args[0] + " needs a FILE");
    }
    if (rest.size() > command.max_args) {
      return CommandLineError("zulform", UnknownArgument(rest[command.max_args]));
    }
    PosixEnv env;
    return command.run(env, rest);
  }
  if (args[0].starts_with("-")) return CommandLineError("zulform", UnknownArgument(args[0]));
  return CommandLineError("zulform", "unknown command '" + args[0] + "'");
}

}  // namespace
}  // namespace zul

int main(int argc, char** argv) {
  return zul::Run(std::vector<std::string>(argv + 1, argv + argc));
}
