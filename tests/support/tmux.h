// Tmux: a private tmux server with one pane, for tests of programs on a real
// terminal. send-keys types, capture-pane reads the screen, and every wait
// is a bounded poll, so the tests hold on a loaded machine and under the
// sanitizers.
#ifndef ZUL_TESTS_SUPPORT_TMUX_H_
#define ZUL_TESTS_SUPPORT_TMUX_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace zul::testing {

inline constexpr auto kTerminalPatience = std::chrono::seconds(30);
// How long a long listing (tens of thousands of pages) may take to end:
// under the sanitizers it runs ten times slower.
inline constexpr auto kLongListingPatience = std::chrono::seconds(300);

// Runs a shell command and gives its standard output.
std::string Shell(const std::string& command, int* status = nullptr);

// Polls `done` every 50 ms until it holds or the patience runs out.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds patience = kTerminalPatience);

// Waits until the file at `path` holds a whole line. A shell's `echo ... >
// FILE` creates the file before it writes, so a file that merely exists may
// still be empty.
bool WaitForLine(const std::string& path, std::chrono::seconds patience = kTerminalPatience);

// The text inside the message box of a captured screen (its rows between
// the box's sides), the rows joined by blanks.
std::string BoxText(const std::string& screen);

// Writes `dir`/run.sh, the script a pane runs: the shell lines
// `environment`, then `command` (a shell command line), then its exit
// status as "exit=N" into `dir`/exit, and a sleep that keeps the pane, and
// the screen the program left, open. A stale `dir`/exit of an earlier run
// goes first, so that WaitForLine sees this run's. Gives the shell command
// that runs the script.
std::string WriteRunScript(const TempDir& dir, const std::string& environment,
                           const std::string& command);

// One tmux server, its socket in `dir`, with one 100 x 30 pane of terminal
// type `term` running `command` (a shell command line).
class Tmux {
 public:
  Tmux(const TempDir& dir, const std::string& term, const std::string& command);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool started() const { return started_; }
  std::string Capture();
  // Wait until the screen shows `text`, or no longer shows it; false when
  // the patience runs out.
  bool WaitForText(const std::string& text, std::chrono::seconds patience = kTerminalPatience);
  bool WaitForTextGone(const std::string& text, std::chrono::seconds patience = kTerminalPatience);
  void SendKeys(const std::string& args);
  // Pastes `text` as the terminal would: bracketed when the program asked
  // for it.
  void Paste(const std::string& text);
  // The bells the program rang so far.
  int Bells() const;
  std::string Format(const std::string& format);
  void Resize(int columns, int rows);

 private:
  std::string Command() const;
  std::string socket_;
  std::string buffer_file_;
  std::string bell_file_;
  bool started_ = false;
};

// The set-up of a test of a program on a real terminal: the pane's run
// script (WriteRunScript: the shell lines `environment`, then `command`,
// its exit status into `dir`/exit) and a tmux server running it on a
// terminal of type `term`. nullptr, with the reason in `*error`, when tmux
// is not installed or did not start.
std::unique_ptr<Tmux> StartInTmux(const TempDir& dir, const std::string& environment,
                                  const std::string& command, std::string* error,
                                  const std::string& term = "xterm-256color");

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_TMUX_H_
