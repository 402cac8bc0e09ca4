// PtyFixture: a pseudo-terminal for tests of the terminal backend. The
// backend gets the terminal side (slave_); the test reads what it sends and
// types on the other side (master_).
#ifndef ZUL_TESTS_SUPPORT_PTY_H_
#define ZUL_TESTS_SUPPORT_PTY_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/terminal/terminal_backend.h"

namespace zul::testing {

class PtyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    backend_.reset();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  void SetSize(int columns, int rows) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(slave_, TIOCSWINSZ, &size);
  }
  // Everything the backend has sent since the last call.
  std::string Sent() {
    std::string out;
    char buffer[65536];
    struct pollfd p = {master_, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Polls for an event for up to a second.
  bool NextEvent(InputEvent* event) {
    for (int i = 0; i < 100; ++i) {
      if (backend_->PollInput(event)) return true;
      backend_->WaitForInput(10);
    }
    return false;
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<TerminalBackend> backend_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_PTY_H_
