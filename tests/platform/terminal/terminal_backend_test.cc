#include "platform/terminal/terminal_backend.h"

#include "platform/console/pc_keys.h"
#include "platform/os/test_env.h"
#include "platform/terminal/screen_log.h"
#include "tests/support/full_disk.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zul {
namespace {

// A pseudo-terminal: the backend gets the terminal side, the test reads
// what it sends and types on the other side.
class PtyTest : public testing::PtyFixture {
 protected:
  void SetUp() override {
    PtyFixture::SetUp();
    if (HasFatalFailure()) return;
    SetSize(100, 30);
  }
  void Open(const std::string& term) {
    std::string error;
    backend_ = TerminalBackend::OpenOn(slave_, term, &error);
    ASSERT_TRUE(backend_) << error;
    Sent();
  }
  // Reads what the backend sends (in another process) until `part` has come
  // or ten seconds have passed; gives everything read.
  std::string SentUntil(const std::string& part) {
    std::string out;
    char buffer[65536];
    struct pollfd p = {master_, POLLIN, 0};
    for (int i = 0; i < 200 && !Has(out, part); ++i) {
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  // Waits up to ten seconds for a child to end or stop; false when it did
  // neither (then it is killed).
  static bool WaitChild(pid_t pid, int* status, int options = 0) {
    for (int i = 0; i < 1000; ++i) {
      const pid_t done = ::waitpid(pid, status, options | WNOHANG);
      if (done == pid) return true;
      ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, status, 0);
    return false;
  }
  // The terminal answers the device attributes asked at start; the
  // backend reads it as it reads keys (it is no key).
  void Answer(const std::string& answer) {
    Type(answer);
    InputEvent event;
    for (int i = 0; i < 10; ++i) {
      EXPECT_FALSE(backend_->PollInput(&event));
      backend_->WaitForInput(10);
    }
  }
  struct termios Mode() {
    struct termios mode {};
    ::tcgetattr(slave_, &mode);
    return mode;
  }
};

ScreenFrame Blank() {
  ScreenFrame frame;
  frame.cursor_visible = false;
  return frame;
}

TEST_F(PtyTest, AFrameIsOneWriteOfUnicodeInTheTerminalsColours) {
  Open("xterm-256color");
  ScreenFrame frame = Blank();
  frame.At(1, 1) = ScreenCell{'A', 0x1E};   // yellow on blue
  frame.At(2, 5) = ScreenCell{0xC9, 0x4F};  // ╔, white on red
  frame.At(3, 1) = ScreenCell{0x85, 0x07};  // à
  frame.At(3, 2) = ScreenCell{0x10, 0x07};  // ►
  const int64_t writes = backend_->Writes();
  backend_->Present(frame, true);
  EXPECT_EQ(backend_->Writes(), writes + 1);
  const std::string sent = Sent();
  // PC yellow is ANSI bright yellow (11), PC blue ANSI blue (4), PC red ANSI red (1).
  EXPECT_TRUE(Has(sent,
                  "\x1B[93m\x1B[44m"
                  "A"))
      << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "\x1B[97m\x1B[41m\xE2\x95\x94")) << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "\xC3\xA0\xE2\x96\xBA"));
  EXPECT_TRUE(Has(sent, "\x1B[?25l"));  // the cursor is hidden
}

TEST_F(PtyTest, OnlyWhatChangedIsSent) {
  Open("xterm-256color");
  ScreenFrame frame = Blank();
  backend_->Present(frame, true);
  const std::string full = Sent();
  EXPECT_GT(full.size(), 2000u);
  frame.At(10, 40) = ScreenCell{'z', 0x07};
  backend_->Present(frame, false);
  const std::string change = Sent();
  // The hidden cursor goes back to where the frame has it.
  EXPECT_EQ(change, "\x1B[10;40Hz\x1B[1;1H") << ::testing::PrintToString(change);
  backend_->Present(frame, false);
  EXPECT_EQ(Sent(), "");
  frame.cursor_visible = true;
  frame.cursor_row = 5;
  frame.cursor_column = 7;
  backend_->Present(frame, false);
  EXPECT_EQ(Sent(), "\x1B[5;7H\x1B[?12l\x1B[?25h");
}

// A screen reader reads where the terminal's cursor stands, hidden or not:
// every frame leaves it on the frame's cursor, and only a visible one is
// shown. A cursor outside what the terminal shows is left where it is.
TEST_F(PtyTest, AHiddenCursorStillStandsOnTheFramesCursor) {
  Open("xterm-256color");
  ScreenFrame frame = Blank();
  backend_->Present(frame, true);
  Sent();
  struct Case {
    int row, column;
    bool visible;
    const char* sent;
  } const cases[] = {
      {12, 30, false, "\x1B[12;30H"},
      {12, 30, false, ""},  // already there
      {3, 4, true, "\x1B[3;4H\x1B[?12l\x1B[?25h"},
      {20, 1, false, "\x1B[20;1H\x1B[?25l"},
  };
  for (const Case& c : cases) {
    frame.cursor_row = static_cast<int16_t>(c.row);
    frame.cursor_column = static_cast<int16_t>(c.column);
    frame.cursor_visible = c.visible;
    backend_->Present(frame, false);
    const std::string sent = Sent();
    EXPECT_EQ(sent, c.sent) << c.row << "," << c.column << ": " << ::testing::PrintToString(sent);
  }
  FreeFrame free;
  free.Reset(30, 100);
  free.cursor_row = 30;
  free.cursor_column = 2;
  backend_->PresentFree(free);
  const std::string sent = Sent();
  const std::string last = "\x1B[30;2H";
  ASSERT_GE(sent.size(), last.size());
  EXPECT_EQ(sent.substr(sent.size() - last.size()), last) << ::testing::PrintToString(sent);
  EXPECT_FALSE(Has(sent, "\x1B[?25h"));
}

