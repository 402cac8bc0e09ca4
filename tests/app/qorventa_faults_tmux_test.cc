// The whole program on a real terminal when the files are not as the happy
// path has them: a data file that another program keeps to itself.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/record_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::RecordChild;
using testing::Shell;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WaitForLine;
using testing::WriteRunScript;

// The script that runs qorventa on a demo installation in tmux, writing
// its exit status to `dir`/exit; "" when the installation failed.
std::string DemoRun(const TempDir& dir) {
  const std::string environment = testing::MakeDemoInstallation(dir);
  if (environment.empty()) return "";
  return WriteRunScript(dir, environment, "'" ZUL_QORVENTA "'");
}

// Another program keeps the community file to itself: the program says so
// at once, naming the file and the holder's process; when the file is freed
// the form comes; and Esc gives up, ending the program in order.
TEST(QorventaFaultsTmuxTest, AFileHeldElsewhereIsToldAndEscGivesUp) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  for (const bool give_up : {true, false}) {
    SCOPED_TRACE(give_up ? "Esc" : "freed");
    TempDir dir;
    const std::string run = DemoRun(dir);
    ASSERT_FALSE(run.empty());
    // Held exclusively, as an import does.
    RecordChild holder(ZUL_RECORD_CHILD, {"hold", dir.Path("demo/NURI/DADES/FinquesH.dat")});
    ASSERT_EQ(holder.answer(), "held");
    Tmux tmux(dir, "xterm-256color", run);
    ASSERT_TRUE(tmux.started());
    // The message is boxed in lines of 76 columns: look for its parts.
    ASSERT_TRUE(WaitFor([&] {
      const std::string screen = tmux.Capture();
      return screen.find("FinquesH") != std::string::npos &&
             screen.find("ESC: PLEGAR") != std::string::npos;
    })) << tmux.Capture();
    std::string screen = tmux.Capture();
    std::string joined;
    for (char c : screen) joined += c == '\n' ? ' ' : c;
    EXPECT_NE(joined.find("PROC\xC3\x89S " + std::to_string(holder.pid())), std::string::npos)
        << screen;
    if (give_up) {
      tmux.SendKeys("Escape");
      ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
      EXPECT_EQ(ReadFileBytes(dir.Path("exit")), "exit=0\n");
      EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
    } else {
      holder.End();
      ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
      EXPECT_EQ(tmux.Capture().find("ESC: PLEGAR"), std::string::npos) << tmux.Capture();
      tmux.SendKeys("Escape");
    }
  }
}

}  // namespace
}  // namespace zul
