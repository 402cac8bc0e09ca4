// zulkeys on a real terminal: tmux runs it in a detached session, send-keys
// types, capture-pane reads the screen. Every wait is a bounded poll, so the
// tests hold on a loaded machine and under the sanitizers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::Shell;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WriteFileBytes;

// zulkeys in a tmux pane, its temporary files in a folder of the test's own
// (TMPDIR), so that what it leaves behind shows.
class ZulkeysRun {
 protected:
  // Starts zulkeys on terminal type `term` with the environment assignments
  // `env` ("NAME=value ..."). The pane's shell notes the line settings
  // before and after zulkeys; "after" appears complete, by a rename.
  void Start(const std::string& term, const std::string& env = "",
             const std::string& log = "keys.log") {
    // scripts/deps installs tmux: its absence is a broken setup, not a pass.
    ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
    log_ = log.starts_with("/") ? log : dir_.Path(log);
    WriteFileBytes(dir_.Path("tmp/.keep"), "");
    const std::string script = "cd '" + dir_.path() + "' || exit 1\n" + "stty -g > before\n" +
                               "TMPDIR='" + dir_.Path("tmp") + "' " + env + " '" +
                               std::string(ZUL_ZULKEYS) + "' --log '" + log +
                               "' 2> errors\necho exit=$? > exit\n"
                               "stty -g > after.tmp\nmv after.tmp after\n"
                               "echo ZULKEYS-ENDED\nsleep 600\n";
    WriteFileBytes(dir_.Path("run.sh"), script);
    tmux_ = std::make_unique<Tmux>(dir_, term, "sh '" + dir_.Path("run.sh") + "'");
    ASSERT_TRUE(tmux_->started());
  }
  // The codes logged so far, one line each.
  std::string Logged() { return ReadFileBytes(log_); }
  bool Logs(const std::string& codes) {
    return WaitFor([&] { return Logged() == codes; });
  }
  bool Ended() { return testing::FileExists(dir_.Path("after")); }
  // zulkeys's process id, 0 when it cannot be found: the pane's child or,
  // when the shell does not exec, grandchild.
  pid_t ZulkeysPid() {
    const std::string pane_pid = tmux_->Format("#{pane_pid}");
    std::string child = Shell("pgrep -x zulkeys -P " + pane_pid);
    if (child.empty()) child = Shell("pgrep -x zulkeys -P \"$(pgrep -d, -P " + pane_pid + ")\"");
    return child.empty() ? 0 : static_cast<pid_t>(std::stol(child));
  }
  // True while zulkeys's work folder is there, in TMPDIR.
  bool HasWorkFolder() {
    return testing::ListNames(dir_.Path("tmp")).find("zulkeys.") != std::string::npos;
  }
  // True when zulkeys has removed its work folder (only .keep is left).
  bool LeftNothing() {
    return WaitFor([&] { return testing::ListNames(dir_.Path("tmp")) == ".keep"; });
  }

  TempDir dir_;
  std::string log_;
  std::unique_ptr<Tmux> tmux_;
};

class ZulkeysTmuxTest : public ZulkeysRun, public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Start(GetParam());
    ASSERT_TRUE(tmux_->WaitForText("Esc twice ends")) << tmux_->Capture();
  }
};

