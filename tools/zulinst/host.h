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
#include "platform/os/accounts.h"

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

// "bob (1001)": a user or group named with its number; the number alone,
// "another user (1001)", when the system knows no name for it.
std::string NamedUser(uid_t uid);

// Who must pass through the folders above an installation: one user, with
// the groups the system gives the user at login, or any member of a group
// who does not own the folder.
struct Passer {
  std::string name;  // as told: "alice", "the group office"
  bool is_group = false;
  uid_t uid = 0;
  std::vector<gid_t> groups;  // a user's; a group's: the group alone
};

// The first folder on the way from / to the host path `path` (`path`
// itself included) that `who` may not search, as the path is written and
// as it really is once its links are resolved; what does not exist yet is
// not on the way. False when there is none; true with the folder and
// what it lacks, told in `*why` ("/root (owner root, group root, mode
// 0700): no search right (x) for alice").
bool ClosedFolder(const std::string& path, const Passer& who, std::string* folder,
                  std::string* why);

// Every line zulinst writes goes through these: a name in it (a file's, a
// folder's, a user's, a setting's) may hold anything, an escape sequence
// a terminal would obey included, so its control characters, a line end
// too, are shown and never obeyed (ShowControls); the line's end is added.

// Says `line` (UTF-8) on standard output.
void Say(const std::string& line);
// Tells `message` (code page 850) on standard error; false.
bool Fail(const std::string& message);
// Fail for a message already in UTF-8 (host paths).
bool FailHost(const std::string& message);

}  // namespace zul::zulinst

#endif  // ZUL_TOOLS_ZULINST_HOST_H_
