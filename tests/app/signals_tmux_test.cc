// The program and its print program on a real terminal, ended and stopped
// by signals: the demo installation in tmux. However the program ends, the
// shell after it finds its terminal as it was: the normal screen, the cursor
// shown, no mouse reports, pastes plain, and a line discipline that echoes
// what is typed. The program and the print program are one job: ending the
// program ends the print program (even killed, when it cannot), and Ctrl+Z
// then fg stops and brings back both.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::Shell;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WaitForLine;
using testing::WriteFileBytes;

// What the screens show, in UTF-8.
constexpr char kCopiesForm[] = "NOMBRE DE C";
constexpr char kConfirm[] = "CONFIRMEU";
constexpr char kPreviewTitle[] = "LLISTAT D'ADRECES D'HORITZONTAL";
constexpr char kPrintFileFailed[] = "NO S'HA POGUT ESCRIURE EL FITXER D'IMPRESSI";
constexpr char kPrompt[] = "PROMPT$ ";
constexpr char kPromptShown[] = "PROMPT$";  // tmux trims the blank

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A process as /proc shows it: its parent and state (R, S, T, Z, ...).
struct ProcessState {
  pid_t parent = 0;
  char state = 0;
  std::string name;
};

bool ReadProcess(pid_t pid, ProcessState* process) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  process->name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> process->state >> process->parent;
  return true;
}

// The children of `parent`, all or those called `name`; with `deep`, their
// children too, and so on.
std::vector<pid_t> Children(pid_t parent, const std::string& name = "", bool deep = false) {
  std::vector<pid_t> found;
  std::vector<pid_t> parents = {parent};
  while (!parents.empty()) {
    const pid_t of = parents.back();
    parents.pop_back();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string file = entry.path().filename();
      if (file.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::atoi(file.c_str());
      ProcessState process;
      if (!ReadProcess(pid, &process) || process.parent != of) continue;
      if (name.empty() || process.name == name) found.push_back(pid);
      if (deep) parents.push_back(pid);
    }
  }
  return found;
}

// Ended: no longer there, or a zombie nobody has reaped yet.
bool Gone(pid_t pid) {
  ProcessState process;
  return !ReadProcess(pid, &process) || process.state == 'Z';
}

class SignalsTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
    root_ = dir_.Path("demo/NURI") + "/";
    std::string said;
    environment_ = testing::MakeDemoInstallation(dir_, &said);
    ASSERT_FALSE(environment_.empty()) << said;
  }

  const std::string& Environment() const { return environment_; }

  // The pane runs the program from a plain shell script (no job control, so
  // no shell mends the terminal behind the program), then records the
  // program's exit status and the line discipline, and asks for a line as a
  // shell prompt does. Each record appears whole, by a rename.
  void StartProgram(const std::string& before = "") {
    auto record = [&](const std::string& command, const std::string& name) {
      return command + " > '" + dir_.Path(name) + ".new' && mv '" + dir_.Path(name) + ".new' '" +
             dir_.Path(name) + "'\n";
    };
    WriteFileBytes(dir_.Path("run.sh"), Environment() + before + "\n'" + ZUL_QORVENTA + "'\n" +
                                            record("echo $?", "exit") + record("stty -a", "stty") +
                                            "printf '" + kPrompt + "'\nread line\n" +
                                            record("printf '%s' \"$line\"", "typed") +
                                            "sleep 600\n");
    tmux_ = std::make_unique<Tmux>(dir_, "xterm-256color", "sh '" + dir_.Path("run.sh") + "'");
    ASSERT_TRUE(tmux_->started());
    ASSERT_TRUE(tmux_->WaitForText(kCopiesForm)) << tmux_->Capture();
    ASSERT_TRUE(WaitFor([&] { return Program() > 0; }));
  }

  // One copy, confirmed: the print program's preview.
  void OpenPreview() {
    tmux_->SendKeys("Enter");
    ASSERT_TRUE(tmux_->WaitForText(kConfirm)) << tmux_->Capture();
    tmux_->SendKeys("Enter");
    ASSERT_TRUE(tmux_->WaitForText(kPreviewTitle)) << tmux_->Capture();
  }

  // The program started from an interactive shell with job control, as a
  // user starts it, up to the print program's preview.
  void PreviewFromAnInteractiveShell() {
    WriteFileBytes(dir_.Path("shell.sh"), Environment() + "export PS1='" + kPrompt +
                                              "'\nexec bash --norc --noprofile -i\n");
    tmux_ = std::make_unique<Tmux>(dir_, "xterm-256color", "sh '" + dir_.Path("shell.sh") + "'");
    ASSERT_TRUE(tmux_->started());
    ASSERT_TRUE(tmux_->WaitForText(kPromptShown)) << tmux_->Capture();
    tmux_->SendKeys(std::string("-l \"'") + ZUL_QORVENTA + "'\"");
    tmux_->SendKeys("Enter");
    ASSERT_TRUE(tmux_->WaitForText(kCopiesForm)) << tmux_->Capture();
    OpenPreview();
  }

  pid_t Pane() { return std::atoi(tmux_->Format("#{pane_pid}").c_str()); }
  pid_t Program() {
    const std::vector<pid_t> found = Children(Pane(), "qorventa", true);
    return found.empty() ? 0 : found.front();
  }

  std::string ExitStatus() {
    WaitForLine(dir_.Path("exit"));
    return ReadFileBytes(dir_.Path("exit"));
  }

  // What the shell after the program finds.
  void ExpectTerminalGivenBack() {
    ASSERT_TRUE(tmux_->WaitForText(kPromptShown)) << tmux_->Capture();
    EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux_->Format("#{mouse_button_flag}#{mouse_sgr_flag}"), "00");
    std::istringstream stty(ReadFileBytes(dir_.Path("stty")));
    std::set<std::string> words;
    for (std::string word; stty >> word;) words.insert(word);
    for (const char* flag : {"icanon", "echo", "isig", "icrnl"}) {
      EXPECT_EQ(words.count(flag), 1u) << flag << "\n" << ReadFileBytes(dir_.Path("stty"));
    }
    // Typed text echoes; a paste arrives as plain text, with no brackets.
    tmux_->SendKeys("-l hello");
    tmux_->Paste("world");
    tmux_->SendKeys("Enter");
    ASSERT_TRUE(WaitFor([&] { return FileExists(dir_.Path("typed")); })) << tmux_->Capture();
    EXPECT_EQ(ReadFileBytes(dir_.Path("typed")), "helloworld");
    EXPECT_TRUE(Has(tmux_->Capture(), std::string(kPrompt) + "helloworld")) << tmux_->Capture();
  }

  TempDir dir_;
  std::string root_;
  std::string environment_;
  std::unique_ptr<Tmux> tmux_;
};

