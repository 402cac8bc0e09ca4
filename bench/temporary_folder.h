// Temporary folders of a benchmark run that go with the run however it
// ends: at exit, and also when the run is interrupted (Ctrl-C), killed or
// crashes, which no destructor survives. A small shell started with the
// first folder holds the read end of a pipe and removes every folder named
// on it once the run's end of the pipe closes, which the kernel does for a
// process that dies in any way.
#ifndef ZUL_BENCH_TEMPORARY_FOLDER_H_
#define ZUL_BENCH_TEMPORARY_FOLDER_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zul::bench {

// The write end of the pipe to the remover; -1 until the first folder.
inline int RemoverPipe() {
  static const int fd = [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return -1;
    }
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec: the run may
      // have threads. Ctrl-C reaches the whole process group: the remover
      // stays to do its work.
      ::dup2(ends[0], STDIN_FILENO);
      ::execl("/bin/sh", "sh", "-c",
              "trap '' INT TERM HUP; "
              "while IFS= read -r d; do set -- \"$@\" \"$d\"; done; "
              "[ $# -eq 0 ] || rm -rf -- \"$@\"",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ends[0]);
    return ends[1];
  }();
  return fd;
}

// A new folder "/tmp/PREFIX.XXXXXX", removed when the run ends; empty when
// none can be made.
inline std::string MakeTemporaryFolder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  const int fd = RemoverPipe();
  if (fd >= 0) {
    const std::string line = pattern + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::fprintf(stderr, "%s is left for you to remove\n", pattern.c_str());
    }
  }
  return pattern;
}

}  // namespace zul::bench

#endif  // ZUL_BENCH_TEMPORARY_FOLDER_H_
