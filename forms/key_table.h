// KeyTable: the keys that end a field edit and what each is returned as,
// with its one saved slot and the editor's echo character.
//
// Commands (SetKeyTable), letters in either case, run left to right:
//   A  add each entry of the list: a hexadecimal code, or two joined by
//      "=" (the first accepted, returned as the second); digits are read up
//      to the first character that is not one, an empty entry is code 0,
//      and an entry beyond 7fff is kept to 16 bits
//   E  empty the table
//   +  save the table into the slot, only when the slot is free
//   -  restore the table from the slot and free it, when it is in use
//   H  echo "X" for every character; V  normal echo
// Any other character is ignored. There is one slot only: a second "+"
// while it is in use is ignored, and the "-" that follows restores the
// older table.
#ifndef ZUL_FORMS_KEY_TABLE_H_
#define ZUL_FORMS_KEY_TABLE_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace zul {

class KeyTable {
 public:
  void SetKeyTable(std::string_view commands, std::string_view list);

  bool Empty() const { return accepted_.empty(); }
  bool Contains(int16_t key) const;
  // The translation of an accepted key; the key itself when not accepted.
  int16_t Translate(int16_t key) const;
  // 0 for normal echo, 'X' when every character shows as "X".
  char Echo() const { return echo_; }

  const std::vector<int16_t>& Accepted() const { return accepted_; }
  const std::vector<int16_t>& ReturnedAs() const { return returned_; }
  bool SlotInUse() const { return saved_in_use_; }

 private:
  std::vector<int16_t> accepted_;
  std::vector<int16_t> returned_;
  std::vector<int16_t> saved_accepted_;
  std::vector<int16_t> saved_returned_;
  bool saved_in_use_ = false;
  char echo_ = 0;
};

}  // namespace zul

#endif  // ZUL_FORMS_KEY_TABLE_H_
