#include "platform/terminal/terminal_input.h"

#include <algorithm>

#include "core/cp850.h"

namespace zul {

namespace {

constexpr char kEsc = '\x1B';
constexpr std::string_view kPasteEnd = "\x1B[201~";

// Scan codes of the PC keyboard (extended keys are scan x 256).
constexpr uint16_t Scan(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }
constexpr uint16_t kHome = Scan(0x47), kUp = Scan(0x48), kPgUp = Scan(0x49), kLeft = Scan(0x4B),
                   kCentre = Scan(0x4C), kRight = Scan(0x4D), kEnd = Scan(0x4F), kDown = Scan(0x50),
                   kPgDn = Scan(0x51), kIns = Scan(0x52), kDel = Scan(0x53), kShiftTab = Scan(0x0F);

uint16_t FunctionKey(int n) {  // F1..F12
  if (n >= 1 && n <= 10) return Scan(static_cast<uint8_t>(0x3A + n));
  if (n == 11) return Scan(0x85);
  if (n == 12) return Scan(0x86);
  return 0;
}

// The key of a final byte that means the same in the SS3 (ESC O x) and the
// CSI (ESC [ ... x) forms: the cursor pad and F1 to F4; 0 for any other byte.
uint16_t FinalByteKey(char final_byte) {
  switch (final_byte) {
    case 'P':
      return FunctionKey(1);
    case 'Q':
      return FunctionKey(2);
    case 'R':
      return FunctionKey(3);
    case 'S':
      return FunctionKey(4);
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'E':
      return kCentre;
    default:
      return 0;
  }
}

// The keys of ESC [ n ~ (and of rxvt's ESC [ n ^, $ and @). 25 to 34 are
// Shift+F3 to Shift+F10 on the Linux console and rxvt (their F13 to F20;
// their Shift+F1 and F2 are F11 and F12), so they add Shift to `*mods`.
uint16_t NumberedKey(int n, uint8_t* mods) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(n - 11);
    case 23:
    case 24:
      return FunctionKey(n - 12);
    case 25:
    case 26:
      *mods |= kModShift;
      return FunctionKey(n - 22);
    case 28:
    case 29:
      *mods |= kModShift;
      return FunctionKey(n - 23);
    case 31:
    case 32:
    case 33:
    case 34:
      *mods |= kModShift;
      return FunctionKey(n - 24);
    default:
      return 0;
  }
}

// rxvt's arrows with a modifier: a to d for Up, Down, Right and Left (with
// Shift after ESC [, with Ctrl after ESC O); 0 for any other byte.
uint16_t RxvtArrowKey(char final_byte) {
  switch (final_byte) {
    case 'a':
      return kUp;
    case 'b':
      return kDown;
    case 'c':
      return kRight;
    case 'd':
      return kLeft;
    default:
      return 0;
  }
}

// The SCO console's function keys, ESC [ and one byte: F1 to F12 alone,
// with Shift, with Ctrl and with both, twelve bytes each. Adds the
// modifiers to `*mods`; 0 for a byte that is none of them.
uint16_t ScoFunctionKey(char final_byte, uint8_t* mods) {
  static constexpr std::string_view kOrder = "MNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz@[\\]^_`{";
  const size_t at = kOrder.find(final_byte);
  if (at == std::string_view::npos) return 0;
  static constexpr uint8_t kGroupMods[4] = {0, kModShift, kModCtrl, kModCtrl | kModShift};
  *mods |= kGroupMods[at / 12];
  return FunctionKey(static_cast<int>(at % 12) + 1);
}

// ESC [ and one byte under an SCO terminal type: the function keys, and
// the editing keys where they differ from the others' (ESC [ G is PgDn, not
// the keypad's 5). ESC [ Z stays Shift+Tab, which the forms need more than
// Shift+F2; 0 for the bytes that mean what they mean elsewhere.
uint16_t ScoKey(char final_byte, uint8_t* mods) {
  switch (final_byte) {
    case 'G':
      return kPgDn;
    case 'I':
      return kPgUp;
    case 'L':
      return kIns;
    case 'Z':
      return 0;
    default:
      return ScoFunctionKey(final_byte, mods);
  }
}

