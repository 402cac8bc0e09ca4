// ZULPRINT: the suite's print program.
//
// A report of the suite describes its pages in the print work file,
// WorkDir + "zulprint.tmp", and starts this program with no arguments; the
// file's DEVICE line says where the pages go (device.h): the preview on
// the terminal, a PDF or text file, or a CUPS printer queue. The work
// directory is found by the same session start-up as the module's, and the
// program's texts are translated through LOCALE\ZULPRINT.LNG.
//
// A relative file name (of the output, or FILE) names a file in the folder
// the user works in. Started with no arguments, as a module starts it, that
// is the terminal's work folder, where the terminal's own files are; with
// any argument the program was run by hand, and it is the current folder.
//
//   zulprint [--device TEXT] [--batch] [FILE]
//     --device TEXT  output to TEXT instead of the file's DEVICE line
//     --batch        never use the terminal: messages go to standard error
//     FILE           a print work file other than the session's
//
// The terminal is taken only when the preview or a message needs it, and
// given back as it was however the program ends; started by a module, the
// program ends when the module does (parent_watch.h). Exit status 0 when the
// output was made, 1 when it was not, 2 for a wrong command line.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "config/language.h"
#include "config/session.h"
#include "console/console.h"
#include "console/console_ui.h"
#include "console/too_small_notice.h"
#include "core/command_line.h"
#include "core/cp850.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/os/parent_watch.h"
#include "platform/os/posix_env.h"
#include "platform/terminal/terminal_backend.h"
#include "tools/zulprint/device.h"
#include "tools/zulprint/print_document.h"
#include "tools/zulprint/print_run.h"

namespace {

constexpr char kUsage[] =
    "usage: zulprint [--device TEXT] [--batch] [FILE]\n"
    "\n"
    "Prints the print work file (FILE, or the session's WorkDir + zulprint.tmp)\n"
    "on the device its DEVICE line names, or TEXT:\n"
    "  empty, PANTALLA, SCREEN, CON   preview on the terminal\n"
    "  NAME.PDF                       a PDF file (A4)\n"
    "  NAME.TXT, or any other path    a UTF-8 text file\n"
    "  PRN, LPT1 ... LPT9             the default CUPS printer\n"
    "  any other word                 the CUPS printer of that name\n"
    "An existing file is replaced only when this terminal's print program wrote\n"
    "it (ZULTMP/zulprint.reg); devices and FIFOs are written into. Unless named\n"
    "with --device, a file goes only into the user's own folders, never a dot file.\n"
    "With --batch the terminal is never used and messages go to standard error.\n"
    "Exits 0 when the output was made, 1 when it was not, 2 for a wrong command\n"
    "line. zulprint --version prints the version.\n";

// What the command line asks for.
struct CommandLine {
  std::optional<std::string> device_override;
  std::string file;
  bool batch = false;
};

// Reads the command line into `*line`, its texts as code page 850; the exit
// status when the program ends here (help, version, a wrong command line).
std::optional<int> ReadCommandLine(int argc, char** argv, CommandLine* line) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("zulprint %s\n", zul::kVersion);
      return 0;
    }
    std::string cp850;
    if (arg == "--batch") {
      line->batch = true;
    } else if (arg == "--device") {
      if (i + 1 >= argc)
        return zul::CommandLineError("zulprint", "option '--device' needs a value");
      if (!zul::Utf8ToCp850(argv[i + 1], &cp850)) {
        return zul::CommandLineError("zulprint",
                                     "--device \"" + std::string(argv[i + 1]) +
                                         "\" holds a character that code page 850 cannot hold");
      }
      line->device_override = cp850;
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return zul::CommandLineError("zulprint", zul::UnknownArgument(arg));
    } else if (!line->file.empty() || arg.empty()) {
      return zul::CommandLineError(
          "zulprint", arg.empty() ? std::string("an empty file name") : zul::UnknownArgument(arg));
    } else if (!zul::Utf8ToCp850(arg, &cp850)) {
      return zul::CommandLineError(
          "zulprint", "\"" + arg + "\" holds a character that code page 850 cannot hold");
    } else {
      line->file = cp850;
    }
  }
  return std::nullopt;
}

