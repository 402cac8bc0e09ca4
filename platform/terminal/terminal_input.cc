#include "platform/terminal/terminal_input.h"

#include <algorithm>

#include "core/cp850.h"
#include "platform/console/pc_keys.h"
#include "platform/terminal/terminal_keys.h"

namespace zul {

namespace {

using terminal_keys::CharacterEvent;
using terminal_keys::CodedKeyEvent;
using terminal_keys::FinalByteKey;
using terminal_keys::Modifiers;
using terminal_keys::NumberedKey;
using terminal_keys::ProtocolFields;
using terminal_keys::ProtocolModifiers;
using terminal_keys::RxvtArrowKey;
using terminal_keys::ScoFunctionKey;
using terminal_keys::ScoKey;
using terminal_keys::Ss3ExtraKey;

constexpr char kEsc = '\x1B';
constexpr std::string_view kPasteEnd = "\x1B[201~";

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
        *event = InputEvent::Key(PcScanKey(AltLetterScanCode('O')), kModAlt);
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
    *event = InputEvent::Key(kPcShiftTab);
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
    *event = InputEvent::Key(PcFunctionKey(buf[3] - 'A' + 1));
    return Result::kEvent;
  }
  // Classic X10 mouse report: ESC [ M b x y, each + 32.
  if (buf.size() >= 3 && buf[2] == 'M') return DecodeX10Mouse(buf, take_incomplete, event, used);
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
  return DecodeCsiKey(final_byte, params, event);
}

TerminalInputDecoder::Result TerminalInputDecoder::DecodeX10Mouse(std::string_view buf,
                                                                  bool take_incomplete,
                                                                  InputEvent* event, size_t* used) {
  if (buf.size() < 6) {
    // A report comes whole: what stands alone when the wait is over is
    // the SCO keyboard's F1 (PuTTY's SCO mode under another TERM).
    if (!take_incomplete) return Result::kIncomplete;
    *event = InputEvent::Key(PcFunctionKey(1));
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

// A key's CSI sequence: its parameters and final byte, in the forms of
// the SCO, xterm, rxvt and Linux keyboards.
TerminalInputDecoder::Result TerminalInputDecoder::DecodeCsiKey(char final_byte,
                                                                std::string_view params,
                                                                InputEvent* event) {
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
      key = kPcCentre;
      break;
    case 'Z':
      key = kPcShiftTab;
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
  *event = InputEvent::Key(key, key == kPcShiftTab ? 0 : mods);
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
      attributes_first_ = 0;
      attributes_past_first_ = false;
    } else if (attributes_state_ == 3) {
      if (c == 'c') {
        attributes_state_ = kAttributesAnswered;
        attributes_class_ = attributes_first_;
      } else if (c >= '0' && c <= '9') {
        if (!attributes_past_first_ && attributes_first_ < 10000)
          attributes_first_ = attributes_first_ * 10 + (c - '0');
      } else if (c == ';') {
        attributes_past_first_ = true;
      } else {
        attributes_state_ = 0;
      }
    }
  }
}

}  // namespace zul