// ESC O with a byte the cursor pad and F1 to F4 do not use: F5 to F12 of
// the VT100+ keyboard (ESC O T to ESC O [), and the keypad in application
// mode as the characters on its keys (ESC O p to y are 0 to 9, but w). 0 for any
// other byte; *character tells which of the two it is.
uint16_t Ss3ExtraKey(char final_byte, bool* character) {
  *character = false;
  if (final_byte >= 'T' && final_byte <= '[') return FunctionKey(final_byte - 'T' + 5);
  // PuTTY's rxvt Home and End send ESC [ H and ESC O w: End before the
  // keypad's 7, which comes only from a keypad left in application mode.
  if (final_byte == 'w') return kEnd;
  *character = true;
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

// The xterm modifier parameter (1 + bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
uint8_t Modifiers(int param) {
  if (param < 2 || param > 16) return 0;  // beyond the four modifier bits: none meant
  const int bits = param - 1;
  uint8_t m = 0;
  if (bits & 1) m |= kModShift;
  if (bits & (2 | 8)) m |= kModAlt;
  if (bits & 4) m |= kModCtrl;
  return m;
}

// The keyboard protocol's modifier parameter (1 + bits: 1 Shift, 2 Alt,
// 4 Ctrl, 8 Super, 16 Hyper, 32 Meta, 64 Caps Lock, 128 Num Lock): the
// locks, Super and Hyper are not the system's.
uint8_t ProtocolModifiers(int param) {
  if (param < 2 || param > 256) return 0;
  const int bits = param - 1;
  uint8_t m = 0;
  if (bits & 1) m |= kModShift;
  if (bits & (2 | 32)) m |= kModAlt;
  if (bits & 4) m |= kModCtrl;
  return m;
}

// The fields of a keyboard protocol report, "code:alternates;mods:event;
// text": the first number of each field in `values` (0 when missing) and
// the event kind (1 press, 2 repeat, 3 release). False on other bytes.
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

// Splits "a;b;c" into numbers (a missing number is 0); false on other bytes.
bool Params(std::string_view text, int* values, int max, int* count) {
  *count = 0;
  int value = 0;
  bool any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 100000) return false;
      any = true;
    } else if (c == ';') {
      if (*count < max) values[(*count)++] = value;
      value = 0;
      any = true;
    } else {
      return false;
    }
  }
  if (any && *count < max) values[(*count)++] = value;
  return true;
}

// A character typed (a byte below 128 or a decoded code point).
bool CharacterEvent(char32_t code_point, uint8_t modifiers, InputEvent* event) {
  if (code_point == 127 || code_point == 8) {
    *event = InputEvent::Key(8, modifiers);  // Backspace
    return true;
  }
  if (code_point == 0) return false;
  if (code_point < 32) {
    const bool plain = code_point == 9 || code_point == 13 || code_point == 27;
    *event = InputEvent::Key(static_cast<uint16_t>(code_point),
                             plain ? modifiers : modifiers | kModCtrl);
    return true;
  }
  const int byte = UnicodeToCp850(code_point);
  if (byte <= 0) return false;
  if (modifiers & kModAlt) {
    const uint8_t scan = AltLetterScanCode(static_cast<char>(byte));
    if (scan != 0) {
      *event = InputEvent::Key(Scan(scan), modifiers);
      return true;
    }
  }
  *event = InputEvent::Key(static_cast<uint16_t>(byte), modifiers);
  return true;
}