TEST_F(PtyTest, AFreeFrameUsesTheWholeTerminalAndTheScreenComesBackWhole) {
  SetSize(132, 40);
  Open("xterm-256color");
  ScreenFrame screen = Blank();
  screen.At(1, 1) = ScreenCell{'S', 0x07};
  backend_->Present(screen, true);
  Sent();
  int rows = 0, columns = 0;
  backend_->TerminalSize(&rows, &columns);
  ASSERT_EQ(rows, 40);
  ASSERT_EQ(columns, 132);
  FreeFrame free;
  free.Reset(rows, columns);
  free.At(40, 132) = ScreenCell{'Z', 0x07};
  free.At(30, 96) = ScreenCell{'W', 0x07};
  const int64_t writes = backend_->Writes();
  backend_->PresentFree(free);
  EXPECT_EQ(backend_->Writes(), writes + 1);
  std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[40;1H" + std::string(131, ' ') + "Z"))
      << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "\x1B[30;1H" + std::string(95, ' ') + "W"));
  // Then only what changed.
  free.At(40, 132) = ScreenCell{'Y', 0x07};
  backend_->PresentFree(free);
  EXPECT_EQ(Sent(), "\x1B[40;132HY\x1B[1;1H");  // the hidden cursor back on its cell
  // The same screen as before the free frame is drawn whole again.
  backend_->Present(screen, false);
  sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[H\x1B[2J")) << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "S"));
}

TEST_F(PtyTest, AnEightColourTerminalDrawsBrightColoursBold) {
  Open("screen");
  ScreenFrame frame = Blank();
  frame.At(1, 1) = ScreenCell{'B', 0x1E};
  backend_->Present(frame, true);
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent,
                  "\x1B[1m\x1B[33m\x1B[44m"
                  "B"))
      << ::testing::PrintToString(sent);
}

TEST_F(PtyTest, KeysArriveDecoded) {
  Open("xterm-256color");
  InputEvent event;
  Type("\x1B[1;5D");
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Key(kPcLeft, kModCtrl));
  Type("\x1B");  // a lone Esc answers after the short delay
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Key(27));
  Type("\x03");  // Ctrl+C is a key, not an interrupt
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Key(3, kModCtrl));
  EXPECT_FALSE(backend_->PollInput(&event));
}

TEST_F(PtyTest, TheCursorsShapeTravelsWithTheFrame) {
  Open("xterm-256color");
  Answer("\x1B[?1;2c");
  ScreenFrame frame;
  frame.cursor_shape = CursorShape::kBlock;
  backend_->Present(frame, false);
  EXPECT_TRUE(Has(Sent(), "\x1B[2 q"));
  frame.At(1, 1).ch = 'a';
  backend_->Present(frame, false);
  EXPECT_FALSE(Has(Sent(), " q"));  // unchanged: not sent again
  frame.cursor_shape = CursorShape::kUnderline;
  backend_->Present(frame, false);
  EXPECT_TRUE(Has(Sent(), "\x1B[4 q"));
  backend_->Suspend();  // the child gets the terminal's own shape
  EXPECT_TRUE(Has(Sent(), "\x1B[0 q"));
  backend_->Resume();
  backend_->Present(frame, true);
  EXPECT_TRUE(Has(Sent(), "\x1B[4 q"));
  backend_.reset();
  EXPECT_TRUE(Has(Sent(), "\x1B[0 q"));
}

TEST_F(PtyTest, ATerminalWithoutCursorShapesGetsNone) {
  Open("linux");
  Answer("\x1B[?1;2c");  // even with an answer that would allow them
  ScreenFrame frame;
  frame.cursor_shape = CursorShape::kUnderline;
  backend_->Present(frame, true);
  EXPECT_FALSE(Has(Sent(), " q"));
  backend_.reset();
  EXPECT_FALSE(Has(Sent(), " q"));
}

