// The terminal's cursor follows the focus on every screen, for a screen
// reader that reads where it stands: walked on a real terminal with the real
// programs in each of the four languages, each screen is checked by the
// text that stands at tmux's cursor position (and before it), and by the
// cursor being hidden where the screen hides it. With "NuriTerm.ini"
// [Pantalla] Lector=1 the same walk shows the cursor on every screen.
//
// Each language walks on a terminal of another size (80 x 24, where one
// screen row is hidden and the terminal's rows are not the screen's, 80 x
// 25, 132 x 43, 100 x 30), and the terminal is resized to a second size and
// back in the middle of the walk: after the redraw the cursor must again
// stand on the focus. The lookup list, which no screen of the listing
// opens, is walked in the installers' trial run of a form file.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/bytes.h"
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
using testing::WriteFileBytes;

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

// The rows of a captured screen.
std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  for (size_t from = 0, end; from < screen.size(); from = end + 1) {
    end = screen.find('\n', from);
    if (end == std::string::npos) end = screen.size();
    rows.push_back(screen.substr(from, end - from));
  }
  return rows;
}

struct Size {
  int columns, rows;
};

// The bottom side of the copies form: the form is told by it, for its title
// row is hidden on a terminal one row short.
const char kForm[] = "╚══════════════════════════════════════╝";

// The pins of a focus's row other than a screen row.
constexpr int kAnyRow = -1;
constexpr int kTerminalTop = -2;     // the preview's own layout
constexpr int kTerminalBottom = -3;  // its prompts

// Where the focus of a screen is, told by the text around the cursor:
// `pattern` must match the text from the cell before the cursor ("" when
// the cursor is in column 1) to the end of its row; `row` pins the row: a
// row of the 80 x 25 screen (0-based), or one of the pins above. `hidden`
// is whether the screen hides the cursor.
struct Focus {
  std::string pattern;
  int row = kAnyRow;
  bool hidden = true;
};

// The terminal row that shows screen row `row` of a screen whose focus is
// below the title row. A terminal one row short hides the title row then
// (platform/terminal/screen_view.h): every row below it moves up one.
int TerminalRow(int row, Size size) { return size.rows < 25 ? row - 1 : row; }

// Anything from the cell before the cursor on: for the screens checked by
// their position alone.
const char kAny[] = "^";