// A key the terminal reports by its character's code with a modifier
// parameter: xterm's modifyOtherKeys (CSI 27 ; mods ; code ~) and the
// keyboard protocol (CSI code ; mods u, with the keypad's own codes).
bool CodedKeyEvent(int code, uint8_t mods, InputEvent* event) {
  // The keypad, 57399 to 57427: its digits and signs as characters (Alt
  // with a digit is how a character is typed by its number), Enter, and
  // its cursor keys as the cursor keys.
  static constexpr char kKeypadCharacters[] = "0123456789./*-+\r=,";
  static constexpr uint16_t kKeypadKeys[] = {kLeft, kRight, kUp,  kDown, kPgUp,  kPgDn,
                                             kHome, kEnd,   kIns, kDel,  kCentre};
  if (code >= 57399 && code <= 57416) {
    return CharacterEvent(static_cast<unsigned char>(kKeypadCharacters[code - 57399]), mods, event);
  }
  if (code >= 57417 && code <= 57427) {
    *event = InputEvent::Key(kKeypadKeys[code - 57417], mods);
    return true;
  }
  if (code == 9 && (mods & kModShift)) {
    *event = InputEvent::Key(kShiftTab, static_cast<uint8_t>(mods & ~kModShift));
    return true;
  }
  if (code <= 0 || code > 0x10FFFF || (code >= 57344 && code <= 63743)) return false;
  char32_t c = static_cast<char32_t>(code);
  // Ctrl with a letter (or @ [ \ ] ^ _) is its control character, as the
  // terminal sends it without the protocol.
  if ((mods & kModCtrl) && ((c >= U'@' && c <= U'_') || (c >= U'a' && c <= U'z'))) {
    c &= 0x1F;
  } else if ((mods & kModShift) && c >= U'a' && c <= U'z') {
    c -= 32;  // the protocol names the key, not the character Shift makes
  }
  return CharacterEvent(c, mods, event);
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a stray byte.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

void TerminalInputDecoder::AddSequence(std::string sequence, uint16_t key, uint8_t modifiers) {
  if (sequence.empty()) return;
  sequences_.push_back(Sequence{std::move(sequence), key, modifiers});
}

bool TerminalInputDecoder::Next(InputEvent* event, bool take_incomplete) {
  for (;;) {
    if (in_paste_) {
      if (NextPaste(take_incomplete, event)) return true;
      if (in_paste_) return false;
      continue;
    }
    if (buffer_.empty()) return false;
    size_t used = 0;
    const Result result = Decode(buffer_, take_incomplete, true, event, &used);
    if (result == Result::kIncomplete) return false;
    if (used == 0) used = 1;
    if (keep_event_bytes_) {
      const std::string_view bytes = std::string_view(buffer_).substr(0, used);
      if (result == Result::kEvent) {
        last_event_bytes_.assign(bytes);
      } else if (result == Result::kDropped && bytes.substr(0, 3) != "\x1B[?" &&
                 undecoded_bytes_.size() < 256) {
        undecoded_bytes_.append(bytes);
      }
    }
    buffer_.erase(0, used);
    if (result == Result::kEvent) return true;
    if (result == Result::kPasteStart) {
      in_paste_ = true;
      paste_.clear();
    }
  }
}

bool TerminalInputDecoder::NextPaste(bool take_incomplete, InputEvent* event) {
  const size_t end = buffer_.find(kPasteEnd);
  // Everything before the end marker is text; without one, all but a tail
  // that may be the marker's beginning.
  size_t take = end;
  if (end == std::string::npos) {
    take = buffer_.size();
    for (size_t k = std::min(buffer_.size(), kPasteEnd.size() - 1); k > 0; --k) {
      if (buffer_.compare(buffer_.size() - k, k, kPasteEnd.substr(0, k)) == 0) {
        take = buffer_.size() - k;
        break;
      }
    }
    if (take_incomplete) take = buffer_.size();
  }
  // Never more than one piece is held.
  const size_t room = kMaxPasteBytes - paste_.size();
  if (take > room) {
    paste_.append(buffer_, 0, room);
    buffer_.erase(0, room);
    // Cut before a character that the cap splits; it goes on in the next piece
    // (in an 8-bit set a few whole characters may wait with it).
    size_t cut = paste_.size();
    for (size_t back = 0; back < 3 && cut > 1 && (paste_[cut - 1] & 0xC0) == 0x80; ++back) --cut;
    if (cut > 0 && static_cast<unsigned char>(paste_[cut - 1]) >= 0xC0) --cut;
    if (cut == 0) cut = paste_.size();
    EmitPaste(cut, event);
    return true;
  }
  paste_.append(buffer_, 0, take);
  buffer_.erase(0, take);
  if (end != std::string::npos) {
    buffer_.erase(0, kPasteEnd.size());
  } else if (!take_incomplete) {
    return false;
  }
  in_paste_ = false;
  if (paste_.empty()) return false;
  EmitPaste(paste_.size(), event);
  return true;
}

void TerminalInputDecoder::EmitPaste(size_t length, InputEvent* event) {
  const std::string_view bytes = std::string_view(paste_).substr(0, length);
  std::string text;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const int32_t code_point = DecodeChar(bytes, &pos);
    const int byte = code_point < 0 ? -1 : UnicodeToCp850(static_cast<char32_t>(code_point));
    if (byte >= 0) text += static_cast<char>(byte);
  }
  paste_.erase(0, length);
  *event = InputEvent::Paste(std::move(text));
}

