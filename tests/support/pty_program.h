// PtyProgram: a whole program on a bare pseudo-terminal, for tests of the
// bytes it writes as the terminal receives them (tmux would take in or
// convert some of them on their way). The program runs under `sh -c` in a
// session of its own, the pseudo-terminal its controlling terminal; the
// test reads what it writes and types on the other side. The program is
// ended (SIGTERM) when the object goes.
#ifndef ZUL_TESTS_SUPPORT_PTY_PROGRAM_H_
#define ZUL_TESTS_SUPPORT_PTY_PROGRAM_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tmux.h"

namespace zul::testing {

class PtyProgram {
 public:
  // What the program's environment changes: a name and its value, or no
  // value to take the name out.
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

  PtyProgram() = default;
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;
  ~PtyProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Starts the shell command line `command` on a new pseudo-terminal of
  // `columns` x `rows`, TERM xterm-256color, its environment changed by
  // `environment`. Fails the test (fatally) when it cannot.
  void Start(const std::string& command, const Environment& environment, int columns = 100,
             int rows = 30) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const std::string slave_name = ::ptsname(master_);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::setsid();
      const int slave = ::open(slave_name.c_str(), O_RDWR);
      if (slave < 0) ::_exit(120);
      struct winsize size {};
      size.ws_col = static_cast<unsigned short>(columns);
      size.ws_row = static_cast<unsigned short>(rows);
      ::ioctl(slave, TIOCSWINSZ, &size);
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
      for (const auto& [name, value] : environment) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      ::setenv("TERM", "xterm-256color", 1);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  // Reads what the program writes until `part` has come after where the
  // last ReadUntil found its part (or the patience of a terminal test is
  // out); true when it came.
  bool ReadUntil(const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + kTerminalPatience;
    while (sent_.find(part, read_from_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!ReadSome(100)) continue;
      if (ended_) return false;
    }
    read_from_ = sent_.find(part, read_from_) + part.size();
    return true;
  }

  // What the program writes from now until `part` has come and then nothing
  // more for half a second (the frame is whole): the bytes of one screen.
  // Fails the test when `part` does not come.
  std::string Screen(const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + kTerminalPatience;
    const size_t from = sent_.size();
    bool seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!ReadSome(500)) {
        if (seen) return sent_.substr(from);
        continue;
      }
      if (ended_) break;
      seen = seen || sent_.find(part, from) != std::string::npos;
    }
    ADD_FAILURE() << "no " << part << " in " << ::testing::PrintToString(sent_.substr(from));
    return sent_.substr(from);
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything the program has written so far.
  const std::string& sent() const { return sent_; }
  bool Has(const std::string& part) const { return sent_.find(part) != std::string::npos; }

 private:
  // Waits up to `milliseconds` for the program to write, and takes what it
  // wrote; false when it wrote nothing meanwhile. A read that fails (the
  // program has ended) marks the end.
  bool ReadSome(int milliseconds) {
    struct pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      ended_ = true;
    } else {
      sent_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string sent_;
  size_t read_from_ = 0;
  bool ended_ = false;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_PTY_PROGRAM_H_
