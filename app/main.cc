// qorventa: the address listing of the suite's horizontal-property communities.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/batch_console.h"
#include "app/main_sequence.h"
#include "app/server_notices.h"
#include "console/console.h"
#include "core/command_line.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/os/posix_env.h"
#include "platform/terminal/terminal_backend.h"

namespace {

constexpr char kUsage[] =
    "usage: qorventa\n"
    "       qorventa --batch COPIES\n"
    "\n"
    "The address listing of the horizontal-property communities: asks for the\n"
    "number of copies and a confirmation, writes the pages to ZULTMP/zulprint.tmp\n"
    "and starts the suite's print program ZULEXE/ZULPRINT to show or print them.\n"
    "Leaving the form with Esc before answering S prints nothing; Esc or Ctrl+C\n"
    "while the pages are being made asks whether to stop the listing.\n"
    "\n"
    "With --batch COPIES (1 to 99) the listing is made in that many copies\n"
    "without a terminal, a form or a question, for a script or cron: the print\n"
    "program writes to the output device (Sortida in NuriTerm.ini) of the\n"
    "terminal folder ZULTMP names, which must be set; the device must be a\n"
    "printer or a file, not the preview. Nothing waits for a key: each message\n"
    "goes to standard error as one line, and a data file another program keeps\n"
    "to itself is waited for 60 seconds at most.\n"
    "\n"
    "The installation is found through the environment:\n"
    "  ZULROOT  installation root, ending with a separator (/srv/nuri/)\n"
    "  ZULEXE   folder of the suite's programs, ending with a separator\n"
    "  ZULTMP   this terminal's work folder, ending with a separator\n"
    "A folder given without its final separator gets one.\n"
    "zulinst sets up an installation and prints the values to set.\n"
    "\n"
    "Exits 0 when the listing was printed, or when there was nothing to do or\n"
    "the user chose to stop (Esc on the form or on a file held elsewhere, or\n"
    "stopping the listing); 1 when the terminal cannot be used; 2 when ZULROOT\n"
    "or ZULTMP is not set, ZULROOT holds no installation (no Nuri.ini), the\n"
    "form-definition file is missing or wrong, the command line is not\n"
    "understood or --batch finds the preview as the output device; 3 when the\n"
    "listing failed: a data file could not be opened (a missing one among\n"
    "them), a data file or the server failed during the listing, the print work\n"
    "file could not be written whole, or the print program could not start or\n"
    "failed. A listing the data server refused ends with the refusal's own\n"
    "status: 10 to 19 worth trying again later (10 no server reached or the\n"
    "connection lost, 11 starting up, shutting down or recovering, 12 every\n"
    "connection taken, 13 no writes), 20 to 29 a setting or the server's\n"
    "administrator must change something (20 login refused, 21 no pg_hba.conf\n"
    "line, 22 TLS failed, 23 privilege missing, 24 table altered, 25 refused\n"
    "for a reason of its own, 26 no server could be asked: the setting or the\n"
    "client library); man qorventa.\n"
    "qorventa --version prints the version.\n";

// One line of the program's own to standard error. It may quote a path from
// the environment, a file's text or the server's words: their control
// characters are shown, never obeyed by the terminal.
void Tell(const std::string& line) {
  std::fprintf(stderr, "qorventa: %s\n", zul::ShowControls(line).c_str());
}

// The copies --batch asks for; nullopt, after telling why, when the text
// is not a number from 1 to kMaxBatchCopies.
std::optional<int16_t> BatchCopies(const std::string& text) {
  int copies = 0;
  const bool digits = !text.empty() && text.size() <= 3 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  if (digits) copies = std::stoi(text);
  if (copies < 1 || copies > zul::kMaxBatchCopies) {
    zul::CommandLineError("qorventa", "--batch takes the number of copies, 1 to " +
                                          std::to_string(zul::kMaxBatchCopies) + ", not \"" +
                                          zul::ShowControls(text) + "\"");
    return std::nullopt;
  }
  return static_cast<int16_t>(copies);
}

// The listing without a terminal: every message is a line on standard
// error, and the exit status tells the outcome.
int RunBatch(int16_t copies) {
  std::string error;
  zul::ServerNotices notices;
  std::string log_failure;
  const auto told_at_end = [&] {
    if (!log_failure.empty()) Tell(log_failure);
    std::fputs(notices.Text("qorventa: server: ").c_str(), stderr);
  };
  zul::PosixEnv env;
  zul::BatchBackend nobody(env);
  zul::Console console(env, nobody);
  zul::Session session;
  zul::BatchRun batch;
  batch.copies = copies;
  batch.tell = [](const std::string& line) { Tell(line); };
  const int code = zul::RunMainSequence(
      env, console, &session, &error,
      [&](int exit_code) {
        told_at_end();
        std::exit(exit_code);
      },
      [&notices](const std::string& line) { notices.Add(line); },
      [&log_failure](const std::string& line) {
        if (log_failure.empty()) log_failure = line;
      },
      &batch);
  if (!error.empty()) Tell(error);
  told_at_end();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("qorventa %s\n", zul::kVersion);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "--batch") {
    if (argc != 3) {
      return zul::CommandLineError("qorventa", argc == 2 ? "--batch needs the number of copies"
                                                         : zul::UnknownArgument(argv[3]));
    }
    const std::optional<int16_t> copies = BatchCopies(argv[2]);
    return copies ? RunBatch(*copies) : zul::kCommandLineError;
  }
  if (argc > 1) return zul::CommandLineError("qorventa", zul::UnknownArgument(argv[1]));
  std::string error;
  int code = 0;
  zul::ServerNotices notices;
  constexpr char kNoticePrefix[] = "qorventa: server: ";
  // The run's first failure to write the insert log, told as the notices.
  std::string log_failure;
  const auto told_at_end = [&] {
    if (!log_failure.empty()) Tell(log_failure);
    std::fputs(notices.Text(kNoticePrefix).c_str(), stderr);
  };
  {
    zul::PosixEnv env;
    // Told before the screen is taken, so that the line stays on the terminal.
    std::unique_ptr<zul::File> screen_log = zul::OpenScreenLog(env, &error);
    if (!error.empty()) Tell(error);
    error.clear();
    // The terminal is restored when `terminal` goes, at exit() and on signals.
    std::unique_ptr<zul::TerminalBackend> terminal = zul::TerminalBackend::Open(&error);
    if (!terminal) {
      Tell(error);
      return 1;
    }
    if (screen_log) terminal->LogScreensTo(std::move(screen_log));
    zul::Console console(env, *terminal);
    zul::Session session;
    code = zul::RunMainSequence(
        env, console, &session, &error,
        [&](int exit_code) {
          // The record layer's orderly stop: the screen as it is, the
          // terminal back, the server's words, then the end.
          console.Flush();
          terminal.reset();
          told_at_end();
          std::exit(exit_code);
        },
        [&notices](const std::string& line) { notices.Add(line); },
        [&log_failure](const std::string& line) {
          if (log_failure.empty()) log_failure = line;
        });
    console.Flush();
  }
  // Written once the terminal is back, so that the line stays on it.
  if (!error.empty()) Tell(error);
  told_at_end();
  return code;
}