TerminalInputDecoder::Result TerminalInputDecoder::Decode(std::string_view buf,
                                                          bool take_incomplete, bool alt_prefix,
                                                          InputEvent* event, size_t* used) {
  // Sequences of the terminal's description first, longest match wins.
  const Sequence* best = nullptr;
  bool prefix = false;
  for (const Sequence& s : sequences_) {
    if (buf.substr(0, s.bytes.size()) == s.bytes) {
      if (!best || s.bytes.size() > best->bytes.size()) best = &s;
    } else if (buf.size() < s.bytes.size() && s.bytes.compare(0, buf.size(), buf) == 0) {
      prefix = true;
    }
  }
  if (prefix && !take_incomplete) return Result::kIncomplete;
  if (best) {
    *event = InputEvent::Key(best->key, best->modifiers);
    *used = best->bytes.size();
    return Result::kEvent;
  }

  const unsigned char lead = static_cast<unsigned char>(buf[0]);
  if (lead == 0x1B) return DecodeEscape(buf, take_incomplete, alt_prefix, event, used);
  // In an 8-bit set every byte is a character, so a Meta key's eighth bit
  // can only be told in UTF-8, where such a byte cannot stand.
  const size_t length = CharLength(lead);
  if (length == 0) return EighthBitAlt(lead, event, used);
  for (size_t k = 1; k < length && k < buf.size(); ++k) {
    if ((static_cast<unsigned char>(buf[k]) & 0xC0) != 0x80) return EighthBitAlt(lead, event, used);
  }
  if (buf.size() < length) {
    if (!take_incomplete) return Result::kIncomplete;
    if (eighth_bit_alt_) return EighthBitAlt(lead, event, used);
    *used = buf.size();
    return Result::kDropped;
  }
  size_t pos = 0;
  const int32_t code_point = DecodeChar(buf.substr(0, length), &pos);
  *used = pos;
  if (code_point < 0) return Result::kDropped;
  return CharacterEvent(static_cast<char32_t>(code_point), 0, event) ? Result::kEvent
                                                                     : Result::kDropped;
}

TerminalInputDecoder::Result TerminalInputDecoder::EighthBitAlt(unsigned char byte,
                                                                InputEvent* event,
                                                                size_t* used) const {
  // Only a byte that is no UTF-8 where it stands: a lead byte whose
  // continuation does not follow, or one that leads nothing. Meta+x (0xF8)
  // is such a byte; in a UTF-8 terminal a typed "\xC3\xA9" is always é.
  *used = 1;
  if (!eighth_bit_alt_ || byte < 0x80) return Result::kDropped;
  return CharacterEvent(static_cast<char32_t>(byte & 0x7F), kModAlt, event) ? Result::kEvent
                                                                            : Result::kDropped;
}

