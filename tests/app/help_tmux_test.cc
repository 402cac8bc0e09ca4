// F1 on a real terminal, in an installation zulinst made: from the second
// run on the session's topic is the listing's (the first run moves ChnMenu
// into NomMenu), and its help shows text, in the installation's language.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::ListNames;
using testing::ReadFileBytes;
using testing::Shell;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WriteFileBytes;

TEST(HelpTmuxTest, F1OnTheSecondRunShowsTheListingsHelp) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  TempDir dir;
  std::string said;
  const std::string environment = testing::MakeDemoInstallation(dir, &said);
  ASSERT_FALSE(environment.empty()) << said;
  // What the first run leaves in the session.
  ASSERT_EQ(Shell("'" + std::string(ZUL_BINARY_DIR) + "/tools/zulini' set '" +
                  dir.Path("demo/T3/Sessio.ini") + "' Menu NomMenu HORITZ && echo ok"),
            "ok\n");
  WriteFileBytes(dir.Path("run.sh"), environment + "'" + ZUL_QORVENTA + "'\nsleep 600\n");
  Tmux tmux(dir, "xterm-256color", "sh '" + dir.Path("run.sh") + "'");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(WaitFor([&] { return tmux.Capture().find("NOMBRE DE C") != std::string::npos; }))
      << tmux.Capture();
  tmux.SendKeys("F1");
  ASSERT_TRUE(WaitFor([&] {
    return tmux.Capture().find("AJUDA DEL LLISTAT D'ADRECES D'HORITZONTAL") != std::string::npos;
  })) << tmux.Capture();
  const std::string help = tmux.Capture();
  EXPECT_NE(help.find("NOMBRE DE C\xC3\x92PIES"), std::string::npos) << help;
  tmux.SendKeys("End");
  EXPECT_TRUE(WaitFor([&] {
    return tmux.Capture().find("surt del formulari sense fer cap llistat") != std::string::npos;
  })) << tmux.Capture();
  tmux.SendKeys("Escape");
  ASSERT_TRUE(WaitFor([&] {
    return tmux.Capture().find("AJUDA DEL LLISTAT") == std::string::npos;
  })) << tmux.Capture();
  EXPECT_EQ(ListNames(dir.Path("demo/NURI/AJUDA")), "BORELANE.HLP HORITZ.HLP");
}

// PuTTY's F1 in its default keyboard mode is ESC [ 11 ~, which the xterm
// description does not have (its F1 is ESC O P): it opens the help all the
// same. The bytes are sent raw, as PuTTY sends them, past tmux's own keys.
TEST(HelpTmuxTest, PuttysF1UnderTermXtermOpensTheHelp) {
  ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  TempDir dir;
  std::string said;
  const std::string environment = testing::MakeDemoInstallation(dir, &said);
  ASSERT_FALSE(environment.empty()) << said;
  ASSERT_EQ(Shell("'" + std::string(ZUL_BINARY_DIR) + "/tools/zulini' set '" +
                  dir.Path("demo/T3/Sessio.ini") + "' Menu NomMenu HORITZ && echo ok"),
            "ok\n");
  WriteFileBytes(dir.Path("run.sh"), environment + "'" + ZUL_QORVENTA + "'\nsleep 600\n");
  Tmux tmux(dir, "xterm", "sh '" + dir.Path("run.sh") + "'");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(WaitFor([&] { return tmux.Capture().find("NOMBRE DE C") != std::string::npos; }))
      << tmux.Capture();
  tmux.SendKeys("-H 1b 5b 31 31 7e");
  EXPECT_TRUE(WaitFor([&] {
    return tmux.Capture().find("AJUDA DEL LLISTAT D'ADRECES D'HORITZONTAL") != std::string::npos;
  })) << tmux.Capture();
}

}  // namespace
}  // namespace zul
