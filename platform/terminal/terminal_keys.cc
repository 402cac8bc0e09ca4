// The key tables of the terminal families, one function a field of a form
// (terminal_keys.h says what each promises).
#include "platform/terminal/terminal_keys.h"

#include "core/cp850.h"
#include "platform/console/pc_keys.h"

namespace zul::terminal_keys {

// The cursor pad's letters and F1 to F4 take separate cases; any other byte, lowercase included,
// gives 0.
uint16_t FinalByteKey(char final_byte) {
  switch (final_byte) {
    case 'P':
      return PcFunctionKey(1);
    case 'Q':
      return PcFunctionKey(2);
    case 'R':
      return PcFunctionKey(3);
    case 'S':
      return PcFunctionKey(4);
    case 'A':
      return kPcUp;
    case 'B':
      return kPcDown;
    case 'C':
      return kPcRight;
    case 'D':
      return kPcLeft;
    case 'H':
      return kPcHome;
    case 'F':
      return kPcEnd;
    case 'E':
      return kPcCentre;
    default:
      return 0;
  }
}

// `*mods` is only ever ORed into, never cleared. The gaps at 9, 10, 16, 22, 27 and 30 give 0 and
// leave it untouched.
uint16_t NumberedKey(int n, uint8_t* mods) {
  switch (n) {
    case 1:
    case 7:
      return kPcHome;
    case 2:
      return kPcIns;
    case 3:
      return kPcDel;
    case 4:
    case 8:
      return kPcEnd;
    case 5:
      return kPcPgUp;
    case 6:
      return kPcPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      // 11 to 15 are F1 to F5, so 13 gives F3.
      return PcFunctionKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      // 17 to 21 skip 16, so they are F6 to F10.
      return PcFunctionKey(n - 11);
    case 23:
    case 24:
      return PcFunctionKey(n - 12);
    case 25:
    case 26:
      *mods |= kModShift;
      // 25 and 26 are F3 and F4 with Shift, so 25 - 22 = 3.
      return PcFunctionKey(n - 22);
    case 28:
    case 29:
      *mods |= kModShift;
      return PcFunctionKey(n - 23);
    case 31:
    case 32:
    case 33:
    case 34:
      *mods |= kModShift;
      // 31 to 34 are Shift+F7 to Shift+F10, so 34 - 24 = 10.
      return PcFunctionKey(n - 24);
    default:
      return 0;
  }
}

uint16_t RxvtArrowKey(char final_byte) {
  switch (final_byte) {
    case 'a':
      return kPcUp;
    case 'b':
      return kPcDown;
    case 'c':
      return kPcRight;
    case 'd':
      return kPcLeft;
    default:
      return 0;
  }
}

uint16_t ScoFunctionKey(char final_byte, uint8_t* mods) {
  static constexpr std::string_view kOrder = "MNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz@[\\]^_`{";
  // kOrder holds 48 bytes, twelve per group. The index divided by 12 picks the modifiers and the
  // remainder picks the key. For example, 'a' stands at 14, which gives group 1 (Shift) and 14 %
  // 12 = 2, so Shift+F3.
  const size_t at = kOrder.find(final_byte);
  if (at == std::string_view::npos) return 0;
  static constexpr uint8_t kGroupMods[4] = {0, kModShift, kModCtrl, kModCtrl | kModShift};
  *mods |= kGroupMods[at / 12];
  return PcFunctionKey(static_cast<int>(at % 12) + 1);
}

// 'Z' stops here at 0. Passed on, it would stand at index 13 of the SCO order and become Shift+F2.
uint16_t ScoKey(char final_byte, uint8_t* mods) {
  switch (final_byte) {
    case 'G':
      return kPcPgDn;
    case 'I':
      return kPcPgUp;
    case 'L':
      return kPcIns;
    case 'Z':
      return 0;
    default:
      return ScoFunctionKey(final_byte, mods);
  }
}

uint16_t Ss3ExtraKey(char final_byte, bool* character) {
  *character = false;
  // '[' is 7 past 'T', so the range 'T' to '[' gives F5 to F12.
  if (final_byte >= 'T' && final_byte <= '[') return PcFunctionKey(final_byte - 'T' + 5);
  // PuTTY's rxvt Home and End send ESC [ H and ESC O w: End before the
  // keypad's 7, which comes only from a keypad left in application mode.
  if (final_byte == 'w') return kPcEnd;
  *character = true;
  // 'w' has already returned as End, so only 'p' to 'v', 'x' and 'y' reach this line. For example,
  // 'q' gives '1'.
  if (final_byte >= 'p' && final_byte <= 'y') return static_cast<uint16_t>('0' + final_byte - 'p');
  switch (final_byte) {
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      *character = false;
      return 0;
  }
}

uint8_t Modifiers(int param) {
  // The parameter is one more than the bits. For example, 6 gives bits 5, which is Shift and Ctrl.
  // Meta (8) is folded into Alt.
  if (param < 2 || param > 16) return 0;  // beyond the four modifier bits: none meant
  const int bits = param - 1;
  uint8_t m = 0;
  if (bits & 1) m |= kModShift;
  if (bits & (2 | 8)) m |= kModAlt;
  if (bits & 4) m |= kModCtrl;
  return m;
}

uint8_t ProtocolModifiers(int param) {
  // Up to 256, so all eight bits are read. Meta (32) counts as Alt. Super, Hyper and the locks are
  // dropped, so 65 (Caps Lock alone) gives 0.
  if (param < 2 || param > 256) return 0;
  const int bits = param - 1;
  uint8_t m = 0;
  if (bits & 1) m |= kModShift;
  if (bits & (2 | 32)) m |= kModAlt;
  if (bits & 4) m |= kModCtrl;
  return m;
}

// A trace of "97:65;5:2": values[0] = 97, and the alternate 65 is skipped. Then values[1] = 5 and
// the event is 2. values[2] stays 0. Empty text gives all zeros, event 1, and true.
bool ProtocolFields(std::string_view text, int values[3], int* event) {
  values[0] = values[1] = values[2] = 0;
  *event = 1;
  int field = 0, sub = 0, value = 0;
  auto store = [&] {
    if (field < 3 && sub == 0) values[field] = value;
    if (field == 1 && sub == 1) *event = value;
    value = 0;
  };
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      // The cap keeps value * 10 + 9 within an int.
      if (value > 10000000) return false;
    } else if (c == ':') {
      store();
      ++sub;
    } else if (c == ';') {
      store();
      ++field;
      sub = 0;
    } else {
      return false;
    }
  }
  store();
  return true;
}

