// TerminalInputDecoder: turns the bytes a terminal sends into the console's
// input events.
//
// Keys are decoded whatever TERM says, in the forms of the terminals people
// use (terminal_keys_test.cc holds each one's documented bytes):
// - xterm, VTE, Windows Terminal, mintty, tmux, screen, macOS Terminal and
//   iTerm2: CSI and SS3 sequences with xterm's modifier parameter
//   ("\e[1;5D" is Ctrl+Left, "\e[15;2~" Shift+F5);
// - PuTTY's keyboard modes: ESC [ 11 ~ to ESC [ 24 ~ (its default and
//   VT400), ESC [ [ A to E (Linux), ESC O P to S (Xterm R6), ESC O P to
//   ESC O [ for F1 to F12 (VT100+), ESC [ M to ESC [ { (SCO, see below);
//   Ctrl with an arrow as ESC O A to D (the cursor keys are kept in normal
//   mode, ESC [ A, by the backend, so these mean Ctrl); its rxvt End ESC O w;
// - the Linux console (F1 to F5 as ESC [ [ A to E, Shift+F3 to F10 as its
//   F13 to F20, ESC Tab for Shift+Tab) and rxvt ("\eOd" Ctrl+Left, "\e[7^"
//   Ctrl+Home, "\e[11^" Ctrl+F1, "\e[7$" Shift+Home);
// - the keypad in application mode (ESC O p to y are its digits, ESC O M
//   Enter), and in numeric mode as the characters it types;
// - xterm's modifyOtherKeys (CSI 27 ; mods ; code ~) and the keyboard
//   protocol of kitty and its followers (CSI code ; mods u, the keypad's
//   codes 57399 to 57427, key releases ignored);
// - Alt as an ESC before a key or a key's sequence (ESC ESC [ 11 ~ is
//   Alt+F1; iTerm2's Option+Left and Right, ESC b and ESC f, are Alt+B and
//   Alt+F as anywhere), and as the eighth bit where the terminal's Meta key
//   sets it (SetEighthBitAlt): only a byte that cannot be UTF-8 where it
//   stands is taken so, so a UTF-8 "\xC3\xA9" is always "é". (In an 8-bit
//   character set every byte is a character; Alt there is an ESC prefix.)
//
// Where two keyboards send the same bytes for different keys, the
// terminal's type decides. Under an SCO type (SetScoKeys: TERM names "sco")
// every ESC [ and one byte is the SCO keyboard's: ESC [ M to X are F1 to
// F12, ESC [ Y to j with Shift, k to v with Ctrl, w to { with both; ESC [ G
// is PgDn, ESC [ I PgUp, ESC [ L Ins. ESC [ Z stays Shift+Tab (SCO's
// Shift+F2 is lost), and mouse reports must come in SGR form. Under any
// other type ESC [ P to S are F1 to F4, ESC [ G the keypad's 5, ESC [ a to d
// rxvt's Shift+arrows, ESC [ [ the Linux console's F-keys, and ESC [ M a
// mouse report, or SCO's F1 when nothing follows it before the wait is
// over; the SCO keys no other keyboard sends (ESC [ N, O, T to Y, e to z,
// ...) mean the same under every type.
//
// Also: UTF-8 characters (turned into code page 850; characters it cannot
// show are dropped), control keys, SGR (1006) and classic X10 mouse
// reports, and bracketed pastes (CSI 200~ text CSI 201~), each delivered as
// one paste event whose text is never taken as keys; a paste longer than
// kMaxPasteBytes arrives in pieces of at most that size. Sequences the
// terminal description adds (from terminfo) can be registered too, and are
// tried first. Answers to the backend's queries (CSI ? ... u, CSI ? ... c)
// are never keys. Mouse events are those of the left and right buttons in
// the click area (the terminal's cells that show the screen: its owner sets
// it, 80 x 25 by default) and of the wheel (up and down, anywhere on the
// terminal), at the terminal's positions: the middle button, the sideways
// wheel and clicks beyond the area are dropped, and a release comes only
// after a press that came.
//
// Bytes are fed as they arrive. An ESC that may begin a sequence waits for
// the rest; the owner decides when it has waited long enough (a few tens of
// milliseconds) and then asks for the pending bytes to be taken as they
// stand, so that a lone Esc answers at once; inside a paste that means the
// paste has ended with what has arrived (its end was lost).
//
// A terminal of an 8-bit set (SetCharset) types its characters, and pastes
// its text, in that set instead of UTF-8.
#ifndef ZUL_PLATFORM_TERMINAL_TERMINAL_INPUT_H_
#define ZUL_PLATFORM_TERMINAL_TERMINAL_INPUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/console_backend.h"
#include "platform/terminal/terminal_charset.h"

namespace zul {

class TerminalInputDecoder {
 public:
  // Adds a key sequence (for instance terminfo's "kf1"); it is tried before
  // the built-in forms.
  void AddSequence(std::string sequence, uint16_t key, uint8_t modifiers = 0);

  void Feed(std::string_view bytes) {
    buffer_.append(bytes);
    WatchForAttributes(bytes);
  }
  // True once the terminal's answer to the device attributes query
  // (CSI ? ... c) has come in, whether or not it was decoded yet.
  bool AttributesAnswered() const { return attributes_state_ == kAttributesAnswered; }
  // The answer's first number, the terminal's class (1 a VT100, 6 a VT102,
  // 62 and above a VT200 or later); -1 until the answer came.
  int AttributesClass() const { return attributes_class_; }