std::string SignalName(int sig) {
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "RealTime" + std::to_string(sig - SIGRTMIN);
  const char* name = sigabbrev_np(sig);
  return name ? name : std::to_string(sig);
}

// Signals the program has no use for end it as they would, and it gives the
// terminal back first.
class EndingSignalTest : public SignalsTmuxTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignalTest, TheTerminalIsGivenBackAndTheStatusNamesTheSignal) {
  const int sig = GetParam();
  StartProgram();
  ASSERT_EQ(::kill(Program(), sig), 0);
  EXPECT_EQ(ExitStatus(), std::to_string(128 + sig) + "\n");
  ExpectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                                           SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX - 1, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return SignalName(info.param);
                         });

// A file-size limit the print work file outgrows: the write fails, and the
// program says so and ends as usual, instead of dying of SIGXFSZ.
TEST_F(SignalsTmuxTest, AFileSizeLimitIsAFailedWriteThatTheProgramReports) {
  // 2000 communities: a print work file of some 200 KB, past a limit of
  // 64 KB that the work and data files stay within.
  std::string csv = "Codi,Adreca,Poblacio,CodiPostal,NIF,PisPresident\n";
  for (int i = 1; i <= 2000; ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "%04d,\"C. de Prova, %d\",Olot,17800,H01147019,1A\n", i, i);
    csv += row;
  }
  WriteFileBytes(dir_.Path("FinquesH.csv"), csv);
  const std::string data = root_ + "DADES/FinquesH.dat";
  const std::string zuldb = std::string("'") + ZUL_BINARY_DIR + "/tools/zuldb' ";
  int status = 0;
  const std::string out =
      Shell("rm -f '" + data + "'* && " + zuldb + "create '" + root_ + "ddf/FinquesH.xdf' '" +
                data + "' && " + zuldb + "import '" + ZUL_SOURCE_DIR +
                "/demo/data/FinquesH.ini' '" + data + "' '" + dir_.Path("FinquesH.csv") + "' 2>&1",
            &status);
  ASSERT_EQ(status, 0) << out;

  StartProgram("ulimit -f 128");  // 512-byte blocks
  tmux_->SendKeys("Enter");
  ASSERT_TRUE(tmux_->WaitForText(kConfirm)) << tmux_->Capture();
  tmux_->SendKeys("Enter");
  ASSERT_TRUE(WaitFor(
      [&] { return Has(tmux_->Capture(), kPrintFileFailed) || FileExists(dir_.Path("exit")); }));
  ASSERT_TRUE(Has(tmux_->Capture(), kPrintFileFailed))
      << tmux_->Capture() << ReadFileBytes(dir_.Path("exit"));
  tmux_->SendKeys("Enter");
  // Nothing was printed: the listing failed.
  EXPECT_EQ(ExitStatus(), "3\n");
  ExpectTerminalGivenBack();
}

