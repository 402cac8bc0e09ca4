// The whole program on a real terminal: the demo installation, made by
// scripts/demo's own installer, run in tmux with the suite's print program. One
// copy is asked for and confirmed, the preview shows page 1, Esc leaves it,
// and the terminal is given back as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitForLine;

TEST(QorventaTmuxTest, OneCopyConfirmedIsPreviewedAndEscLeavesTheTerminalAsItWas) {
  TempDir dir;
  std::string said;
  const std::string environment = testing::MakeDemoInstallation(dir, &said);
  ASSERT_FALSE(environment.empty()) << said;
  const std::unique_ptr<Tmux> started = StartInTmux(dir, environment, "'" ZUL_QORVENTA "'", &said);
  ASSERT_TRUE(started) << said;
  Tmux& tmux = *started;

  ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
  tmux.SendKeys("Enter");  // one copy, the value it starts with
  ASSERT_TRUE(tmux.WaitForText("CONFIRMEU")) << tmux.Capture();
  tmux.SendKeys("Enter");  // S, the first answer
  // The preview: page 1 with the company, the title and the first community
  // in the Catalan order of the addresses.
  const std::string first = "Av. de Catalunya, 187";
  ASSERT_TRUE(tmux.WaitForText(first)) << tmux.Capture();
  const std::string page = tmux.Capture();
  EXPECT_NE(page.find("Administraci\xC3\xB3 de Finques Nuri"), std::string::npos) << page;
  EXPECT_NE(page.find("LLISTAT D'ADRECES D'HORITZONTAL"), std::string::npos) << page;
  EXPECT_LT(page.find("ADRE\xC3\x87"
                      "A"),
            page.find(first))
      << page;

  tmux.SendKeys("Escape");
  ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
  EXPECT_EQ(ReadFileBytes(dir.Path("exit")), "exit=0\n");
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
  EXPECT_EQ(ReadFileBytes(dir.Path("demo/T3/zulprint.tmp")).substr(0, 8), "DEVICE\r\n");
}

}  // namespace
}  // namespace zul
