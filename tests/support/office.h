// Two real users of one group, and a third outside it, made for a test and
// removed after it, and the shell words that run a command as one of them:
// what the tests of an installation shared by an office's group use. Only
// root can make users, so these tests run as root only.
#ifndef ZUL_TESTS_SUPPORT_OFFICE_H_
#define ZUL_TESTS_SUPPORT_OFFICE_H_

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/user_database.h"

namespace zul::testing {

inline std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Outcome {
  int code;
  std::string output;  // standard output and error
};

struct Stat {
  bool exists = false;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;  // permission bits, setgid included
};

inline Stat StatOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

inline std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// Why this test cannot make users and a group ("" when it can): they take
// root, and the system's tools for them.
inline std::string WhyUsersCannotBeMade() {
  if (::geteuid() != 0) return "makes users and a group: runs as root only";
  if (Shell("for p in setpriv useradd groupadd userdel groupdel; do command -v $p; done | wc -l") !=
      "5\n") {
    return "setpriv, useradd, groupadd, userdel or groupdel is missing";
  }
  return "";
}

// A command run by root under root's usual umask 022, or by `user` (with
// the user's groups) under `umask`: its exit status and what it printed.
inline Outcome RunAs(const std::string& command) {
  int status = 0;
  const std::string output = Shell("sh -c " + Quoted("umask 022 && " + command) + " 2>&1", &status);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}
Outcome RunAs(const std::string& user, const std::string& command, const std::string& umask);

// Makes this process `user`, with the user's groups: for a child process.
inline bool BecomeUser(const std::string& user) {
  const struct passwd* pw = ::getpwnam(user.c_str());
  if (pw == nullptr) return false;
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  return ::initgroups(user.c_str(), gid) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

// Runs `act` in a child process as `user` and gives the errno it
// returned: 0 when what it tried worked.
inline int ErrnoAs(const std::string& user, const std::function<int()>& act) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!BecomeUser(user)) ::_exit(255);
    ::_exit(act());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file's owner, group, mode and bytes, a folder's names, a link's
// target, never through a link: what must stay the same.
inline std::string Fingerprint(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return path + ": missing\n";
  std::string what;
  if (S_ISREG(st.st_mode)) {
    what = ReadFileBytes(path);
  } else if (S_ISDIR(st.st_mode)) {
    what = ListNames(path);
  } else if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    what = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return path + ": " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
         Octal(st.st_mode & 07777) + " " + what + "\n";
}

// The office: its group and its two users, each with a group of its own
// too, as useradd makes them. Removed on destruction, whatever happened.
class Office {
 public:
  Office() {
    const std::string n = std::to_string(::getpid());
    group_ = "office" + n;
    alice_ = "alice" + n;
    bob_ = "bob" + n;
    Remove();
    made_ = AdministerUsers("groupadd " + group_);
    for (const std::string& user : {alice_, bob_}) {
      made_ = made_ && AdministerUsers("useradd -M -U -G " + group_ + " -s /bin/sh " + user);
    }
    // Each look-up answers in the same static storage: kept at once.
    const struct group* g = ::getgrnam(group_.c_str());
    made_ = made_ && g != nullptr;
    if (made_) gid_ = g->gr_gid;
    const struct passwd* a = ::getpwnam(alice_.c_str());
    made_ = made_ && a != nullptr;
    if (made_) alice_uid_ = a->pw_uid;
    const struct passwd* b = ::getpwnam(bob_.c_str());
    made_ = made_ && b != nullptr;
    if (made_) bob_uid_ = b->pw_uid;
  }
  ~Office() { Remove(); }
  Office(const Office&) = delete;
  Office& operator=(const Office&) = delete;

  bool made() const { return made_; }
  const std::string& group() const { return group_; }
  const std::string& alice() const { return alice_; }
  const std::string& bob() const { return bob_; }
  gid_t gid() const { return gid_; }
  uid_t alice_uid() const { return alice_uid_; }
  uid_t bob_uid() const { return bob_uid_; }

  // Gives `user` a home, which useradd -M left without one.
  static bool SetHome(const std::string& user, const std::string& home) {
    return AdministerUsers("usermod -d " + Quoted(home) + " " + user);
  }

  // The shell words that run what follows as `user`, with `umask` (the
  // group's 002 unless told).
  static std::string As(const std::string& user, const std::string& command,
                        const std::string& umask = "002") {
    return "setpriv --reuid " + user + " --regid " + user + " --init-groups sh -c " +
           Quoted("umask " + umask + " && " + command);
  }

 private:
  // Each removed when it is there; what is not there is not waited for.
  void Remove() {
    for (const std::string& user : {alice_, bob_}) {
      if (!Shell("getent passwd " + user).empty()) AdministerUsers("userdel " + user);
    }
    if (!Shell("getent group " + group_).empty()) AdministerUsers("groupdel " + group_);
  }

  std::string group_, alice_, bob_;
  bool made_ = false;
  gid_t gid_ = 0;
  uid_t alice_uid_ = 0, bob_uid_ = 0;
};

inline Outcome RunAs(const std::string& user, const std::string& command,
                     const std::string& umask) {
  int status = 0;
  const std::string output = Shell(Office::As(user, command, umask) + " 2>&1", &status);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A user of the machine who is in no office's group (with a group of its
// own, as useradd makes it): what an account outside the office may do to
// its installation. Removed on destruction, whatever happened.
class Outsider {
 public:
  Outsider() : name_("eve" + std::to_string(::getpid())) {
    Remove();
    made_ = AdministerUsers("useradd -M -U -s /bin/sh " + name_);
    const struct passwd* pw = ::getpwnam(name_.c_str());
    made_ = made_ && pw != nullptr;
    if (made_) uid_ = pw->pw_uid;
  }
  ~Outsider() { Remove(); }
  Outsider(const Outsider&) = delete;
  Outsider& operator=(const Outsider&) = delete;

  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }

 private:
  void Remove() {
    if (!Shell("getent passwd " + name_).empty()) AdministerUsers("userdel " + name_);
    if (!Shell("getent group " + name_).empty()) AdministerUsers("groupdel " + name_);
  }

  std::string name_;
  bool made_ = false;
  uid_t uid_ = 0;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_OFFICE_H_
