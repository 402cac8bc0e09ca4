// What the program meant its terminal to show: the screens it logged
// (ZULSCREENLOG), each turned into the cells a terminal of its type and
// character set should show, for comparing every emulator with the
// console model itself rather than with each other.
#ifndef ZUL_TESTS_EMULATORS_MODEL_SCREEN_H_
#define ZUL_TESTS_EMULATORS_MODEL_SCREEN_H_

#include <string>
#include <vector>

#include "tests/emulators/emulated_screen.h"

namespace zul::testing {

struct LoggedScreen {
  std::string term;     // the terminal type the program drew for
  std::string codeset;  // and its character set
  std::string record;   // "screen ..." to "end\n"
};

// The whole records of a screen log, oldest first; a record cut short at
// the end (being written) is left out.
std::vector<LoggedScreen> ReadScreenLog(const std::string& log);

// Whether the record is the notice of a terminal too small, which shows no
// cells of the model.
bool IsNotice(const LoggedScreen& screen);

// The screen a terminal should show for a model or free record: each cell's
// glyph as the program sends it for that terminal (the line-drawing set
// read as a terminal reads it), its PC colours as the terminal's (bright
// foregrounds bold where the terminal has 8 colours), blanks in the
// terminal's own colours beyond the frame, and the cursor, whose place is
// unknown when it is hidden out of the view. Named "the program". False,
// with the reason in `*error`, for a record that cannot be read.
bool ExpectedScreen(const LoggedScreen& screen, EmulatedScreen* out, std::string* error);

}  // namespace zul::testing

#endif  // ZUL_TESTS_EMULATORS_MODEL_SCREEN_H_