// A terminal that does not know the cursor-shape sequence prints its last
// letter (a "q" in a field, "qJUDA" for a title). The shape is sent only
// where the terminal's entry has Ss (and Se to give it back) and the
// terminal, asked for its device attributes, does not answer as a VT102
// (a gateway's terminal in a web browser answers so, whatever its TERM);
// until the answer comes the shape waits. Two entries of our own, one
// without Ss, are compiled with tic into a folder of their own.
TEST_F(PtyTest, TheCursorsShapeGoesOnlyWhereTheTerminalTakesIt) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.Path("entries"),
                          "zul-noshape|the xterm family without cursor shapes,\n"
                          "\tSs@, Se@, use=xterm-256color,\n"
                          "zul-shape|a terminal with shapes of another form,\n"
                          "\tSs=\\E[%p1%d SQ, Se=\\E[SE, use=zul-noshape,\n");
  const std::string tic = "tic -x -o '" + dir.Path("terminfo") + "' '" + dir.Path("entries") +
                          "' 2>'" + dir.Path("tic.err") + "'";
  ::mkdir(dir.Path("terminfo").c_str(), 0700);
  ASSERT_EQ(std::system(tic.c_str()), 0) << testing::ReadFileBytes(dir.Path("tic.err"));
  const char* old_terminfo = std::getenv("TERMINFO");
  const std::string kept = old_terminfo ? old_terminfo : "";
  ::setenv("TERMINFO", dir.Path("terminfo").c_str(), 1);

  struct Case {
    const char* term;
    const char* answer;     // to the device attributes; empty: none comes
    const char* underline;  // what the shape sends; empty: nothing
    const char* back;       // what gives the terminal's own shape back
  } const cases[] = {
      {"zul-noshape", "\x1B[?1;2c", "", ""},
      {"zul-shape", "\x1B[?1;2c", "\x1B[4 SQ", "\x1B[SE"},
      {"xterm-256color", "\x1B[?64;1;2;6;9;15;18;21;22c", "\x1B[4 q", "\x1B[0 q"},
      {"xterm-256color", "\x1B[?6c", "", ""},  // a VT102
      {"xterm-256color", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " answering " + ::testing::PrintToString(c.answer));
    Open(c.term);
    ScreenFrame frame;
    frame.cursor_shape = CursorShape::kUnderline;
    backend_->Present(frame, true);
    EXPECT_FALSE(Has(Sent(), " q")) << "before the answer";
    if (*c.answer != '\0') Answer(c.answer);
    frame.At(1, 1).ch = 'a';
    backend_->Present(frame, false);
    std::string sent = Sent();
    if (*c.underline != '\0') {
      EXPECT_TRUE(Has(sent, c.underline)) << ::testing::PrintToString(sent);
    } else {
      EXPECT_FALSE(Has(sent, " q") || Has(sent, " SQ")) << ::testing::PrintToString(sent);
    }
    backend_.reset();
    sent = Sent();
    if (*c.back != '\0') {
      EXPECT_TRUE(Has(sent, c.back)) << ::testing::PrintToString(sent);
    } else {
      EXPECT_FALSE(Has(sent, " q") || Has(sent, "SE")) << ::testing::PrintToString(sent);
    }
  }
  if (old_terminfo) {
    ::setenv("TERMINFO", kept.c_str(), 1);
  } else {
    ::unsetenv("TERMINFO");
  }
}

TEST_F(PtyTest, PastesArriveWhole) {
  std::string error;
  backend_ = TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
  ASSERT_TRUE(backend_) << error;
  EXPECT_TRUE(Has(Sent(), "\x1B[?2004h"));  // pastes bracketed from the start
  InputEvent event;
  Type("\x1B[200~one\rtwo");
  Type("\x1B[201~\r");
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Paste("one\rtwo"));
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Key(13));
  // A paste whose end is lost ends after a pause, with what came.
  Type("\x1B[200~cut");
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Paste("cut"));
  Type("k");
  ASSERT_TRUE(NextEvent(&event));
  EXPECT_EQ(event, InputEvent::Key('k'));
}

TEST_F(PtyTest, BeepClipboardAndMouseGoOutWithTheNextWait) {
  Open("xterm-256color");
  backend_->Beep();
  backend_->SetClipboard(
      "\x80"
      "a");  // Ça
  backend_->SetMouseReporting(true);
  EXPECT_EQ(Sent(), "");
  backend_->WaitForInput(0);
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "\a"));
  EXPECT_TRUE(Has(sent, "\x1B]52;c;w4dh\a")) << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "\x1B[?1002h\x1B[?1006h"));
  EXPECT_EQ(backend_->GetClipboard(),
            "\x80"
            "a");
  EXPECT_EQ(backend_->MouseButtons(), 2);
  // Off and on again before the next batch: the terminal is told nothing.
  backend_->SetMouseReporting(false);
  backend_->SetMouseReporting(true);
  backend_->WaitForInput(0);
  EXPECT_FALSE(Has(Sent(), "\x1B[?100"));
  backend_->SetMouseReporting(false);
  backend_->WaitForInput(0);
  EXPECT_TRUE(Has(Sent(), "\x1B[?1006l\x1B[?1002l"));
}

// What a terminal shows after the bytes it was sent: enough of an xterm for
// the backend's output (cursor addressing, clearing, colours skipped,
// UTF-8 text, the cursor shown or hidden). Text is kept as UTF-8 per cell.
class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns), " ") {}

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        if (end >= bytes.size()) return;
        Csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == ']') {
        const size_t end = bytes.find('\a', i);  // an OSC, to its BEL
        i = end == std::string::npos ? bytes.size() : end + 1;
      } else if (c == 0x1B) {
        // Another escape: its intermediate bytes, then its final byte.
        ++i;
        while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
        ++i;
      } else if (c < 0x20) {
        ++i;
      } else {
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        Put(bytes.substr(i, length));
        i += length;
      }
    }
  }
  // Row `row` (1-based) as text, trailing blanks cut.
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) text += At(row, column);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

 private:
  const std::string& At(int row, int column) const {
    return cells_[static_cast<size_t>((row - 1) * columns_ + column - 1)];
  }
  void Put(const std::string& glyph) {
    if (row_ >= 1 && row_ <= rows_ && column_ >= 1 && column_ <= columns_) {
      cells_[static_cast<size_t>((row_ - 1) * columns_ + column_ - 1)] = glyph;
    }
    ++column_;
  }
  void Csi(const std::string& params, char final_byte) {
    if (final_byte == 'H') {
      const size_t semicolon = params.find(';');
      row_ = params.empty() ? 1 : std::atoi(params.c_str());
      column_ = semicolon == std::string::npos ? 1 : std::atoi(params.c_str() + semicolon + 1);
    } else if (final_byte == 'J' && params == "2") {
      for (std::string& cell : cells_) cell = " ";
    } else if (params == "?25" && (final_byte == 'h' || final_byte == 'l')) {
      cursor_visible_ = final_byte == 'h';
    }
  }

  int rows_, columns_;
  std::vector<std::string> cells_;
  int row_ = 1, column_ = 1;
  bool cursor_visible_ = true;
};