// Starts the terminal's session into `*session`, as the module does, from
// the installation's folder; empty when the program may go on, otherwise
// why it may not.
//
// The work folder holds the print work file and the record of what this
// terminal printed: one another user can write, or put another folder in
// the place of, is no place to take either from. It is held as it is
// judged, before its settings are read, so that the print work file, and
// the device it names, come from the folder judged: a folder put at its
// name afterwards is never read nor written. The module judges it too
// before it starts the program.
std::string StartTerminalSession(zul::PosixEnv& env, zul::Session* session) {
  if (const std::string problem =
          zul::HoldWorkDir(env, zul::NormaliseDirectory(env.GetEnv("ZULTMP")),
                           zul::NormaliseDirectory(env.GetEnv("ZULROOT")));
      !problem.empty()) {
    return problem;
  }
  *session = zul::StartSession(env);
  // As the module does: the session's own paths resolve against the
  // installation.
  if (!session->RootDir().empty()) env.ChangeDirectory(session->RootDir());
  if (const std::string problem = zul::HoldWorkDir(env, session->WorkDir(), session->RootDir());
      !problem.empty()) {
    return problem;
  }
  session->SetModuleName("ZULPRINT");
  // The settings and language that steer it are the installation's
  // administrator's; one a member of the group could change is refused.
  if (const std::string problem =
          zul::SteeringProblem(env, *session, {zul::LanguageFilePath(*session)});
      !problem.empty()) {
    return problem;
  }
  return "";
}

// The folder a relative output name is in: the folder the program was
// started in when run by hand, the terminal's work folder when a module
// started it.
std::string OutputFolder(zul::PosixEnv& env, const zul::Session& session, bool by_hand,
                         const std::string& start_folder) {
  if (by_hand) return start_folder;
  std::string installation;
  if (!zul::Utf8ToCp850(env.CurrentDirectory(), &installation)) installation.clear();
  return zul::print::OutputPath(installation, session.WorkDir());
}

// The terminal and what draws on it, held for the whole run; all null when
// there is none.
struct Terminal {
  std::unique_ptr<zul::TerminalBackend> backend;
  std::unique_ptr<zul::Console> console;
  std::unique_ptr<zul::ConsoleUi> ui;
};

// The terminal, for the preview, or for messages when a user is there: its
// console becomes context->ui.
Terminal OpenTerminal(zul::PosixEnv& env, const zul::Session& session, bool batch,
                      const zul::print::Device& device, zul::print::PrintContext* context) {
  Terminal terminal;
  if (!batch && (device.kind == zul::print::Device::Kind::kScreen || ::isatty(STDIN_FILENO))) {
    std::string log_error;
    std::unique_ptr<zul::File> screen_log = zul::OpenScreenLog(env, &log_error);
    if (!log_error.empty())
      std::fprintf(stderr, "zulprint: %s\n", zul::ShowControls(log_error).c_str());
    std::string terminal_error;
    terminal.backend = zul::TerminalBackend::Open(&terminal_error);
    if (terminal.backend && screen_log) terminal.backend->LogScreensTo(std::move(screen_log));
  }
  if (terminal.backend) {
    terminal.console = std::make_unique<zul::Console>(env, *terminal.backend);
    terminal.console->SetTooSmallNotice(zul::TooSmallNotice(context->translator));
    terminal.console->SetScreenReader(session.ScreenReader());
    terminal.ui = std::make_unique<zul::ConsoleUi>(env, *terminal.console, session);
    context->ui = terminal.ui.get();
  }
  return terminal;
}

}  // namespace

int main(int argc, char** argv) {
  // Started by a module, the program ends with it, giving the terminal back,
  // rather than stay on over the shell should the module be killed.
  if (argc == 1) zul::EndWithParent();
  CommandLine line;
  if (const std::optional<int> status = ReadCommandLine(argc, argv, &line)) return *status;

  zul::PosixEnv env;
  const bool by_hand = argc > 1;
  std::string start_folder;
  if (!zul::Utf8ToCp850(env.CurrentDirectory(), &start_folder)) start_folder.clear();
  zul::Session session;
  if (const std::string problem = StartTerminalSession(env, &session); !problem.empty()) {
    std::fprintf(stderr, "zulprint: %s\n", zul::ShowControls(problem).c_str());
    return 1;
  }
  zul::Translator translator(env, session);
  zul::print::PrintContext context(env, session, translator);
  context.printers = zul::print::FindPrinterPrograms(env);
  context.device_named = line.device_override.has_value();
  context.output_folder = OutputFolder(env, session, by_hand, start_folder);

  const std::string file = line.file.empty() ? session.WorkDir() + "zulprint.tmp"
                                             : zul::print::OutputPath(start_folder, line.file);
  zul::print::PrintDocument document;
  std::string error;
  const bool opened = document.Open(env, file, &error);
  const std::string device_text = line.device_override ? *line.device_override : document.Device();
  const zul::print::Device device = zul::print::MapDevice(device_text);
  const Terminal terminal = OpenTerminal(env, session, line.batch, device, &context);

  int status;
  if (!opened) {
    context.Tell(context.Tr("NO ES POT LLEGIR EL FITXER D'IMPRESSI\xE0 ") + file + ": " + error);
    status = 1;
  } else {
    status = zul::print::RunPrint(context, document, device_text);
  }
  // A message may quote the work file's device or a file's name: its
  // controls are shown to the terminal, never obeyed.
  for (const std::string& message : context.told) {
    std::fprintf(stderr, "zulprint: %s\n", zul::ShowControls(zul::Cp850ToUtf8(message)).c_str());
  }
  return status;
}
