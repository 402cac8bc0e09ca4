// The whole program on a pseudo-terminal under locales that are not UTF-8:
// the bytes it writes, as the terminal receives them. tmux would convert
// them on their way, so the terminal here is a bare pseudo-terminal.
//
// The ISO-8859-15 locale is made for the test with localedef into a folder
// of its own (LOCPATH), as machines seldom have one installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul::testing {
namespace {

class LocalePtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_ = MakeDemoInstallation(dir_, &said_);
    ASSERT_FALSE(setup_.empty()) << said_;
    // A company whose name has the letters to check; it heads every page.
    int status = 0;
    said_ = Shell(std::string("'") + ZUL_BINARY_DIR + "/tools/zulini' set '" +
                      dir_.Path("demo/NURI/Nuri.ini") +
                      "' Empresa Nom 'Col\xC2\xB7legi de Finques \xC3\x87"
                      "a Gr\xC3\xA0"
                      "cia' 2>&1",
                  &status);
    ASSERT_EQ(status, 0) << said_;
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // A locale of code page ISO-8859-15 in the test's folder; its LOCPATH.
  std::string MakeLatin9Locale() {
    int status = 0;
    if (Shell("command -v localedef", &status).empty()) {
      ADD_FAILURE() << "localedef is needed to make an ISO-8859-15 locale for this test: install "
                       "the C library's locale tools and sources (Debian and Ubuntu: the "
                       "packages libc-bin and locales)";
      return "";
    }
    const std::string folder = dir_.Path("locale");
    const std::string made =
        Shell("mkdir -p '" + folder + "' && localedef -i ca_ES -f ISO-8859-15 '" + folder +
                  "/ca_ES.ISO-8859-15' 2>&1",
              &status);
    // localedef warns with status 1 and still writes the locale.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      ADD_FAILURE() << "localedef could not make ca_ES.ISO-8859-15 (the locale sources of "
                       "/usr/share/i18n, Debian's package locales, are needed): "
                    << made;
      return "";
    }
    return folder;
  }

  // Starts qorventa on a new pseudo-terminal of 100 x 30, its controlling
  // terminal, with TERM xterm-256color and the locale `lang`.
  void Start(const std::string& lang, const std::string& locpath) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const std::string slave_name = ::ptsname(master_);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::setsid();
      const int slave = ::open(slave_name.c_str(), O_RDWR);
      if (slave < 0) ::_exit(120);
      struct winsize size {};
      size.ws_col = 100;
      size.ws_row = 30;
      ::ioctl(slave, TIOCSWINSZ, &size);
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
      ::unsetenv("LC_ALL");
      ::unsetenv("LC_CTYPE");
      ::setenv("LANG", lang.c_str(), 1);
      if (!locpath.empty()) ::setenv("LOCPATH", locpath.c_str(), 1);
      ::setenv("TERM", "xterm-256color", 1);
      const std::string command = setup_ + "exec '" + ZUL_QORVENTA + "'";
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  // Reads what the program writes until `part` has come (or the patience
  // of a terminal test is out); true when it came.
  bool ReadUntil(const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + kTerminalPatience;
    char buffer[65536];
    while (sent_.find(part, read_from_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      sent_.append(buffer, static_cast<size_t>(n));
    }
    read_from_ = sent_.find(part, read_from_) + part.size();
    return true;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool Has(const std::string& part) const { return sent_.find(part) != std::string::npos; }

  // Copies, the confirmation, and the first page of the listing in the
  // print program's preview (a program of its own on the same terminal).
  void RunToTheFirstPage(const std::string& copies_prompt, const std::string& page_one) {
    ASSERT_TRUE(ReadUntil(copies_prompt)) << ::testing::PrintToString(sent_);
    Type("\r");
    ASSERT_TRUE(ReadUntil("CONFIRMEU")) << ::testing::PrintToString(sent_);
    Type("\r");
    ASSERT_TRUE(ReadUntil(page_one)) << ::testing::PrintToString(sent_);
  }

  TempDir dir_;
  std::string setup_;
  std::string said_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string sent_;
  size_t read_from_ = 0;
};

TEST_F(LocalePtyTest, AnIso885915LocaleGetsItsLettersAndTheLineDrawingSet) {
  const std::string locpath = MakeLatin9Locale();
  ASSERT_FALSE(locpath.empty());
  Start("ca_ES.ISO-8859-15", locpath);
  RunToTheFirstPage("C\xD2PIES", "P\xC0GINA 1");  // CÒPIES, PÀGINA
  EXPECT_TRUE(Has("GESTI\xD3 DE FINQUES"));
  EXPECT_TRUE(
      Has("Col\xB7legi de Finques \xC7"
          "a Gr\xE0"
          "cia"))
      << ::testing::PrintToString(sent_);
  // The form's double frame in the line-drawing set's single lines.
  EXPECT_TRUE(Has("\x1B(0lqqqqqqqqqq")) << ::testing::PrintToString(sent_);
  EXPECT_FALSE(Has("\xE2\x95")) << "box drawing in UTF-8";
  EXPECT_FALSE(Has("\xC3")) << "letters in UTF-8";
}

TEST_F(LocalePtyTest, TheCLocaleGetsPlainLettersAndTheLineDrawingSet) {
  Start("C", "");
  RunToTheFirstPage("COPIES", "PAGINA 1");
  EXPECT_TRUE(Has("GESTIO DE FINQUES"));
  EXPECT_TRUE(Has("Col.legi de Finques Ca Gracia")) << ::testing::PrintToString(sent_);
  EXPECT_TRUE(Has("\x1B(0lqqqqqqqqqq")) << ::testing::PrintToString(sent_);
  for (size_t i = 0; i < sent_.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(sent_[i]), 0x80)
        << "at " << i << ": " << ::testing::PrintToString(sent_.substr(i > 40 ? i - 40 : 0, 80));
  }
}

}  // namespace
}  // namespace zul::testing