// Row r of the screen says "ROW r" from column 1.
ScreenFrame NumberedRows() {
  ScreenFrame frame = Blank();
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::string text = "ROW " + std::to_string(row);
    for (size_t i = 0; i < text.size(); ++i) {
      frame.At(row, static_cast<int>(i) + 1) = ScreenCell{static_cast<uint8_t>(text[i]), 0x07};
    }
  }
  return frame;
}

// On 24 rows the view keeps the window in use and the cursor whole; the
// title row goes first. On 25 rows or more the screen stands at the top left.
TEST_F(PtyTest, TheViewOfAShortTerminalHoldsTheWindowInUseAndItsCursor) {
  const struct {
    const char* what;
    int terminal_rows;
    int focus_top, focus_bottom;
    int cursor_row;  // 0: hidden
    int first_row;   // the screen row on the terminal's first row
  } cases[] = {
      {"nothing open: the title row goes", 24, 0, 0, 0, 2},
      {"a form in the middle, its cursor in it", 24, 11, 15, 13, 2},
      {"the calendar, rows 1 to 24", 24, 1, 24, 0, 1},
      {"a message at the top", 24, 1, 5, 0, 1},
      {"a window down to row 25", 24, 17, 25, 19, 2},
      {"the calculator, every row: its bottom", 24, 1, 25, 0, 2},
      {"every row and the cursor on row 1", 24, 1, 25, 1, 1},
      {"no window and the cursor on row 1", 24, 0, 0, 1, 1},
      {"25 rows show the whole screen", 25, 17, 25, 25, 1},
      {"a taller terminal: the top left", 30, 17, 25, 25, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetSize(80, c.terminal_rows);
    Open("xterm-256color");
    ScreenFrame frame = NumberedRows();
    frame.cursor_visible = c.cursor_row != 0;
    frame.cursor_row = static_cast<int16_t>(c.cursor_row == 0 ? 1 : c.cursor_row);
    frame.cursor_column = 7;
    backend_->SetFocusRows(c.focus_top, c.focus_bottom);
    backend_->Present(frame, false);
    VirtualTerminal terminal(c.terminal_rows, 80);
    terminal.Feed(Sent());
    const int shown = std::min(c.terminal_rows, kScreenRows);
    for (int row = 1; row <= shown; ++row) {
      EXPECT_EQ(terminal.Row(row), "ROW " + std::to_string(row + c.first_row - 1)) << row;
    }
    for (int row = shown + 1; row <= c.terminal_rows; ++row) EXPECT_EQ(terminal.Row(row), "");
    EXPECT_EQ(terminal.cursor_visible(), c.cursor_row != 0);
    if (c.cursor_row != 0) {
      EXPECT_EQ(terminal.cursor_row(), c.cursor_row - c.first_row + 1);
      EXPECT_EQ(terminal.cursor_column(), 7);
    }
    backend_.reset();
  }
}

// A pop-up that needs row 1 moves the view in the same frame, sending what
// differs on the terminal in one write; closing it moves the view back.
TEST_F(PtyTest, TheViewMovesWithTheFocusInOneWrite) {
  SetSize(80, 24);
  Open("xterm-256color");
  VirtualTerminal terminal(24, 80);
  ScreenFrame frame = NumberedRows();
  backend_->Present(frame, false);
  terminal.Feed(Sent());
  EXPECT_EQ(terminal.Row(1), "ROW 2");
  // The calendar opens at rows 1 to 24, columns 59 to 80.
  for (int row = 1; row <= 24; ++row) frame.At(row, 59) = ScreenCell{'|', 0x07};
  backend_->SetFocusRows(1, 24);
  const int64_t writes = backend_->Writes();
  backend_->Present(frame, false);
  EXPECT_EQ(backend_->Writes(), writes + 1);
  terminal.Feed(Sent());
  for (int row = 1; row <= 24; ++row) {
    std::string line = "ROW " + std::to_string(row);
    line.resize(58, ' ');
    EXPECT_EQ(terminal.Row(row), line + "|") << row;
  }
  // Closed again: the title row goes, and the calendar's cells with it.
  frame = NumberedRows();
  backend_->SetFocusRows(0, 0);
  backend_->Present(frame, false);
  terminal.Feed(Sent());
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(terminal.Row(row), "ROW " + std::to_string(row + 1));
}

// Terminal row r is screen row r + the view's offset; clicks beyond the
// view (below it, or right of column 80) are nothing; the wheel counts
// anywhere.
TEST_F(PtyTest, MousePositionsAreTheScreensThroughTheView) {
  const struct {
    const char* what;
    int terminal_rows;
    int focus_top, focus_bottom;
    int row, column;  // where the click lands on the terminal
    int screen_row;   // 0: no event
  } cases[] = {
      {"24 rows, title row hidden: row 1 is screen row 2", 24, 0, 0, 1, 5, 2},
      {"24 rows, title row hidden: row 24 is screen row 25", 24, 0, 0, 24, 80, 25},
      {"24 rows, right of the screen", 24, 0, 0, 10, 81, 0},
      {"24 rows, the calendar: row 1 is row 1", 24, 1, 24, 1, 60, 1},
      {"24 rows, the calendar: row 24 is row 24", 24, 1, 24, 24, 60, 24},
      {"30 rows: row 25 is row 25", 30, 0, 0, 25, 1, 25},
      {"30 rows: below the screen", 30, 0, 0, 26, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetSize(100, c.terminal_rows);
    Open("xterm-256color");
    backend_->SetMouseReporting(true);
    backend_->SetFocusRows(c.focus_top, c.focus_bottom);
    backend_->Present(NumberedRows(), false);
    Sent();
    // A press and its release, then a key to show that nothing else came.
    Type("\x1B[<0;" + std::to_string(c.column) + ";" + std::to_string(c.row) + "M\x1B[<0;" +
         std::to_string(c.column) + ";" + std::to_string(c.row) + "mk");
    InputEvent event;
    if (c.screen_row != 0) {
      ASSERT_TRUE(NextEvent(&event));
      EXPECT_EQ(event,
                InputEvent::Mouse(kMousePress, kMouseButton1, static_cast<int16_t>(c.screen_row),
                                  static_cast<int16_t>(c.column)));
      ASSERT_TRUE(NextEvent(&event));
      EXPECT_EQ(event.mouse_kind, kMouseRelease);
      EXPECT_EQ(event.row, c.screen_row);
    }
    ASSERT_TRUE(NextEvent(&event));
    EXPECT_EQ(event, InputEvent::Key('k'));
    // The wheel, beyond the screen too.
    Type("\x1B[<65;90;" + std::to_string(c.terminal_rows) + "M");
    ASSERT_TRUE(NextEvent(&event));
    EXPECT_EQ(event.mouse_kind, kMouseWheel);
    EXPECT_EQ(event.buttons, kWheelDown);
    backend_.reset();
  }
}

// 80 x 24 is the smallest terminal that shows the screen; one column or one
// row less shows the notice.
TEST_F(PtyTest, EightyByTwentyFourIsTheSmallestTerminalThatShowsTheScreen) {
  const struct {
    int columns, rows;
    bool screen;
  } cases[] = {{80, 24, true}, {79, 24, false}, {80, 23, false}, {132, 43, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    SetSize(c.columns, c.rows);
    Open("xterm-256color");
    backend_->Present(NumberedRows(), false);
    const std::string sent = Sent();
    EXPECT_EQ(Has(sent, "ROW 25"), c.screen) << ::testing::PrintToString(sent);
    EXPECT_EQ(Has(sent, "80 x 24. ARA T\xC3\x89 " + std::to_string(c.columns)), !c.screen);
    backend_.reset();
  }
}

TEST_F(PtyTest, ASmallTerminalShowsANoticeAndKeepsTheScreenForLater) {
  SetSize(60, 20);
  Open("xterm-256color");
  ScreenFrame frame = Blank();
  frame.At(1, 1) = ScreenCell{'Q', 0x07};
  backend_->Present(frame, false);
  std::string sent = Sent();
  EXPECT_FALSE(Has(sent, "Q"));
  SetSize(80, 25);
  ::kill(::getpid(), SIGWINCH);
  InputEvent event;
  backend_->PollInput(&event);
  sent = Sent();
  EXPECT_TRUE(Has(sent, "Q")) << ::testing::PrintToString(sent);
}

// The screen log (ZULSCREENLOG) holds each screen the terminal is to show
// once, as the drawing chooses it: the model through the view a short
// terminal shows (which moves with the focus), the notice of a terminal too
// small, the preview's free frame; and it is never written through a link
// planted at its name.
TEST_F(PtyTest, TheScreenLogHoldsEachScreenAsTheTerminalIsToShowIt) {
  testing::TempDir dir;
  TestEnv env(dir.Path(""));
  env.SetEnv(kScreenLogVariable, dir.Path("screens"));
  std::string error;
  std::unique_ptr<File> file = OpenScreenLog(env, &error);
  ASSERT_TRUE(file) << error;
  SetSize(80, 24);
  Open("xterm-256color");
  backend_->LogScreensTo(std::move(file));
  // The heads of the records written so far, each with its row count.
  auto heads = [&] {
    std::vector<std::string> out;
    const std::string log = testing::ReadFileBytes(dir.Path("screens"));
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      if (line.rfind("screen ", 0) == 0 || line.rfind("terminal ", 0) == 0) out.push_back(line);
      if (line != "end" && line.rfind("screen ", 0) != 0 && line.rfind("terminal ", 0) != 0) {
        out.back() += "|";  // one per row
      }
      at = end + 1;
    }
    return out;
  };
  ScreenFrame frame = NumberedRows();
  frame.cursor_row = 13;
  frame.cursor_column = 7;
  backend_->Present(frame, false);
  backend_->Present(frame, false);  // the same screen: not logged again
  backend_->SetFocusRows(1, 24);
  backend_->Present(frame, false);
  SetSize(60, 20);
  ::kill(::getpid(), SIGWINCH);
  InputEvent event;
  backend_->PollInput(&event);
  SetSize(100, 30);
  ::kill(::getpid(), SIGWINCH);
  backend_->PollInput(&event);
  FreeFrame free;
  free.Reset(30, 100);
  free.cursor_row = 30;
  free.cursor_column = 9;
  backend_->PresentFree(free);
  std::string notice;
  for (const char c : std::string(kTooSmallNotice) + " 60 x 20") {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t>(c));
    notice += hex;
  }
  const std::string model_rows(25, '|');
  EXPECT_EQ(heads(), (std::vector<std::string>{
                         "terminal xterm-256color UTF-8",
                         "screen 80x24 model view 2-25 cursor 13,7 hidden" + model_rows,
                         "screen 80x24 model view 1-24 cursor 13,7 hidden" + model_rows,
                         "screen 60x20 notice " + notice,
                         "screen 100x30 model view 1-25 cursor 13,7 hidden" + model_rows,
                         "screen 100x30 free 100x30 cursor 30,9 hidden" + std::string(30, '|'),
                     }));
  // A row holds the characters and the attributes of its cells.
  const std::string log = testing::ReadFileBytes(dir.Path("screens"));
  std::string row_2 = "524f572032";  // "ROW 2"
  for (int column = 6; column <= 80; ++column) row_2 += "20";
  row_2 += ":";
  for (int column = 1; column <= 80; ++column) row_2 += "07";
  EXPECT_TRUE(Has(log, "\n" + row_2 + "\n")) << log.substr(0, 400);
  backend_.reset();

  // A link at the log's name is refused, its target untouched.
  testing::WriteFileBytes(dir.Path("target"), "kept");
  ASSERT_EQ(::symlink(dir.Path("target").c_str(), dir.Path("planted").c_str()), 0);
  env.SetEnv(kScreenLogVariable, dir.Path("planted"));
  error.clear();
  EXPECT_EQ(OpenScreenLog(env, &error), nullptr);
  EXPECT_TRUE(Has(error, "ZULSCREENLOG: " + dir.Path("planted") + ": ")) << error;
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("target")), "kept");

  // Another user's file at the name (planted in a folder all may write)
  // is not handed the screens.
  if (::geteuid() != 0) return;
  testing::WriteFileBytes(dir.Path("theirs"), "theirs");
  ASSERT_EQ(::chown(dir.Path("theirs").c_str(), 65534, 65534), 0);
  env.SetEnv(kScreenLogVariable, dir.Path("theirs"));
  error.clear();
  EXPECT_EQ(OpenScreenLog(env, &error), nullptr);
  EXPECT_TRUE(Has(error, "ZULSCREENLOG: " + dir.Path("theirs") + ": another user's file")) << error;
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("theirs")), "theirs");
}

