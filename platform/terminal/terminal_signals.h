// Signals and job control of the terminal backend (terminal_backend.h).
//
// Every signal whose default action ends the process gives the terminal
// back before the process ends of it: SIGHUP, SIGINT, SIGQUIT, SIGILL,
// SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
// SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
// SIGSYS and the real-time signals. The signal then takes its previous
// course (by default it ends the process, so the exit status names it).
// SIGXFSZ is ignored instead: a write past the file-size limit fails with
// EFBIG and the program reports it as any failed write. A signal that was
// ignored when the terminal was taken (SIGHUP under nohup) stays ignored.
// SIGKILL alone cannot be caught.
//
// A stop (SIGTSTP) gives the terminal back before the process stops, and
// SIGCONT takes it again, when the process is in the terminal's foreground
// (a job continued in the background takes it when it is brought to the
// foreground; a read before then stops it, as any background job).
//
// While a child has the terminal (LendToChild, and terminal_job.h's child),
// the program does not touch the terminal: Ctrl+C and Ctrl+\ are the
// child's; a stop is passed to the child, and the program stops only once
// the child has given the terminal back and stopped, so the shell never
// takes the terminal from under it; on continuing the child is continued
// too; a signal that ends the program ends the child first (SIGHUP as
// SIGHUP, any other as SIGTERM), waiting for it a few seconds before it is
// killed.
//
// The handlers run with SIGTTOU blocked, so that giving the terminal back
// from outside the foreground cannot stop the process half-way.
#ifndef ZUL_PLATFORM_TERMINAL_TERMINAL_SIGNALS_H_
#define ZUL_PLATFORM_TERMINAL_TERMINAL_SIGNALS_H_

#include <termios.h>

#include <string_view>

namespace zul::terminal_signals {

// What gives the terminal back and what takes it again.
struct TerminalModes {
  int fd = -1;
  struct termios saved {};  // the line discipline as it was found
  struct termios raw {};    // the backend's
  std::string_view leave;   // gives back the screen, cursor, mouse and paste modes
  std::string_view enter;   // takes them again, with a cleared screen
};

// Installs the handlers; Remove puts back what was there before. One
// backend at a time.
void Install();
void Remove();

// The terminal is taken in `modes` (copied): from now on every way out
// gives it back.
void Arm(const TerminalModes& modes);
// Gives the terminal back now (the backend closes, or lends it to a child).
void GiveBack();
// The terminal was given back for a stop and is not taken again yet: output
// would land on the shell's screen.
bool GivenBackForStop();

// While `lent`, a child has the terminal (see above).
void LendToChild(bool lent);

// What happened to the screen since the last call: a resize, and whether
// the terminal was taken again after a stop (the screen must be drawn
// whole). Pending() tells without taking.
struct ScreenEvents {
  bool resized = false;
  bool continued = false;
};
bool Pending();
ScreenEvents Take();

// The terminal is gone (end of input, or an error, as after a hang-up that
// was ignored): the program ends as a hang-up ends it.
[[noreturn]] void EndAsHangUp();

}  // namespace zul::terminal_signals

#endif  // ZUL_PLATFORM_TERMINAL_TERMINAL_SIGNALS_H_
