// VtermScreen: the screen libvterm makes of the bytes a program writes to
// its terminal, cell by cell, for comparing terminals with each other.
#ifndef ZUL_TESTS_EMULATORS_VTERM_SCREEN_H_
#define ZUL_TESTS_EMULATORS_VTERM_SCREEN_H_

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace zul::testing {

// A cell as a terminal shows it. A colour is its palette index, or -1 for
// the terminal's default, or 0x1000000 + RGB for a direct colour.
struct EmulatedCell {
  std::string text;  // UTF-8; "" for the second half of a wide character
  bool reverse = false;
  bool bold = false;
  int foreground = -1;
  int background = -1;
  // False where the emulator does not tell the cell's looks (tmux's
  // capture drops the blanks at a row's end, whatever their colours).
  bool known = true;
};

struct EmulatedCursor {
  int row = 0;
  int column = 0;
  bool visible = true;
  // False where the place does not matter (a hidden cursor out of sight):
  // only its being hidden is compared.
  bool known = true;
};

class VtermScreen {
 public:
  // A terminal of `columns` x `rows`; `utf8` false reads the bytes as
  // ISO-8859-15.
  VtermScreen(int columns, int rows, bool utf8);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  EmulatedCell Cell(int row, int column) const;
  // The row's text, its trailing blanks dropped.
  std::string RowText(int row) const;
  EmulatedCursor Cursor() const;

 private:
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int columns_;
  int rows_;
  bool utf8_ = true;
  bool cursor_visible_ = true;
};

// The UTF-8 bytes of a code point.
std::string Utf8(unsigned code_point);

}  // namespace zul::testing

#endif  // ZUL_TESTS_EMULATORS_VTERM_SCREEN_H_
