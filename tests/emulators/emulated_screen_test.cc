// The emulators' readers: libvterm's screen of known bytes, tmux's escaped
// capture and the xterm.js driver's answer read into cells, and the
// differences named by emulator, screen, row and both texts.
#include "tests/emulators/emulated_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/emulators/vterm_screen.h"

namespace zul::testing {
namespace {

// A line-drawing corner, "Ó" in reverse bold, a coloured cell, the cursor
// moved and hidden: the parts of a screen the comparison reads.
const char kBytes[] =
    "\x1B[H\x1B[2J\xE2\x95\x94X"
    "\x1B[7;1m\xC3\x93\x1B[0m"
    "\x1B[2;3H\x1B[37;44mb\x1B[0m"
    "\x1B[3;5H\x1B[?25l";

TEST(VtermScreenTest, ReadsTextAttributesColoursAndTheCursor) {
  // A screen of 10 columns by 4 rows; Cell and Cursor count rows and columns from 0.
  VtermScreen screen(10, 4, true);
  screen.Feed(kBytes);
  EXPECT_EQ(screen.RowText(0), "\xE2\x95\x94X\xC3\x93");
  const EmulatedCell o = screen.Cell(0, 2);
  EXPECT_TRUE(o.reverse && o.bold) << o.text;
  // X comes before ESC[7;1m, so it stays plain.
  EXPECT_FALSE(screen.Cell(0, 1).reverse);
  // ESC[2;3H is 1-based, so 'b' lands at row 1, column 2; SGR 37 and 44 give colours 7 and 4.
  EXPECT_EQ(screen.Cell(1, 2).foreground, 7);
  EXPECT_EQ(screen.Cell(1, 2).background, 4);
  // The cell after 'b' follows ESC[0m, so its background is the default, -1.
  EXPECT_EQ(screen.Cell(1, 3).background, -1);
  const EmulatedCursor cursor = screen.Cursor();
  // ESC[3;5H places the cursor at row 2, column 4, and ESC[?25l hides it; ESC[?25h below shows it
  // again.
  EXPECT_EQ(cursor.row, 2);
  EXPECT_EQ(cursor.column, 4);
  EXPECT_FALSE(cursor.visible);
  screen.Feed("\x1B[?25h");
  EXPECT_TRUE(screen.Cursor().visible);
}

TEST(VtermScreenTest, AResizeKeepsTheTextAndTakesTheNewSize) {
  VtermScreen screen(10, 4, true);
  screen.Feed(kBytes);
  // Growing to 20 x 6 keeps row 0's text, and the snapshot takes the new size: 6 rows of 20 cells.
  screen.Resize(20, 6);
  const EmulatedScreen snapshot = SnapshotOf(screen);
  ASSERT_EQ(snapshot.rows.size(), 6u);
  EXPECT_EQ(snapshot.rows[0].size(), 20u);
  EXPECT_EQ(snapshot.RowText(0), "\xE2\x95\x94X\xC3\x93");
}

TEST(VtermScreenTest, ASingleByteTerminalReadsLatinLetters) {
  // Passing false makes each byte one character rather than UTF-8, while RowText answers in UTF-8.
  // ESC ( 0 selects the line-drawing set for the 'l' that follows, and ESC ( B returns to ASCII.
  VtermScreen screen(10, 2, false);
  screen.Feed("P\xC0GINA \xA4\x1B(0l\x1B(B");
  EXPECT_EQ(screen.RowText(0), "P\xC3\x80GINA \xE2\x82\xAC\xE2\x94\x8C");
}

// The same screen as tmux captures it and as the xterm.js driver answers.
TEST(EmulatedScreenTest, EachEmulatorsAnswerReadsAsLibvtermsScreen) {
  VtermScreen screen(10, 4, true);
  screen.Feed(kBytes);
  const EmulatedScreen vterm = SnapshotOf(screen);
  // tmux sends bold and reverse as separate sequences and ends the colours with 39 and 49 rather
  // than 0. The trailing "\n\n" gives an empty third row, and the fourth is padded. The cursor is
  // row 2, column 4, hidden.
  const EmulatedScreen tmux = FromTmuxCapture(
      "\xE2\x95\x94X\x1B[1m\x1B[7m\xC3\x93\x1B[0m\n  \x1B[37m\x1B[44mb\x1B[39m\x1B[49m\n\n", 10, 4,
      EmulatedCursor{2, 4, false});
  EXPECT_TRUE(Differences("a fixture", vterm, tmux).empty())
      << ::testing::PrintToString(Differences("a fixture", vterm, tmux));

  std::string answer;
  const char* rows[] = {
      "{\"row\":0,\"text\":\"\\u2554\\u001fX\\u001f\\u00d3\\u001f \\u001f \\u001f \\u001f "
      "\\u001f \\u001f \\u001f \",\"attrs\":\"-1,-1,0;-1,-1,0;-1,-1,3;-1,-1,0;-1,-1,0;-1,-1,"
      "0;-1,-1,0;-1,-1,0;-1,-1,0;-1,-1,0\"}",
      "{\"row\":1,\"text\":\" \\u001f \\u001fb\\u001f \\u001f \\u001f \\u001f \\u001f \\u001f "
      "\\u001f \",\"attrs\":\"-1,-1,0;-1,-1,0;7,4,0;-1,-1,0;-1,-1,0;-1,-1,0;-1,-1,0;-1,-1,0;-1,"
      "-1,0;-1,-1,0\"}"};
  for (const char* row : rows) answer += std::string(row) + "\n";
  // Rows 2 and 3 hold ten blank cells each.
  for (int row = 2; row < 4; ++row) {
    answer += "{\"row\":" + std::to_string(row) +
              ",\"text\":\" \\u001f \\u001f \\u001f \\u001f \\u001f \\u001f \\u001f \\u001f "
              "\\u001f \",\"attrs\":\"-1,-1,0;-1,-1,0;-1,-1,0;-1,-1,0;-1,-1,0;-1,-1,0;-1,-1,0;"
              "-1,-1,0;-1,-1,0;-1,-1,0\"}\n";
  }
  // Column 4, row 2, hidden, as ESC[3;5H and ESC[?25l leave libvterm's cursor.
  answer += "{\"cursor\":[4,2,0]}\n";
  std::string error;
  const EmulatedScreen xterm = FromXtermAnswer(answer, &error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_TRUE(Differences("a fixture", vterm, xterm).empty())
      << ::testing::PrintToString(Differences("a fixture", vterm, xterm));
}

TEST(EmulatedScreenTest, ADifferenceNamesTheEmulatorTheScreenTheRowAndBothTexts) {
  VtermScreen screen(10, 4, true);
  screen.Feed(kBytes);
  const EmulatedScreen vterm = SnapshotOf(screen);
  // Each case changes one thing in the fixture's screen, so exactly one difference is expected: Y
  // for X, no reverse, background 41 (1) for 44, and the cursor shown.
  const struct {
    const char* what;
    std::string capture;
    EmulatedCursor cursor;
    std::string expected;
  } cases[] = {
      {"text",
       "\xE2\x95\x94Y\x1B[1m\x1B[7m\xC3\x93\x1B[0m\n  \x1B[37m\x1B[44mb\n",
       {2, 4, false},
       "libvterm against tmux, the form, row 0:\n  tmux: '\xE2\x95\x94Y\xC3\x93'\n  libvterm: "
       "'\xE2\x95\x94X\xC3\x93'"},
      {"reverse",
       "\xE2\x95\x94X\x1B[1m\xC3\x93\x1B[0m\n  \x1B[37m\x1B[44mb\n",
       {2, 4, false},
       "libvterm against tmux, the form, row 0 column 2 ('\xE2\x95\x94X\xC3\x93'): tmux "
       "'\xC3\x93' bold fg -1 bg -1, libvterm '\xC3\x93' reverse bold fg -1 bg -1"},
      {"colour",
       "\xE2\x95\x94X\x1B[1;7m\xC3\x93\x1B[0m\n  \x1B[37;41mb\n",
       {2, 4, false},
       "libvterm against tmux, the form, row 1 column 2 ('  b'): tmux 'b' fg 7 bg 1, libvterm "
       "'b' fg 7 bg 4"},
      {"cursor",
       "\xE2\x95\x94X\x1B[1;7m\xC3\x93\x1B[0m\n  \x1B[37;44mb\n",
       {2, 4, true},
       "libvterm against tmux, the form, the cursor: tmux (4,2) shown, libvterm (4,2) hidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // tmux is `a` and libvterm `b`, so every message reads "libvterm against tmux" with tmux's
    // text first.
    const auto differences =
        Differences("the form", FromTmuxCapture(c.capture, 10, 4, c.cursor), vterm);
    ASSERT_EQ(differences.size(), 1u) << ::testing::PrintToString(differences);
    EXPECT_EQ(differences[0], c.expected);
  }
}

// Past a row's last column the cursor waits to wrap: tmux and xterm.js
// count it one further than libvterm, on the same cell; anywhere else a
// column apart is a difference.
TEST(EmulatedScreenTest, ACursorWaitingToWrapIsOnTheRowsLastCell) {
  VtermScreen screen(4, 2, true);
  // Four characters fill the row of 4 columns, leaving the cursor waiting to wrap.
  screen.Feed("abcd");
  const EmulatedScreen vterm = SnapshotOf(screen);
  // tmux's column 4 is clamped to the last column, 3, and matches libvterm; column 2 does not.
  EXPECT_TRUE(Differences("a row", FromTmuxCapture("abcd\n", 4, 2, {0, 4, true}), vterm).empty());
  EXPECT_EQ(Differences("a row", FromTmuxCapture("abcd\n", 4, 2, {0, 2, true}), vterm).size(), 1u);
  // ESC[1;2H moves libvterm's cursor to column 1, so neither column is clamped and 2 against 1 is
  // a difference.
  screen.Feed("\x1B[1;2H");
  EXPECT_EQ(
      Differences("a row", FromTmuxCapture("abcd\n", 4, 2, {0, 2, true}), SnapshotOf(screen)),
      std::vector<std::string>{
          "libvterm against tmux, a row, the cursor: tmux (2,0) shown, libvterm (1,0) shown"});
}

}  // namespace
}  // namespace zul::testing