// Ending the program while the print program shows its preview ends the
// print program too: nothing is left over the shell's prompt.
class EndDuringPreviewTest : public SignalsTmuxTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndDuringPreviewTest, ThePrintProgramEndsFirstAndTheTerminalIsGivenBack) {
  const int sig = GetParam();
  StartProgram();
  OpenPreview();
  const pid_t program = Program();
  const std::vector<pid_t> print = Children(program);
  ASSERT_EQ(print.size(), 1u);
  ASSERT_EQ(::kill(program, sig), 0);
  EXPECT_EQ(ExitStatus(), std::to_string(128 + sig) + "\n");
  EXPECT_TRUE(WaitFor([&] { return Gone(print.front()); })) << "the print program was left";
  ExpectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndDuringPreviewTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return SignalName(info.param);
                         });

// The program killed (SIGKILL, which nothing can catch) while the print
// program shows its preview, from an interactive shell: the print program
// is not left behind holding the terminal, but ends as its parent does and
// gives the terminal back, and the shell's prompt shows on the normal
// screen and takes commands.
TEST_F(SignalsTmuxTest, ThePrintProgramEndsWithAKilledProgram) {
  ASSERT_NO_FATAL_FAILURE(PreviewFromAnInteractiveShell());
  const pid_t program = Program();
  ASSERT_GT(program, 0);
  const std::vector<pid_t> print = Children(program);
  ASSERT_EQ(print.size(), 1u);
  ASSERT_EQ(tmux_->Format("#{alternate_on}#{mouse_any_flag}"), "11");

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  EXPECT_TRUE(WaitFor([&] { return Gone(print.front()); })) << "the print program was left";
  EXPECT_TRUE(WaitFor([&] { return tmux_->Format("#{alternate_on}") == "0"; })) << tmux_->Capture();
  EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux_->Format("#{mouse_any_flag}#{mouse_standard_flag}#{mouse_button_flag}"
                          "#{mouse_sgr_flag}"),
            "0000");
  tmux_->SendKeys("-l 'echo given-back'");
  tmux_->SendKeys("Enter");
  EXPECT_TRUE(WaitFor([&] {
    const std::string screen = tmux_->Capture();
    const size_t said = screen.rfind("\ngiven-back\n");
    return said != std::string::npos && screen.find(kPromptShown, said) != std::string::npos;
  })) << tmux_->Capture();
  EXPECT_TRUE(Children(Pane(), "", true).empty());
}

// Ctrl+Z in the preview, then fg, again and again, from an interactive
// shell with job control: both programs stop, the shell has its prompt, and
// both come back with the preview drawn whole and answering keys.
TEST_F(SignalsTmuxTest, CtrlZInThePreviewAndFgBringBothBackEveryTime) {
  ASSERT_NO_FATAL_FAILURE(PreviewFromAnInteractiveShell());
  const pid_t program = Program();
  ASSERT_GT(program, 0);

  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    tmux_->SendKeys("C-z");
    ASSERT_TRUE(WaitFor([&] {
      return tmux_->Format("#{alternate_on}") == "0" && Has(tmux_->Capture(), "Stopped");
    })) << tmux_->Capture();
    tmux_->SendKeys("C-l");  // the shell clears its screen
    ASSERT_TRUE(tmux_->WaitForTextGone("Stopped")) << tmux_->Capture();
    tmux_->SendKeys("-l fg");
    tmux_->SendKeys("Enter");
    ASSERT_TRUE(WaitFor([&] {
      return tmux_->Format("#{alternate_on}") == "1" && Has(tmux_->Capture(), kPreviewTitle);
    })) << tmux_->Capture();
    // Pages 2 and 1 in turn.
    const bool forward = round % 2 == 1;
    tmux_->SendKeys(forward ? "-l ']'" : "-l '['");
    const std::string page = std::string("P\xC3\x80GINA ") + (forward ? "2 " : "1 ");
    ASSERT_TRUE(tmux_->WaitForText(page)) << tmux_->Capture();
  }

  tmux_->SendKeys("q");
  ASSERT_TRUE(WaitFor([&] { return Gone(program); })) << tmux_->Capture();
  tmux_->SendKeys("-l 'echo exit=$?'");
  tmux_->SendKeys("Enter");
  EXPECT_TRUE(tmux_->WaitForText("exit=0")) << tmux_->Capture();
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
  EXPECT_TRUE(Children(Pane(), "", true).empty());
}

}  // namespace
}  // namespace zul
