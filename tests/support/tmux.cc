/*
 * Drives a private tmux server for terminal tests by running the tmux command line through the
 * shell. Shell runs each command via popen and collects its output, and WaitFor polls a condition
 * every 50 ms until a deadline. Every Tmux call builds its command through Command, so each one
 * reaches the same socket. StartInTmux first writes the run script, then builds a Tmux, whose
 * constructor writes a config and starts the one session; the destructor kills that server. Bells
 * are counted from lines that a tmux hook appends to a file.
 */
#include "tests/support/tmux.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace zul::testing {

std::string Shell(const std::string& command, int* status) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  // When popen fails, the output is empty and *status is left as the caller set it.
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose gives the shell's wait status, so it is 0 only when the command exited with 0.
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return out;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts; a patience of 0 checks just once.
  return done();
}

bool WaitForLine(const std::string& path, std::chrono::seconds patience) {
  return WaitFor(
      [&] {
        const std::string text = ReadFileBytes(path);
        // Requiring the trailing newline keeps a half-written "exit=0" from counting as done.
        return FileExists(path) && !text.empty() && text.back() == '\n';
      },
      patience);
}

std::string BoxText(const std::string& screen) {
  // The side is several bytes long, so offsets past it step by kSide.size(), not by 1.
  static const std::string kSide = "\xE2\x94\x82";
  std::string text;
  for (size_t at = 0; at < screen.size();) {
    // On a last row without a newline, find gives npos; min clamps it to the size, and at then
    // passes the end, ending the loop.
    const size_t end = std::min(screen.find('\n', at), screen.size());
    const std::string line = screen.substr(at, end - at);
    at = end + 1;
    const size_t left = line.find(kSide), right = line.rfind(kSide);
    // A row with one side only gives right == left and is skipped, like a row with none.
    if (left == std::string::npos || right <= left) continue;
    const size_t first = line.find_first_not_of(' ', left + kSide.size());
    const size_t last = line.find_last_not_of(' ', right - 1);
    // Rows holding only blanks between the sides are skipped; "│  Saved  │" gives "Saved".
    if (first == std::string::npos || first >= right) continue;
    text += (text.empty() ? "" : " ") + line.substr(first, last + 1 - first);
  }
  return text;
}

std::string WriteRunScript(const TempDir& dir, const std::string& environment,
                           const std::string& command) {
  const std::string exit_file = dir.Path("exit");
  std::remove(exit_file.c_str());
  std::string script = environment;
  if (!script.empty() && script.back() != '\n') script += '\n';
  script += command + "\necho exit=$? > '" + exit_file + "'\nsleep 600\n";
  WriteFileBytes(dir.Path("run.sh"), script);
  return "sh '" + dir.Path("run.sh") + "'";
}

Tmux::Tmux(const TempDir& dir, const std::string& term, const std::string& command)
    : socket_(dir.Path("tmux.sock")),
      buffer_file_(dir.Path("tmux.paste")),
      bell_file_(dir.Path("tmux.bells")) {
  const std::string conf = dir.Path("tmux.conf");
  // Every bell the program rings appends a line to the bell file.
  WriteFileBytes(conf, "set -g default-terminal \"" + term +
                           "\"\nset -g escape-time 0\n"
                           "set -g monitor-bell on\nset -g bell-action any\n"
                           "set-hook -g alert-bell \"run-shell \\\"echo bell >> '" +
                           bell_file_ + "'\\\"\"\n");
  // A server of the same socket that is still ending (the previous Tmux of
  // the same folder) can make the new session fail: then it is tried again.
  for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
    if (attempt > 0) {
      // Killing the lingering server on the same socket before retrying lets new-session bind
      // afresh.
      Shell(Command() + " kill-server 2>/dev/null");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    int status = 0;
    // The command is already a single-quoted sh line from WriteRunScript, so wrapping it in double
    // quotes keeps it as one tmux argument.
    Shell(Command() + " -f '" + conf + "' new-session -d -x 100 -y 30 \"" + command + "\" 2>&1",
          &status);
    started_ = status == 0;
  }
}

std::unique_ptr<Tmux> StartInTmux(const TempDir& dir, const std::string& environment,
                                  const std::string& command, std::string* error,
                                  const std::string& term) {
  if (Shell("command -v tmux").empty()) {
    *error = "tmux is not installed";
    return nullptr;
  }
  auto tmux = std::make_unique<Tmux>(dir, term, WriteRunScript(dir, environment, command));
  if (!tmux->started()) {
    *error = "tmux did not start";
    return nullptr;
  }
  return tmux;
}

Tmux::~Tmux() { Shell(Command() + " kill-server 2>/dev/null"); }

// Each call targets "0", the one session the constructor made.
std::string Tmux::Capture() { return Shell(Command() + " capture-pane -p -t 0 2>/dev/null"); }

bool Tmux::WaitForText(const std::string& text, std::chrono::seconds patience) {
  return WaitFor([&] { return Capture().find(text) != std::string::npos; }, patience);
}

bool Tmux::WaitForTextGone(const std::string& text, std::chrono::seconds patience) {
  return WaitFor([&] { return Capture().find(text) == std::string::npos; }, patience);
}

void Tmux::SendKeys(const std::string& args) { Shell(Command() + " send-keys -t 0 " + args); }

void Tmux::Paste(const std::string& text) {
  WriteFileBytes(buffer_file_, text);
  // The named buffer keeps the paste apart from any other buffer; -d deletes it after pasting, and
  // -p brackets the paste only when the program asked for it.
  Shell(Command() + " load-buffer -b zul '" + buffer_file_ + "'");
  Shell(Command() + " paste-buffer -p -d -b zul -t 0");
}

int Tmux::Bells() const {
  const std::string log = FileExists(bell_file_) ? ReadFileBytes(bell_file_) : "";
  // The hook appends "bell\n" once per bell, so newlines count bells; no file yet means 0.
  return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
}

std::string Tmux::Format(const std::string& format) {
  std::string out = Shell(Command() + " display-message -p -t 0 '" + format + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void Tmux::Resize(int columns, int rows) {
  Shell(Command() + " resize-window -t 0 -x " + std::to_string(columns) + " -y " +
        std::to_string(rows));
}

std::string Tmux::Command() const {
  // Unsetting TMUX keeps tmux from treating the call as nested inside an outer session; LC_ALL and
  // -u make it treat the pane as UTF-8, so the box characters come back intact in captures.
  return "env -u TMUX LC_ALL=C.UTF-8 tmux -u -S '" + socket_ + "'";
}

}  // namespace zul::testing
