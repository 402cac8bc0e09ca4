// Cancel means cancel, on a real terminal with the real programs: copies
// typed, Esc at the confirmation, Esc in the copies field. The print
// program is started and tells the user there is nothing to print; no job
// reaches the printer's scheduler (a private one) and no file is written.
// A long listing can be stopped from its progress window.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/private_cups.h"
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

TEST(CancelTmuxTest, ACancelledListingSendsNoJobAndWritesNoFile) {
  TempDir dir;
  testing::PrivateCups cups(dir);
  ASSERT_TRUE(cups.Running()) << "cupsd did not start: " << cups.ErrorLog();
  // A queue whose printer nobody listens to: a job sent to it stays listed.
  int status = 0;
  const std::string admin =
      Shell("lpadmin -h '" + cups.socket() + "' -p ZULTEST -E -v socket://127.0.0.1:9 -m raw 2>&1",
            &status);
  ASSERT_EQ(status, 0) << admin;
  std::string said;
  const std::string environment = testing::MakeDemoInstallation(dir, &said);
  ASSERT_FALSE(environment.empty()) << said;
  const std::string jobs = "lpstat -h '" + cups.socket() + "' -W all -o 2>&1";

  // The preview, a PDF file and a printer queue.
  for (const std::string device : {"PANTALLA", "LLISTAT.PDF", "ZULTEST"}) {
    SCOPED_TRACE(device);
    ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/T3/NuriTerm.ini") +
                    "' Sistema Sortida " + device + " >/dev/null; echo $?"),
              "0\n");
    const std::unique_ptr<Tmux> started =
        StartInTmux(dir, environment + "export CUPS_SERVER='" + cups.socket() + "'\n",
                    "'" ZUL_QORVENTA "'", &said);
    ASSERT_TRUE(started) << said;
    Tmux& tmux = *started;
    ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
    tmux.SendKeys("2 Enter");
    ASSERT_TRUE(tmux.WaitForText("CONFIRMEU")) << tmux.Capture();
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitForTextGone("CONFIRMEU")) << tmux.Capture();
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitForText("NO HI HA RES PER IMPRIMIR")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
    EXPECT_EQ(ReadFileBytes(dir.Path("exit")), "exit=0\n");
    EXPECT_EQ(ReadFileBytes(dir.Path("demo/T3/zulprint.tmp")), "DEVICE" + device + "\r\n");
    EXPECT_EQ(Shell(jobs), "") << "no job reached the scheduler";
    EXPECT_FALSE(FileExists(dir.Path("demo/NURI/LLISTAT.PDF")));
    EXPECT_FALSE(FileExists(dir.Path("demo/T3/LLISTAT.PDF")));
  }
}

// A long listing (99 copies of 3,000 more communities) can be stopped
// while its progress window shows: Ctrl+C (or Esc) asks, "S" stops it and
// the print program is not started; "N" lets it go on to the print program.
TEST(CancelTmuxTest, ALongListingStopsOnCtrlCAndGoesOnAfterNo) {
  TempDir dir;
  std::string said;
  const std::string environment = testing::MakeDemoInstallation(dir, &said);
  ASSERT_FALSE(environment.empty()) << said;
  std::string imported;
  ASSERT_TRUE(testing::ImportMoreCommunities(dir, 6001, 9000, 10000, &imported)) << imported;
  ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/T3/NuriTerm.ini") +
                  "' Sistema Sortida LLISTAT.TXT >/dev/null; echo $?"),
            "0\n");

  const struct {
    const char* key;  // as tmux names it
    const char* answer;
    bool stops;
  } cases[] = {{"C-c", "S", true}, {"Escape", "N", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::remove(dir.Path("demo/T3/zulprint.tmp").c_str());
    const std::unique_ptr<Tmux> started =
        StartInTmux(dir, environment, "'" ZUL_QORVENTA "'", &said);
    ASSERT_TRUE(started) << said;
    Tmux& tmux = *started;
    ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
    tmux.SendKeys("9 9 Enter");
    ASSERT_TRUE(tmux.WaitForText("CONFIRMEU")) << tmux.Capture();
    tmux.SendKeys("S");
    ASSERT_TRUE(tmux.WaitForText("ESCRIVINT LES P")) << tmux.Capture();
    tmux.SendKeys(c.key);
    ASSERT_TRUE(tmux.WaitForText("ATURO EL LLISTAT?")) << tmux.Capture();
    tmux.SendKeys(c.answer);
    if (c.stops) {
      ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
      EXPECT_FALSE(FileExists(dir.Path("demo/T3/zulprint.tmp")));
    } else {
      ASSERT_TRUE(tmux.WaitForText("DESADES A " + dir.Path("demo/T3/LLISTAT.TXT"),
                                   testing::kLongListingPatience))
          << tmux.Capture();
      tmux.SendKeys("Enter");
      ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
    }
    EXPECT_EQ(ReadFileBytes(dir.Path("exit")), "exit=0\n");
    // A relative device is in the terminal's work folder.
    EXPECT_EQ(FileExists(dir.Path("demo/T3/LLISTAT.TXT")), !c.stops);
    EXPECT_FALSE(FileExists(dir.Path("demo/NURI/LLISTAT.TXT")));
  }
}

}  // namespace
}  // namespace zul
