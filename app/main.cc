// qorventa: the address listing of the suite's horizontal-property communities.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/main_sequence.h"
#include "console/console.h"
#include "platform/posix_env.h"
#include "platform/terminal_backend.h"

int main() {
  std::string error;
  int code = 0;
  {
    // The terminal is restored when `terminal` goes, at exit() and on signals.
    std::unique_ptr<zul::TerminalBackend> terminal = zul::TerminalBackend::Open(&error);
    if (!terminal) {
      std::fprintf(stderr, "qorventa: %s\n", error.c_str());
      return 1;
    }
    zul::PosixEnv env;
    zul::Console console(env, *terminal);
    zul::Session session;
    code = zul::RunMainSequence(env, console, &session, &error, [&console](int exit_code) {
      // The record layer's orderly stop: the screen as it is, then the end.
      console.Flush();
      std::exit(exit_code);
    });
    console.Flush();
  }
  // Written once the terminal is back, so that the line stays on it.
  if (!error.empty()) std::fprintf(stderr, "qorventa: %s\n", error.c_str());
  return code;
}
