// The key reader over the terminal backend on a pseudo-terminal: what a
// terminal sends for Alt + keypad digits becomes one character.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/key_reader.h"
#include "platform/os/posix_env.h"
#include "platform/terminal/terminal_backend.h"

namespace zul {
namespace {

class KeyReaderTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    std::string error;
    backend_ = TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
    ASSERT_TRUE(backend_) << error;
    console_ = std::make_unique<Console>(env_, *backend_);
    keys_ = std::make_unique<KeyReader>(*console_);
  }
  void TearDown() override {
    keys_.reset();
    console_.reset();
    backend_.reset();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The next `n` keys, waiting up to a few seconds in all.
  std::vector<int16_t> Keys(size_t n) {
    std::vector<int16_t> out;
    for (int i = 0; i < 300 && out.size() < n; ++i) {
      int16_t key = 0, button = 0, row = 0, column = 0;
      keys_->ReadKey(&key, &button, &row, &column);
      if (key != 0) {
        out.push_back(key);
      } else {
        console_->WaitForInput(10);
      }
    }
    return out;
  }

  int master_ = -1;
  int slave_ = -1;
  PosixEnv env_;
  std::unique_ptr<TerminalBackend> backend_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<KeyReader> keys_;
};

TEST_F(KeyReaderTerminalTest, AltKeypadDigitsOfXterm) {
  // Alt + keypad 1, 3, 0 with Num Lock off (End, PgDn, Ins), then a key.
  Type("\x1B[1;3F\x1B[6;3~\x1B[2;3~x");
  EXPECT_EQ(Keys(2), (std::vector<int16_t>{130, 'x'}));
  // Keypad 5 (the centre key) and 3, ended by a pause; Num Lock on.
  Type(
      "\x1B[1;3E\x1B"
      "3");
  EXPECT_EQ(Keys(1), (std::vector<int16_t>{53}));
}

}  // namespace
}  // namespace zul