  // The terminal sends the SCO console's keys (its type names SCO): then
  // every ESC [ letter is a function key, ESC [G is PgDn, ESC [I PgUp and
  // ESC [L Ins (see the header comment for what changes).
  void SetScoKeys(bool on) { sco_keys_ = on; }
  // A Meta key that sets the eighth bit (terminfo's km): a byte that cannot
  // be UTF-8 where it stands is Alt with the byte's low seven bits.
  void SetEighthBitAlt(bool on) { eighth_bit_alt_ = on; }
  // True, once, after the terminal answered the query of the keyboard
  // protocol (CSI ? u, answered CSI ? flags u).
  bool TakeKeyboardProtocolAnswer() {
    const bool answered = keyboard_protocol_answer_;
    keyboard_protocol_answer_ = false;
    return answered;
  }
  // With `on`, LastEventBytes gives the bytes each event was decoded from,
  // and TakeUndecodedBytes those that made no event since the last call
  // (answers to the queries left out).
  void KeepEventBytes(bool on) { keep_event_bytes_ = on; }
  const std::string& LastEventBytes() const { return last_event_bytes_; }
  std::string TakeUndecodedBytes() { return std::exchange(undecoded_bytes_, {}); }
  // The set typed characters and pastes come in. Only an 8-bit set changes
  // anything: under ASCII a byte above 127 is no character of the set, and
  // the likeliest sender of one is a UTF-8 terminal.
  void SetCharset(const TerminalCharset& charset) { charset_ = charset; }
  // Clicks count on the terminal's rows 1 to `rows` and columns 1 to
  // `columns` only.
  void SetClickArea(int rows, int columns) {
    area_rows_ = rows;
    area_columns_ = columns;
  }

  // The next event. With `take_incomplete` false, bytes that may be the start
  // of a longer sequence wait; with it true they are taken as they stand (an
  // ESC alone is the Esc key). Bytes that form no event are dropped.
  bool Next(InputEvent* event, bool take_incomplete = false);

  // True when bytes are waiting (perhaps the start of a sequence).
  bool HasPending() const { return !buffer_.empty() || in_paste_; }
  // True inside a paste: the owner should wait longer for the rest.
  bool InPaste() const { return in_paste_; }

 private:
  enum class Result { kEvent, kDropped, kIncomplete, kPasteStart };
  // Decodes the start of `buf`. `alt_prefix` lets an Esc before a key's
  // sequence be Alt (not again inside that sequence).
  Result Decode(std::string_view buf, bool take_incomplete, bool alt_prefix, InputEvent* event,
                size_t* used);
  Result DecodeEscape(std::string_view buf, bool take_incomplete, bool alt_prefix,
                      InputEvent* event, size_t* used);
  Result DecodeCsi(std::string_view buf, bool take_incomplete, InputEvent* event, size_t* used);
  // ESC [ M and the three bytes of an X10 mouse report (or the SCO F1).
  Result DecodeX10Mouse(std::string_view buf, bool take_incomplete, InputEvent* event,
                        size_t* used);
  // A key's CSI sequence, from its parameters and final byte.
  Result DecodeCsiKey(char final_byte, std::string_view params, InputEvent* event);
  // A byte that is no character here: Alt with a key when the Meta key sets
  // the eighth bit, otherwise nothing.
  Result EighthBitAlt(unsigned char byte, InputEvent* event, size_t* used) const;
  // A mouse report: button byte `b` as the terminal codes it, 1-based
  // position, and whether it is an SGR release.
  Result DecodeMouse(int b, int column, int row, bool release, InputEvent* event);
  // The length of the character a byte starts (0 for a stray byte) and the
  // character at `text[*pos]` (-1 when malformed), in the terminal's set.
  size_t CharLength(unsigned char lead) const;
  int32_t DecodeChar(std::string_view text, size_t* pos) const;
  bool InClickArea(int row, int column) const {
    return row >= 1 && row <= area_rows_ && column >= 1 && column <= area_columns_;
  }
  // Whether `bytes` (from an ESC) is, or may grow into, a key's sequence.
  bool MayBeKeySequence(std::string_view bytes) const;
  // Collects the paste's bytes; true when a paste event (a whole paste or a
  // piece of a long one) is ready.
  bool NextPaste(bool take_incomplete, InputEvent* event);
  // The paste event of the first `length` collected bytes.
  void EmitPaste(size_t length, InputEvent* event);

  struct Sequence {
    std::string bytes;
    uint16_t key;
    uint8_t modifiers;
  };
  std::vector<Sequence> sequences_;
  std::string buffer_;
  uint8_t buttons_ = 0;  // mouse buttons held, as reported
  int area_rows_ = kScreenRows;
  int area_columns_ = kScreenColumns;
  bool in_paste_ = false;
  bool sco_keys_ = false;
  bool eighth_bit_alt_ = false;
  bool keyboard_protocol_answer_ = false;
  // Where the bytes fed so far stand in an answer to the device attributes
  // query: 0 none, 1 after ESC, 2 after ESC [, 3 in ESC [ ? and its
  // parameters, kAttributesAnswered once its final "c" came.
  static constexpr int kAttributesAnswered = 4;
  int attributes_state_ = 0;
  int attributes_first_ = 0;  // the first number so far
  bool attributes_past_first_ = false;
  int attributes_class_ = -1;
  void WatchForAttributes(std::string_view bytes);
  bool keep_event_bytes_ = false;
  std::string last_event_bytes_;
  std::string undecoded_bytes_;
  std::string paste_;  // the paste's bytes so far, in the terminal's set
  TerminalCharset charset_;
};

}  // namespace zul

#endif  // ZUL_PLATFORM_TERMINAL_TERMINAL_INPUT_H_
