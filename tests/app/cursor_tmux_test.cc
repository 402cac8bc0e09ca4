// The terminal's cursor follows the focus on every screen, for a screen
// reader that reads where it stands: walked on a real terminal with the real
// programs in each of the four languages, each screen is checked by the
// text that stands at tmux's cursor position (and before it), and by the
// cursor being hidden where the screen hides it. With "NuriTerm.ini"
// [Pantalla] Lector=1 the same walk shows the cursor on every screen.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/demo_installation.h"
#include "tests/app/shipped_languages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::Shell;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WaitForLine;

using testing::HelpHeading;
using testing::kLanguages;
using testing::Language;

// A line of UTF-8 text cut into its cells (one character each: the screens
// hold no double-width ones).
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < line.size();) {
    size_t n = 1;
    const auto lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0) {
      n = 4;
    } else if (lead >= 0xE0) {
      n = 3;
    } else if (lead >= 0xC0) {
      n = 2;
    }
    cells.push_back(line.substr(i, n));
    i += n;
  }
  return cells;
}

// Where the focus of a screen is, told by the text around the cursor:
// `pattern` must match the text from the cell before the cursor ("" when
// the cursor is in column 1) to the end of its row; `row` (0-based, -1 the
// last row, -2 any) pins the row. `hidden` is whether the screen hides the
// cursor.
struct Focus {
  std::string pattern;
  int row = -2;
  bool hidden = true;
};

// Anything from the cell before the cursor on: for the screens checked by
// their position alone.
const char kAny[] = "^";

class Walk {
 public:
  Walk(const Language& language, TempDir& dir, bool reader)
      : language_(language), dir_(dir), reader_(reader) {}

  bool Install(std::string* said) {
    environment_ = testing::MakeDemoInstallation(
        dir_, said, language_.code == std::string("CAT") ? "" : language_.code);
    if (environment_.empty()) return false;
    if (!reader_) return true;
    int status = 0;
    *said = Shell(std::string("'") + ZUL_BINARY_DIR + "/tools/zulini' set '" +
                      dir_.Path("demo/T3/NuriTerm.ini") + "' Pantalla Lector 1 2>&1",
                  &status);
    return status == 0;
  }

  bool Start() {
    tmux_.reset();  // the old server first: the new one takes its socket
    std::string said;
    tmux_ = StartInTmux(dir_, environment_, "'" ZUL_QORVENTA "'", &said);
    return tmux_ != nullptr;
  }
  bool Ended() { return WaitForLine(dir_.Path("exit")); }
  Tmux& tmux() { return *tmux_; }

  // Sends `keys`, waits for `marker` on a screen that changed and, unless
  // `moving`, for the screen and its cursor to settle (a moving one is
  // taken between two equal reads of the cursor), then checks the cursor
  // against `focus`.
  void Step(const std::string& name, const std::string& keys, const std::string& marker,
            const Focus& focus, bool moving = false) {
    SCOPED_TRACE(std::string(language_.code) + (reader_ ? " with Lector=1" : "") + ": " + name);
    const std::string before = tmux_->Capture();
    if (!keys.empty()) tmux_->SendKeys(keys);
    std::string screen;
    ASSERT_TRUE(WaitFor([&] {
      screen = tmux_->Capture();
      return (keys.empty() || screen != before) && screen.find(marker) != std::string::npos;
    })) << screen;
    std::string cursor = tmux_->Format("#{cursor_x},#{cursor_y},#{cursor_flag}");
    for (int i = 0; moving && i < 50; ++i) {
      screen = tmux_->Capture();
      const std::string cursor_again = tmux_->Format("#{cursor_x},#{cursor_y},#{cursor_flag}");
      if (cursor_again == cursor && screen.find(marker) != std::string::npos) break;
      cursor = cursor_again;
    }
    for (int i = 0; !moving && i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::string again = tmux_->Capture();
      const std::string cursor_again = tmux_->Format("#{cursor_x},#{cursor_y},#{cursor_flag}");
      if (again == screen && cursor_again == cursor) break;
      screen = again;
      cursor = cursor_again;
    }
    int x = -1, y = -1, shown = -1;
    ASSERT_EQ(std::sscanf(cursor.c_str(), "%d,%d,%d", &x, &y, &shown), 3) << cursor;

    std::vector<std::string> rows;
    for (size_t from = 0, end; from < screen.size(); from = end + 1) {
      end = screen.find('\n', from);
      if (end == std::string::npos) end = screen.size();
      rows.push_back(screen.substr(from, end - from));
    }
    const std::string where = "the cursor at column " + std::to_string(x + 1) + ", row " +
                              std::to_string(y + 1) + "\n" + screen;
    EXPECT_EQ(shown == 1, reader_ || !focus.hidden) << where;
    if (focus.row == -1) {
      EXPECT_EQ(y, 29) << where;  // the pane is 30 rows
    } else if (focus.row >= 0) {
      EXPECT_EQ(y, focus.row) << where;
    }
    ASSERT_LT(static_cast<size_t>(y), rows.size()) << where;
    const std::vector<std::string> cells = Cells(rows[static_cast<size_t>(y)]);
    std::string around;
    for (size_t c = static_cast<size_t>(x > 0 ? x - 1 : 0); c < cells.size(); ++c) {
      around += cells[c];
    }
    EXPECT_TRUE(std::regex_search(around, std::regex(focus.pattern)))
        << "\"" << around << "\" does not match " << focus.pattern << ": " << where;
  }