TEST_P(ZulkeysTmuxTest, KeysAndAClickArriveAsTheSystemsCodes) {
  tmux_->SendKeys("F1 C-Left M-x BTab Home NPage");
  tmux_->SendKeys("-l '\xC3\xA9'");  // é
  // A click of button 1 at column 12, row 5 (SGR mouse report).
  tmux_->SendKeys("-H 1b 5b 3c 30 3b 31 32 3b 35 4d 1b 5b 3c 30 3b 31 32 3b 35 6d");
  const std::string expected = "3b00\n7300\n2d00\n0f00\n4700\n5100\n0082\n-1205\nrelease\n";
  EXPECT_TRUE(WaitFor([&] { return Logged() == expected; })) << Logged();
  // The codes are on the screen too.
  const std::string screen = tmux_->Capture();
  // With the bytes the terminal sent for them.
  EXPECT_NE(screen.find("7300         ESC [ 1 ; 5 D       key, console 4b00, modifiers 8"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("character \xC3\xA9"), std::string::npos) << screen;

  EXPECT_TRUE(HasWorkFolder());
  tmux_->SendKeys("Escape");
  tmux_->SendKeys("Escape");
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=0\n");
  EXPECT_EQ(ReadFileBytes(dir_.Path("after")), ReadFileBytes(dir_.Path("before")));
  EXPECT_TRUE(LeftNothing()) << testing::ListNames(dir_.Path("tmp"));
}

TEST_P(ZulkeysTmuxTest, KeysOfRxvtAndTheLinuxConsoleAndAltBeforeAFunctionKey) {
  // rxvt's Ctrl+Left (ESC O d), Ctrl+Home (ESC [ 7 ^), Ctrl+F1 (ESC [ 11 ^),
  // Shift+End (ESC [ 8 $); the Linux console's Shift+F3 (ESC [ 25 ~); Alt+F1
  // as ESC ESC [ 11 ~.
  tmux_->SendKeys("-H 1b 4f 64 1b 5b 37 5e 1b 5b 31 31 5e 1b 5b 38 24");
  tmux_->SendKeys("-H 1b 5b 32 35 7e 1b 1b 5b 31 31 7e");
  EXPECT_TRUE(Logs("7300\n7700\n5e00\n4f00\n5600\n6800\n")) << Logged();
}

TEST_P(ZulkeysTmuxTest, PuttysKeysWhateverTermSaysAndBytesThatAreNoKey) {
  // PuTTY's F1 (ESC [ 11 ~), its VT100+ F10 (ESC O Y), its Ctrl+Left
  // (ESC O D), SCO's F2 (ESC [ N); then a sequence no keyboard sends.
  tmux_->SendKeys("-H 1b 5b 31 31 7e 1b 4f 59 1b 4f 44 1b 5b 4e");
  EXPECT_TRUE(Logs("3b00\n4400\n7300\n3c00\n")) << Logged();
  tmux_->SendKeys("-H 1b 5b 39 39 7e");
  EXPECT_TRUE(tmux_->WaitForText("not a key: ESC [ 9 9 ~")) << tmux_->Capture();
  const std::string screen = tmux_->Capture();
  EXPECT_NE(screen.find("3b00         ESC [ 1 1 ~"), std::string::npos) << screen;
  EXPECT_NE(screen.find("4400         ESC O Y"), std::string::npos) << screen;
}

TEST_P(ZulkeysTmuxTest, ClicksBeyondTheScreenAndTheMiddleButtonAreNoEvents) {
  // The pane is 100 x 30: clicks at column 90 and at row 28 are beyond the
  // 80 x 25 screen; then a middle click, then a click on the screen.
  tmux_->SendKeys("-H 1b 5b 3c 30 3b 39 30 3b 35 4d 1b 5b 3c 30 3b 39 30 3b 35 6d");
  tmux_->SendKeys("-H 1b 5b 3c 30 3b 31 30 3b 32 38 4d 1b 5b 3c 30 3b 31 30 3b 32 38 6d");
  tmux_->SendKeys("-H 1b 5b 3c 31 3b 33 3b 34 4d 1b 5b 3c 31 3b 33 3b 34 6d");
  tmux_->SendKeys("-H 1b 5b 3c 30 3b 38 30 3b 32 35 4d 1b 5b 3c 30 3b 38 30 3b 32 35 6d");
  EXPECT_TRUE(Logs("-8025\nrelease\n")) << Logged();
}

TEST_P(ZulkeysTmuxTest, CtrlZWithoutAShellToComeBackToChangesNothing) {
  // The pane's sh has no job control: nothing could continue a stopped
  // zulkeys, so the stop is not made and zulkeys takes its terminal again.
  tmux_->SendKeys("C-z");
  tmux_->SendKeys("F1");
  EXPECT_TRUE(Logs("3b00\n")) << Logged();
  EXPECT_TRUE(tmux_->WaitForText("Esc twice ends")) << tmux_->Capture();
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "1");
}

TEST_P(ZulkeysTmuxTest, TheFrameAndTheAccentedLettersShow) {
  const std::string screen = tmux_->Capture();
  EXPECT_NE(screen.find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90"), std::string::npos)
      << screen;                                                        // ╔══
  EXPECT_NE(screen.find("\xE2\x95\x9D"), std::string::npos) << screen;  // ╝
  EXPECT_NE(screen.find("\xE2\x94\x8C\xE2\x94\x80\xE2\x94\xAC"), std::string::npos)
      << screen;  // ┌─┬
  // àáèé ÀÁÈÉ and ◄ ►
  EXPECT_NE(screen.find("\xC3\xA0\xC3\xA1\xC3\xA8\xC3\xA9"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\xC3\x80\xC3\x81\xC3\x88\xC3\x89"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\xE2\x97\x84 \xE2\x96\xBA"), std::string::npos) << screen;
  EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "0");
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "1");
}

