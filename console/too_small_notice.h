// TooSmallNotice: the notice of a terminal too small for the screen
// (kTooSmallNotice), in the session's language.
//
// Language files made before the smallest terminal became 80 x 24 hold the
// notice as it was, naming 80 x 25. When the session's file has no entry
// for today's text, the entry of the earlier one is taken with its size
// corrected: a session in Spanish keeps reading Spanish, and never the old
// size. A translation of the earlier text that does not name 80 x 25 is not
// used (the Catalan text is shown instead).
#ifndef ZUL_CONSOLE_TOO_SMALL_NOTICE_H_
#define ZUL_CONSOLE_TOO_SMALL_NOTICE_H_

#include <string>

#include "config/language.h"

namespace zul {

std::string TooSmallNotice(Translator& translator);

}  // namespace zul

#endif  // ZUL_CONSOLE_TOO_SMALL_NOTICE_H_