 private:
  const Language& language_;
  TempDir& dir_;
  bool reader_;
  std::string environment_;
  std::unique_ptr<Tmux> tmux_;
};

class CursorTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  }

  // The form and its pop-ups, the help, the confirmation and the preview;
  // then the message of a cancelled listing.
  static void WalkTheForm(const Language& language, bool reader) {
    TempDir dir;
    Walk walk(language, dir, reader);
    std::string said;
    ASSERT_TRUE(walk.Install(&said)) << said;
    ASSERT_TRUE(walk.Start());
    // The copies field: the cursor shown at its edit position, on the "1".
    walk.Step("copies form", "", language.title, {"^.1 ", -2, false});
    // The display's last digit, followed by the window's right side.
    walk.Step("calculator", "M-x", "└────────────────────────┘", {"^.0  │", 23});
    walk.Step("form after the calculator", "Escape", language.title, {"^.1 ", -2, false});
    // The highlighted day: a day of two cells begins at the cursor.
    walk.Step("calendar", "M-c", " 2026 ", {"^.(\\d\\d| \\d)( |║|│|$)"});
    walk.Step("form after the calendar", "Escape", language.title, {"^.1 ", -2, false});
    // The help: its first line shown, on the window's first row.
    walk.Step("help", "F1", HelpHeading("BORELANE", language.code),
              {"^." + std::regex_replace(HelpHeading("BORELANE", language.code),
                                         std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&"),
               4});
    walk.Step("end of the help", "End", "zulkeys", {"^ ", 4});
    walk.Step("form after the help", "Escape", language.title, {"^.1 ", -2, false});
    // The chosen answer, between the arrows that mark the choice.
    walk.Step("confirmation", "1 Enter", "◄", {"^◄\\S+ *►"});
    // The preview: its top line shown, or the prompt on the last row.
    walk.Step("preview", language.yes, "F1 ", {kAny, 0});
    walk.Step("preview's key list", "h", "CTRL+F", {kAny, 0});
    walk.Step("preview after the key list", "Escape", "F1 ", {kAny, 0});
    walk.Step("print prompt", "p", "PRN", {"^N *$", -1, false});
    walk.Step("preview after the print prompt", "Escape", "F1 ", {kAny, 0});
    walk.tmux().SendKeys("q");
    ASSERT_TRUE(walk.Ended()) << walk.tmux().Capture();

    // Cancelled: the message that nothing is printed, its text at the cursor.
    ASSERT_TRUE(walk.Start());
    walk.Step("copies form again", "", language.title, {"^.1 ", -2, false});
    // The print program's message shows the cursor, as it always has.
    walk.Step("nothing to print", "Escape", "┘", {"^[ │║]\\S", -2, false});
    walk.tmux().SendKeys("Enter");
    ASSERT_TRUE(walk.Ended()) << walk.tmux().Capture();
  }
};

TEST_F(CursorTmuxTest, TheHiddenCursorStandsOnTheFocusOfEveryScreen) {
  for (const Language& language : kLanguages) WalkTheForm(language, false);
}

TEST_F(CursorTmuxTest, LectorShowsTheCursorOnTheFocusOfEveryScreen) {
  WalkTheForm(kLanguages[0], true);
}

// A long listing's progress window, its stage's text at the cursor, and the
// question that stops it.
TEST_F(CursorTmuxTest, TheProgressWindowAndItsStopQuestionHoldTheCursorOnTheirText) {
  for (const Language& language : kLanguages) {
    TempDir dir;
    Walk walk(language, dir, false);
    std::string said;
    ASSERT_TRUE(walk.Install(&said)) << said;
    std::string imported;
    ASSERT_TRUE(testing::ImportMoreCommunities(dir, 6001, 9000, 10000, &imported)) << imported;
    ASSERT_TRUE(walk.Start());
    walk.Step("copies form", "", language.title, {"^.1 ", -2, false});
    walk.Step("confirmation of 99 copies", "9 9 Enter", "◄", {"^◄\\S+ *►"});
    walk.Step("progress window", "Enter", "%", {"^ \\S"}, true);
    walk.Step("stop question", "Escape", "(S/N)", {"^ \\S"});
    walk.tmux().SendKeys("S");
    ASSERT_TRUE(walk.Ended()) << walk.tmux().Capture();
  }
}

}  // namespace
}  // namespace zul
