/*
 * Reads what three terminal emulators show into one common grid of cells, and compares two such
 * grids. SnapshotOf copies libvterm's screen cell by cell. FromTmuxCapture replays a capture's
 * text and SGR sequences through a running pen, then pads the rows with blanks whose looks are
 * marked unknown. FromXtermAnswer parses the driver's JSON lines into cells and a cursor, or fails
 * with a reason. Differences reports a row-count mismatch on its own; otherwise it reports each
 * row's text or first differing known cell, and then the cursor.
 */
#include "tests/emulators/emulated_screen.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace zul::testing {
namespace {

// Applies the parameters of one SGR sequence to `cell`.
void ApplySgr(const std::string& parameters, EmulatedCell* cell) {
  // Parameters are split on ';' and read with atoi, so an empty field counts as 0: "37;44" gives
  // {37, 44}, which sets foreground 7 and background 4.
  std::vector<int> values;
  std::istringstream in(parameters);
  for (std::string value; std::getline(in, value, ';');) values.push_back(std::atoi(value.c_str()));
  // No parameters at all, as in ESC [ m, means a reset, the same as 0.
  if (values.empty()) values.push_back(0);
  for (size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    // 0 replaces the whole cell with a default one, text included; the only cells shown passing
    // through here are pens, which have no text.
    if (v == 0) {
      *cell = EmulatedCell{};
    } else if (v == 1) {
      cell->bold = true;
    } else if (v == 22) {
      cell->bold = false;
    } else if (v == 7) {
      cell->reverse = true;
    } else if (v == 27) {
      cell->reverse = false;
    } else if (v >= 30 && v <= 37) {
      cell->foreground = v - 30;
    } else if (v >= 90 && v <= 97) {
      // Bright colours come after the eight normal ones: 91 gives foreground 9, and 104 gives
      // background 12.
      cell->foreground = v - 90 + 8;
    } else if (v == 39) {
      cell->foreground = -1;
    } else if (v >= 40 && v <= 47) {
      cell->background = v - 40;
    } else if (v >= 100 && v <= 107) {
      cell->background = v - 100 + 8;
    } else if (v == 49) {
      cell->background = -1;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      (v == 38 ? cell->foreground : cell->background) = values[i + 2];
      // An indexed colour, 38;5;n or 48;5;n, takes n as it is and skips its two arguments:
      // "38;5;208" sets foreground 208. Without two arguments after it, 38 or 48 is ignored, as is
      // every code not handled here.
      i += 2;
    }
  }
}

size_t Utf8Length(unsigned char lead) {
  // The lead byte gives the length: below 0xC0 one byte, 0xC0–0xDF two, 0xE0–0xEF three, and four
  // from 0xF0 up.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::string Describe(const EmulatedCell& cell) {
  // Difference messages show a cell this way: "'b' fg 7 bg 4", with " reverse" and " bold"
  // inserted before the colours when set.
  return "'" + cell.text + "'" + (cell.reverse ? " reverse" : "") + (cell.bold ? " bold" : "") +
         " fg " + std::to_string(cell.foreground) + " bg " + std::to_string(cell.background);
}

// The JSON string that starts at `text[at]` (its opening quote), unescaped.
std::string JsonString(const std::string& text, size_t at) {
  std::string out;
  // Reading stops at the first unescaped quote or at the text's end; an escaped quote is taken by
  // the branch below.
  for (size_t i = at + 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char escaped = text[++i];
    if (escaped == 'u' && i + 4 < text.size()) {
      out += Utf8(static_cast<unsigned>(std::strtoul(text.substr(i + 1, 4).c_str(), nullptr, 16)));
      i += 4;
    } else if (escaped == 'n') {
      out += '\n';
    } else {
      out += escaped;
    }
  }
  return out;
}

}  // namespace

