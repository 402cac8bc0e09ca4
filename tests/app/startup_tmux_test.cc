// The program's first contact on a real terminal: an installation named
// without final separators, a print program that cannot be started, and an
// environment that names no installation at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitForLine;
using testing::WriteFileBytes;

class StartupTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
    std::string said;
    ASSERT_FALSE(testing::MakeDemoInstallation(dir_, &said).empty()) << said;
    root_ = dir_.Path("demo/NURI");
  }
  // Runs qorventa in tmux with `exports` (shell lines), its errors into
  // DIR/stderr and its exit status into DIR/exit; nullptr when tmux did not
  // start, said_ says why.
  std::unique_ptr<Tmux> Start(const std::string& exports) {
    return StartInTmux(dir_, exports, "'" ZUL_QORVENTA "' 2> '" + dir_.Path("stderr") + "'",
                       &said_);
  }
  // Starts the listing of one copy, up to the hand-off to the print program.
  void OneCopy(Tmux& tmux) {
    ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitForText("CONFIRMEU")) << tmux.Capture();
    tmux.SendKeys("Enter");
  }
  void ExpectExit(Tmux& tmux, const std::string& status) {
    ASSERT_TRUE(WaitForLine(dir_.Path("exit"))) << tmux.Capture();
    EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=" + status + "\n");
  }

  TempDir dir_;
  std::string root_;  // without its final "/"
  std::string said_;
};

TEST_F(StartupTmuxTest, FoldersWithoutTheirFinalSeparatorWork) {
  const std::unique_ptr<Tmux> started = Start("export ZULROOT='" + root_ + "' ZULEXE='" + root_ +
                                              "/BIN' ZULTMP='" + dir_.Path("demo/T3") + "'\n");
  ASSERT_TRUE(started) << said_;
  Tmux& tmux = *started;
  OneCopy(tmux);
  ASSERT_TRUE(tmux.WaitForText("Av. de Catalunya, 187")) << tmux.Capture();
  tmux.SendKeys("Escape");
  ExpectExit(tmux, "0");
  EXPECT_EQ(ReadFileBytes(dir_.Path("stderr")), "");
}

TEST_F(StartupTmuxTest, APrintProgramThatCannotBeStartedIsNamedOnTheScreen) {
  ::mkdir(dir_.Path("plain").c_str(), 0777);
  WriteFileBytes(dir_.Path("plain/ZULPRINT"), "#!/bin/sh\n");  // not executable
  const struct {
    const char* what;
    std::string exe;
    const char* reason;  // UTF-8
  } cases[] = {
      {"no program there", dir_.Path("nowhere/"), "EL PROGRAMA NO EXISTEIX"},
      {"a file that is not executable", dir_.Path("plain/"),
       "NO T\xC3\x89 PERM\xC3\x8DS D'EXECUCI\xC3\x93"},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<Tmux> started = Start("export ZULROOT='" + root_ + "/' ZULEXE='" + c.exe +
                                                "' ZULTMP='" + dir_.Path("demo/T3") + "/'\n");
    ASSERT_TRUE(started) << said_;
    Tmux& tmux = *started;
    OneCopy(tmux);
    ASSERT_TRUE(tmux.WaitForText("NO ES POT ENGEGAR EL PROGRAMA D'IMPRESSI\xC3\x93")) << c.what;
    const std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("ZULPRINT"), std::string::npos) << c.what << "\n" << screen;
    EXPECT_NE(screen.find(c.reason), std::string::npos) << c.what << "\n" << screen;
    EXPECT_FALSE(FileExists(dir_.Path("exit"))) << c.what << ": the message waits for a key";
    tmux.SendKeys("Enter");
    // Nothing was printed: a failed listing.
    ExpectExit(tmux, "3");
  }
}

TEST_F(StartupTmuxTest, NoInstallationInTheEnvironmentNamesTheVariablesToSet) {
  const std::unique_ptr<Tmux> started =
      Start("unset ZULROOT ZULEXE ZULTMP\ncd '" + dir_.path() + "'\n");
  ASSERT_TRUE(started) << said_;
  Tmux& tmux = *started;
  ExpectExit(tmux, "2");
  EXPECT_EQ(ReadFileBytes(dir_.Path("stderr")),
            "qorventa: ZULROOT and ZULTMP are not set: set ZULROOT to the installation root and "
            "ZULTMP to this terminal's work folder, each ending with /; zulinst prints the lines "
            "to set\n");
}

