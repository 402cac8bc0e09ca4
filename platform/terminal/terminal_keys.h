// The key tables of the terminal families: what a final byte, a number or
// a modifier parameter of a terminal's key sequence means as a PC key
// (platform/console/pc_keys.h), for the decoder (terminal_input.h), which
// finds the sequences and calls these to name them.
//
// Each function reads one field of one family's form and promises only
// that: a key code (0 when the bytes name no key of that form) and the
// modifiers the form adds. None keeps state; which family a sequence
// belongs to (and whether the terminal's type is SCO) is the decoder's
// choice. The names of the terminals each form comes from are in
// terminal_input.h.
#ifndef ZUL_PLATFORM_TERMINAL_TERMINAL_KEYS_H_
#define ZUL_PLATFORM_TERMINAL_TERMINAL_KEYS_H_

#include <cstdint>
#include <string_view>

#include "platform/console/console_backend.h"

namespace zul::terminal_keys {

// The key of a final byte that means the same in the SS3 (ESC O x) and the
// CSI (ESC [ ... x) forms: the cursor pad and F1 to F4; 0 for any other byte.
uint16_t FinalByteKey(char final_byte);

// The keys of ESC [ n ~ (and of rxvt's ESC [ n ^, $ and @). 25 to 34 are
// Shift+F3 to Shift+F10 on the Linux console and rxvt (their F13 to F20;
// their Shift+F1 and F2 are F11 and F12), so they add Shift to `*mods`.
uint16_t NumberedKey(int n, uint8_t* mods);

// rxvt's arrows with a modifier: a to d for Up, Down, Right and Left (with
// Shift after ESC [, with Ctrl after ESC O); 0 for any other byte.
uint16_t RxvtArrowKey(char final_byte);

// The SCO console's function keys, ESC [ and one byte: F1 to F12 alone,
// with Shift, with Ctrl and with both, twelve bytes each. Adds the
// modifiers to `*mods`; 0 for a byte that is none of them.
uint16_t ScoFunctionKey(char final_byte, uint8_t* mods);

// ESC [ and one byte under an SCO terminal type: the function keys, and
// the editing keys where they differ from the others' (ESC [ G is PgDn, not
// the keypad's 5). ESC [ Z stays Shift+Tab, which the forms need more than
// Shift+F2; 0 for the bytes that mean what they mean elsewhere.
uint16_t ScoKey(char final_byte, uint8_t* mods);

// ESC O with a byte the cursor pad and F1 to F4 do not use: F5 to F12 of
// the VT100+ keyboard (ESC O T to ESC O [), and the keypad in application
// mode as the characters on its keys (ESC O p to y are 0 to 9, but w). 0 for any
// other byte; *character tells which of the two it is.
uint16_t Ss3ExtraKey(char final_byte, bool* character);

// The xterm modifier parameter (1 + bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
uint8_t Modifiers(int param);

// The keyboard protocol's modifier parameter (1 + bits: 1 Shift, 2 Alt,
// 4 Ctrl, 8 Super, 16 Hyper, 32 Meta, 64 Caps Lock, 128 Num Lock): the
// locks, Super and Hyper are not the system's.
uint8_t ProtocolModifiers(int param);

// The fields of a keyboard protocol report, "code:alternates;mods:event;
// text": the first number of each field in `values` (0 when missing) and
// the event kind (1 press, 2 repeat, 3 release). False on other bytes.
bool ProtocolFields(std::string_view text, int values[3], int* event);

// A character typed (a byte below 128 or a decoded code point).
bool CharacterEvent(char32_t code_point, uint8_t modifiers, InputEvent* event);

// A key the terminal reports by its character's code with a modifier
// parameter: xterm's modifyOtherKeys (CSI 27 ; mods ; code ~) and the
// keyboard protocol (CSI code ; mods u, with the keypad's own codes).
bool CodedKeyEvent(int code, uint8_t mods, InputEvent* event);

}  // namespace zul::terminal_keys

#endif  // ZUL_PLATFORM_TERMINAL_TERMINAL_KEYS_H_
