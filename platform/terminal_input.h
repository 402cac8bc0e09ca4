// TerminalInputDecoder: turns the bytes a terminal sends into the console's
// input events.
//
// Understands UTF-8 characters (turned into code page 850; characters it
// cannot show are dropped), control keys, the xterm family's CSI and SS3 key
// sequences with their modifier parameter ("\e[1;5D" is Ctrl+Left), the
// Linux console's function keys (Shift+F3 to F10 included), rxvt's keys with
// their modifier forms ("\eOd" Ctrl+Left, "\e[7^" Ctrl+Home, "\e[11^"
// Ctrl+F1), Alt with a key as an ESC prefix (also before a function key's
// sequence), SGR (1006) and classic X10 mouse reports, and bracketed pastes
// (CSI 200~ text CSI 201~), each delivered as one paste event whose text is
// never taken as keys; a paste longer than kMaxPasteBytes arrives in pieces
// of at most that size. Sequences the terminal description adds (from
// terminfo) can be registered too. Mouse events are those of the left and
// right buttons in the click area (the terminal's cells that show the
// screen: its owner sets it, 80 x 25 by default) and of the wheel (up and
// down, anywhere on the terminal), at the terminal's positions: the middle
// button, the sideways wheel and clicks beyond the area are dropped, and a
// release comes only after a press that came.
//
// Bytes are fed as they arrive. An ESC that may begin a sequence waits for
// the rest; the owner decides when it has waited long enough (a few tens of
// milliseconds) and then asks for the pending bytes to be taken as they
// stand, so that a lone Esc answers at once; inside a paste that means the
// paste has ended with what has arrived (its end was lost).
#ifndef ZUL_PLATFORM_TERMINAL_INPUT_H_
#define ZUL_PLATFORM_TERMINAL_INPUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_backend.h"

namespace zul {

class TerminalInputDecoder {
 public:
  // Adds a key sequence (for instance terminfo's "kf1"); it is tried before
  // the built-in forms.
  void AddSequence(std::string sequence, uint16_t key, uint8_t modifiers = 0);

  void Feed(std::string_view bytes) { buffer_.append(bytes); }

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
  Result DecodeCsi(std::string_view buf, InputEvent* event, size_t* used);
  // A mouse report: button byte `b` as the terminal codes it, 1-based
  // position, and whether it is an SGR release.
  Result DecodeMouse(int b, int column, int row, bool release, InputEvent* event);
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
  std::string paste_;  // the paste's UTF-8 bytes so far
};

}  // namespace zul

#endif  // ZUL_PLATFORM_TERMINAL_INPUT_H_