// A program that ends before its screen opens leaves nothing at the shell:
// the terminal's answer to what the program asked it at start is read by
// the program, not typed at the prompt ("1;2c").
TEST_F(StartupTmuxTest, NothingTheTerminalAnsweredIsLeftForTheShell) {
  WriteFileBytes(dir_.Path("run.sh"), "unset ZULROOT ZULEXE ZULTMP\ncd '" + dir_.path() +
                                          "'\n'" ZUL_QORVENTA "' 2>/dev/null\necho exit=$? > '" +
                                          dir_.Path("exit") +
                                          "'\nread -r -t 1 line\nprintf '%s' \"$line\" > '" +
                                          dir_.Path("leftover") + "'\nsleep 30\n");
  Tmux tmux(dir_, "xterm-256color", "bash '" + dir_.Path("run.sh") + "'");
  ASSERT_TRUE(tmux.started());
  ExpectExit(tmux, "2");
  ASSERT_TRUE(testing::WaitFor([&] { return FileExists(dir_.Path("leftover")); }))
      << tmux.Capture();
  EXPECT_EQ(ReadFileBytes(dir_.Path("leftover")), "");
}

// A second session on the terminal folder of one already at work (a second
// tab of the same user) is told so, with the first one's program and
// process and what to do, in place of a bare status, and ends as a failed
// open ends it. The first session's work file is left alone: its listing
// goes on.
TEST_F(StartupTmuxTest, ASecondSessionOnOneTerminalFolderIsToldWhoHasIt) {
  const std::string exports = "export ZULROOT='" + root_ + "/' ZULEXE='" + root_ +
                              "/BIN/' ZULTMP='" + dir_.Path("demo/T3") + "/'\n";
  // The first session's process: the shell that writes its number execs
  // the program.
  const std::string pid_file = dir_.Path("first.pid");
  std::string said;
  const std::unique_ptr<Tmux> first = StartInTmux(
      dir_, exports, "sh -c 'echo $$ > \"$0\"; exec \"$1\"' '" + pid_file + "' '" ZUL_QORVENTA "'",
      &said);
  ASSERT_TRUE(first) << said;
  ASSERT_TRUE(first->WaitForText("NOMBRE DE C")) << first->Capture();
  ASSERT_TRUE(WaitForLine(pid_file));
  std::string pid = ReadFileBytes(pid_file);
  pid.pop_back();

  TempDir second_dir;
  const std::unique_ptr<Tmux> second =
      StartInTmux(second_dir, exports, "'" ZUL_QORVENTA "'", &said);
  ASSERT_TRUE(second) << said;
  ASSERT_TRUE(
      second->WaitForText("TANQUEU L'ALTRA SESSI\xC3\x93, O FEU UNA ALTRA CARPETA PER A "
                          "ZULTMP AMB zulinst"))
      << second->Capture();
  // The box's text, its rows joined as the box broke them at blanks.
  const std::string side = "\xE2\x94\x82";  // the box's sides
  std::string text;
  std::istringstream rows(second->Capture());
  for (std::string row; std::getline(rows, row);) {
    for (size_t at; (at = row.find(side)) != std::string::npos;) row.erase(at, side.size());
    const size_t first = row.find_first_not_of(' '), last = row.find_last_not_of(' ');
    if (first != std::string::npos) text += row.substr(first, last - first + 1) + " ";
  }
  EXPECT_NE(text.find("LA CARPETA DE TREBALL DEL TERMINAL " + dir_.Path("demo/T3") +
                      "/ JA LA T\xC3\x89 OBERTA UNA ALTRA SESSI\xC3\x93 (qorventa, PROC\xC3\x89S " +
                      pid + ")"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("(85)"), std::string::npos) << text;
  second->SendKeys("Enter");
  ASSERT_TRUE(WaitForLine(second_dir.Path("exit"))) << second->Capture();
  // The second session made no listing.
  EXPECT_EQ(ReadFileBytes(second_dir.Path("exit")), "exit=3\n");

  OneCopy(*first);
  ASSERT_TRUE(first->WaitForText("Av. de Catalunya, 187")) << first->Capture();
  first->SendKeys("Escape");
  ExpectExit(*first, "0");
}

}  // namespace
}  // namespace zul
