// PrivateCups: a CUPS scheduler of a test's own, listening on a socket in
// the test's directory, with its spool, logs and state there too, never the
// machine's scheduler. Programs reach it through CUPS_SERVER=socket(); it
// ends with the object. Run as root (CI's user), cupsd runs the socket
// backend as "lp", which must be able to read the spool folder. Its queues
// are raw (-m raw): CUPS passes the PDF to the backend unfiltered, so the
// bytes that arrive are the file lp was given. (A raw queue with a file:
// device writes nothing by CUPS's design, hence the socket device.)
#ifndef ZUL_TESTS_SUPPORT_PRIVATE_CUPS_H_
#define ZUL_TESTS_SUPPORT_PRIVATE_CUPS_H_

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace zul::testing {

class PrivateCups {
 public:
  explicit PrivateCups(const TempDir& dir) : root_(dir.Path("cups")) {
    // The backend runs as "lp" and must reach the spooled file: the test's
    // private directory (mode 700) is opened to others for the run.
    ::chmod(dir.path().c_str(), 0755);
    for (const char* sub : {"", "/spool", "/cache", "/state", "/log", "/tmp", "/ppd"}) {
      std::filesystem::create_directories(root_ + sub);
    }
    socket_ = root_ + "/cups.sock";
    WriteFileBytes(root_ + "/cupsd.conf",
                   "Listen " + socket_ +
                       "\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                       "</Policy>\n");
    WriteFileBytes(root_ + "/cups-files.conf",
                   "ServerRoot " + root_ + "\nRequestRoot " + root_ + "/spool\nCacheDir " + root_ +
                       "/cache\nStateDir " + root_ + "/state\nTempDir " + root_ +
                       "/tmp\nErrorLog " + root_ + "/log/error_log\nAccessLog " + root_ +
                       "/log/access_log\nPageLog " + root_ + "/log/page_log\nSandboxing Relaxed\n");
    const std::string conf = root_ + "/cupsd.conf", files = root_ + "/cups-files.conf";
    const char* argv[] = {"/usr/sbin/cupsd", "-f",   "-c", conf.c_str(), "-s",
                          files.c_str(),     nullptr};
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
      return;
    }
    for (int i = 0; i < 200 && !FileExists(socket_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PrivateCups() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  bool Running() const { return pid_ > 0 && FileExists(socket_); }
  const std::string& socket() const { return socket_; }
  std::string ErrorLog() const { return ReadFileBytes(root_ + "/log/error_log"); }

 private:
  std::string root_;
  std::string socket_;
  pid_t pid_ = -1;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_PRIVATE_CUPS_H_
