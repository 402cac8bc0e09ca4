// The sequences that show and hide the cursor, as a bare pseudo-terminal
// receives them from the whole program (tmux would take them in): hidden
// wherever a screen has no edit position, shown in a field; with
// "NuriTerm.ini" [Pantalla] Lector=1 never hidden, in the module and in the
// print program it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul::testing {
namespace {

constexpr char kShow[] = "\x1B[?25h";
constexpr char kHide[] = "\x1B[?25l";

class CursorPtyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
    pid_ = -1;
    master_ = -1;
  }

  // The demo installation, its terminal's NuriTerm.ini with Lector=`lector`
  // ("" leaves the key out), and qorventa started on a new pseudo-terminal.
  void Start(const std::string& lector) {
    dir_ = std::make_unique<TempDir>();
    std::string said;
    const std::string setup = MakeDemoInstallation(*dir_, &said);
    ASSERT_FALSE(setup.empty()) << said;
    if (!lector.empty()) {
      int status = 0;
      said = Shell(std::string("'") + ZUL_BINARY_DIR + "/tools/zulini' set '" +
                       dir_->Path("demo/T3/NuriTerm.ini") + "' Pantalla Lector " + lector + " 2>&1",
                   &status);
      ASSERT_EQ(status, 0) << said;
    }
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
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("TERM", "xterm-256color", 1);
      const std::string command = setup + "exec '" + ZUL_QORVENTA + "'";
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  // What the program writes until `part` has come and then nothing more
  // for half a second (the frame is whole): the text of one screen.
  std::string Screen(const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + kTerminalPatience;
    std::string got;
    char buffer[65536];
    bool seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) {
        if (seen) return got;
        continue;
      }
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
      seen = seen || got.find(part) != std::string::npos;
    }
    ADD_FAILURE() << "no " << part << " in " << ::testing::PrintToString(got);
    return got;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The last of the show and hide sequences in `screen`: "shown", "hidden",
  // or "unchanged" when it has neither.
  static std::string LastCursorSequence(const std::string& screen) {
    const size_t show = screen.rfind(kShow);
    const size_t hide = screen.rfind(kHide);
    if (show == std::string::npos && hide == std::string::npos) return "unchanged";
    if (hide == std::string::npos) return "shown";
    if (show == std::string::npos) return "hidden";
    return show > hide ? "shown" : "hidden";
  }

  // The copies form, the confirmation and the preview's first page.
  struct Walked {
    std::string copies, confirmation, preview;
  };
  Walked WalkToThePreview() {
    Walked w;
    w.copies = Screen("C\xC3\x92PIES");  // CÒPIES
    Type("\r");
    w.confirmation = Screen("CONFIRMEU");
    Type("\r");
    w.preview = Screen("P\xC3\x80GINA 1");  // PÀGINA
    return w;
  }

  std::unique_ptr<TempDir> dir_;
  int master_ = -1;
  pid_t pid_ = -1;
};

TEST_F(CursorPtyTest, TheCursorIsShownInAFieldAndHiddenElsewhere) {
  for (const char* lector : {"", "0"}) {
    SCOPED_TRACE(std::string("Lector=") + lector);
    TearDown();  // the run before
    ASSERT_NO_FATAL_FAILURE(Start(lector));
    const Walked w = WalkToThePreview();
    EXPECT_EQ(LastCursorSequence(w.copies), "shown") << ::testing::PrintToString(w.copies);
    EXPECT_EQ(LastCursorSequence(w.confirmation), "hidden")
        << ::testing::PrintToString(w.confirmation);
    EXPECT_EQ(LastCursorSequence(w.preview), "hidden") << ::testing::PrintToString(w.preview);
  }
}

TEST_F(CursorPtyTest, LectorNeverHidesTheCursor) {
  ASSERT_NO_FATAL_FAILURE(Start("1"));
  const Walked w = WalkToThePreview();
  EXPECT_EQ(LastCursorSequence(w.copies), "shown") << ::testing::PrintToString(w.copies);
  // Already shown: the confirmation sends neither.
  EXPECT_EQ(LastCursorSequence(w.confirmation), "unchanged")
      << ::testing::PrintToString(w.confirmation);
  // The print program has a terminal of its own making, and shows it too.
  EXPECT_EQ(LastCursorSequence(w.preview), "shown") << ::testing::PrintToString(w.preview);
  for (const std::string* screen : {&w.copies, &w.confirmation, &w.preview}) {
    EXPECT_EQ(screen->find(kHide), std::string::npos) << ::testing::PrintToString(*screen);
  }
}

}  // namespace
}  // namespace zul::testing