// A log the disk has no room for ends there; the screens go on being drawn.
TEST_F(PtyTest, AScreenLogThatCannotBeWrittenStopsAndTheScreenGoesOn) {
  testing::TempDir dir;
  std::string why;
  const std::unique_ptr<testing::FullDisk> disk = testing::FullDisk::Make(dir, &why);
  if (!disk) GTEST_SKIP() << why;
  TestEnv env(dir.Path(""));
  env.SetEnv(kScreenLogVariable, disk->Path("screens"));
  std::string error;
  std::unique_ptr<File> file = OpenScreenLog(env, &error);
  ASSERT_TRUE(file) << error;
  SetSize(80, 25);
  Open("xterm-256color");
  backend_->LogScreensTo(std::move(file));
  for (const char* text : {"FIRST", "SECOND"}) {
    ScreenFrame frame = Blank();
    for (int i = 0; text[i] != '\0'; ++i) {
      frame.At(3, i + 1) = ScreenCell{static_cast<uint8_t>(text[i]), 0x07};
    }
    backend_->Present(frame, false);
    EXPECT_TRUE(Has(SentUntil(text), text)) << text;
  }
  EXPECT_LT(testing::ReadFileBytes(disk->Path("screens")).size(), 100u);
}

TEST_F(PtyTest, TheTerminalIsGivenBackAndTakenAgain) {
  const struct termios before = Mode();
  Open("xterm-256color");
  struct termios raw {};
  ::tcgetattr(slave_, &raw);
  EXPECT_FALSE(raw.c_lflag & ICANON);
  // Ctrl+C is a key; Ctrl+Z still suspends, as the terminal was set.
  EXPECT_EQ(raw.c_cc[VINTR], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VSUSP], before.c_cc[VSUSP]);
  backend_->Suspend();
  std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[?1049l")) << ::testing::PrintToString(sent);  // the normal screen
  EXPECT_TRUE(Has(sent, "\x1B[?25h"));
  EXPECT_TRUE(Has(sent, "\x1B[?2004l"));  // the child gets plain pastes
  struct termios cooked {};
  ::tcgetattr(slave_, &cooked);
  EXPECT_TRUE(cooked.c_lflag & ICANON);
  backend_->Resume();
  sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[?1049h")) << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "\x1B[?2004h"));
  backend_.reset();
  sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[?2004l"));
  EXPECT_TRUE(Has(sent, "\x1B[?1006l\x1B[?1002l"));
  EXPECT_TRUE(Has(sent, "\x1B[?1049l"));
  ::tcgetattr(slave_, &cooked);
  EXPECT_TRUE(cooked.c_lflag & ICANON);
  EXPECT_TRUE(cooked.c_lflag & ECHO);
}

// Every way a program can end: a child process takes the terminal, then
// ends; the terminal must be back in its normal state.
class WayOutTest : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(WayOutTest, TheTerminalIsRestored) {
  const int way = GetParam();  // a signal, or 0 for exit()
  // The device attributes' answer, waiting for the child to read it: with
  // it the child changes the cursor's shape, and must give it back.
  Type("\x1B[?1;2c");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string error;
    std::unique_ptr<TerminalBackend> backend =
        TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
    if (!backend) ::_exit(99);
    backend->SetMouseReporting(true);
    InputEvent event;
    for (int i = 0; i < 10; ++i) {
      backend->PollInput(&event);
      backend->WaitForInput(10);
    }
    ScreenFrame frame;
    frame.cursor_shape = CursorShape::kUnderline;
    backend->Present(frame, true);
    if (way == 0) std::exit(0);  // as the orderly stop after a data-file failure
    ::raise(way);
    ::_exit(98);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  if (way == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    // The signal took its previous course: by default it ends the program,
    // so the status names it; a sanitizer's handler reports and exits.
    struct sigaction previous {};
    ::sigaction(way, nullptr, &previous);
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way) << status;
    } else {
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 98) << status;
    }
  }
  const std::string sent = Sent();
  const size_t entered = sent.find("\x1B[?1049h");
  const size_t left = sent.rfind("\x1B[?1049l");
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_GT(left, entered);
  EXPECT_TRUE(Has(sent.substr(entered), "\x1B[?1006l\x1B[?1002l"));  // mouse reporting off
  EXPECT_TRUE(Has(sent.substr(entered), "\x1B[?25h"));               // cursor shown
  EXPECT_TRUE(Has(sent.substr(entered), "\x1B[?2004l"));             // pastes plain again
  EXPECT_TRUE(Has(sent.substr(entered), "\x1B[0 q"));                // the cursor's own shape
  struct termios mode {};
  ::tcgetattr(slave_, &mode);
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ECHO);
  EXPECT_TRUE(mode.c_lflag & ISIG);
}

