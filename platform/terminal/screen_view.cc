#include "platform/terminal/screen_view.h"

#include <algorithm>

namespace zul {

ScreenView ChooseScreenView(int terminal_rows, const ScreenFocus& focus) {
  ScreenView view;
  view.rows = std::clamp(terminal_rows, 1, kScreenRows);
  const int slack = kScreenRows - view.rows;
  if (slack == 0) return view;

  // The rows that must be seen, clipped to the screen.
  int low = kScreenRows + 1, high = 0;
  if (focus.top >= 1 && focus.bottom >= focus.top) {
    low = std::min(focus.top, kScreenRows);
    high = std::min(focus.bottom, kScreenRows);
  }
  const bool cursor =
      focus.cursor_visible && focus.cursor_row >= 1 && focus.cursor_row <= kScreenRows;
  if (cursor) {
    low = std::min(low, focus.cursor_row);
    high = std::max(high, focus.cursor_row);
  }

  // The top rows go first; only as many come back as what must be seen
  // needs, and when it cannot all be seen its bottom is kept, with the
  // cursor.
  view.offset = slack;
  if (high > 0) {
    view.offset = std::min(view.offset, low - 1);
    if (high - view.offset > view.rows) view.offset = high - view.rows;
    if (cursor && focus.cursor_row <= view.offset) view.offset = focus.cursor_row - 1;
  }
  view.offset = std::clamp(view.offset, 0, slack);
  return view;
}

}  // namespace zul
