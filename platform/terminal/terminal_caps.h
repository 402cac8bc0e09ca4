// TerminalCaps: a terminal's description (its terminfo entry, with xterm's
// sequences where the entry lacks one) turned into the sequences the
// terminal backend sends: taking and giving back the screen, the 256 PC
// attributes as colours, the cursor's shapes, and each code page 850
// byte's glyph in the terminal's character set (with the line-drawing set
// where the set has no lines of its own).
//
// It promises sequences only: LoadTerminalCaps sends nothing and keeps no
// state beyond what it returns, so a backend may load them before it takes
// the terminal. The terminal's key sequences go to the input decoder with
// them (the terminal's own keys before the built-in forms, the SCO keyboard
// where the type says so, Meta as the eighth bit where the entry says so).
#ifndef ZUL_PLATFORM_TERMINAL_TERMINAL_CAPS_H_
#define ZUL_PLATFORM_TERMINAL_TERMINAL_CAPS_H_

#include <array>
#include <string>

#include "platform/terminal/terminal_charset.h"
#include "platform/terminal/terminal_input.h"

namespace zul {

// Pasted text arrives bracketed, so that it is never taken as keys.
inline constexpr char kPasteOn[] = "\x1B[?2004h";
inline constexpr char kPasteOff[] = "\x1B[?2004l";
inline constexpr char kMouseOn[] = "\x1B[?1002h\x1B[?1006h";
inline constexpr char kMouseOff[] = "\x1B[?1006l\x1B[?1002l";

struct TerminalCaps {
  // Cursor addressing as the entry has it, unexpanded (for tiparm); empty
  // without one, when xterm's form is used.
  std::string cup;
  bool have_terminfo = false;
  // What takes the screen, and what gives it back as it was (the modes the
  // backend sets switched off, the normal screen).
  std::string enter, leave;
  std::string sgr0, bold, civis, cnorm, clear, bel;
  // The cursor's shapes (empty unless the entry says the terminal can
  // change it, and back), in the order of CursorShape. The backend gives
  // the shape back itself: `leave` has no shape in it.
  std::array<std::string, 3> shape_seq;
  // Each attribute (background x 16 + foreground) from sgr0 on.
  std::array<std::string, 256> attr_seq;
  // Each code page 850 byte as the terminal shows it, and whether it is
  // sent in the line-drawing set, switched on with smacs and off with rmacs.
  std::array<std::string, 256> glyph;
  std::array<bool, 256> glyph_line_drawing{};
  std::string smacs, rmacs;
  // Normal cursor keys and a numeric keypad.
  std::string keys_normal;
  // 2 when the terminal reports the mouse, else 0.
  int mouse_buttons = 0;

  // The sequence that puts the cursor at (row, column), 0-based.
  std::string CursorAddress(int row, int column) const;
};

// The capabilities of the terminal of type `type` (TERM) whose entry
// terminfo::Load has loaded (`have_terminfo`; without one, xterm's), shown
// in `charset`; the terminal's keys and charset go to `decoder`.
TerminalCaps LoadTerminalCaps(const std::string& type, bool have_terminfo,
                              const TerminalCharset& charset, TerminalInputDecoder* decoder);

}  // namespace zul

#endif  // ZUL_PLATFORM_TERMINAL_TERMINAL_CAPS_H_