// Every signal whose default action ends a process (SIGXFSZ and SIGKILL
// aside).
INSTANTIATE_TEST_SUITE_P(Ways, WayOutTest,
                         ::testing::Values(0, SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT,
                                           SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
                                           SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF,
                                           SIGIO, SIGPWR, SIGSYS, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Exit")
                                                  : "Signal" + std::to_string(info.param);
                         });

// A signal the program's parent had ignored (SIGHUP under nohup) stays
// ignored: the program goes on, with the terminal still its own.
TEST_F(PtyTest, ASignalIgnoredAtTheStartStaysIgnored) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGUSR1, SIG_IGN);
    std::string error;
    std::unique_ptr<TerminalBackend> backend =
        TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
    if (!backend) ::_exit(99);
    ::raise(SIGHUP);
    ::raise(SIGUSR1);
    struct termios mode {};
    ::tcgetattr(slave_, &mode);
    const bool still_raw = !(mode.c_lflag & ICANON);
    backend.reset();
    ::_exit(still_raw ? 0 : 3);
  }
  int status = 0;
  ASSERT_TRUE(WaitChild(pid, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A write past the file-size limit fails (EFBIG) and the program goes on to
// report it, instead of dying of SIGXFSZ with the terminal taken.
TEST_F(PtyTest, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
  const std::string path = ::testing::TempDir() + "terminal_fsize_" + std::to_string(::getpid());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string error;
    std::unique_ptr<TerminalBackend> backend =
        TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
    if (!backend) ::_exit(99);
    const struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) ::_exit(98);
    const std::string block(8192, 'x');
    const ssize_t first = ::write(fd, block.data(), block.size());   // cut at the limit
    const ssize_t second = ::write(fd, block.data(), block.size());  // past it
    const bool failed = first == 4096 && second < 0 && errno == EFBIG;
    ::close(fd);
    backend.reset();
    ::_exit(failed ? 0 : 3);
  }
  int status = 0;
  ASSERT_TRUE(WaitChild(pid, &status));
  ::unlink(path.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Has(Sent(), "\x1B[?1049l"));
  EXPECT_TRUE(Mode().c_lflag & ICANON);
}

