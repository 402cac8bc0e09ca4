// The sequences that show and hide the cursor, as a bare pseudo-terminal
// receives them from the whole program (tmux would take them in): hidden
// wherever a screen has no edit position, shown in a field; with
// "NuriTerm.ini" [Pantalla] Lector=1 never hidden, in the module and in the
// print program it starts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/app/demo_installation.h"
#include "tests/support/pty_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul::testing {
namespace {

constexpr char kShow[] = "\x1B[?25h";
constexpr char kHide[] = "\x1B[?25l";

class CursorPtyTest : public ::testing::Test {
 protected:
  // The demo installation, its terminal's NuriTerm.ini with Lector=`lector`
  // ("" leaves the key out), and qorventa started on a new pseudo-terminal.
  void Start(const std::string& lector) {
    program_.reset();  // the run before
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
    program_ = std::make_unique<PtyProgram>();
    program_->Start(setup + "exec '" + ZUL_QORVENTA + "'", {{"LC_ALL", "C.UTF-8"}});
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
    w.copies = program_->Screen("C\xC3\x92PIES");  // CÒPIES
    program_->Type("\r");
    w.confirmation = program_->Screen("CONFIRMEU");
    program_->Type("\r");
    w.preview = program_->Screen("P\xC3\x80GINA 1");  // PÀGINA
    return w;
  }

  // The program goes before its installation.
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<PtyProgram> program_;
};

TEST_F(CursorPtyTest, TheCursorIsShownInAFieldAndHiddenElsewhere) {
  for (const char* lector : {"", "0"}) {
    SCOPED_TRACE(std::string("Lector=") + lector);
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