class Walk {
 public:
  // The walk starts at `size`; Resize switches between it and `other`.
  Walk(const Language& language, TempDir& dir, bool reader, Size size, Size other)
      : language_(language), dir_(dir), reader_(reader), size_(size), other_(other) {}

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
    if (tmux_ == nullptr) return false;
    tmux_->Resize(size_.columns, size_.rows);
    return true;
  }
  bool Ended() { return WaitForLine(dir_.Path("exit")); }
  Tmux& tmux() { return *tmux_; }

  // Sends `keys`, waits for `marker` on a screen that changed and, unless
  // `moving`, for the screen and its cursor to settle (a moving one is
  // taken between two equal reads of the cursor), then checks the cursor
  // against `focus`.
  void Step(const std::string& name, const std::string& keys, const std::string& marker,
            const Focus& focus, bool moving = false) {
    SCOPED_TRACE(Trace(name));
    const std::string before = tmux_->Capture();
    if (!keys.empty()) tmux_->SendKeys(keys);
    Check(marker, focus, moving, [&](const std::string& screen) {
      return (keys.empty() || screen != before) && screen.find(marker) != std::string::npos;
    });
  }

  // Resizes the terminal from the size it has to the walk's other one, and
  // checks the cursor once the screen, `marker` on it, is redrawn.
  void Resize(const std::string& name, const std::string& marker, const Focus& focus) {
    std::swap(size_, other_);
    SCOPED_TRACE(Trace(name + " resized"));
    tmux_->Resize(size_.columns, size_.rows);
    Check(marker, focus, false, [&](const std::string& screen) {
      return Rows(screen).size() == static_cast<size_t>(size_.rows) &&
             screen.find(marker) != std::string::npos;
    });
  }

 private:
  std::string Trace(const std::string& name) const {
    return std::string(language_.code) + (reader_ ? " with Lector=1" : "") + " at " +
           std::to_string(size_.columns) + " x " + std::to_string(size_.rows) + ": " + name;
  }

  // Waits until `shown` holds of the screen and, unless `moving`, for the
  // screen and its cursor to settle, then checks the cursor against
  // `focus`.
  void Check(const std::string& marker, const Focus& focus, bool moving,
             const std::function<bool(const std::string&)>& shown) {
    std::string screen;
    ASSERT_TRUE(WaitFor([&] {
      screen = tmux_->Capture();
      return shown(screen);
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
    int x = -1, y = -1, shown_flag = -1;
    ASSERT_EQ(std::sscanf(cursor.c_str(), "%d,%d,%d", &x, &y, &shown_flag), 3) << cursor;

    const std::vector<std::string> rows = Rows(screen);
    const std::string where = "the cursor at column " + std::to_string(x + 1) + ", row " +
                              std::to_string(y + 1) + "\n" + screen;
    EXPECT_EQ(shown_flag == 1, reader_ || !focus.hidden) << where;
    if (focus.row == kTerminalTop) {
      EXPECT_EQ(y, 0) << where;
    } else if (focus.row == kTerminalBottom) {
      EXPECT_EQ(y, size_.rows - 1) << where;
    } else if (focus.row >= 0) {
      EXPECT_EQ(y, TerminalRow(focus.row, size_)) << where;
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

  const Language& language_;
  TempDir& dir_;
  bool reader_;
  Size size_;
  Size other_;
  std::string environment_;
  std::unique_ptr<Tmux> tmux_;
};

class CursorTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Shell("command -v tmux").empty()) << "tmux is not installed";
  }

  // The form and its pop-ups, the help, a refused number's message, the
  // confirmation and the preview; then the message of a cancelled listing.
  // The walk starts at `size` and is resized to `other` and back on the way.
  static void WalkTheForm(const Language& language, bool reader, Size size, Size other) {
    TempDir dir;
    Walk walk(language, dir, reader, size, other);
    std::string said;
    ASSERT_TRUE(walk.Install(&said)) << said;
    ASSERT_TRUE(walk.Start());
    // The copies field: the cursor shown at its edit position, on the "1".
    const Focus copies = {"^.1 ", kAnyRow, false};
    walk.Step("copies form", "", kForm, copies);
    // The display's last digit, followed by the window's right side, on
    // the screen's row 24.
    const std::string calculator_bottom = "└────────────────────────┘";
    const Focus display = {"^.0  │", 23};
    walk.Step("calculator", "M-x", calculator_bottom, display);
    walk.Resize("calculator", calculator_bottom, display);
    // Once the tape scrolls, its newest line, from its start.
    std::string sums;
    for (int i = 1; i <= 24; ++i) sums += " " + std::to_string(i) + " +";
    walk.Step("calculator's tape", sums, "300", {"^│ +24 \\+│"});
    walk.Step("form after the calculator", "Escape", kForm, copies);
    // The highlighted day: a day of two cells begins at the cursor.
    const Focus day = {"^.(\\d\\d| \\d)( |║|│|$)"};
    walk.Step("calendar", "M-c", " 2026 ", day);
    walk.Resize("calendar", " 2026 ", day);
    walk.Step("form after the calendar", "Escape", kForm, copies);
    // The help: its first line shown, on the window's first row.
    const std::string heading = HelpHeading("BORELANE", language.code);
    const Focus help = {
        "^." + std::regex_replace(heading, std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&"), 4};
    walk.Step("help", "F1", heading, help);
    walk.Resize("help", heading, help);
    walk.Step("end of the help", "End", "zulkeys", {"^ ", 4});
    walk.Step("form after the help", "Escape", kForm, copies);
    // A refused number: the message's text from its start, while it waits.
    const Focus refusal = {"^ \\S+ DE \\S+: .* 99 │"};
    walk.Step("refusal", "0 Enter", "99 │", refusal);
    walk.Resize("refusal", "99 │", refusal);
    walk.Step("form after the refusal", "Enter", kForm, {"^.0 ", kAnyRow, false});
    // The chosen answer, between the arrows that mark the choice.
    const Focus answer = {"^◄\\S+ *►"};
    walk.Step("confirmation", "1 Enter", "◄", answer);
    walk.Resize("confirmation", "◄", answer);
    // The preview: its top line shown, or the prompt on the last row.
    const Focus top = {kAny, kTerminalTop};
    walk.Step("preview", language.yes, "F1 ", top);
    walk.Resize("preview", "F1 ", top);
    walk.Step("preview's key list", "h", "CTRL+F", top);
    walk.Step("preview after the key list", "Escape", "F1 ", top);
    const Focus prompt = {"^N *$", kTerminalBottom, false};
    walk.Step("print prompt", "p", "PRN", prompt);
    walk.Resize("print prompt", "PRN", prompt);
    walk.Step("preview after the print prompt", "Escape", "F1 ", top);
    walk.tmux().SendKeys("q");
    ASSERT_TRUE(walk.Ended()) << walk.tmux().Capture();

    // Cancelled: the message that nothing is printed, its text at the cursor.
    ASSERT_TRUE(walk.Start());
    walk.Step("copies form again", "", kForm, copies);
    // The print program's message shows the cursor, as it always has.
    const Focus message = {"^[ │║]\\S", kAnyRow, false};
    walk.Step("nothing to print", "Escape", "┘", message);
    walk.Resize("nothing to print", "┘", message);
    walk.tmux().SendKeys("Enter");
    ASSERT_TRUE(walk.Ended()) << walk.tmux().Capture();
  }
};

// Each language on a terminal of its own size, and the size it is resized
// to on the way: every one crosses 24 rows but the last.
const struct {
  const Language& language;
  Size size, other;
} kWalks[] = {
    {kLanguages[0], {80, 24}, {132, 43}},
    {kLanguages[1], {80, 25}, {80, 24}},
    {kLanguages[2], {132, 43}, {80, 24}},
    {kLanguages[3], {100, 30}, {80, 25}},
};

TEST_F(CursorTmuxTest, TheHiddenCursorStandsOnTheFocusOfEveryScreen) {
  for (const auto& walk : kWalks) WalkTheForm(walk.language, false, walk.size, walk.other);
}

TEST_F(CursorTmuxTest, LectorShowsTheCursorOnTheFocusOfEveryScreen) {
  WalkTheForm(kLanguages[0], true, {100, 30}, {80, 24});
}

// A long listing's progress window, its stage's text at the cursor, and the
// question that stops it.
TEST_F(CursorTmuxTest, TheProgressWindowAndItsStopQuestionHoldTheCursorOnTheirText) {
  for (const auto& [language, size, other] : kWalks) {
    TempDir dir;
    Walk walk(language, dir, false, size, other);
    std::string said;
    ASSERT_TRUE(walk.Install(&said)) << said;
    std::string imported;
    ASSERT_TRUE(testing::ImportMoreCommunities(dir, 6001, 9000, 10000, &imported)) << imported;
    ASSERT_TRUE(walk.Start());
    walk.Step("copies form", "", kForm, {"^.1 ", kAnyRow, false});
    walk.Step("confirmation of 99 copies", "9 9 Enter", "◄", {"^◄\\S+ *►"});
    walk.Step("progress window", "Enter", "%", {"^ \\S"}, true);
    walk.Step("stop question", "Escape", "(S/N)", {"^ \\S"});
    walk.Resize("stop question", "(S/N)", {"^ \\S"});
    walk.tmux().SendKeys("S");
    ASSERT_TRUE(walk.Ended()) << walk.tmux().Capture();
  }
}

// The lookup list a form's field opens with F4: the cursor waits at the
// start of the highlighted row, and moves with it as the list scrolls and
// pages. An installer's trial run of a form file (zulform show) lists the
// prepared work file as it stands. The list's window is at the screen's
// rows 8 to 12, its entries on rows 9 to 11; the walk starts at 80 x 24,
// where they stand a row higher, and ends resized to 80 x 25.
TEST_F(CursorTmuxTest, TheLookupListHoldsTheCursorAtTheStartOfItsHighlightedRow) {
  TempDir dir;
  Shell("cp -r '" + std::string(ZUL_SOURCE_DIR) + "/demo/template/.' '" + dir.path() + "'");
  WriteFileBytes(dir.Path("NURI/FORMS/LLISTA.QFM"),
                 "1,1\n"
                 "\"d,1b,3e00\",1,0,2,2,6,40\n"
                 "2,3,\"CODI: \",5,0,0,0,0,1,\"\"\n"
                 "1\n"
                 "0,0,8,30,12,50,0,\" \",0\n");
  // The work file's entries: the previous entry's position, the entry's
  // number, its line's length and the line.
  std::string list;
  uint32_t position = 1, previous = 0, number = 0;
  for (const std::string line : {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN"}) {
    AppendU32(&list, previous);
    AppendU32(&list, ++number);
    AppendU16(&list, static_cast<uint16_t>(line.size()));
    list += line;
    previous = position;
    position += 10 + static_cast<uint32_t>(line.size());
  }
  WriteFileBytes(dir.Path("T3/Browse.tmp"), list);

  std::string said;
  std::unique_ptr<Tmux> tmux = StartInTmux(
      dir, "export ZULROOT='" + dir.Path("NURI") + "/' ZULTMP='" + dir.Path("T3") + "/'\n",
      "'" ZUL_ZULFORM "' show '" + dir.Path("NURI/FORMS/LLISTA.QFM") + "'", &said);
  ASSERT_TRUE(tmux) << said;
  Size size = {80, 24};
  tmux->Resize(size.columns, size.rows);
  ASSERT_TRUE(tmux->WaitForText("CODI:")) << tmux->Capture();

  const struct {
    const char* keys;  // "" for the resize to 80 x 25
    const char* entry;
    int row;  // the screen's, 0-based: 8 is the entries' first, row 9
  } steps[] = {
      {"F4", "ONE", 8},           // the list opens on its first entry
      {"Down", "TWO", 9},         // the highlight moves down a row
      {"Down Down", "FOUR", 10},  // on the last row the list scrolls
      {"PgDn", "SEVEN", 10},      // the next page, the highlight on its row
      {"Up", "SIX", 9},           // and back up a row
      {"", "SIX", 9},             // redrawn at 25 rows: a terminal row lower
      {"PgUp", "THREE", 9},       // the page before, the highlight on its row
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.keys[0] != '\0' ? step.keys : "resize") + " to " + step.entry);
    if (step.keys[0] == '\0') {
      size = {80, 25};
      tmux->Resize(size.columns, size.rows);
    } else {
      tmux->SendKeys(step.keys);
    }
    // The entry begins at the cursor, just inside the window's left side.
    const std::string expected = "║" + std::string(step.entry) + " ";
    const int expected_row = TerminalRow(step.row, size);
    std::string around, cursor;
    EXPECT_TRUE(WaitFor([&] {
      const std::string screen = tmux->Capture();
      cursor = tmux->Format("#{cursor_x},#{cursor_y}");
      int x = -1, y = -1;
      if (std::sscanf(cursor.c_str(), "%d,%d", &x, &y) != 2 || x < 1 || y != expected_row) {
        return false;
      }
      const std::vector<std::string> rows = Rows(screen);
      if (static_cast<size_t>(y) >= rows.size()) return false;
      const std::vector<std::string> cells = Cells(rows[static_cast<size_t>(y)]);
      around.clear();
      for (size_t c = static_cast<size_t>(x - 1); c < cells.size(); ++c) around += cells[c];
      return around.rfind(expected, 0) == 0;
    })) << "the cursor at "
        << cursor << " (0-based), expected on row " << expected_row << " before \"" << around
        << "\"\n"
        << tmux->Capture();
  }
  tmux->SendKeys("Escape");
  ASSERT_TRUE(tmux->WaitForTextGone("SIX")) << tmux->Capture();
  tmux->SendKeys("Escape");
  EXPECT_TRUE(WaitForLine(dir.Path("exit"))) << tmux->Capture();
}

}  // namespace
}  // namespace zul
