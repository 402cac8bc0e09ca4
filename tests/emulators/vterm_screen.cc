#include "tests/emulators/vterm_screen.h"

extern "C" {
#include <vterm.h>
}

namespace zul::testing {
namespace {

int ColourOf(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return 0x1000000 + (colour.rgb.red << 16) + (colour.rgb.green << 8) + colour.rgb.blue;
}

int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
  return 1;
}

const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, SetTermProp,
                                         nullptr, nullptr, nullptr, nullptr};

// The character of an ISO-8859-15 byte: Latin-1 but for eight places.
unsigned Latin9(unsigned char byte) {
  switch (byte) {
    case 0xA4:
      return 0x20AC;
    case 0xA6:
      return 0x160;
    case 0xA8:
      return 0x161;
    case 0xB4:
      return 0x17D;
    case 0xB8:
      return 0x17E;
    case 0xBC:
      return 0x152;
    case 0xBD:
      return 0x153;
    case 0xBE:
      return 0x178;
    default:
      return byte;
  }
}

}  // namespace

std::string Utf8(unsigned c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

VtermScreen::VtermScreen(int columns, int rows, bool utf8) : columns_(columns), rows_(rows) {
  vterm_ = vterm_new(rows, columns);
  // libvterm reads the upper half of a single-byte code page as its own
  // 7-bit sets, not as the locale's letters a terminal in that locale shows:
  // so the bytes of such a terminal reach it as the characters they stand
  // for, in UTF-8. The control sequences and line-drawing sets are ASCII
  // and pass unchanged.
  vterm_set_utf8(vterm_, 1);
  utf8_ = utf8;
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, &cursor_visible_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vterm_); }

void VtermScreen::Feed(std::string_view bytes) {
  if (!utf8_) {
    std::string text;
    for (const char c : bytes) text += Utf8(Latin9(static_cast<unsigned char>(c)));
    vterm_input_write(vterm_, text.data(), text.size());
    vterm_screen_flush_damage(screen_);
    return;
  }
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vterm_, rows, columns);
}

EmulatedCell VtermScreen::Cell(int row, int column) const {
  VTermScreenCell cell{};
  EmulatedCell out;
  if (vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell) == 0) return out;
  // The cell right of a wide character has no text of its own.
  if (cell.chars[0] == static_cast<uint32_t>(-1)) return out;
  if (cell.chars[0] == 0) {
    out.text.push_back(' ');
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      out.text += Utf8(cell.chars[i]);
    }
  }
  out.reverse = cell.attrs.reverse != 0;
  out.bold = cell.attrs.bold != 0;
  out.foreground = ColourOf(cell.fg, true);
  out.background = ColourOf(cell.bg, false);
  return out;
}

std::string VtermScreen::RowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) text += Cell(row, column).text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

EmulatedCursor VtermScreen::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return EmulatedCursor{pos.row, pos.col, cursor_visible_};
}

}  // namespace zul::testing
