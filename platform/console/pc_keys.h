// PC key codes: the one list of the 16-bit codes by which the console's
// input events name keys, shared by the console layer (console/key_codes.h
// names them for the system) and the terminal (which turns the terminal's
// bytes into them).
//
// It promises the codes of the PC keyboard as the system has always had
// them, never renumbered: a character key is its code page 850 code
// (1..255); an extended key is its scan code x 256 ("4b00" is Left). The
// codes here are the plain keys and the few modified forms the system
// names itself; the other modified forms are made from these by the
// console's modifier table (KeyCodeWithModifiers).
#ifndef ZUL_PLATFORM_CONSOLE_PC_KEYS_H_
#define ZUL_PLATFORM_CONSOLE_PC_KEYS_H_

#include <cstdint>

namespace zul {

// An extended key's code from its scan code.
constexpr uint16_t PcScanKey(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

// The control characters the keys of those names type.
inline constexpr uint16_t kPcBackspace = 0x08;
inline constexpr uint16_t kPcTab = 0x09;
inline constexpr uint16_t kPcEnter = 0x0D;
inline constexpr uint16_t kPcEsc = 0x1B;

inline constexpr uint16_t kPcShiftTab = PcScanKey(0x0F);
// F1 to F10 are consecutive scan codes; F11 and F12 came later, far above.
inline constexpr uint16_t kPcF1 = PcScanKey(0x3B);
inline constexpr uint16_t kPcF10 = PcScanKey(0x44);
inline constexpr uint16_t kPcF11 = PcScanKey(0x85);
inline constexpr uint16_t kPcF12 = PcScanKey(0x86);
// The cursor pad (the keypad's 5 is Centre).
inline constexpr uint16_t kPcHome = PcScanKey(0x47);
inline constexpr uint16_t kPcUp = PcScanKey(0x48);
inline constexpr uint16_t kPcPgUp = PcScanKey(0x49);
inline constexpr uint16_t kPcLeft = PcScanKey(0x4B);
inline constexpr uint16_t kPcCentre = PcScanKey(0x4C);
inline constexpr uint16_t kPcRight = PcScanKey(0x4D);
inline constexpr uint16_t kPcEnd = PcScanKey(0x4F);
inline constexpr uint16_t kPcDown = PcScanKey(0x50);
inline constexpr uint16_t kPcPgDn = PcScanKey(0x51);
inline constexpr uint16_t kPcIns = PcScanKey(0x52);
inline constexpr uint16_t kPcDel = PcScanKey(0x53);
// Ctrl with Left, Right and Home have codes of their own.
inline constexpr uint16_t kPcCtrlLeft = PcScanKey(0x73);
inline constexpr uint16_t kPcCtrlRight = PcScanKey(0x74);
inline constexpr uint16_t kPcCtrlHome = PcScanKey(0x77);

// F1 to F12 by number; 0 for any other number.
constexpr uint16_t PcFunctionKey(int n) {
  if (n >= 1 && n <= 10)
    return static_cast<uint16_t>(kPcF1 + PcScanKey(static_cast<uint8_t>(n - 1)));
  if (n == 11) return kPcF11;
  if (n == 12) return kPcF12;
  return 0;
}

// The number (1 to 12) of a plain function key; 0 for any other key.
constexpr int PcFunctionKeyNumber(uint16_t key) {
  for (int n = 1; n <= 12; ++n) {
    if (PcFunctionKey(n) == key) return n;
  }
  return 0;
}

// A function key with Shift, Ctrl or Alt has a code of its own: F1 to F10
// run on in three rows of ten after F10 (Shift from 54, Ctrl from 5e, Alt
// from 68), F11 and F12 in three pairs after F12 (from 87). 0 for a number
// that is no function key.
enum class PcModifier { kShift, kCtrl, kAlt };
constexpr uint16_t PcModifiedFunctionKey(int n, PcModifier modifier) {
  const int row = modifier == PcModifier::kShift ? 0 : modifier == PcModifier::kCtrl ? 1 : 2;
  if (n >= 1 && n <= 10) return static_cast<uint16_t>(PcFunctionKey(n) + PcScanKey(0x19 + 10 * row));
  if (n == 11 || n == 12) return static_cast<uint16_t>(PcFunctionKey(n) + PcScanKey(2 + 2 * row));
  return 0;
}

// The PC scan code of Alt with a letter (a-z or A-Z; Alt+X is 2d), 0 for
// any other character: the keyboard's letter rows, QWERTYUIOP from 10,
// ASDFGHJKL from 1e, ZXCVBNM from 2c.
constexpr uint8_t AltLetterScanCode(char letter) {
  constexpr uint8_t kScan[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
  };
  if (letter >= 'a' && letter <= 'z') return kScan[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kScan[letter - 'A'];
  return 0;
}

// The code of Alt with a letter (Alt+F is 2100); 0 for any other character.
constexpr uint16_t PcAltLetter(char letter) {
  const uint8_t scan = AltLetterScanCode(letter);
  return scan == 0 ? 0 : PcScanKey(scan);
}

// The control character Ctrl with a letter types (Ctrl+C is 3); 0 for any
// other character.
constexpr uint16_t PcCtrlLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') return static_cast<uint16_t>(letter - 'a' + 1);
  if (letter >= 'A' && letter <= 'Z') return static_cast<uint16_t>(letter - 'A' + 1);
  return 0;
}

}  // namespace zul

#endif  // ZUL_PLATFORM_CONSOLE_PC_KEYS_H_
