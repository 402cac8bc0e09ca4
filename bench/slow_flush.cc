// slow_flush: a disk whose flushes are slow, for start_bench. Preloaded
// (LD_PRELOAD) into a program, it makes every fsync and fdatasync take
// ZUL_FLUSH_DELAY_MS more milliseconds (none when unset; a negative number
// skips the flush itself, a disk whose flushes cost nothing) and, when
// ZUL_FLUSH_COUNT_FILE names a file, adds one byte to it per flush, so that
// the file's size is the number of flushes so far.
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// False when the flush is to be skipped.
bool SlowFlush() {
  const int saved = errno;
  if (const char* count_file = std::getenv("ZUL_FLUSH_COUNT_FILE")) {
    const int fd = ::open(count_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (::write(fd, "s", 1) < 0) {
      }
      ::close(fd);
    }
  }
  long ms = 0;
  if (const char* delay = std::getenv("ZUL_FLUSH_DELAY_MS")) {
    ms = std::atol(delay);
    if (ms > 0) {
      timespec wait{ms / 1000, (ms % 1000) * 1000000};
      while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
      }
    }
  }
  errno = saved;
  return ms >= 0;
}

}  // namespace

extern "C" int fsync(int fd) {
  if (!SlowFlush()) return 0;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  if (!SlowFlush()) return 0;
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