TEST_P(ZulkeysTmuxTest, ASmallTerminalShowsANoticeAndTheScreenComesBack) {
  tmux_->Resize(60, 20);
  EXPECT_TRUE(tmux_->WaitForText("Enlarge the terminal to 80 x 24")) << tmux_->Capture();
  tmux_->SendKeys("F2");  // input goes on while the screen cannot be shown
  tmux_->Resize(90, 26);
  EXPECT_TRUE(WaitFor([&] {
    const std::string screen = tmux_->Capture();
    return screen.find("3c00") != std::string::npos &&
           screen.find("\xE2\x95\x94") != std::string::npos;
  })) << tmux_->Capture();
}

TEST_P(ZulkeysTmuxTest, TheTerminalIsUsableAgainAfterSigterm) {
  const pid_t pid = ZulkeysPid();
  ASSERT_NE(pid, 0);
  tmux_->SendKeys("-H 1b 5b 3c 30 3b 31 32 3b 35 4d");  // mouse reporting is on
  ASSERT_TRUE(WaitFor([&] { return Logged() == "-1205\n"; })) << Logged();
  EXPECT_TRUE(HasWorkFolder());
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=143\n");  // ended by the signal
  EXPECT_EQ(ReadFileBytes(dir_.Path("after")), ReadFileBytes(dir_.Path("before")));
  EXPECT_TRUE(tmux_->WaitForText("ZULKEYS-ENDED"));
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
  EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux_->Format("#{mouse_any_flag}"), "0");
  EXPECT_TRUE(LeftNothing()) << testing::ListNames(dir_.Path("tmp"));
}

TEST_P(ZulkeysTmuxTest, AClosedTerminalLeavesNoWorkFolder) {
  ASSERT_TRUE(HasWorkFolder());
  tmux_.reset();  // the server and its pane go: zulkeys gets a hang-up
  EXPECT_TRUE(LeftNothing()) << testing::ListNames(dir_.Path("tmp"));
}

class ZulkeysTerminalTest : public ZulkeysRun, public ::testing::Test {};

TEST_F(ZulkeysTerminalTest, ESCDELAYIsHowLongTheRestOfAKeyMayTake) {
  Start("xterm-256color", "ESCDELAY=3000");
  ASSERT_TRUE(tmux_->WaitForText("Esc twice ends")) << tmux_->Capture();
  // An Esc, and the rest of Up's sequence a moment later, well within 3 s.
  tmux_->SendKeys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux_->SendKeys("-l '[A'");
  EXPECT_TRUE(Logs("4800\n")) << Logged();
}

TEST_F(ZulkeysTerminalTest, ATerminalThatCannotPlaceTheCursorIsRefused) {
  Start("xterm-256color", "TERM=dumb");
  ASSERT_TRUE(WaitFor([&] { return Ended(); }));
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=2\n");
  EXPECT_NE(ReadFileBytes(dir_.Path("errors")).find("\"dumb\" cannot place the cursor"),
            std::string::npos)
      << ReadFileBytes(dir_.Path("errors"));
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
  EXPECT_TRUE(LeftNothing()) << testing::ListNames(dir_.Path("tmp"));
}

// A log that cannot be written is told on the screen at the first code, and
// on standard error when zulkeys ends, with the system's reason; the exit
// status is 2, as for a log that cannot be opened. /dev/full, and a log on
// a full tmpfs.
TEST_F(ZulkeysTerminalTest, ALogThatCannotBeWrittenIsTold) {
  std::string why;
  const std::unique_ptr<testing::FullDisk> disk = testing::FullDisk::Make(dir_, &why);
  for (const std::string& log : {std::string("/dev/full"), disk ? disk->Path("keys.log") : ""}) {
    if (log.empty()) continue;
    SCOPED_TRACE(log);
    for (const char* name : {"after", "exit", "errors"}) std::remove(dir_.Path(name).c_str());
    tmux_.reset();
    Start("xterm-256color", "", log);
    ASSERT_TRUE(tmux_->WaitForText("Esc twice ends")) << tmux_->Capture();
    tmux_->SendKeys("F1");
    EXPECT_TRUE(
        tmux_->WaitForText("the log cannot be written: No space left on device; it is incomplete"))
        << tmux_->Capture();
    tmux_->SendKeys("Escape");
    tmux_->SendKeys("Escape");
    ASSERT_TRUE(WaitFor([&] { return Ended(); }));
    EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=2\n");
    EXPECT_EQ(ReadFileBytes(dir_.Path("errors")),
              "zulkeys: " + log +
                  ": cannot be written: No space left on device; the log is incomplete\n");
  }
  tmux_.reset();
  if (disk == nullptr) GTEST_SKIP() << "the full disk's case: " << why;
}