TerminalInputDecoder::Result TerminalInputDecoder::DecodeEscape(std::string_view buf,
                                                                bool take_incomplete,
                                                                bool alt_prefix, InputEvent* event,
                                                                size_t* used) {
  auto lone_esc = [&] {
    *event = InputEvent::Key(27);
    *used = 1;
    return Result::kEvent;
  };
  if (buf.size() == 1) return take_incomplete ? lone_esc() : Result::kIncomplete;
  const char second = buf[1];
  if (second == kEsc) {
    // An Esc before a function or cursor key's own sequence is Alt with that
    // key (rxvt, and xterm without its modifier parameter): ESC ESC [ 11 ~ is
    // Alt+F1. Anything else after it is Esc pressed twice: the first one now.
    if (!alt_prefix || !MayBeKeySequence(buf.substr(1))) return lone_esc();
    size_t inner = 0;
    const Result r = Decode(buf.substr(1), false, false, event, &inner);
    if (r == Result::kIncomplete) return take_incomplete ? lone_esc() : Result::kIncomplete;
    if (r != Result::kEvent || event->type != InputEvent::Type::kKey || event->key < 256)
      return lone_esc();
    event->modifiers |= kModAlt;
    *used = 1 + inner;
    return Result::kEvent;
  }
  if (second == '[') {
    const Result r = DecodeCsi(buf, take_incomplete, event, used);
    if (r == Result::kIncomplete && take_incomplete) return lone_esc();
    return r;
  }
  if (second == 'O') {
    // SS3: optional modifier digits, then the final letter.
    size_t i = 2;
    int mods = 0;
    while (i < buf.size() && buf[i] >= '0' && buf[i] <= '9') {
      if (mods < 1000) mods = mods * 10 + (buf[i] - '0');  // more digits mean nothing
      ++i;
    }
    if (i >= buf.size()) {
      if (!take_incomplete) return Result::kIncomplete;
      if (buf.size() == 2) {  // Alt+O
        *event = InputEvent::Key(Scan(AltLetterScanCode('O')), kModAlt);
        *used = 2;
        return Result::kEvent;
      }
      return lone_esc();
    }
    uint16_t key = 0;
    uint8_t modifiers = Modifiers(mods);
    const char final_byte = buf[i];
    bool character = false;
    *used = i + 1;
    if (final_byte == 'M') {
      key = 13;  // keypad Enter
    } else if ((key = RxvtArrowKey(final_byte)) != 0) {
      modifiers |= kModCtrl;  // rxvt's Ctrl+arrows: ESC O a to d
    } else if ((key = Ss3ExtraKey(final_byte, &character)) != 0) {
      if (character)
        return CharacterEvent(key, modifiers, event) ? Result::kEvent : Result::kDropped;
    } else {
      key = FinalByteKey(final_byte);
      // The cursor keys are kept in normal mode (ESC [ A), so ESC O A with
      // no modifier is what PuTTY sends for Ctrl with an arrow.
      if (i == 2 && final_byte >= 'A' && final_byte <= 'D') modifiers |= kModCtrl;
    }
    if (key == 0) return Result::kDropped;
    *event = InputEvent::Key(key, modifiers);
    return Result::kEvent;
  }
  // ESC Tab is the Linux console's Shift+Tab (Alt+Tab is the desktop's).
  if (second == '\t') {
    *event = InputEvent::Key(kShiftTab);
    *used = 2;
    return Result::kEvent;
  }
  // Alt with a key: ESC followed by the character (which may be UTF-8).
  const unsigned char c = static_cast<unsigned char>(second);
  const size_t length = CharLength(c);
  if (length == 0) {
    *used = 2;
    return Result::kDropped;
  }
  if (buf.size() < 1 + length) {
    if (!take_incomplete) return Result::kIncomplete;
    return lone_esc();
  }
  size_t pos = 0;
  const int32_t code_point = DecodeChar(buf.substr(1, length), &pos);
  *used = 1 + pos;
  if (code_point < 0) return Result::kDropped;
  return CharacterEvent(static_cast<char32_t>(code_point), kModAlt, event) ? Result::kEvent
                                                                           : Result::kDropped;
}

