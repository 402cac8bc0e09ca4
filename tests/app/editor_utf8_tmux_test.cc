// An office that edits its settings and language files in a UTF-8 terminal
// (nano, vi): the real program, on a real terminal, shows and prints the
// company's name and its texts as they were meant, not "Administraci├│".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/cp850.h"
#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitForLine;
using testing::WriteFileBytes;

TEST(EditorUtf8TmuxTest, SettingsAndLanguageFilesSavedAsUtf8ShowAndPrintRight) {
  TempDir dir;
  std::string said;
  const std::string environment = testing::MakeDemoInstallation(dir, &said);
  ASSERT_FALSE(environment.empty()) << said;
  // Each file as an editor saves it: the same text, in UTF-8.
  for (const char* name :
       {"demo/NURI/Nuri.ini", "demo/NURI/LOCALE/QORVENTA.LNG", "demo/NURI/LOCALE/ZULPRINT.LNG"}) {
    const std::string text = ReadFileBytes(dir.Path(name));
    ASSERT_NE(Cp850ToUtf8(text), text) << name << " holds no letter beyond ASCII";
    WriteFileBytes(dir.Path(name), Cp850ToUtf8(text));
  }
  ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/T3/NuriTerm.ini") +
                  "' Sistema Idioma SPA; echo $?"),
            "0\n");
  const std::unique_ptr<Tmux> started = StartInTmux(dir, environment, "'" ZUL_QORVENTA "'", &said);
  ASSERT_TRUE(started) << said;
  Tmux& tmux = *started;

  ASSERT_TRUE(tmux.WaitForText("N\xC3\x9AMERO DE COPIAS")) << tmux.Capture();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitForText("CONFIRME EL LISTADO")) << tmux.Capture();
  tmux.SendKeys("Enter");
  const std::string first = "Av. de Catalunya, 187";
  ASSERT_TRUE(tmux.WaitForText(first)) << tmux.Capture();
  const std::string page = tmux.Capture();
  EXPECT_NE(page.find("Administraci\xC3\xB3 de Finques Nuri"), std::string::npos) << page;
  EXPECT_NE(page.find("LISTADO DE DIRECCIONES DE HORIZONTAL"), std::string::npos) << page;
  EXPECT_NE(page.find("DIRECCI\xC3\x93N"), std::string::npos) << page;
  EXPECT_EQ(page.find("\xE2\x94\x9C"), std::string::npos) << "a UTF-8 byte shown as ├: " << page;

  tmux.SendKeys("Escape");
  ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux.Capture();
  EXPECT_EQ(ReadFileBytes(dir.Path("exit")), "exit=0\n");
  // The print work file holds the suite's code page.
  const std::string work = ReadFileBytes(dir.Path("demo/T3/zulprint.tmp"));
  EXPECT_NE(work.find("Administraci\xA2 de Finques Nuri"), std::string::npos);
  EXPECT_NE(work.find("DIRECCI\xE0N"), std::string::npos);
}

}  // namespace
}  // namespace zul