// The terminal given back from outside the foreground (the shell has taken
// it, say after the program's parent stopped): tcsetattr() must not stop the
// program (SIGTTOU) half-way through a signal, where nothing would continue
// it. The pseudo-terminal is a session's controlling terminal here, with a
// "shell" in the foreground and the program in a process group of its own.
TEST_F(PtyTest, ASignalOutsideTheForegroundStillEndsTheProgram) {
  const pid_t session = ::fork();
  ASSERT_GE(session, 0);
  if (session == 0) {
    ::close(master_);
    ::setsid();
    if (::ioctl(slave_, TIOCSCTTY, 0) != 0) ::_exit(90);
    ::signal(SIGTTOU, SIG_IGN);  // the "shell" hands the terminal around
    int go[2], taken[2];
    if (::pipe(go) != 0 || ::pipe(taken) != 0) ::_exit(91);
    const pid_t program = ::fork();
    if (program == 0) {
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_DFL);
      char byte;
      if (::read(go[0], &byte, 1) != 1) ::_exit(92);  // in the foreground
      std::string error;
      std::unique_ptr<TerminalBackend> backend =
          TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
      if (!backend) ::_exit(93);
      if (::write(taken[1], "t", 1) != 1) ::_exit(94);
      for (;;) ::pause();
    }
    ::setpgid(program, program);
    ::tcsetpgrp(slave_, program);
    char byte;
    if (::write(go[1], "g", 1) != 1 || ::read(taken[0], &byte, 1) != 1) ::_exit(95);
    ::tcsetpgrp(slave_, ::getpgrp());  // the shell takes the terminal
    ::kill(program, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(program, &status, WUNTRACED | WNOHANG) == program) break;
      ::usleep(10000);
    }
    if (WIFSTOPPED(status)) {
      ::kill(program, SIGKILL);
      ::_exit(1);  // stopped in the middle of giving the terminal back
    }
    ::_exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? 0 : 2);
  }
  int status = 0;
  ASSERT_TRUE(WaitChild(session, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Mode().c_lflag & ICANON);
}

