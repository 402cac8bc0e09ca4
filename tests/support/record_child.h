// RecordChild: the test program record_child (tests/platform/record_child_main.cc)
// in a process of its own, holding a data file or a record's lock as
// another program of the suite would, until its input ends.
#ifndef ZUL_TESTS_SUPPORT_RECORD_CHILD_H_
#define ZUL_TESTS_SUPPORT_RECORD_CHILD_H_

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zul::testing {

class RecordChild {
 public:
  // Runs `program` (the record_child the build made) with `args`, and
  // `environment` (name, value) added to its own, and waits for the first
  // line it answers ("held", "locked 0", ...). The pipes are close-on-exec,
  // so that a program the test starts later (tmux) does not keep the
  // child's input open, which would keep the child from ever seeing it end.
  RecordChild(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
      for (const int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      return;
    }
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    char c;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') answer_.push_back(c);
    ::close(out[0]);
  }
  ~RecordChild() { End(); }
  RecordChild(const RecordChild&) = delete;
  RecordChild& operator=(const RecordChild&) = delete;

  // Its first line, without the line end; "" when it could not be started.
  const std::string& answer() const { return answer_; }
  pid_t pid() const { return pid_; }
  // Ends its input: it lets go of what it holds and ends.
  void LetGo() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
  }
  // Lets go and waits for it to end.
  void End() {
    LetGo();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  std::string answer_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_RECORD_CHILD_H_