// Requires row < rows.size(). Dropping trailing spaces makes rows compare equal whether their
// blanks were drawn or padded.
std::string EmulatedScreen::RowText(size_t row) const {
  std::string text;
  for (const EmulatedCell& cell : rows[row]) text += cell.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

EmulatedScreen SnapshotOf(const VtermScreen& screen) {
  EmulatedScreen out{"libvterm", {}, screen.Cursor()};
  for (int row = 0; row < screen.rows(); ++row) {
    out.rows.emplace_back();
    for (int column = 0; column < screen.columns(); ++column) {
      out.rows.back().push_back(screen.Cell(row, column));
    }
  }
  return out;
}

EmulatedScreen FromTmuxCapture(const std::string& escaped, int columns, int rows,
                               EmulatedCursor cursor) {
  EmulatedScreen out{"tmux", {}, cursor};
  EmulatedCell pen;
  std::vector<EmulatedCell> line;
  // Each turn consumes one escape sequence, one newline or one UTF-8 character.
  for (size_t i = 0; i < escaped.size();) {
    const unsigned char c = static_cast<unsigned char>(escaped[i]);
    if (c == 0x1B && i + 1 < escaped.size() && escaped[i + 1] == '[') {
      // A CSI sequence ends at its first final letter from this set. Only SGR (m) changes the pen;
      // cursor moves and the rest are skipped. When no final letter follows, the rest of the
      // capture is dropped.
      const size_t end = escaped.find_first_of("ABCDEFGHJKLMm", i + 2);
      if (end == std::string::npos) break;
      if (escaped[end] == 'm') ApplySgr(escaped.substr(i + 2, end - i - 2), &pen);
      i = end + 1;
    } else if (c == '\n') {
      // Every newline closes a row, even an empty one: a trailing "\n\n" yields an empty row.
      out.rows.push_back(line);
      line.clear();
      ++i;
    } else {
      const size_t length = Utf8Length(c);
      // Each character takes a copy of the current pen: after ESC[37m ESC[44m, the 'b' gets
      // foreground 7 and background 4.
      EmulatedCell cell = pen;
      cell.text = escaped.substr(i, length);
      line.push_back(cell);
      i += length;
    }
  }
  if (!line.empty()) out.rows.push_back(line);
  // capture-pane drops the blanks at a row's end, coloured or not: their
  // text is known, their looks are not.
  EmulatedCell blank{" "};
  blank.known = false;
  // Short rows are padded and longer ones are left as they are: "  b" in a pane 10 wide gains 7
  // unknown blanks.
  for (auto& row : out.rows) {
    while (static_cast<int>(row.size()) < columns) row.push_back(blank);
  }
  // Rows missing at the bottom are added whole: 3 captured rows in a 4-row pane gain one row of
  // unknown blanks.
  while (static_cast<int>(out.rows.size()) < rows) {
    out.rows.emplace_back(static_cast<size_t>(columns), blank);
  }
  return out;
}

EmulatedScreen FromXtermAnswer(const std::string& answer, std::string* error) {
  EmulatedScreen out{"xterm.js", {}, {}};
  std::istringstream in(answer);
  bool have_cursor = false;
  for (std::string line; std::getline(in, line);) {
    // {"cursor":[4,2,0]} gives column 4, row 2, hidden; the 10 skipped characters are the key and
    // its bracket. A later cursor line overrides an earlier one.
    const size_t cursor = line.find("\"cursor\":[");
    if (cursor != std::string::npos) {
      std::istringstream values(line.substr(cursor + 10));
      char comma = 0;
      int visible = 0;
      values >> out.cursor.column >> comma >> out.cursor.row >> comma >> visible;
      out.cursor.visible = visible != 0;
      have_cursor = !values.fail();
      continue;
    }
    const size_t text = line.find("\"text\":");
    const size_t attrs = line.find("\"attrs\":");
    // Lines lacking either key are skipped. The "row" number is not read, so rows keep the order
    // of their lines.
    if (text == std::string::npos || attrs == std::string::npos) continue;
    // Cells: one "text" character each (a wide one then an empty cell), and
    // "attrs" as fg,bg,flags; per cell, flags 1 bold, 2 reverse.
    const std::string characters = JsonString(line, text + 7);
    const std::string codes = JsonString(line, attrs + 8);
    std::vector<EmulatedCell> row;
    std::istringstream cells(codes);
    size_t at = 0;
    for (std::string code; std::getline(cells, code, ';');) {
      EmulatedCell cell;
      int flags = 0;
      // Every code must yield all three numbers: "-1,-1,3" means default colours with bold and
      // reverse. A single bad cell fails the whole answer.
      if (std::sscanf(code.c_str(), "%d,%d,%d", &cell.foreground, &cell.background, &flags) != 3) {
        *error = "an unreadable cell '" + code + "' in: " + line;
        return EmulatedScreen{"xterm.js", {}, {}};
      }
      cell.bold = (flags & 1) != 0;
      cell.reverse = (flags & 2) != 0;
      // A cell's characters end at the separator U+001F the driver puts
      // between cells.
      const size_t end = characters.find('\x1F', at);
      cell.text = characters.substr(at, end - at);
      // The last cell has no separator, so find gives npos and substr takes the rest; any later
      // cell would then get empty text.
      at = end == std::string::npos ? characters.size() : end + 1;
      row.push_back(cell);
    }
    out.rows.push_back(row);
  }
  if (!have_cursor) {
    *error = "no cursor in the answer: " + answer.substr(0, 400);
    return EmulatedScreen{"xterm.js", {}, {}};
  }
  return out;
}

std::vector<std::string> Differences(const std::string& screen, const EmulatedScreen& a,
                                     const EmulatedScreen& b) {
  std::vector<std::string> out;
  // Messages name b first: Differences("the form", tmux, libvterm) opens with "libvterm against
  // tmux, the form".
  const std::string where = b.emulator + " against " + a.emulator + ", " + screen;
  // With different row counts no rows can be paired, so this is the only difference reported.
  if (a.rows.size() != b.rows.size()) {
    out.push_back(where + ": " + std::to_string(b.rows.size()) + " rows, " + a.emulator + " " +
                  std::to_string(a.rows.size()));
    return out;
  }
  for (size_t row = 0; row < a.rows.size(); ++row) {
    const std::string a_text = a.RowText(row);
    const std::string b_text = b.RowText(row);
    // A text difference is reported once for the row, and its cells are not compared.
    if (a_text != b_text) {
      out.push_back(where + ", row " + std::to_string(row) + ":\n  " + a.emulator + ": '" + a_text +
                    "'\n  " + b.emulator + ": '" + b_text + "'");
      continue;
    }
    // Only the columns both rows have are compared.
    const size_t cells = std::min(a.rows[row].size(), b.rows[row].size());
    for (size_t column = 0; column < cells; ++column) {
      const EmulatedCell& x = a.rows[row][column];
      const EmulatedCell& y = b.rows[row][column];
      // Blanks whose looks tmux does not report match any cell.
      if (!x.known || !y.known) continue;
      if (x.reverse != y.reverse || x.bold != y.bold || x.foreground != y.foreground ||
          x.background != y.background) {
        out.push_back(where + ", row " + std::to_string(row) + " column " + std::to_string(column) +
                      " ('" + a_text + "'): " + a.emulator + " " + Describe(x) + ", " + b.emulator +
                      " " + Describe(y));
        // Only the first differing cell of each row is reported.
        break;
      }
    }
  }
  // After the last column of a row is written the cursor waits there for
  // the next character to wrap: tmux and xterm.js count it one past the
  // row's end, libvterm on the last column, which is where all three show
  // it.
  const int last = a.rows.empty() ? 0 : static_cast<int>(a.rows[0].size()) - 1;
  // The last column comes from a's first row: with 4 columns it is 3, so columns 4 and 3 both
  // compare as 3, while 2 against 3 still differs. Places are compared only when both are known;
  // visibility is always compared.
  const bool place_known = a.cursor.known && b.cursor.known;
  if ((place_known && (a.cursor.row != b.cursor.row ||
                       std::min(a.cursor.column, last) != std::min(b.cursor.column, last))) ||
      a.cursor.visible != b.cursor.visible) {
    // The column is printed before the row: row 2, column 4, hidden reads "(4,2) hidden".
    auto text = [](const EmulatedCursor& c) {
      return "(" + std::to_string(c.column) + "," + std::to_string(c.row) + ")" +
             (c.visible ? " shown" : " hidden");
    };
    out.push_back(where + ", the cursor: " + a.emulator + " " + text(a.cursor) + ", " + b.emulator +
                  " " + text(b.cursor));
  }
  return out;
}

}  // namespace zul::testing
