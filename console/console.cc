/*
 * Keeps an 80 x 25 screen model and hands it to the ConsoleBackend only in Flush, which ReadInput,
 * WaitForInput, Sleep and RunCommand call first. Output goes through PutChar, which wraps lazily
 * by leaving the column at 81, and ScrollRect does every scroll. dirty_ marks model changes still
 * owed to the backend, full_ asks for a whole redraw, and free_shown_ records that a free frame
 * covers the terminal, so Flush skips presenting until the model changes again. ReadInput turns
 * backend events into the string forms of keys, pastes and mouse events, and counts double clicks
 * by time, button and cell.
 */
#include "console/console.h"

#include <cmath>
#include <cstdio>

namespace zul {

namespace {
// Compared with Env::MonotonicMillis between two presses of the same buttons on the same cell.
constexpr int64_t kDoubleClickMillis = 400;
}  // namespace

Console::Console(Env& env, ConsoleBackend& backend) : env_(env), backend_(backend) {
  // dirty_ and full_ start true, so the first Flush draws this blank screen whole.
  for (ScreenCell& cell : frame_.cells) cell = ScreenCell{' ', attr_};
}

void Console::SetCursor(int16_t row, int16_t column) {
  // An out-of-range column with a wrap pending still clamps to 80, so after writing column 80,
  // SetCursor(5, 0) leaves the cursor at row 5 column 80 and the next character overwrites that
  // cell instead of wrapping.
  if (row >= 1 && row <= kScreenRows) row_ = row;
  if (column >= 1 && column <= kScreenColumns) {
    column_ = column;
  } else if (column_ > kScreenColumns) {
    column_ = kScreenColumns;  // a pending wrap ends when the cursor is set
  }
  dirty_ = true;
}

void Console::ShowCursor(bool visible) {
  frame_.cursor_visible = visible;
  dirty_ = true;
}

void Console::SetCursorShape(CursorShape shape) {
  if (shape == frame_.cursor_shape) return;
  frame_.cursor_shape = shape;
  dirty_ = true;
}

void Console::SetColours(int16_t foreground, int16_t background) {
  // The attribute is background x 16 + foreground: 0x1E splits into fg 14 and bg 1, and
  // SetColours(4, 16) then gives 0x14.
  int fg = attr_ & 15;
  int bg = attr_ >> 4;
  if (foreground >= 0 && foreground < 16) fg = foreground;
  if (background >= 0 && background < 16) bg = background;
  attr_ = static_cast<uint8_t>(bg * 16 + fg);
}

// Does not set dirty_; every public caller sets it after its loop.
void Console::PutChar(uint8_t ch) {
  // The wrap left pending by the previous character happens here: after row 25 column 80 is
  // written, column_ is 81 and nothing scrolls until this next character, which lands at row 25
  // column 1 after the scroll.
  if (column_ > kScreenColumns) {
    column_ = 1;
    if (row_ == kScreenRows) {
      ScrollRect(1, 1, kScreenRows, kScreenColumns, 1, true);
    } else {
      ++row_;
    }
  }
  frame_.At(row_, column_) = ScreenCell{ch, attr_};
  ++column_;
}

void Console::Write(std::string_view text) {
  for (char c : text) PutChar(static_cast<uint8_t>(c));
  dirty_ = true;
}

void Console::WriteBlanks(int16_t n) {
  for (int i = 0; i < n; ++i) PutChar(' ');
  dirty_ = true;
}

void Console::WriteNumber(double value, std::string_view picture) {
  const size_t start = picture.find('#');
  if (start == std::string_view::npos) {
    Write(picture);
    return;
  }
  size_t end = start;
  while (end < picture.size() && picture[end] == '#') ++end;
  const size_t width = end - start;
  char digits[64];
  // Infinity and NaN print as 0.
  if (!std::isfinite(value)) value = 0;
  // "Total ###" with 7 gives "Total   7"; with 1234.6 the rounded "1235" is wider than 3, giving
  // "Total %1235".
  std::snprintf(digits, sizeof digits, "%.0f", std::round(value));
  std::string field = digits;
  // A value such as -0.4 rounds to negative zero, which "%.0f" prints as "-0".
  if (field == "-0") field = "0";
  if (field.size() > width) {
    field = "%" + field;
  } else {
    field = std::string(width - field.size(), ' ') + field;
  }
  std::string out(picture.substr(0, start));
  out += field;
  out += picture.substr(end);
  Write(out);
}

void Console::NewLine() {
  column_ = 1;
  if (row_ == kScreenRows) {
    ScrollRect(1, 1, kScreenRows, kScreenColumns, 1, true);
  } else {
    ++row_;
  }
  dirty_ = true;
}

uint8_t Console::CellChar(int16_t row, int16_t column) const {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return ' ';
  return frame_.At(row, column).ch;
}

uint8_t Console::CellAttribute(int16_t row, int16_t column) const {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return attr_;
  return frame_.At(row, column).attr;
}

void Console::ScrollRect(int top, int left, int bottom, int right, int n, bool up) {
  if (top < 1) top = 1;
  if (left < 1) left = 1;
  if (bottom > kScreenRows) bottom = kScreenRows;
  if (right > kScreenColumns) right = kScreenColumns;
  // Capping n at the height makes a scroll of n >= height blank the whole rectangle.
  if (top > bottom || left > right || n <= 0) return;
  const int height = bottom - top + 1;
  if (n > height) n = height;
  const ScreenCell blank{' ', attr_};
  // Up copies from the top row down and down from the bottom row up, so each source row is read
  // before it is overwritten.
  if (up) {
    for (int row = top; row <= bottom; ++row) {
      for (int column = left; column <= right; ++column) {
        frame_.At(row, column) = row + n <= bottom ? frame_.At(row + n, column) : blank;
      }
    }
  } else {
    for (int row = bottom; row >= top; --row) {
      for (int column = left; column <= right; ++column) {
        frame_.At(row, column) = row - n >= top ? frame_.At(row - n, column) : blank;
      }
    }
  }
  dirty_ = true;
}

void Console::ScrollUp(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t n) {
  ScrollRect(top, left, bottom, right, n, true);
}

void Console::ScrollDown(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t n) {
  ScrollRect(top, left, bottom, right, n, false);
}

void Console::Clear() {
  for (ScreenCell& cell : frame_.cells) cell = ScreenCell{' ', attr_};
  row_ = 1;
  column_ = 1;
  dirty_ = true;
}

void Console::Flush() {
  if (free_shown_) {
    // The terminal shows a free frame: the model goes back whole, and only
    // once something is drawn on it.
    if (!dirty_ && !full_) return;
    free_shown_ = false;
    full_ = true;
  }
  if (!dirty_ && !full_) return;
  frame_.cursor_row = row_;
  // The frame never carries the pending-wrap column 81.
  frame_.cursor_column = CursorColumn();
  backend_.SetFocusRows(focus_top_, focus_bottom_);
  // The cursor is forced visible only in a copy, so CursorVisible still reports what the program
  // set.
  if (screen_reader_ && !frame_.cursor_visible) {
    ScreenFrame shown = frame_;
    shown.cursor_visible = true;
    backend_.Present(shown, full_);
  } else {
    backend_.Present(frame_, full_);
  }
  dirty_ = false;
  full_ = false;
}

void Console::SetFocusRows(int16_t top, int16_t bottom) {
  if (top == focus_top_ && bottom == focus_bottom_) return;
  focus_top_ = top;
  focus_bottom_ = bottom;
  // What a short terminal shows may change with it.
  if (!free_shown_) dirty_ = true;
}

void Console::SetScreenReader(bool on) {
  if (on == screen_reader_) return;
  screen_reader_ = on;
  if (!free_shown_) dirty_ = true;
}

void Console::PresentFree(const FreeFrame& frame) {
  if (screen_reader_ && !frame.cursor_visible) {
    FreeFrame shown = frame;
    shown.cursor_visible = true;
    backend_.PresentFree(shown);
  } else {
    backend_.PresentFree(frame);
  }
  // Nothing of the model is owed to the terminal while it shows the free
  // frame, not even the first whole drawing: the model comes back whole
  // once something is drawn on it (Flush).
  dirty_ = false;
  full_ = false;
  free_shown_ = true;
}

std::string Console::ReadInput() { return ReadInput(nullptr); }

std::string Console::ReadInput(std::string* paste) {
  Flush();
  InputEvent event;
  while (backend_.PollInput(&event)) {
    // Every polled event sets the modifiers, also those skipped below.
    modifiers_ = event.modifiers;
    if (event.type == InputEvent::Type::kPaste) {
      // A paste with nowhere to go, or an empty one, is dropped and polling goes on.
      if (paste == nullptr || event.text.empty()) continue;
      *paste = std::move(event.text);
      return "";
    }
    if (event.type == InputEvent::Type::kKey) {
      if (event.key == 0) continue;
      // Codes below 256 are characters; others carry the scan code in the high byte, so 0x2A00
      // returns "\0" followed by byte 0x2A.
      if (event.key < 256) return std::string(1, static_cast<char>(event.key));
      return std::string{'\0', static_cast<char>(event.key >> 8)};
    }
    // Whatever is neither key nor paste is taken as a mouse event, and is dropped while reporting
    // is off.
    if (!mouse_reporting_) continue;
    mouse_row_ = event.row;
    mouse_column_ = event.column;
    uint8_t kind = event.mouse_kind;
    // Presses at 1000 and 1300 ms on one cell make the second a double click; clearing
    // last_press_ms_ makes a third press at 1500 ms a plain press that starts a new pair.
    if (kind == kMousePress) {
      const int64_t now = env_.MonotonicMillis();
      const bool again = last_press_ms_ >= 0 && now - last_press_ms_ <= kDoubleClickMillis &&
                         event.buttons == last_press_buttons_ && event.row == last_press_row_ &&
                         event.column == last_press_column_;
      if (again) {
        kind = kMouseDoubleClick;
        last_press_ms_ = -1;
      } else {
        last_press_ms_ = now;
        last_press_buttons_ = event.buttons;
        last_press_row_ = event.row;
        last_press_column_ = event.column;
      }
    }
    return std::string{'\xFF', '\xFF', static_cast<char>(kind), static_cast<char>(event.buttons)};
  }
  return "";
}

void Console::WaitForInput(int milliseconds) {
  Flush();
  backend_.WaitForInput(milliseconds);
}

void Console::SetMouseReporting(bool on) {
  mouse_reporting_ = on;
  backend_.SetMouseReporting(on);
}

void Console::Beep() { backend_.Beep(); }

void Console::Sleep(int milliseconds) {
  Flush();
  env_.SleepMillis(milliseconds);
}

int Console::RunCommand(const std::vector<std::string>& argv) {
  Flush();
  backend_.Suspend();
  const int result = env_.RunProcess(argv);
  backend_.Resume();
  // The program run may have drawn over the terminal, so after Resume the model is presented
  // whole.
  full_ = true;
  Flush();
  return result;
}

}  // namespace zul
