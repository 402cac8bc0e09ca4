// Changes to the system's users and groups made by tests (as root): users
// and groups of a test's own, made and removed around it.
#ifndef ZUL_TESTS_SUPPORT_USER_DATABASE_H_
#define ZUL_TESTS_SUPPORT_USER_DATABASE_H_

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/tmux.h"

namespace zul::testing {

// Runs a user-database command (useradd, groupadd, usermod, userdel,
// groupdel). Tests running side by side change the database too, and the
// tools give up at once on finding it locked: the command is tried again.
inline bool AdministerUsers(const std::string& command) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int status = 0;
    Shell(command + " >/dev/null 2>&1", &status);
    if (status == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_USER_DATABASE_H_
