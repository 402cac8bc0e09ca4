// What the installer's files share of the host system: a descriptor that
// closes itself, the names of users and groups, a word the administrator
// can paste into a shell, and the one way a failure is told. The suite's
// texts are code page 850; what is shown or given to the host is UTF-8.
#ifndef ZUL_TOOLS_ZULINST_HOST_H_
#define ZUL_TOOLS_ZULINST_HOST_H_

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cp850.h"

namespace zul::zulinst {

inline std::string Utf8(std::string_view cp850) { return Cp850ToUtf8(cp850); }

// A word in single quotes for a POSIX shell.
std::string ShellWord(const std::string& text);

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The name of a user or a group; its number when it has none.
std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);

// The groups `name` (whose own group is `primary`) is in.
std::vector<gid_t> GroupsOf(const std::string& name, gid_t primary);

// Tells `message` (code page 850) on standard error; false.
bool Fail(const std::string& message);
// Fail for a message already in UTF-8 (host paths).
bool FailHost(const std::string& message);

}  // namespace zul::zulinst

#endif  // ZUL_TOOLS_ZULINST_HOST_H_
