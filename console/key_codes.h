// Key codes: the 16-bit codes by which the whole system names keys.
//
// A character key is its code page 850 code (1..255); an extended key is its
// PC scan code x 256, written as four hexadecimal digits ("4b00" is Left); a
// mouse click is negative, -(column x 100 + row). The console delivers
// extended keys in their plain form; KeyCodeWithModifiers gives the Alt, Ctrl
// and Shift forms of the function and cursor keys from the modifier state,
// the one place where that table lives.
#ifndef ZUL_CONSOLE_KEY_CODES_H_
#define ZUL_CONSOLE_KEY_CODES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/console_backend.h"  // modifier bits
#include "platform/console/pc_keys.h"
#include "platform/os/env.h"

namespace zul {

class Console;

// The system's names of the PC key codes (platform/console/pc_keys.h), as
// the signed codes it passes around.
inline constexpr int16_t kKeyBackspace = static_cast<int16_t>(kPcBackspace);
inline constexpr int16_t kKeyTab = static_cast<int16_t>(kPcTab);
inline constexpr int16_t kKeyEnter = static_cast<int16_t>(kPcEnter);
inline constexpr int16_t kKeyEsc = static_cast<int16_t>(kPcEsc);
inline constexpr int16_t kKeyShiftTab = static_cast<int16_t>(kPcShiftTab);
inline constexpr int16_t kKeyF1 = static_cast<int16_t>(kPcF1);
// F2 carries a form on to the next one, F3 leaves the print preview, F4
// opens the next look-up list.
inline constexpr int16_t kKeyF2 = static_cast<int16_t>(PcFunctionKey(2));
inline constexpr int16_t kKeyF3 = static_cast<int16_t>(PcFunctionKey(3));
inline constexpr int16_t kKeyF4 = static_cast<int16_t>(PcFunctionKey(4));
inline constexpr int16_t kKeyF10 = static_cast<int16_t>(kPcF10);
inline constexpr int16_t kKeyF11 = static_cast<int16_t>(kPcF11);
inline constexpr int16_t kKeyF12 = static_cast<int16_t>(kPcF12);
inline constexpr int16_t kKeyHome = static_cast<int16_t>(kPcHome);
inline constexpr int16_t kKeyUp = static_cast<int16_t>(kPcUp);
inline constexpr int16_t kKeyPgUp = static_cast<int16_t>(kPcPgUp);
inline constexpr int16_t kKeyLeft = static_cast<int16_t>(kPcLeft);
inline constexpr int16_t kKeyCentre = static_cast<int16_t>(kPcCentre);
inline constexpr int16_t kKeyRight = static_cast<int16_t>(kPcRight);
inline constexpr int16_t kKeyEnd = static_cast<int16_t>(kPcEnd);
inline constexpr int16_t kKeyDown = static_cast<int16_t>(kPcDown);
inline constexpr int16_t kKeyPgDn = static_cast<int16_t>(kPcPgDn);
inline constexpr int16_t kKeyIns = static_cast<int16_t>(kPcIns);
inline constexpr int16_t kKeyDel = static_cast<int16_t>(kPcDel);
inline constexpr int16_t kKeyCtrlLeft = static_cast<int16_t>(kPcCtrlLeft);
inline constexpr int16_t kKeyCtrlRight = static_cast<int16_t>(kPcCtrlRight);
inline constexpr int16_t kKeyCtrlHome = static_cast<int16_t>(kPcCtrlHome);
// Alt+E edits a field in a window, Alt+X opens the calculator, Alt+C the
// calendar, Alt+F closes either.
inline constexpr int16_t kKeyAltE = static_cast<int16_t>(PcAltLetter('E'));
inline constexpr int16_t kKeyAltX = static_cast<int16_t>(PcAltLetter('X'));
inline constexpr int16_t kKeyAltC = static_cast<int16_t>(PcAltLetter('C'));
inline constexpr int16_t kKeyAltF = static_cast<int16_t>(PcAltLetter('F'));
// Alt+H asks for help as F1 does (see ActionKey).
inline constexpr int16_t kKeyAltH = static_cast<int16_t>(PcAltLetter('H'));
// Ctrl+C stops, Ctrl+Y empties a field; Ctrl+F4 and Alt+F4 leave it as Esc.
inline constexpr int16_t kKeyCtrlC = static_cast<int16_t>(PcCtrlLetter('C'));
inline constexpr int16_t kKeyCtrlY = static_cast<int16_t>(PcCtrlLetter('Y'));
inline constexpr int16_t kKeyCtrlF4 =
    static_cast<int16_t>(PcModifiedFunctionKey(4, PcModifier::kCtrl));
inline constexpr int16_t kKeyAltF4 =
    static_cast<int16_t>(PcModifiedFunctionKey(4, PcModifier::kAlt));

// The key code of console input ("", one character, or "\0" + scan code);
// 0 for no key and for mouse events.
int16_t KeyCodeOf(std::string_view input);

// Waits until a key is pressed and gives its code; mouse events are passed over.
int16_t WaitForKey(Console& console);
// Throws away every key and mouse event already waiting.
void DiscardTypeAhead(Console& console);
// Waits `milliseconds` on `env`'s clock with the screen presented, unless
// Esc is pressed meanwhile: true then, at once. Other input is passed over.
bool WaitUnlessEsc(Console& console, Env& env, int64_t milliseconds);

// A terminal in a web browser's tab never gets the keys the browser keeps
// for itself: F1 (its help), F3 (find), F5 (reload), F6, F10, F11, F12,
// Ctrl+W (it closes the tab), Ctrl+N (a new window). Every action on such a
// key has a second key that arrives; the one a character cannot be (a field
// takes characters) is Alt+H for help. The key the action is known by for
// `key`: F1 for Alt+H, any other key as it is.
int16_t ActionKey(int16_t key);

// The code of a key pressed with the modifier state `modifiers` (Alt 1 or 2,
// Ctrl 4 or 8, Shift 16): Alt + F1..F10 adds 2d00, Alt + F11/F12 0600;
// otherwise Ctrl + F1..F10 adds 2300, Ctrl + F11/F12 0400, and Ctrl makes
// Home 7700, Right 7400 and Left 7300; otherwise Shift + F1..F10 adds 1900
// and Shift + F11/F12 0200. Other keys keep their code.
int16_t KeyCodeWithModifiers(int16_t key, uint8_t modifiers);

// The code of a mouse click at a 1-based screen position.
inline int16_t MouseClickCode(int16_t row, int16_t column) {
  return static_cast<int16_t>(-(column * 100 + row));
}

// A key code as four lower-case hexadecimal digits ("4b00"); mouse clicks
// (-1 to -9999) in decimal ("-1205").
std::string KeyCodeText(int16_t key);

}  // namespace zul

#endif  // ZUL_CONSOLE_KEY_CODES_H_
