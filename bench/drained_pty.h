// DrainedPty: a pseudo-terminal of 80 x 25 for benchmarks of the terminal
// backend. A thread reads its output side and throws it away, as a fast
// terminal would; keys can be typed on it as a user types them.
#ifndef ZUL_BENCH_DRAINED_PTY_H_
#define ZUL_BENCH_DRAINED_PTY_H_

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace zul::bench {

class DrainedPty {
 public:
  // A terminal of 80 columns and `rows` rows (24: the view of a short one).
  explicit DrainedPty(int rows = 25) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = 80;
    ::ioctl(slave_, TIOCSWINSZ, &size);
    drain_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        struct pollfd p = {master_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::read(master_, buffer, sizeof buffer) <= 0) break;
      }
    });
  }
  ~DrainedPty() {
    stop_ = true;
    drain_.join();
    ::close(slave_);
    ::close(master_);
  }
  DrainedPty(const DrainedPty&) = delete;
  DrainedPty& operator=(const DrainedPty&) = delete;

  // The terminal side, for the backend.
  int slave() const { return slave_; }
  // Keys typed on the keyboard side.
  void Type(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

}  // namespace zul::bench

#endif  // ZUL_BENCH_DRAINED_PTY_H_
