/*
 * Turns a program's screen log into the cells a terminal should show for each logged screen.
 * ReadScreenLog splits the log into whole records, each tagged with the terminal type and codeset
 * from the latest "terminal" line before it. ExpectedScreen parses a record's header and its hex
 * rows. It passes each byte and attribute through CellOf, which uses the glyph tables and colour
 * count from TerminalOf. TerminalOf loads each type-and-codeset pair once and keeps it for the
 * rest of the process.
 */
#include "tests/emulators/model_screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_charset.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminfo.h"

namespace zul::testing {

namespace {

// The PC colour order in the ANSI order of terminals.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The DEC line-drawing set, as a terminal shows its characters 0x60-0x7E.
const char* const kDecGraphics[] = {
    "\u25C6", "\u2592", "\u2409", "\u240C", "\u240D", "\u240A", "\u00B0", "\u00B1",
    "\u2424", "\u240B", "\u2518", "\u2510", "\u250C", "\u2514", "\u253C", "\u23BA",
    "\u23BB", "\u2500", "\u23BC", "\u23BD", "\u251C", "\u2524", "\u2534", "\u252C",
    "\u2502", "\u2264", "\u2265", "\u03C0", "\u2260", "\u00A3", "\u00B7"};

// What a terminal of one type and set is sent for each code page 850 byte,
// and how many colours it has.
struct Terminal {
  TerminalCaps caps;
  TerminalCharset charset;
  int colours = 16;
};

const Terminal& TerminalOf(const std::string& term, const std::string& codeset) {
  // Keyed by "term codeset"; the unique_ptr keeps each Terminal at a fixed address, so returned
  // references stay valid as the map grows.
  static std::map<std::string, std::unique_ptr<Terminal>> loaded;
  std::unique_ptr<Terminal>& terminal = loaded[term + " " + codeset];
  if (!terminal) {
    terminal = std::make_unique<Terminal>();
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const bool have_terminfo = terminfo::Load(term, fd);
    terminal->charset = TerminalCharset::FromCodeset(codeset);
    TerminalInputDecoder decoder;
    terminal->caps = LoadTerminalCaps(term, have_terminfo, terminal->charset, &decoder);
    // With no terminfo entry the colour count stays at 16, the same as the field's default.
    terminal->colours = have_terminfo ? terminfo::Number("colors") : 16;
    // The /dev/null descriptor is only needed while loading; a failed open (negative fd) is not
    // closed.
    if (fd >= 0) ::close(fd);
  }
  return *terminal;
}

// The text a terminal shows for the byte `ch` as the program sends it.
std::string Glyph(const Terminal& terminal, uint8_t ch) {
  const std::string& sent = terminal.caps.glyph[ch];
  // For line-drawing glyphs the first byte sent picks the DEC character, e.g. 'q' (0x71) gives
  // index 0x11, U+2500. An empty glyph becomes ' ', which is outside 0x60-0x7E, so the empty
  // string itself is returned.
  if (terminal.caps.glyph_line_drawing[ch]) {
    const unsigned char c = sent.empty() ? ' ' : static_cast<unsigned char>(sent[0]);
    return c >= 0x60 && c <= 0x7E ? kDecGraphics[c - 0x60] : sent;
  }
  if (terminal.charset.IsUtf8()) return sent;
  std::string text;
  // Each byte of a non-UTF-8 charset is decoded to its character and re-encoded, so every returned
  // glyph is UTF-8.
  for (const char byte : sent) text += Utf8(terminal.charset.Decode(static_cast<uint8_t>(byte)));
  return text;
}

EmulatedCell CellOf(const Terminal& terminal, uint8_t ch, uint8_t attr) {
  EmulatedCell cell;
  cell.text = Glyph(terminal, ch);
  // Low nibble is the foreground, high nibble the background. For attr 0x1E, fg 14 gives
  // kPcToAnsi[6]+8 = 11 and bg 1 gives 4.
  const int fg = attr & 15, bg = attr >> 4;
  const int ansi_fg = kPcToAnsi[fg & 7] + (fg & 8);
  const int ansi_bg = kPcToAnsi[bg & 7] + (bg & 8);
  if (terminal.colours >= 16) {
    cell.foreground = ansi_fg;
    cell.background = ansi_bg;
  } else {
    // On an 8-colour terminal a bright foreground becomes bold with its base colour (11 gives bold
    // 3); a bright background just loses its bright bit.
    cell.bold = (fg & 8) != 0;
    cell.foreground = ansi_fg & 7;
    cell.background = ansi_bg & 7;
  }
  return cell;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One row line of a record: `columns` characters and attributes.
bool ReadRow(const std::string& line, size_t columns, std::string* chars, std::string* attrs) {
  // A row is 2·columns hex digits of characters, a ':', then 2·columns of attributes, e.g.
  // "4142:0717" for two columns. Only lowercase hex is accepted, and the outputs may hold a
  // partial row on failure.
  if (line.size() != columns * 4 + 1 || line[columns * 2] != ':') return false;
  chars->clear();
  attrs->clear();
  for (size_t i = 0; i < columns * 2; i += 2) {
    const int c[4] = {HexDigit(line[i]), HexDigit(line[i + 1]), HexDigit(line[columns * 2 + 1 + i]),
                      HexDigit(line[columns * 2 + 2 + i])};
    for (const int d : c) {
      if (d < 0) return false;
    }
    *chars += static_cast<char>(c[0] << 4 | c[1]);
    *attrs += static_cast<char>(c[2] << 4 | c[3]);
  }
  return true;
}

}  // namespace

std::vector<LoggedScreen> ReadScreenLog(const std::string& log) {
  std::vector<LoggedScreen> out;
  std::string term, codeset;
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    // A last line without its newline is not read.
    if (end == std::string::npos) break;
    const std::string line = log.substr(at, end - at);
    if (line.rfind("terminal ", 0) == 0) {
      std::istringstream words(line.substr(9));
      words >> term >> codeset;
      at = end + 1;
      continue;
    }
    if (line.rfind("screen ", 0) != 0) {
      at = end + 1;
      continue;
    }
    // The record runs from its "screen" line through "\nend\n"; close+5 steps past "end\n". With
    // no end marker the partly written record is dropped and reading stops.
    const size_t close = log.find("\nend\n", at);
    if (close == std::string::npos) break;
    out.push_back({term, codeset, log.substr(at, close + 5 - at)});
    at = close + 5;
  }
  return out;
}

bool IsNotice(const LoggedScreen& screen) {
  // " notice " counts only on the header line, before the first newline.
  return screen.record.find(" notice ") != std::string::npos &&
         screen.record.find(" notice ") < screen.record.find('\n');
}

bool ExpectedScreen(const LoggedScreen& screen, EmulatedScreen* out, std::string* error) {
  std::istringstream in(screen.record);
  std::string head;
  std::getline(in, head);
  int columns = 0, rows = 0, first = 0, last = 0, frame_columns = 0, frame_rows = 0;
  int cursor_row = 0, cursor_column = 0;
  char kind[8] = {}, shown[8] = {};
  // Model header: "screen WxH model view F-L cursor R,C shown"; free header: "screen WxH free
  // FWxFH cursor R,C shown". %7s fits the 8-byte buffers.
  const bool model =
      std::sscanf(head.c_str(), "screen %dx%d model view %d-%d cursor %d,%d %7s", &columns, &rows,
                  &first, &last, &cursor_row, &cursor_column, shown) == 7;
  const bool free_frame =
      !model &&
      std::sscanf(head.c_str(), "screen %dx%d %7s %dx%d cursor %d,%d %7s", &columns, &rows, kind,
                  &frame_columns, &frame_rows, &cursor_row, &cursor_column, shown) == 8 &&
      std::string(kind) == "free";
  if ((!model && !free_frame) || columns < 1 || rows < 1 || columns > 1000 || rows > 1000) {
    *error = "not a screen of cells: " + head;
    return false;
  }
  if (model) {
    // Model frames are always 80x25.
    frame_columns = 80;
    frame_rows = 25;
  }
  const Terminal& terminal = TerminalOf(screen.term, screen.codeset);
  // Beyond the frame the terminal keeps the blanks of its clearing, in its
  // own colours.
  EmulatedCell blank{" "};
  *out = EmulatedScreen{"the program", {}, {}};
  out->rows.assign(static_cast<size_t>(rows), std::vector<EmulatedCell>(columns, blank));
  // The terminal row each frame row is shown on (0-based), or -1.
  auto shown_on = [&](int frame_row) {
    // In a model, frame rows first..last map to terminal rows from 0 (first=3, frame row 5 gives
    // row 2). In a free frame, row 1 maps to row 0. Rows past the terminal's height give -1.
    const int row = model ? frame_row - first : frame_row - 1;
    return model && (frame_row < first || frame_row > last) ? -1 : (row < rows ? row : -1);
  };
  std::string line, chars, attrs;
  for (int frame_row = 1; frame_row <= frame_rows; ++frame_row) {
    // Every frame row is read, hidden or not, because the rows are consecutive lines; any bad row
    // fails the whole record.
    if (!std::getline(in, line) ||
        !ReadRow(line, static_cast<size_t>(frame_columns), &chars, &attrs)) {
      *error = "row " + std::to_string(frame_row) + " cannot be read: " + head;
      return false;
    }
    const int row = shown_on(frame_row);
    if (row < 0) continue;
    // Frame columns past the terminal width are clipped; terminal columns past the frame keep the
    // blank.
    for (int column = 0; column < frame_columns && column < columns; ++column) {
      out->rows[row][column] = CellOf(terminal, static_cast<uint8_t>(chars[column]),
                                      static_cast<uint8_t>(attrs[column]));
    }
  }
  // The record's cursor is 1-based; it is known only when its row is shown and its column lies
  // inside both the terminal and the frame.
  const int row = shown_on(cursor_row);
  const bool in_sight =
      row >= 0 && cursor_column >= 1 && cursor_column <= columns && cursor_column <= frame_columns;
  out->cursor.row = row;
  out->cursor.column = cursor_column - 1;
  out->cursor.visible = in_sight && std::string(shown) == "shown";
  out->cursor.known = in_sight;
  return true;
}

}  // namespace zul::testing
