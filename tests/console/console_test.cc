/*
 * Exercises Console over a headless backend through ConsoleHarness. The tests cover writing cells
 * in a colour attribute, cursor and scrolling rules, number pictures, when frames are presented,
 * how keys and mouse events reach the program as byte strings, clipboard, and child processes. The
 * harness's input script feeds keys, clicks and pauses on a virtual clock and records each
 * presented frame. Row, Attr, Cells and Screen read the model back, with rows and columns counted
 * from 1.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/console/headless_backend.h"
#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

#include "tests/support/console_harness.h"

namespace zul {
namespace {

using testing::ConsoleHarness;

TEST(ConsoleTest, WritesInTheCurrentColoursAndReadsCellsBack) {
  ConsoleHarness h;
  Console& c = h.console;
  // Foreground 14 on background 1 gives attribute 0x1E, background in the high nibble; cells never
  // written keep 0x07.
  c.SetColours(14, 1);
  c.SetCursor(3, 10);
  c.Write("M\x85\xC4");  // M, à, ─
  EXPECT_EQ(c.CursorRow(), 3);
  // The three bytes start at column 10 and move the cursor to 13. CellChar returns the stored
  // byte, while Row shows it as a glyph and drops trailing blanks.
  EXPECT_EQ(c.CursorColumn(), 13);
  EXPECT_EQ(c.CellChar(3, 11), 0x85);
  EXPECT_EQ(c.CellAttribute(3, 11), 0x1E);
  EXPECT_EQ(h.Row(3), "         Mà─");
  EXPECT_EQ(h.Attr(3, 10), 0x1E);
  EXPECT_EQ(h.Attr(3, 13), 0x07);
  // 16 as the foreground keeps the current one (E), so background 4 gives 0x4E.
  c.SetColours(16, 4);  // 16 keeps the foreground
  EXPECT_EQ(c.Attribute(), 0x4E);
  EXPECT_EQ(c.Rows(), 25);
  EXPECT_EQ(c.Columns(), 80);
}

// The focus rows travel with the frame they belong to, and a change of
// focus alone is a new frame (the view of a short terminal may move).
TEST(ConsoleTest, TheFocusRowsReachTheBackendWithTheFrame) {
  testing::TempDir dir;
  TestEnv env(dir.path());
  // Records the focus rows the backend holds at each Present, so the test can see which rows came
  // with which frame.
  struct Recorder : HeadlessBackend {
    using HeadlessBackend::HeadlessBackend;
    void SetFocusRows(int top, int bottom) override { focus = {top, bottom}; }
    void Present(const ScreenFrame& frame, bool full) override {
      presented.push_back(focus);
      HeadlessBackend::Present(frame, full);
    }
    std::pair<int, int> focus{-1, -1};
    std::vector<std::pair<int, int>> presented;
  } backend(env);
  Console c(env, backend);
  c.Write("x");
  c.Flush();
  c.SetFocusRows(1, 24);
  c.Flush();
  c.Flush();  // nothing new
  c.SetFocusRows(1, 24);
  c.Flush();  // the same rows: nothing new
  c.SetFocusRows(0, 0);
  c.Flush();
  // Three frames: the first carries the default focus (0, 0), and the repeated flushes and the
  // repeated SetFocusRows add none.
  EXPECT_EQ(backend.presented, (std::vector<std::pair<int, int>>{{0, 0}, {1, 24}, {0, 0}}));
}

// A screen reader's user sees the cursor wherever it stands, in the screen
// and in a free frame; what the program set stays in the model, and turning
// the setting on is a new frame by itself.
TEST(ConsoleTest, TheScreenReaderShowsTheCursorTheProgramHides) {
  ConsoleHarness h;
  Console& c = h.console;
  c.ShowCursor(false);
  c.SetCursor(7, 12);
  c.Flush();
  EXPECT_FALSE(h.input.LastFrame().cursor_visible);
  const int frames = h.input.Frames();
  c.SetScreenReader(true);
  c.Flush();
  // Turning the screen reader on makes one new frame with nothing else changed.
  EXPECT_EQ(h.input.Frames(), frames + 1);
  EXPECT_TRUE(h.input.LastFrame().cursor_visible);
  EXPECT_EQ(h.input.LastFrame().cursor_row, 7);
  EXPECT_EQ(h.input.LastFrame().cursor_column, 12);
  EXPECT_FALSE(c.CursorVisible());
  // The frame shows the cursor, but CursorVisible and the model keep what the program set.
  EXPECT_FALSE(c.Model().cursor_visible);

  FreeFrame free;
  free.Reset(30, 100);
  free.cursor_row = 30;
  free.cursor_column = 5;
  // The free frame's own cursor flag is never set here, yet it arrives visible while the screen
  // reader is on.
  c.PresentFree(free);
  EXPECT_TRUE(h.input.LastFreeFrame().cursor_visible);
  EXPECT_EQ(h.input.LastFreeFrame().cursor_row, 30);

  c.SetScreenReader(false);
  c.Write("x");
  // The write makes a new frame, which now shows the program's hidden cursor again.
  c.Flush();
  EXPECT_FALSE(h.input.LastFrame().cursor_visible);
  c.PresentFree(free);
  EXPECT_FALSE(h.input.LastFreeFrame().cursor_visible);
}

TEST(ConsoleTest, ACoordinateOutsideTheWindowIsKept) {
  ConsoleHarness h;
  h.console.SetCursor(5, 6);
  // Row 0 is outside the window, so the row stays 5 while the valid column 9 is taken.
  h.console.SetCursor(0, 9);
  EXPECT_EQ(h.console.CursorRow(), 5);
  EXPECT_EQ(h.console.CursorColumn(), 9);
  // Column 81 is past the 80 columns, so the column stays 9 while row 7 is taken.
  h.console.SetCursor(7, 81);
  EXPECT_EQ(h.console.CursorRow(), 7);
  EXPECT_EQ(h.console.CursorColumn(), 9);
}

TEST(ConsoleTest, WritingTheLastCellDoesNotScrollButTheNextCharacterDoes) {
  ConsoleHarness h;
  Console& c = h.console;
  c.SetCursor(1, 1);
  c.Write("top");
  c.SetCursor(25, 80);
  c.Write("x");
  // Filling the last cell neither scrolls nor moves the cursor past column 80.
  EXPECT_EQ(c.CursorColumn(), 80);
  EXPECT_EQ(h.Row(1), "top");
  // The next character scrolls the whole screen up one row, and row 1's "top" is lost.
  c.Write("y");
  EXPECT_EQ(h.Row(1), "");
  EXPECT_EQ(h.Row(24).substr(79), "x");
  EXPECT_EQ(h.Row(25), "y");
  c.SetCursor(4, 79);
  // From column 79, "c" no longer fits in the row and goes to column 1 of the next one.
  c.Write("abc");  // wraps to the next row
  EXPECT_EQ(h.Row(5), "c");
}

TEST(ConsoleTest, NewLineScrollsOnTheLastRow) {
  ConsoleHarness h;
  Console& c = h.console;
  c.Write("first");
  c.NewLine();
  EXPECT_EQ(c.CursorRow(), 2);
  EXPECT_EQ(c.CursorColumn(), 1);
  c.SetCursor(25, 5);
  c.Write("last");
  // On the last row, NewLine scrolls everything up and leaves the cursor on row 25 at column 1.
  c.NewLine();
  EXPECT_EQ(c.CursorRow(), 25);
  EXPECT_EQ(h.Row(24), "    last");
  EXPECT_EQ(h.Row(1), "");
}

TEST(ConsoleTest, BlanksAndNumbersThroughAPicture) {
  ConsoleHarness h;
  Console& c = h.console;
  c.WriteNumber(7, "##");
  c.WriteNumber(1234, " #### ");
  c.WriteNumber(12.6, "(###)");
  c.WriteNumber(123, "##");
  c.WriteBlanks(3);
  c.Write("|");
  // Each '#' takes a digit and the number is right-aligned with spaces. 12.6 rounds to 13. 123
  // does not fit "##" and comes out as "%123", so the row runs on.
  EXPECT_EQ(h.Row(1), " 7 1234 ( 13)%123   |");
}

TEST(ConsoleTest, ScrollsARectangleAndBlanksInTheCurrentColours) {
  ConsoleHarness h;
  Console& c = h.console;
  for (int16_t row = 1; row <= 5; ++row) {
    c.SetCursor(row, 1);
    c.Write(std::string(1, static_cast<char>('0' + row)) + "bcdef");
  }
  c.SetColours(0, 3);
  // The arguments are top, left, bottom, right, count: columns 2 to 4 of rows 2 to 4 move up one
  // row. Row 2 looks unchanged because rows 2 and 3 hold the same letters there. Row 4's strip is
  // blanked in attribute 0x30.
  c.ScrollUp(2, 2, 4, 4, 1);
  EXPECT_EQ(h.Row(1), "1bcdef");
  EXPECT_EQ(h.Row(2), "2bcdef");
  EXPECT_EQ(h.Row(4), "4   ef");
  EXPECT_EQ(h.Attr(4, 2), 0x30);
  c.ScrollDown(1, 1, 5, 1, 2);
  // Column 1 of rows 1 to 5 moves down two rows: row 1 goes blank, row 3 gets '1' and row 5 gets
  // '3'.
  EXPECT_EQ(h.Cells(1, 1, 1) + h.Cells(3, 1, 1) + h.Cells(5, 1, 1), " 13");
  c.ScrollUp(1, 1, 25, 80, 99);  // more rows than the rectangle: all blank
  EXPECT_EQ(h.Row(2), "");
}

TEST(ConsoleTest, ClearBlanksEverythingAndHomesTheCursor) {
  ConsoleHarness h;
  h.console.Write("abc");
  h.console.SetColours(7, 1);
  h.console.Clear();
  EXPECT_EQ(h.Row(1), "");
  // Every cell, even the far corner, takes the current colours: 7 on 1 gives 0x17.
  EXPECT_EQ(h.Attr(25, 80), 0x17);
  EXPECT_EQ(h.console.CursorRow(), 1);
  EXPECT_EQ(h.console.CursorColumn(), 1);
}

TEST(ConsoleTest, OutputIsPresentedOnlyWhenTheProgramWaits) {
  ConsoleHarness h;
  h.console.Flush();
  const int frames = h.input.Frames();
  h.console.Write("abc");
  h.console.SetCursor(9, 9);
  EXPECT_EQ(h.input.Frames(), frames);
  // Nothing is presented while the program only writes; ReadInput shows all pending changes as one
  // frame.
  EXPECT_EQ(h.console.ReadInput(), "");
  EXPECT_EQ(h.input.Frames(), frames + 1);
  EXPECT_EQ(h.input.LastFrame().cursor_row, 9);
  // With nothing changed since the last frame, ReadInput presents none.
  EXPECT_EQ(h.console.ReadInput(), "");  // nothing changed: no new frame
  EXPECT_EQ(h.input.Frames(), frames + 1);
  h.console.ShowCursor(false);
  // Sleep presents the pending change as well, and its time goes to the virtual clock.
  h.console.Sleep(10);
  EXPECT_EQ(h.input.Frames(), frames + 2);
  EXPECT_FALSE(h.input.LastFrame().cursor_visible);
  EXPECT_EQ(h.env.SleptMillis(), 10);
}

TEST(ConsoleTest, KeysAndMouseEventsAsBytes) {
  ConsoleHarness h;
  h.input.Key('a');
  h.input.Key(0x4B00, kModCtrl);
  // Mouse events sent while reporting is off are dropped, not queued for later.
  h.input.Mouse(kMousePress, kMouseButton1, 5, 12);  // dropped: reporting is off
  h.input.Key(0x2D00, kModAlt);
  Console& c = h.console;
  EXPECT_EQ(c.ReadInput(), "a");
  EXPECT_EQ(c.Modifiers(), 0);
  // An extended key code arrives as a NUL followed by its high byte (0x4B is 'K'). Modifiers
  // returns the modifiers of the last key read.
  EXPECT_EQ(c.ReadInput(), std::string("\0K", 2));
  EXPECT_EQ(c.Modifiers(), kModCtrl);
  EXPECT_EQ(c.ReadInput(), std::string("\0-", 2));
  EXPECT_EQ(c.Modifiers(), kModAlt);
  EXPECT_EQ(c.ReadInput(), "");

  c.SetMouseReporting(true);
  EXPECT_TRUE(h.input.MouseReporting());
  h.input.Mouse(kMousePress, kMouseButton1, 5, 12);
  h.input.Mouse(kMouseMove, kMouseButton1, 5, 13);
  h.input.Mouse(kMouseRelease, 0, 5, 13);
  // A mouse event reads as four bytes: two 0xFF bytes, a byte for the kind of event, and a byte
  // that was 1 with button 1 pressed and 0 on release. MouseRow and MouseColumn give the position
  // of the last event read.
  EXPECT_EQ(c.ReadInput(), "\xFF\xFF\x04\x01");
  EXPECT_EQ(c.MouseRow(), 5);
  EXPECT_EQ(c.MouseColumn(), 12);
  EXPECT_EQ(c.ReadInput(), "\xFF\xFF\x01\x01");
  EXPECT_EQ(c.ReadInput(), std::string("\xFF\xFF\x08\x00", 4));
  EXPECT_EQ(c.MouseColumn(), 13);
  EXPECT_EQ(c.MouseButtons(), 2);
}

TEST(ConsoleTest, ASecondQuickPressOnTheSameCellIsADoubleClick) {
  ConsoleHarness h;
  h.console.SetMouseReporting(true);
  h.input.Click(3, 4);
  h.input.Pause(100);
  h.input.Click(3, 4);
  h.input.Pause(1000);
  h.input.Click(3, 4);
  std::string kinds;
  // Each click gives a press (kind 4) and a release (8). The second press, 100 ms after the first
  // on the same cell, reads as 2; after the 1000 ms pause, the third is a plain press again.
  // WaitForInput moves the virtual clock, and the 2000 cap ends the loop should the script stall.
  for (int i = 0; i < 2000 && !h.input.ScriptDone(); ++i) {
    const std::string in = h.console.ReadInput();
    if (in.size() == 4) kinds += std::to_string(in[2]);
    if (in.empty()) h.console.WaitForInput(50);
  }
  EXPECT_EQ(kinds, "482848");
}

TEST(ConsoleTest, PausesRunInTheVirtualClock) {
  ConsoleHarness h;
  h.input.Pause(3000);
  h.input.Key(27);
  const int64_t start = h.env.MonotonicMillis();
  std::string key;
  while ((key = h.console.ReadInput()).empty()) h.console.WaitForInput(1000);
  EXPECT_EQ(key, "\x1B");
  // The 3000 ms pause passes on the virtual clock exactly, with no real wait.
  EXPECT_EQ(h.env.MonotonicMillis() - start, 3000);
}

TEST(ConsoleTest, AnExhaustedScriptAnswersEscAndIsReported) {
  ConsoleHarness h;
  std::string key;
  while ((key = h.console.ReadInput()).empty()) h.console.WaitForInput(1000);
  EXPECT_EQ(key, "\x1B");
  EXPECT_TRUE(h.input.Overrun());
}

TEST(ConsoleTest, ScriptActionsSeeTheScreenHalfWay) {
  ConsoleHarness h;
  std::string seen;
  h.input.Key('1');
  // The action runs after '1' has been read and written and before '2' is delivered, so it sees
  // the row as the program left it.
  h.input.Then([&] { seen = h.Row(1); });
  h.input.Key('2');
  std::string key;
  while ((key = h.console.ReadInput()) != "2") {
    if (!key.empty()) h.console.Write(key);
  }
  EXPECT_EQ(seen, "1");
}

TEST(ConsoleTest, BeepClipboardAndInsertToggle) {
  ConsoleHarness h;
  h.console.Beep();
  h.console.SetClipboard(
      "\x80"
      "a");
  EXPECT_EQ(h.input.Beeps(), 1);
  EXPECT_EQ(h.console.GetClipboard(),
            "\x80"
            "a");
  // Setting the clipboard is one write to the backend; text set on the backend later is what
  // GetClipboard returns.
  ASSERT_EQ(h.input.ClipboardWrites().size(), 1u);
  h.input.SetClipboardText("other");
  EXPECT_EQ(h.console.GetClipboard(), "other");
  // The insert toggle starts off and holds whatever SetInsertToggle sets.
  EXPECT_FALSE(h.console.InsertToggle());
  h.console.SetInsertToggle(true);
  EXPECT_TRUE(h.console.InsertToggle());
}

TEST(ConsoleTest, AChildProcessGetsTheTerminalAndTheScreenIsRedrawn) {
  ConsoleHarness h;
  h.console.Write("keep");
  h.console.Flush();
  bool suspended_meanwhile = false;
  h.env.SetProcessHandler([&](const std::vector<std::string>&) {
    suspended_meanwhile = h.input.Suspended();
    return 3;
  });
  const int full = h.input.FullFrames();
  // The arguments reach the process handler as the same vector, so the space and the ';' stay
  // inside their own arguments. The child's return code 3 is RunCommand's result.
  EXPECT_EQ(h.console.RunCommand({"/bin/prog", "a b", ";rm"}), 3);
  EXPECT_TRUE(suspended_meanwhile);
  EXPECT_FALSE(h.input.Suspended());
  // Input is suspended while the child runs and resumed after it. One full frame then redraws the
  // screen, which keeps "keep".
  EXPECT_EQ(h.input.FullFrames(), full + 1);
  EXPECT_EQ(h.Row(1), "keep");
  ASSERT_EQ(h.env.StartedProcesses().size(), 1u);
  EXPECT_EQ(h.env.StartedProcesses()[0], (std::vector<std::string>{"/bin/prog", "a b", ";rm"}));
}

TEST(ConsoleTest, DumpShowsGlyphsAndAttributes) {
  ConsoleHarness h;
  h.console.SetColours(15, 1);
  h.console.Write("\x10\xC9\x11");
  const std::string dump = h.Screen(true);
  // The first line of the dump renders each stored byte as a glyph.
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "►╔◄");
  // After the newline come two hex digits per cell: "1f" for 15 on 1, and 07 for the unwritten
  // cell after them.
  EXPECT_EQ(dump.substr(dump.find('\n') + 1, 8), "1f1f1f07");
}

}  // namespace
}  // namespace zul
