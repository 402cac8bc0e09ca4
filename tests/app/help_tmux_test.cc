// F1 on a real terminal, in an installation zulinst made: from the second
// run on the session's topic is the listing's (the first run moves ChnMenu
// into NomMenu), and its help shows text, in the installation's language.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::ListNames;
using testing::ReadFileBytes;
using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;

// The demo installation after a first run of the listing (what it leaves in
// the session), with its program started in tmux as terminal type `term`.
// Empty when something failed, said in `*error`.
std::unique_ptr<Tmux> StartSecondRun(const TempDir& dir, const std::string& term,
                                     std::string* error, const std::string& language = "",
                                     const std::string& before = "") {
  const std::string environment = testing::MakeDemoInstallation(dir, error, language);
  if (environment.empty()) return nullptr;
  if (!before.empty()) Shell(before);
  if (Shell("'" + std::string(ZUL_BINARY_DIR) + "/tools/zulini' set '" +
            dir.Path("demo/T3/Sessio.ini") + "' Menu NomMenu HORITZ && echo ok") != "ok\n") {
    *error = "zulini could not write the session";
    return nullptr;
  }
  return StartInTmux(dir, environment, "'" ZUL_QORVENTA "'", error, term);
}

TEST(HelpTmuxTest, F1OnTheSecondRunShowsTheListingsHelp) {
  TempDir dir;
  std::string said;
  const std::unique_ptr<Tmux> started = StartSecondRun(dir, "xterm-256color", &said);
  ASSERT_TRUE(started) << said;
  Tmux& tmux = *started;
  ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
  tmux.SendKeys("F1");
  ASSERT_TRUE(tmux.WaitForText("AJUDA DEL LLISTAT D'ADRECES D'HORITZONTAL")) << tmux.Capture();
  const std::string help = tmux.Capture();
  EXPECT_NE(help.find("NOMBRE DE C\xC3\x92PIES"), std::string::npos) << help;
  tmux.SendKeys("End");
  EXPECT_TRUE(tmux.WaitForText("surt del formulari sense fer cap llistat")) << tmux.Capture();
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitForTextGone("AJUDA DEL LLISTAT")) << tmux.Capture();
  EXPECT_EQ(ListNames(dir.Path("demo/NURI/AJUDA")), "BORELANE.HLP CAT GLG HORITZ.HLP OCI SPA");
}

// A Spanish terminal of a Catalan office: F1 shows the Spanish help from
// AJUDA/SPA; an installation without that folder (made before the help
// came in every language) shows the one help it has.
TEST(HelpTmuxTest, F1ShowsTheHelpInTheTerminalsLanguageOrTheOneThereIs) {
  const struct {
    const char* before;  // a shell command run on the installation
    const char* heading;
    const char* last_line;
  } kCases[] = {
      {"", "AYUDA DEL LISTADO DE DIRECCIONES DE HORIZONTAL",
       "Mientras se hace el listado, una tecla pregunta si hay que pararlo."},
      {"rm -r demo/NURI/AJUDA/SPA", "AJUDA DEL LLISTAT D'ADRECES D'HORITZONTAL",
       "Mentre es fa el llistat, una tecla pregunta si s'ha d'aturar."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.heading);
    TempDir dir;
    std::string said;
    const std::unique_ptr<Tmux> started =
        StartSecondRun(dir, "xterm-256color", &said, "SPA",
                       *c.before == '\0' ? "" : "cd '" + dir.path() + "' && " + c.before);
    ASSERT_TRUE(started) << said;
    Tmux& tmux = *started;
    ASSERT_TRUE(tmux.WaitForText("NÚMERO DE COPIAS")) << tmux.Capture();
    tmux.SendKeys("F1");
    ASSERT_TRUE(tmux.WaitForText(c.heading)) << tmux.Capture();
    tmux.SendKeys("End");
    EXPECT_TRUE(tmux.WaitForText(c.last_line)) << tmux.Capture();
  }
}

// PuTTY's F1 in its default keyboard mode is ESC [ 11 ~, which the xterm
// description does not have (its F1 is ESC O P): it opens the help all the
// same. The bytes are sent raw, as PuTTY sends them, past tmux's own keys.
TEST(HelpTmuxTest, PuttysF1UnderTermXtermOpensTheHelp) {
  TempDir dir;
  std::string said;
  const std::unique_ptr<Tmux> started = StartSecondRun(dir, "xterm", &said);
  ASSERT_TRUE(started) << said;
  Tmux& tmux = *started;
  ASSERT_TRUE(tmux.WaitForText("NOMBRE DE C")) << tmux.Capture();
  tmux.SendKeys("-H 1b 5b 31 31 7e");
  EXPECT_TRUE(tmux.WaitForText("AJUDA DEL LLISTAT D'ADRECES D'HORITZONTAL")) << tmux.Capture();
}

}  // namespace
}  // namespace zul
