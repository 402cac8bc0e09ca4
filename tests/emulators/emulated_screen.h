// EmulatedScreen: what one terminal emulator shows, cell by cell, and the
// comparison of two of them, each difference named by emulator, screen and
// row with both texts.
#ifndef ZUL_TESTS_EMULATORS_EMULATED_SCREEN_H_
#define ZUL_TESTS_EMULATORS_EMULATED_SCREEN_H_

#include <string>
#include <vector>

#include "tests/emulators/vterm_screen.h"

namespace zul::testing {

struct EmulatedScreen {
  std::string emulator;
  std::vector<std::vector<EmulatedCell>> rows;
  EmulatedCursor cursor;

  // The row's text, its trailing blanks dropped.
  std::string RowText(size_t row) const;
};

EmulatedScreen SnapshotOf(const VtermScreen& screen);

// tmux's `capture-pane -p -e` of a pane of `columns` x `rows` (the text with
// its SGR sequences) and its cursor.
EmulatedScreen FromTmuxCapture(const std::string& escaped, int columns, int rows,
                               EmulatedCursor cursor);

// The xterm.js driver's answer: JSON lines {"row":N,"text":"...","attrs":"..."}
// and one {"cursor":[x,y,visible]} (see xterm/driver.js). An empty screen
// with the reason in `*error` when the answer cannot be read.
EmulatedScreen FromXtermAnswer(const std::string& answer, std::string* error);

// Every difference of `b` from `a` on the screen named `screen`: the row
// count, each row's text, each cell's reverse, bold and colours, and the
// cursor. Empty when they agree.
std::vector<std::string> Differences(const std::string& screen, const EmulatedScreen& a,
                                     const EmulatedScreen& b);

}  // namespace zul::testing

#endif  // ZUL_TESTS_EMULATORS_EMULATED_SCREEN_H_
