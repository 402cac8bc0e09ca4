// The whole listing on terminals of the sizes people have: 80 x 24 (xterm's
// default, a tmux pane under its status line), 100 x 30 and 132 x 43, each
// resized to another size in the middle of every screen: the copies form,
// the calendar (Alt+C), the calculator (Alt+X), the help (F1), the
// confirmation, the progress of a long listing (busy) and the message that
// asks whether to stop it (waiting), and the preview. Every screen is
// redrawn at the new size without a key being pressed, and what the user
// needs of it is on the terminal.
//
// On 24 rows the title row goes first, unless the window on top needs row
// 1 (the calendar); on 25 rows or more the title row stands on the first
// line. So a screen redrawn after a resize that crosses 24 rows is told
// from one left as it was by where the title is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::StartInTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WaitFor;
using testing::WaitForLine;

struct Size {
  int columns, rows;
};

std::string Name(Size size) {
  return std::to_string(size.columns) + " x " + std::to_string(size.rows);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string kTitle = "GESTI\xC3\x93 DE FINQUES";

// A screen of the listing: the texts it must show, whole, and whether it
// needs the screen's row 1 (then a terminal of 24 rows shows the title row).
struct Screen {
  const char* name;
  std::vector<std::string> parts;
  bool needs_row_1 = false;
};

class ViewTmuxTest : public ::testing::Test {
 protected:
  // The terminal shows `screen` whole at `size`, redrawn for that size.
  bool ShowsWhole(const Screen& screen, Size size) {
    const std::vector<std::string> lines = Lines(tmux_->Capture());
    if (static_cast<int>(lines.size()) != size.rows) return false;
    const std::string text = tmux_->Capture();
    for (const std::string& part : screen.parts) {
      if (text.find(part) == std::string::npos) return false;
    }
    const bool title_shown = lines[0].find(kTitle) != std::string::npos;
    return title_shown == (size.rows >= 25 || screen.needs_row_1);
  }
  // The line under the terminal's cursor holds `part` (the field the user
  // types in).
  bool CursorOn(const std::string& part) {
    const std::vector<std::string> lines = Lines(tmux_->Capture());
    const int row = std::atoi(tmux_->Format("#{cursor_y}").c_str());
    return tmux_->Format("#{cursor_flag}") == "1" && row < static_cast<int>(lines.size()) &&
           lines[static_cast<size_t>(row)].find(part) != std::string::npos;
  }
  // Sends `key`, which closes the pop-up whose own text is `own`, and waits
  // until it has gone.
  void Close(const std::string& key, const std::string& own) {
    tmux_->SendKeys(key);
    ASSERT_TRUE(tmux_->WaitForTextGone(own)) << tmux_->Capture();
  }
  // Shows `screen` at `from`, resizes the terminal to `to` and back, and
  // expects it whole at each size.
  void ExpectThroughResizes(const Screen& screen, Size from, Size to) {
    SCOPED_TRACE(screen.name);
    EXPECT_TRUE(WaitFor([&] { return ShowsWhole(screen, from); })) << Name(from) << "\n"
                                                                   << tmux_->Capture();
    tmux_->Resize(to.columns, to.rows);
    EXPECT_TRUE(WaitFor([&] { return ShowsWhole(screen, to); })) << Name(to) << "\n"
                                                                 << tmux_->Capture();
    tmux_->Resize(from.columns, from.rows);
    EXPECT_TRUE(WaitFor([&] { return ShowsWhole(screen, from); })) << Name(from) << " again\n"
                                                                   << tmux_->Capture();
  }

  // The directory outlives the terminal, whose server's socket it holds,
  // so that a failed walk still ends its server.
  TempDir dir_;
  std::unique_ptr<Tmux> tmux_;
};

TEST_F(ViewTmuxTest, TheWholeListingAt80x24AndLargerAndResizedOnEveryScreen) {
  const TempDir& dir = dir_;
  std::string said;
  const std::string environment = testing::MakeDemoInstallation(dir, &said);
  ASSERT_FALSE(environment.empty()) << said;
  // 3,000 more communities: with 99 copies the listing is busy for a few
  // seconds (a minute under the sanitizers) before the preview opens.
  std::string imported;
  ASSERT_TRUE(testing::ImportMoreCommunities(dir, 6001, 9000, 20000, &imported)) << imported;

  const std::string copies = "NOMBRE DE C\xC3\x92PIES:";
  const std::string confirm = "CONFIRMEU EL LLISTAT:";
  const Screen form = {"the copies form", {copies, "\xE2\x95\x9A\xE2\x95\x90"}};
  const Screen calendar = {
      "the calendar",
      {"DL DT DC DJ DV DS DG", "\xE2\x94\x8C\xE2\x94\x80", "\xE2\x94\x94\xE2\x94\x80", copies},
      true};
  const Screen calculator = {"the calculator",
                             {"0  \xE2\x94\x82", "\xE2\x94\x94\xE2\x94\x80", copies}};
  // The help of the session's topic, the menu's on a first run.
  const std::string help_heading = "\xE2\x95\x91 AJUDA DEL ";
  const Screen help = {"the help", {help_heading, "\xE2\x95\x9A\xE2\x95\x90"}};
  const Screen confirmation = {"the confirmation", {confirm, "\xE2\x97\x84S\xC3\x8D\xE2\x96\xBA"}};
  const Screen progress = {"the progress", {"ESCRIVINT LES P"}};
  const Screen question = {"the message", {"ATURO EL LLISTAT?"}};

  const struct {
    Size start, other;
  } walks[] = {{{80, 24}, {132, 43}}, {{100, 30}, {80, 24}}, {{132, 43}, {80, 24}}};
  for (const auto& walk : walks) {
    SCOPED_TRACE(Name(walk.start) + ", resized to " + Name(walk.other));
    tmux_ = StartInTmux(dir, environment, "'" ZUL_QORVENTA "'", &said);
    ASSERT_TRUE(tmux_) << said;
    tmux_->Resize(walk.start.columns, walk.start.rows);

    ExpectThroughResizes(form, walk.start, walk.other);
    EXPECT_TRUE(WaitFor([&] { return CursorOn(copies); })) << tmux_->Capture();
    tmux_->SendKeys("M-c");
    ExpectThroughResizes(calendar, walk.start, walk.other);
    Close("Escape", "DL DT DC");
    tmux_->SendKeys("M-x");
    ExpectThroughResizes(calculator, walk.start, walk.other);
    Close("Escape", "\xE2\x94\x94\xE2\x94\x80");
    tmux_->SendKeys("F1");
    ExpectThroughResizes(help, walk.start, walk.other);
    Close("Escape", help_heading);

    tmux_->SendKeys("9 9 Enter");
    ExpectThroughResizes(confirmation, walk.start, walk.other);
    tmux_->SendKeys("Enter");  // S
    // Busy: the progress is redrawn as the listing goes on.
    ASSERT_TRUE(WaitFor([&] { return ShowsWhole(progress, walk.start); })) << tmux_->Capture();
    tmux_->Resize(walk.other.columns, walk.other.rows);
    EXPECT_TRUE(WaitFor([&] { return ShowsWhole(progress, walk.other); })) << tmux_->Capture();
    // Waiting: the question whether to stop.
    tmux_->SendKeys("Escape");
    tmux_->Resize(walk.start.columns, walk.start.rows);
    ExpectThroughResizes(question, walk.start, walk.other);
    tmux_->SendKeys("N");

    // The preview: its own layout is the print program's; it shows and it
    // follows the terminal's size.
    const std::string heading = "LLISTAT D'ADRECES D'HORITZONTAL";
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::string text = tmux_->Capture();
          return text.find(heading) != std::string::npos && text.find(kTitle) == std::string::npos;
        },
        testing::kLongListingPatience))
        << tmux_->Capture();
    tmux_->Resize(walk.other.columns, walk.other.rows);
    EXPECT_TRUE(WaitFor([&] {
      const std::vector<std::string> lines = Lines(tmux_->Capture());
      return static_cast<int>(lines.size()) == walk.other.rows &&
             tmux_->Capture().find(heading) != std::string::npos;
    })) << tmux_->Capture();
    tmux_->SendKeys("Escape");
    ASSERT_TRUE(WaitForLine(dir.Path("exit"))) << tmux_->Capture();
    EXPECT_EQ(ReadFileBytes(dir.Path("exit")), "exit=0\n");
    tmux_.reset();
  }
}

}  // namespace
}  // namespace zul