TerminalInputDecoder::Result TerminalInputDecoder::DecodeCsi(std::string_view buf,
                                                             bool take_incomplete,
                                                             InputEvent* event, size_t* used) {
  // The SCO console's Ctrl+Shift+F6 (ESC [ [) and F1 (ESC [ M).
  if (sco_keys_ && buf.size() >= 3 && (buf[2] == '[' || buf[2] == 'M')) {
    uint8_t mods = 0;
    const uint16_t key = ScoFunctionKey(buf[2], &mods);
    *event = InputEvent::Key(key, mods);
    *used = 3;
    return Result::kEvent;
  }
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (buf.size() >= 3 && buf[2] == '[') {
    if (buf.size() < 4) return Result::kIncomplete;
    *used = 4;
    if (buf[3] < 'A' || buf[3] > 'E') return Result::kDropped;
    *event = InputEvent::Key(FunctionKey(buf[3] - 'A' + 1));
    return Result::kEvent;
  }
  // Classic X10 mouse report: ESC [ M b x y, each + 32.
  if (buf.size() >= 3 && buf[2] == 'M') {
    if (buf.size() < 6) {
      // A report comes whole: what stands alone when the wait is over is
      // the SCO keyboard's F1 (PuTTY's SCO mode under another TERM).
      if (!take_incomplete) return Result::kIncomplete;
      *event = InputEvent::Key(FunctionKey(1));
      *used = 3;
      return Result::kEvent;
    }
    *used = 6;
    const int b = static_cast<unsigned char>(buf[3]) - 32;
    const int column = static_cast<unsigned char>(buf[4]) - 32;
    const int row = static_cast<unsigned char>(buf[5]) - 32;
    // X10 reports a release as button 3 without saying which: it ends the
    // buttons held, and is nothing when none of ours was (a middle click).
    if ((b & 3) == 3 && !(b & (32 | 64))) {
      if (buttons_ == 0) return Result::kDropped;
      buttons_ = 0;
      if (!InClickArea(row, column)) return Result::kDropped;
      *event = InputEvent::Mouse(kMouseRelease, 0, static_cast<int16_t>(row),
                                 static_cast<int16_t>(column));
      return Result::kEvent;
    }
    return DecodeMouse(b, column, row, false, event);
  }
  // Parameters and intermediate bytes up to the final byte (0x40..0x7E, and
  // rxvt's '$' of its Shift forms: the queries whose answers hold it as an
  // intermediate byte are never sent).
  size_t i = 2;
  while (i < buf.size() && !(buf[i] >= 0x40 && buf[i] <= 0x7E) && buf[i] != '$') {
    if (static_cast<unsigned char>(buf[i]) < 0x20 || i > 32) {
      *used = i;  // not a sequence: drop what was read
      return Result::kDropped;
    }
    ++i;
  }
  if (i >= buf.size()) return Result::kIncomplete;
  *used = i + 1;
  const char final_byte = buf[i];
  std::string_view params = buf.substr(2, i - 2);
  if (!params.empty() && params[0] == '?') {
    // Answers to the queries sent at start, never keys: the keyboard
    // protocol's flags (CSI ? flags u) and the device attributes (CSI ? ... c).
    if (final_byte == 'u') keyboard_protocol_answer_ = true;
    return Result::kDropped;
  }
  if (final_byte == 'u') {
    int fields[3];
    int kind = 1;
    if (!ProtocolFields(params, fields, &kind) || kind == 3) return Result::kDropped;
    return CodedKeyEvent(fields[0], ProtocolModifiers(fields[1]), event) ? Result::kEvent
                                                                         : Result::kDropped;
  }
  if (!params.empty() && params[0] == '<') {
    int values[3] = {0, 0, 0};
    int count = 0;
    if (!Params(params.substr(1), values, 3, &count) || count != 3) return Result::kDropped;
    if (final_byte != 'M' && final_byte != 'm') return Result::kDropped;
    return DecodeMouse(values[0], values[1], values[2], final_byte == 'm', event);
  }
  int values[4] = {0, 0, 0, 0};
  int count = 0;
  if (!Params(params, values, 4, &count)) return Result::kDropped;
  uint16_t key = 0;
  uint8_t mods = 0;
  if (count == 0) {
    // ESC [ and one byte: under an SCO type the SCO keyboard's meaning; under
    // any other the SCO keys that no other keyboard sends mean the same.
    if (sco_keys_) {
      key = ScoKey(final_byte, &mods);
    } else if (!FinalByteKey(final_byte) && final_byte != 'Z' && !RxvtArrowKey(final_byte)) {
      key = ScoFunctionKey(final_byte, &mods);
    }
    if (key != 0) {
      *event = InputEvent::Key(key, mods);
      return Result::kEvent;
    }
  }
  switch (final_byte) {
    case 'G':
      key = kCentre;
      break;
    case 'Z':
      key = kShiftTab;
      break;
    case '~':
      if (count == 1 && values[0] == 200) return Result::kPasteStart;
      if (count == 3 && values[0] == 27) {
        return CodedKeyEvent(values[2], Modifiers(values[1]), event) ? Result::kEvent
                                                                     : Result::kDropped;
      }
      key = NumberedKey(count >= 1 ? values[0] : 0, &mods);
      mods |= Modifiers(count >= 2 ? values[1] : 0);
      break;
    case '^':  // rxvt: the numbered keys with Ctrl, Shift or both
    case '$':
    case '@':
      if (count != 1) return Result::kDropped;
      key = NumberedKey(values[0], &mods);
      if (final_byte != '$') mods |= kModCtrl;
      if (final_byte != '^') mods |= kModShift;
      break;
    default:
      if (count == 0 && (key = RxvtArrowKey(final_byte)) != 0) {
        mods = kModShift;  // rxvt's Shift+arrows: ESC [ a to d
      } else {
        key = FinalByteKey(final_byte);
        mods = Modifiers(count >= 2 ? values[1] : 0);
      }
      break;
  }
  if (key == 0) return Result::kDropped;
  // Shift+Tab is a key of its own, with no further Shift.
  *event = InputEvent::Key(key, key == kShiftTab ? 0 : mods);
  return Result::kEvent;
}

