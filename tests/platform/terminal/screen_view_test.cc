// Which screen rows a short terminal shows: what the user must see (the
// topmost window, the cursor) stays in sight.
#include "platform/terminal/screen_view.h"

#include <gtest/gtest.h>

namespace zul {
namespace {

// One row of the table: a label, the terminal's height, the focus handed in, and the view
// ChooseScreenView must return for them.
struct ViewCase {
  // Streamed after a failed comparison, so the failing case names itself.
  const char* what;
  // The cases use 0, 22, 24, 25 and 40 rows.
  int terminal_rows;
  ScreenFocus focus;
  // Compared with EXPECT_EQ, so ScreenView must support operator==.
  ScreenView expected;
};

TEST(ScreenViewTest, KeepsWhatMustBeSeenInSight) {
  // Heights of 25 or more all expect {0, 25}; the 24-row cases differ only in their focus.
  const ViewCase kCases[] = {
      {"a tall terminal shows the whole screen at its top", 40, {3, 25, true, 25}, {0, 25}},
      {"a terminal of 25 rows shows it all", 25, {1, 25, true, 1}, {0, 25}},
      {"one row short, nothing in focus: the title row goes", 24, {}, {1, 24}},
      {"a form in the middle: the title row goes", 24, {5, 20, true, 10}, {1, 24}},
      {"a window from row 1 (the calendar): row 25 goes", 24, {1, 24, false, 0}, {0, 24}},
      {"a message at the top: row 25 goes", 24, {1, 3, false, 0}, {0, 24}},
      {"the cursor on row 1 keeps it, with no window in focus", 24, {0, 0, true, 1}, {0, 24}},
      {"a window of every row keeps its bottom", 24, {1, 25, false, 0}, {1, 24}},
      {"... but not when the cursor is on row 1", 24, {1, 25, true, 1}, {0, 24}},
      {"a hidden cursor on row 1 is not kept", 24, {2, 25, false, 1}, {1, 24}},
      {"focus beyond the screen is clipped to it", 24, {20, 40, false, 0}, {1, 24}},
      {"a bottom above the top is no focus", 24, {10, 5, false, 0}, {1, 24}},
      {"three rows short, a window on rows 2 to 23", 22, {2, 23, false, 0}, {1, 22}},
      {"three rows short, a window on rows 1 to 25", 22, {1, 25, false, 0}, {3, 22}},
      {"no rows at all still shows one", 0, {}, {24, 1}},
  };
  // EXPECT_EQ does not stop the test, so every case runs even after one fails.
  for (const ViewCase& c : kCases) {
    EXPECT_EQ(ChooseScreenView(c.terminal_rows, c.focus), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace zul
