/*
 * Runs the command letters of SetKeyTable against two parallel vectors, accepted_ and returned_,
 * which always grow and shrink together so that the index of an accepted key is also the index of
 * what it is returned as. Contains and Translate then search accepted_ only.
 */
#include "forms/key_table.h"

#include <algorithm>

#include "core/text.h"

namespace zul {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code an entry names: its hexadecimal digits up to the first other
// character, kept to 16 bits (so "8500", F11, reads as its 16-bit code and
// a longer run of digits cannot overflow); no digits at all is code 0.
int16_t ReadCode(std::string_view text) {
  // Unsigned, so shifting drops the high digits instead of overflowing: "12345" keeps 0x2345.
  uint16_t code = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) break;
    code = static_cast<uint16_t>(code << 4 | digit);
  }
  return static_cast<int16_t>(code);
}

}  // namespace

void KeyTable::SetKeyTable(std::string_view commands, std::string_view list) {
  for (char command : commands) {
    switch (UpperChar(command)) {
      case 'A': {
        if (list.empty()) break;  // an empty list adds nothing
        size_t at = 0;
        while (true) {
          // find gives npos after the last comma; clamping it to size ends the last entry at the
          // list's end and triggers the break below. For "d,1b" the entries are "d", then "1b".
          const size_t comma = std::min(list.find(',', at), list.size());
          const std::string_view entry = list.substr(at, comma - at);
          const size_t equals = entry.find('=');
          const int16_t accepted = ReadCode(entry.substr(0, equals));
          accepted_.push_back(accepted);
          // Pushed with every accepted code, even without "=", so both vectors keep the same
          // length and Translate can index returned_.
          returned_.push_back(
              equals == std::string_view::npos ? accepted : ReadCode(entry.substr(equals + 1)));
          if (comma == list.size()) break;
          at = comma + 1;
        }
        break;
      }
      case 'E':
        accepted_.clear();
        returned_.clear();
        break;
      case '+':
        if (!saved_in_use_) {
          saved_accepted_ = accepted_;
          saved_returned_ = returned_;
          saved_in_use_ = true;
        }
        break;
      case '-':
        if (saved_in_use_) {
          // The moved-from slot vectors are cleared so the next "+" starts from a known empty
          // state.
          accepted_ = std::move(saved_accepted_);
          returned_ = std::move(saved_returned_);
          saved_accepted_.clear();
          saved_returned_.clear();
          saved_in_use_ = false;
        }
        break;
      case 'H':
        echo_ = 'X';
        break;
      case 'V':
        echo_ = 0;
        break;
      default:
        break;
    }
  }
}

bool KeyTable::Contains(int16_t key) const {
  return std::find(accepted_.begin(), accepted_.end(), key) != accepted_.end();
}

int16_t KeyTable::Translate(int16_t key) const {
  // With duplicate accepted keys the earliest entry wins.
  const auto it = std::find(accepted_.begin(), accepted_.end(), key);
  if (it == accepted_.end()) return key;
  return returned_[static_cast<size_t>(it - accepted_.begin())];
}

}  // namespace zul