TEST_F(PtyTest, ATerminalThatCannotPlaceTheCursorIsRefusedUntouched) {
  const struct termios before = Mode();
  const struct {
    const char* term;
    const char* reason;
  } cases[] = {
      {"dumb", "the terminal type \"dumb\" cannot place the cursor"},
      {"", "TERM is not set"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(TerminalBackend::OpenOn(slave_, c.term, &error), nullptr) << c.term;
    EXPECT_TRUE(Has(error, c.reason)) << error;
    EXPECT_EQ(Sent(), "") << c.term;
    EXPECT_EQ(Mode().c_lflag, before.c_lflag) << c.term;
  }
}

TEST_F(PtyTest, TheNoticeOfASmallTerminalIsInTheProgramsLanguageAndWhole) {
  SetSize(24, 10);
  Open("xterm-256color");
  backend_->SetTooSmallNotice(
      "AMPL\xD6"
      "E EL TERMINAL HASTA 80 x 24. AHORA TIENE");  // AMPLÍE
  backend_->Present(Blank(), true);
  std::string sent = Sent();
  EXPECT_TRUE(Has(sent,
                  "\x1B[1;1HAMPL\xC3\x8D"
                  "E EL TERMINAL HASTA\x1B[2;1H80 x 24. AHORA "
                  "TIENE 24\x1B[3;1Hx 10"))
      << ::testing::PrintToString(sent);
  // Narrower than a word: the word is cut, nothing is lost.
  SetSize(5, 30);
  ::kill(::getpid(), SIGWINCH);
  backend_->WaitForInput(0);
  sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[1;1HAMPL\xC3\x8D\x1B[2;1HE EL\x1B[3;1HTERMI\x1B[4;1HNAL"))
      << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "\x1B[10;1H5 x\x1B[11;1H30")) << ::testing::PrintToString(sent);
}

// A stop from outside (the shell's job control, or Ctrl+Z): the program is
// a job, in a process group of its own.
TEST_F(PtyTest, AStopGivesTheTerminalBackAndContinuingTakesItAgain) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(master_);
    ::setpgid(0, 0);
    std::string error;
    std::unique_ptr<TerminalBackend> backend =
        TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
    if (!backend) ::_exit(99);
    backend->SetMouseReporting(true);
    ScreenFrame frame = Blank();
    frame.At(3, 4) = ScreenCell{'Q', 0x07};
    backend->Present(frame, true);
    for (;;) {  // as the key reader waits for keys
      InputEvent event;
      if (backend->PollInput(&event) && event == InputEvent::Key('x')) ::_exit(0);
      backend->WaitForInput(50);
    }
  }
  ASSERT_TRUE(Has(SentUntil("Q"), "Q"));
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  int status = 0;
  ASSERT_TRUE(WaitChild(pid, &status, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "\x1B[?1049l")) << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "\x1B[?1006l\x1B[?1002l"));
  EXPECT_TRUE(Mode().c_lflag & ICANON);
  EXPECT_TRUE(Mode().c_lflag & ECHO);

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  sent = SentUntil("Q");
  sent += Sent();
  EXPECT_TRUE(Has(sent, "\x1B[?1049h")) << ::testing::PrintToString(sent);
  EXPECT_TRUE(Has(sent, "\x1B[3;1H   Q")) << ::testing::PrintToString(sent);  // drawn whole again
  EXPECT_TRUE(Has(sent, "\x1B[?1002h\x1B[?1006h"));
  EXPECT_FALSE(Mode().c_lflag & ICANON);
  EXPECT_FALSE(Mode().c_lflag & ECHO);
  Type("x");
  ASSERT_TRUE(WaitChild(pid, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A terminal that goes away while hang-ups are ignored (nohup): the program
// must end as a hang-up would end it, whether it waits for keys or draws.
class LostTerminalTest : public PtyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostTerminalTest, TheProgramEndsAsAHangUpEndsIt) {
  const bool reading = GetParam();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(master_);
    ::signal(SIGHUP, SIG_IGN);
    std::string error;
    std::unique_ptr<TerminalBackend> backend =
        TerminalBackend::OpenOn(slave_, "xterm-256color", &error);
    if (!backend) ::_exit(99);
    ScreenFrame frame = Blank();
    frame.At(1, 1) = ScreenCell{'R', 0x07};
    backend->Present(frame, true);
    for (uint8_t n = 0;; ++n) {
      if (reading) {
        InputEvent event;
        backend->PollInput(&event);
        backend->WaitForInput(100);
      } else {
        frame.At(2, 1).ch = static_cast<uint8_t>('a' + n % 26);
        backend->Present(frame, false);
        ::usleep(5000);
      }
    }
  }
  ASSERT_TRUE(Has(SentUntil("R"), "R"));
  ::close(master_);
  master_ = -1;
  int status = 0;
  ASSERT_TRUE(WaitChild(pid, &status)) << "the program went on without its terminal";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
}

INSTANTIATE_TEST_SUITE_P(Waits, LostTerminalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WaitingForKeys")
                                             : std::string("Drawing");
                         });

TEST(TerminalBackendTest, NoTerminalIsAClearError) {
  std::string error;
  const int fd = ::open("/dev/null", O_RDWR);
  EXPECT_EQ(TerminalBackend::OpenOn(fd, "xterm", &error), nullptr);
  EXPECT_EQ(error, "not a terminal");
  ::close(fd);
}

}  // namespace
}  // namespace zul
