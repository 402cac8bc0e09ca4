// ScreenView: which rows of the 80 x 25 screen a terminal shows, and where.
//
// The screen model is always 80 x 25; a terminal of at least 80 x 24 runs
// the program. On a terminal of 25 rows or more the view is the whole screen
// at the terminal's top left (terminal row r is screen row r): a mouse
// position is then the screen's own, the terminal's scrollback and selection
// line up with the screen, and the rows below are left blank. Centring would
// move every one of those by an amount that changes with each resize, for
// no gain in what is seen.
//
// On a terminal one row short, one screen row is hidden, and which one
// follows what the user must see: the topmost window (the form being
// filled in, a message, a pop-up; the window stack tells the console, which
// passes it on as the focus rows) and the cursor when it shows.
//   - By default the title row (row 1) is the one to go: the view shows
//     rows 2 to 25.
//   - When what must be seen reaches row 1 (the calendar, rows 1 to 24; a
//     message at the top), row 25 goes instead.
//   - When it needs every row (the calculator's window, rows 1 to 25, whose
//     display and newest tape lines are at its bottom), the bottom is kept,
//     unless the cursor is on row 1.
// The same rule, by the least scroll, holds for any shortfall, though the
// program refuses a terminal of fewer than 24 rows (kMinTerminalRows).
#ifndef ZUL_PLATFORM_TERMINAL_SCREEN_VIEW_H_
#define ZUL_PLATFORM_TERMINAL_SCREEN_VIEW_H_

#include "platform/console/console_backend.h"

namespace zul {

// The smallest terminal that shows the screen; a smaller one shows a notice.
inline constexpr int kMinTerminalRows = kScreenRows - 1;
inline constexpr int kMinTerminalColumns = kScreenColumns;

// What must stay in sight: the focus rows (top..bottom, 1-based; top 0 when
// there are none) and the cursor's row when it is visible.
struct ScreenFocus {
  int top = 0;
  int bottom = 0;
  bool cursor_visible = false;
  int cursor_row = 0;
};

struct ScreenView {
  int offset = 0;          // screen row = terminal row + offset
  int rows = kScreenRows;  // screen rows shown, offset + 1 to offset + rows
  bool operator==(const ScreenView&) const = default;
};

// The view of the screen on a terminal of `terminal_rows` rows.
ScreenView ChooseScreenView(int terminal_rows, const ScreenFocus& focus);

}  // namespace zul

#endif  // ZUL_PLATFORM_TERMINAL_SCREEN_VIEW_H_