// A link at the log's name (planted in a folder all may write) is not
// written through: zulkeys says so and ends with 2, the link's target as
// it was.
TEST_F(ZulkeysTerminalTest, ALinkAtTheLogsNameIsNotWrittenThrough) {
  WriteFileBytes(dir_.Path("profile"), "kept\n");
  ASSERT_EQ(::symlink(dir_.Path("profile").c_str(), dir_.Path("keys.log").c_str()), 0);
  Start("xterm-256color");
  ASSERT_TRUE(WaitFor([&] { return Ended(); })) << tmux_->Capture();
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=2\n");
  EXPECT_EQ(ReadFileBytes(dir_.Path("errors")),
            "zulkeys: cannot open keys.log: a symbolic link: it is not written through\n");
  EXPECT_EQ(ReadFileBytes(dir_.Path("profile")), "kept\n");
}

// Nor is a FIFO at its name that nothing reads: zulkeys says so at once
// rather than wait at the open for a reader that may never come.
TEST_F(ZulkeysTerminalTest, AFifoAtTheLogsNameIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(dir_.Path("keys.log").c_str(), 0600), 0);
  Start("xterm-256color");
  ASSERT_TRUE(WaitFor([&] { return Ended(); })) << tmux_->Capture();
  EXPECT_EQ(ReadFileBytes(dir_.Path("exit")), "exit=2\n");
  EXPECT_EQ(ReadFileBytes(dir_.Path("errors")),
            "zulkeys: cannot open keys.log: no program reads it\n");
}

// A shell with job control, as a user's: Ctrl+Z, or a stop from outside,
// gives the terminal back to the shell; fg takes it again, keys at once.
class ZulkeysJobControlTest : public ::testing::TestWithParam<bool> {
 protected:
  TempDir dir_;
};

TEST_P(ZulkeysJobControlTest, AStoppedZulkeysGivesTheTerminalBackAndTakesItAgain) {
  const bool typed = GetParam();
  ASSERT_FALSE(Shell("command -v bash").empty());
  WriteFileBytes(dir_.Path("tmp/.keep"), "");
  WriteFileBytes(dir_.Path("bashrc"), "PS1='ready> '\n");
  Tmux tmux(dir_, "xterm-256color",
            "env TMPDIR='" + dir_.Path("tmp") + "' bash --noprofile --rcfile '" +
                dir_.Path("bashrc") + "' -i");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForText("ready>"));
  tmux.SendKeys("-l \"cd '" + dir_.path() + "' && '" + std::string(ZUL_ZULKEYS) +
                "' --log keys.log\"");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Esc twice ends")) << tmux.Capture();
  if (typed) {
    tmux.SendKeys("C-z");
  } else {
    const std::string pid = Shell("pgrep -x zulkeys -P " + tmux.Format("#{pane_pid}"));
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(pid)), SIGTSTP), 0);
  }
  // The shell has its normal screen back.
  ASSERT_TRUE(tmux.WaitForText("Stopped")) << tmux.Capture();
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.Format("#{mouse_any_flag}"), "0");
  tmux.SendKeys("-l fg");
  tmux.SendKeys("Enter");
  // The screen is drawn again and keys arrive one by one, without Enter.
  EXPECT_TRUE(tmux.WaitForText("Esc twice ends")) << tmux.Capture();
  tmux.SendKeys("F1");
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(dir_.Path("keys.log")) == "3b00\n"; }))
      << ReadFileBytes(dir_.Path("keys.log"));
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "1");
  tmux.SendKeys("Escape");
  tmux.SendKeys("Escape");
  EXPECT_TRUE(WaitFor([&] {
    return tmux.Capture().find("ready>") != std::string::npos &&
           tmux.Format("#{alternate_on}") == "0";
  }));
}

INSTANTIATE_TEST_SUITE_P(Stops, ZulkeysJobControlTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("CtrlZ") : std::string("Sigtstp");
                         });

INSTANTIATE_TEST_SUITE_P(Terminals, ZulkeysTmuxTest, ::testing::Values("xterm-256color", "screen"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "screen" ? std::string("Screen")
                                                         : std::string("Xterm256");
                         });

}  // namespace
}  // namespace zul