bool CharacterEvent(char32_t code_point, uint8_t modifiers, InputEvent* event) {
  // DEL and BS both become the Backspace key.
  if (code_point == 127 || code_point == 8) {
    *event = InputEvent::Key(8, modifiers);  // Backspace
    return true;
  }
  if (code_point == 0) return false;
  if (code_point < 32) {
    // Tab, Enter and Esc keep their modifiers. Any other control code gets Ctrl added, so 1 is
    // Ctrl with key 1.
    const bool plain = code_point == 9 || code_point == 13 || code_point == 27;
    *event = InputEvent::Key(static_cast<uint16_t>(code_point),
                             plain ? modifiers : modifiers | kModCtrl);
    return true;
  }
  const int byte = UnicodeToCp850(code_point);
  // A result of 0 or less from the CP850 conversion is rejected.
  if (byte <= 0) return false;
  if (modifiers & kModAlt) {
    const uint8_t scan = AltLetterScanCode(static_cast<char>(byte));
    if (scan != 0) {
      *event = InputEvent::Key(PcScanKey(scan), modifiers);
      return true;
    }
  }
  *event = InputEvent::Key(static_cast<uint16_t>(byte), modifiers);
  return true;
}

bool CodedKeyEvent(int code, uint8_t mods, InputEvent* event) {
  // The keypad, 57399 to 57427: its digits and signs as characters (Alt
  // with a digit is how a character is typed by its number), Enter, and
  // its cursor keys as the cursor keys.
  static constexpr char kKeypadCharacters[] = "0123456789./*-+\r=,";
  static constexpr uint16_t kKeypadKeys[] = {kPcLeft, kPcRight, kPcUp,  kPcDown, kPcPgUp,  kPcPgDn,
                                             kPcHome, kPcEnd,   kPcIns, kPcDel,  kPcCentre};
  // 57399 to 57416 index the 18 characters. For example, 57414 gives '\r' and 57416 gives ','.
  if (code >= 57399 && code <= 57416) {
    return CharacterEvent(static_cast<unsigned char>(kKeypadCharacters[code - 57399]), mods, event);
  }
  if (code >= 57417 && code <= 57427) {
    *event = InputEvent::Key(kKeypadKeys[code - 57417], mods);
    return true;
  }
  if (code == 9 && (mods & kModShift)) {
    *event = InputEvent::Key(kPcShiftTab, static_cast<uint8_t>(mods & ~kModShift));
    return true;
  }
  // The rest of the private-use range U+E000 to U+F8FF is rejected, since those codes name no
  // character.
  if (code <= 0 || code > 0x10FFFF || (code >= 57344 && code <= 63743)) return false;
  char32_t c = static_cast<char32_t>(code);
  // Ctrl with a letter (or @ [ \ ] ^ _) is its control character, as the
  // terminal sends it without the protocol.
  if ((mods & kModCtrl) && ((c >= U'@' && c <= U'_') || (c >= U'a' && c <= U'z'))) {
    // For example, Ctrl+'c' (0x63) gives 3, and Ctrl+'[' gives 27, which CharacterEvent keeps as
    // Esc with the modifiers unchanged.
    c &= 0x1F;
  } else if ((mods & kModShift) && c >= U'a' && c <= U'z') {
    // For example, Shift+'a' (0x61) gives 'A' (0x41).
    c -= 32;  // the protocol names the key, not the character Shift makes
  }
  return CharacterEvent(c, mods, event);
}

}  // namespace zul::terminal_keys