TerminalInputDecoder::Result TerminalInputDecoder::DecodeMouse(int b, int column, int row,
                                                               bool release, InputEvent* event) {
  // The extra buttons (128) are not the system's.
  if (b & 128) return Result::kDropped;
  uint8_t mods = 0;
  if (b & 4) mods |= kModShift;
  if (b & 8) mods |= kModAlt;
  if (b & 16) mods |= kModCtrl;
  if (b & 64) {
    // The wheel: up (64) and down (65) scroll, wherever the pointer is; it
    // has no release, and the sideways wheel (66, 67) is not the system's.
    if (release || (b & 32) || (b & 3) > 1 || row < 1 || column < 1) return Result::kDropped;
    *event = InputEvent::Mouse(kMouseWheel, (b & 3) == 0 ? kWheelUp : kWheelDown,
                               static_cast<int16_t>(row), static_cast<int16_t>(column), mods);
    return Result::kEvent;
  }
  const int which = b & 3;
  // Button 1 is the left button, button 2 the right one; the middle one
  // (which pastes) is the terminal's own.
  const uint8_t bit = which == 0 ? kMouseButton1 : which == 2 ? kMouseButton2 : 0;
  // Beyond the click area (the screen on a larger terminal) nothing is
  // clicked, but a button let go there is no longer held.
  const bool on_screen = InClickArea(row, column);
  const int16_t r = static_cast<int16_t>(row), c = static_cast<int16_t>(column);
  if (b & 32) {
    // Moves are reported while one of our buttons is held.
    if (!on_screen || buttons_ == 0) return Result::kDropped;
    *event = InputEvent::Mouse(kMouseMove, buttons_, r, c, mods);
    return Result::kEvent;
  }
  if (release) {
    if ((buttons_ & bit) == 0) return Result::kDropped;  // its press was not reported
    buttons_ = static_cast<uint8_t>(buttons_ & ~bit);
    if (!on_screen) return Result::kDropped;
    *event = InputEvent::Mouse(kMouseRelease, buttons_, r, c, mods);
    return Result::kEvent;
  }
  if (bit == 0 || !on_screen) return Result::kDropped;
  buttons_ = static_cast<uint8_t>(buttons_ | bit);
  *event = InputEvent::Mouse(kMousePress, buttons_, r, c, mods);
  return Result::kEvent;
}

size_t TerminalInputDecoder::CharLength(unsigned char lead) const {
  return charset_.IsEightBit() ? 1 : Utf8Length(lead);
}

int32_t TerminalInputDecoder::DecodeChar(std::string_view text, size_t* pos) const {
  if (!charset_.IsEightBit()) return DecodeUtf8(text, pos);
  const char32_t code_point = charset_.Decode(static_cast<uint8_t>(text[(*pos)++]));
  return code_point == 0 ? -1 : static_cast<int32_t>(code_point);
}

bool TerminalInputDecoder::MayBeKeySequence(std::string_view bytes) const {
  if (bytes.size() < 2) return true;  // ESC alone: the rest may follow
  if (bytes[1] == 'O') return true;
  if (bytes[1] == '[') {
    // Not a mouse report, which is never given Alt this way.
    return bytes.size() < 3 || (bytes[2] != '<' && bytes[2] != 'M');
  }
  for (const Sequence& s : sequences_) {
    const size_t n = std::min(bytes.size(), s.bytes.size());
    if (bytes.compare(0, n, s.bytes, 0, n) == 0) return true;
  }
  return false;
}

void TerminalInputDecoder::WatchForAttributes(std::string_view bytes) {
  for (const char c : bytes) {
    if (attributes_state_ == kAttributesAnswered) return;
    if (c == '\x1B') {
      attributes_state_ = 1;
    } else if (attributes_state_ == 1) {
      attributes_state_ = c == '[' ? 2 : 0;
    } else if (attributes_state_ == 2) {
      attributes_state_ = c == '?' ? 3 : 0;
    } else if (attributes_state_ == 3) {
      if (c == 'c') {
        attributes_state_ = kAttributesAnswered;
      } else if (!((c >= '0' && c <= '9') || c == ';')) {
        attributes_state_ = 0;
      }
    }
  }
}

}  // namespace zul
