#include "platform/terminal/terminal_backend.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cp850.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/terminfo.h"

namespace zul {

namespace {

// How long the rest of a key's sequence may take after its ESC, unless the
// user's ESCDELAY says otherwise (as terminal programs allow).
constexpr int kEscDelayMillis = 30;
constexpr int kMaxEscDelayMillis = 10000;
// A paste whose rest does not come within this long has lost its end.
constexpr int kPasteIdleMillis = 1000;
// Pasted text arrives bracketed, so that it is never taken as keys.
constexpr char kPasteOn[] = "\x1B[?2004h";
constexpr char kPasteOff[] = "\x1B[?2004l";
constexpr char kMouseOn[] = "\x1B[?1002h\x1B[?1006h";
constexpr char kMouseOff[] = "\x1B[?1006l\x1B[?1002l";
// The keyboard protocol of the newer terminals is asked about once, at
// start, with the device attributes after it (which every terminal
// answers, so neither answer is ever waited for): only a terminal that
// answers the first gets its keys disambiguated (Esc, Alt and Ctrl with a
// key as CSI u reports), and the mode is popped on every way out.
constexpr char kKeyboardProtocolQuery[] = "\x1B[?u\x1B[c";
constexpr char kKeyboardProtocolPush[] = "\x1B[>1u";
constexpr char kKeyboardProtocolPop[] = "\x1B[<u";
// How long a program that leaves waits for the device attributes' answer;
// a terminal across a slow link answers within it.
constexpr int kAttributesWaitMillis = 300;

// The PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// in the ANSI order of terminals (black, red, green, yellow, blue, ...).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ESCDELAY in milliseconds, 0 to kMaxEscDelayMillis; the default for
// anything else.
int EscDelayFrom(const char* text) {
  if (text == nullptr || *text == '\0') return kEscDelayMillis;
  int value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kEscDelayMillis;
    value = value * 10 + (*c - '0');
    if (value > kMaxEscDelayMillis) return kEscDelayMillis;
  }
  return value;
}

// The notice's words in lines of at most `width` columns (a word longer than
// a line is cut), at most `rows` lines.
std::vector<std::string> NoticeLines(std::string_view text, int width, int rows) {
  const size_t columns = static_cast<size_t>(std::max(width, 1));
  const size_t most = static_cast<size_t>(std::max(rows, 1));
  std::vector<std::string> lines;
  std::string line;
  size_t pos = 0;
  while (pos < text.size() && lines.size() < most) {
    const size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find(' ', start), text.size());
    std::string_view word = text.substr(start, end - start);
    pos = end;
    while (!word.empty() && lines.size() < most) {
      if (line.empty()) {
        const size_t take = std::min(word.size(), columns);
        line.assign(word.substr(0, take));
        word.remove_prefix(take);
      } else if (line.size() + 1 + word.size() <= columns) {
        line += ' ';
        line.append(word);
        word = {};
      }
      if (!word.empty()) {
        lines.push_back(std::move(line));
        line.clear();
      }
    }
  }
  if (!line.empty() && lines.size() < most) lines.push_back(std::move(line));
  return lines;
}

std::string Base64(std::string_view data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(data[i]) << 16 |
                       static_cast<uint8_t>(data[i + 1]) << 8 | static_cast<uint8_t>(data[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i < data.size()) {
    uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<uint8_t>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::unique_ptr<TerminalBackend> TerminalBackend::Open(std::string* error) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open the terminal /dev/tty: ") + std::strerror(errno);
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  std::unique_ptr<TerminalBackend> backend(new TerminalBackend(fd, true));
  backend->SetEscDelay(EscDelayFrom(std::getenv("ESCDELAY")));
  backend->charset_ = TerminalCharset::FromCodeset(TerminalCharset::LocaleCodeset());
  if (!backend->Init(term ? term : "", error)) return nullptr;
  return backend;
}

std::unique_ptr<TerminalBackend> TerminalBackend::OpenOn(int fd, const std::string& term,
                                                         std::string* error,
                                                         std::string_view codeset) {
  std::unique_ptr<TerminalBackend> backend(new TerminalBackend(fd, false));
  backend->charset_ = TerminalCharset::FromCodeset(codeset);
  if (!backend->Init(term, error)) return nullptr;
  return backend;
}

TerminalBackend::TerminalBackend(int fd, bool own_fd) : fd_(fd), own_fd_(own_fd) {}

TerminalBackend::~TerminalBackend() {
  Leave();
  // Once the terminal is back, so that the line stays on it.
  static bool told = false;
  if (const std::string notice = charset_.UnknownNotice(); !notice.empty() && !told) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, notice.c_str());
    told = true;
  }
  if (handlers_installed_) terminal_signals::Remove();
  if (own_fd_) ::close(fd_);
}

void TerminalBackend::SetEscDelay(int milliseconds) {
  esc_delay_ = std::clamp(milliseconds, 0, kMaxEscDelayMillis);
}

std::string TerminalBackend::Cap(const char* name, const char* fallback) {
  std::string value = terminfo::String(name);
  return value.empty() ? fallback : value;
}

std::string TerminalBackend::CursorAddress(int row, int column) {
  if (have_terminfo_ && !cup_.empty()) return terminfo::Expand(cup_, row, column);
  char text[32];
  std::snprintf(text, sizeof text, "\x1B[%d;%dH", row + 1, column + 1);
  return text;
}

void TerminalBackend::LoadCapabilities(const std::string& type) {
  cup_ = terminfo::String("cup");
  sgr0_ = Cap("sgr0", "\x1B[m");
  bold_ = Cap("bold", "\x1B[1m");
  civis_ = Cap("civis", "\x1B[?25l");
  cnorm_ = Cap("cnorm", "\x1B[?25h");
  clear_ = Cap("clear", "\x1B[H\x1B[2J");
  bel_ = Cap("bel", "\a");
  const std::string smcup = terminfo::String("smcup");
  const std::string rmcup = terminfo::String("rmcup");
  enter_ = smcup;

  // The cursor's shape: terminfo's Ss, or the DECSCUSR of the xterm family
  // (2 steady block, 4 steady underline). Ss of that form goes back to the
  // terminal's own shape with 0, which the user may have chosen; Se often
  // forces a block instead.
  const bool xterm_like =
      type.find("xterm") != std::string::npos || type.find("screen") != std::string::npos ||
      type.find("tmux") != std::string::npos || type.find("rxvt") != std::string::npos;
  const std::string ss = terminfo::String("Ss");
  shape_seq_ = {};
  if (!ss.empty() && ss.find(" q") == std::string::npos) {
    shape_seq_[static_cast<int>(CursorShape::kDefault)] = terminfo::String("Se");
    shape_seq_[static_cast<int>(CursorShape::kBlock)] = terminfo::Expand(ss, 2);
    shape_seq_[static_cast<int>(CursorShape::kUnderline)] = terminfo::Expand(ss, 4);
  } else if (!ss.empty() || xterm_like) {
    shape_seq_ = {"\x1B[0 q", "\x1B[2 q", "\x1B[4 q"};
  }
  leave_ = std::string(kPasteOff) + kMouseOff + sgr0_ + cnorm_ +
           shape_seq_[static_cast<int>(CursorShape::kDefault)] + rmcup;

  const int colours = have_terminfo_ ? terminfo::Number("colors") : 16;
  const std::string setaf = terminfo::String("setaf");
  const std::string setab = terminfo::String("setab");
  auto colour = [&](const std::string& cap, int base, int n) {
    if (!cap.empty()) return terminfo::Expand(cap, n);
    char text[16];
    std::snprintf(text, sizeof text, "\x1B[%dm", n < 8 ? base + n : base + 60 + n - 8);
    return std::string(text);
  };
  for (int a = 0; a < 256; ++a) {
    const int fg = a & 15, bg = a >> 4;
    const int ansi_fg = kPcToAnsi[fg & 7] + (fg & 8);
    const int ansi_bg = kPcToAnsi[bg & 7] + (bg & 8);
    std::string seq = sgr0_;
    if (colours >= 16) {
      seq += colour(setaf, 30, ansi_fg) + colour(setab, 40, ansi_bg);
    } else {
      if (fg & 8) seq += bold_;
      seq += colour(setaf, 30, ansi_fg & 7) + colour(setab, 40, ansi_bg & 7);
    }
    attr_seq_[a] = seq;
  }

  // The keys of the terminal's description, before the built-in forms.
  static constexpr struct {
    const char* name;
    uint16_t key;
  } kKeys[] = {
      {"kf1", 0x3B00},   {"kf2", 0x3C00},   {"kf3", 0x3D00},   {"kf4", 0x3E00},  {"kf5", 0x3F00},
      {"kf6", 0x4000},   {"kf7", 0x4100},   {"kf8", 0x4200},   {"kf9", 0x4300},  {"kf10", 0x4400},
      {"kf11", 0x8500},  {"kf12", 0x8600},  {"khome", 0x4700}, {"kend", 0x4F00}, {"kpp", 0x4900},
      {"knp", 0x5100},   {"kich1", 0x5200}, {"kdch1", 0x5300}, {"kcbt", 0x0F00}, {"kcuu1", 0x4800},
      {"kcud1", 0x5000}, {"kcub1", 0x4B00}, {"kcuf1", 0x4D00}, {"kb2", 0x4C00},
  };
  for (const auto& k : kKeys) {
    const std::string sequence = terminfo::String(k.name);
    // Only escape sequences: a one-byte key must stay what it is. The
    // arrows' application-mode forms (ESC O A) are not taken: the cursor
    // keys are put in normal mode, where ESC O A is Ctrl+Up (PuTTY).
    const bool application_arrow = sequence.size() == 3 && sequence.compare(0, 2, "\x1BO") == 0 &&
                                   sequence[2] >= 'A' && sequence[2] <= 'D';
    if (sequence.size() > 1 && sequence[0] == '\x1B' && !application_arrow) {
      decoder_.AddSequence(sequence, k.key);
    }
  }
  ConfigureKeys(type);
  mouse_buttons_ = (!terminfo::String("kmous").empty() || xterm_like) ? 2 : 0;
  LoadCharset();
}

void TerminalBackend::LoadCharset() {
  decoder_.SetCharset(charset_);
  // The line-drawing set is for sets without lines of their own, on
  // terminals that say how to switch to it.
  const auto without_delays = [](std::string cap) {
    for (size_t at; (at = cap.find("$<")) != std::string::npos;) {
      const size_t end = cap.find('>', at);
      cap.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return cap;
  };
  smacs_ = without_delays(terminfo::String("smacs"));
  rmacs_ = without_delays(terminfo::String("rmacs"));
  const bool line_drawing = !charset_.IsUtf8() && !smacs_.empty() && !rmacs_.empty();
  const std::string acsc = line_drawing ? terminfo::String("acsc") : "";
  for (int a = 0; a < 256; ++a) {
    bool in_set = false;
    glyph_[a] = TerminalGlyph(charset_, acsc, static_cast<uint8_t>(a), &in_set);
    glyph_line_drawing_[a] = in_set;
  }
  if (acsc.empty()) return;
  // The set is switched off before every change of colours (PutCell), so
  // an sgr0 that also switches it off would only repeat it.
  if (const size_t at = sgr0_.find(rmacs_); at != std::string::npos) {
    std::string plain = sgr0_;
    plain.erase(at, rmacs_.size());
    for (std::string& seq : attr_seq_) seq.replace(0, sgr0_.size(), plain);
    sgr0_ = plain;
  }
  // Some terminals must be told once which set the switch selects; and
  // one left in the line-drawing set (a program ended by a signal in the
  // middle of a frame) shows letters in its place until it is switched off.
  enter_ += without_delays(terminfo::String("enacs")) + rmacs_;
  if (leave_.find(rmacs_) == std::string::npos) leave_ += rmacs_;
}

void TerminalBackend::AppendGlyph(uint8_t ch) {
  const bool in_set = glyph_line_drawing_[ch];
  if (in_set && !line_drawing_on_) out_ += smacs_;
  if (!in_set && line_drawing_on_) out_ += rmacs_;
  line_drawing_on_ = in_set;
  out_ += glyph_[ch];
}

void TerminalBackend::EndLineDrawing() {
  if (!line_drawing_on_) return;
  out_ += rmacs_;
  line_drawing_on_ = false;
}

void TerminalBackend::ConfigureKeys(const std::string& type) {
  // Normal cursor keys (ESC [ A) and a numeric keypad, whatever a program
  // before left.
  keys_normal_ = terminfo::String("rmkx");
  if (keys_normal_.find("\x1B[?1l") == std::string::npos) keys_normal_.insert(0, "\x1B[?1l");
  if (keys_normal_.find("\x1B>") == std::string::npos) keys_normal_ += "\x1B>";
  // ESC [ M to ESC [ { are the SCO keyboard's function keys only where the
  // terminal's type says so (scoansi, putty-sco): elsewhere ESC [ M is a
  // mouse report and ESC [ P to S are F1 to F4.
  decoder_.SetScoKeys(type.find("sco") != std::string::npos);
  decoder_.SetEighthBitAlt(terminfo::Flag("km"));
}

void TerminalBackend::ArmRestore() {
  terminal_signals::TerminalModes modes;
  modes.fd = fd_;
  modes.saved = saved_;
  modes.raw = raw_;
  const std::string leave = (keyboard_protocol_ ? kKeyboardProtocolPop : "") + leave_;
  const std::string enter = enter_armed_ + (keyboard_protocol_ ? kKeyboardProtocolPush : "");
  modes.leave = leave;
  modes.enter = enter;
  terminal_signals::Arm(modes);
}

void TerminalBackend::UseKeyboardProtocol() {
  if (keyboard_protocol_ || !entered_) return;
  keyboard_protocol_ = true;
  out_ += kKeyboardProtocolPush;
  ArmRestore();
}

bool TerminalBackend::Init(const std::string& term, std::string* error) {
  if (!::isatty(fd_)) {
    *error = "not a terminal";
    if (own_fd_) ::close(fd_);
    own_fd_ = false;
    return false;
  }
  if (::tcgetattr(fd_, &saved_) != 0) {
    *error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  // The screen is drawn by placing the cursor: a terminal that cannot (no
  // type, "dumb", a printing terminal) would show a heap of escape codes.
  if (term.empty()) {
    *error =
        "TERM is not set: it must name the terminal's type (xterm-256color, linux, screen, ...)";
    return false;
  }
  have_terminfo_ = terminfo::Load(term, fd_);
  if (term == "dumb" || (have_terminfo_ && terminfo::String("cup").empty())) {
    *error = "the terminal type \"" + term +
             "\" cannot place the cursor, and the screen needs it: run the program in a "
             "full-screen terminal and let TERM name its type (xterm-256color, linux, screen, ...)";
    return false;
  }
  LoadCapabilities(term);
  UpdateSize();
  terminal_signals::Install();
  handlers_installed_ = true;
  Enter();
  return true;
}

void TerminalBackend::Enter() {
  struct termios raw = saved_;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // Ctrl+C and Ctrl+Y are keys of the system (copy, clear): Ctrl+\ still
  // ends the program and Ctrl+Z suspends it, each giving the terminal back.
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  raw_ = raw;
  enter_armed_ = enter_ + keys_normal_ + kPasteOn + sgr0_ + clear_;

  // Arm the restoration before the terminal is changed.
  ArmRestore();

  ::tcsetattr(fd_, TCSADRAIN, &raw);

  out_ += enter_armed_;
  if (keyboard_protocol_) out_ += kKeyboardProtocolPush;
  if (!keyboard_protocol_asked_) {
    out_ += kKeyboardProtocolQuery;
    keyboard_protocol_asked_ = true;
  }
  mouse_sent_ = false;  // SendPending asks for reports again when wanted
  shown_valid_ = false;
  free_valid_ = false;
  notice_shown_ = false;
  attr_ = -1;
  cursor_row_ = cursor_column_ = -1;
  cursor_visible_ = -1;
  cursor_shape_ = CursorShape::kDefault;  // as the terminal was given to us
  entered_ = true;
  SendPending();
}

void TerminalBackend::Leave() {
  if (!entered_) return;
  entered_ = false;
  SendPending();
  AwaitAttributesAnswer();
  terminal_signals::GiveBack();
  mouse_sent_ = false;
}

bool TerminalBackend::UpdateSize() {
  struct winsize size {};
  int rows = kScreenRows, cols = kScreenColumns;
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    cols = size.ws_col;
  }
  const bool changed = rows != term_rows_ || cols != term_columns_;
  term_rows_ = rows;
  term_columns_ = cols;
  too_small_ = rows < kMinTerminalRows || cols < kMinTerminalColumns;
  return changed;
}

void TerminalBackend::HandleResize() {
  const bool continued = terminal_signals::Take().continued;
  if (!UpdateSize() && !continued) return;
  if (continued) {
    // The terminal was given back during a stop and has been taken again
    // with a cleared screen, in its own modes.
    mouse_sent_ = false;
    cursor_visible_ = -1;
    cursor_shape_ = CursorShape::kDefault;
  }
  shown_valid_ = false;
  notice_shown_ = false;
  attr_ = -1;
  cursor_row_ = cursor_column_ = -1;
  free_valid_ = false;
  SetClickArea();
  if (free_mode_) {
    // Its owner draws it again at the new size; meanwhile what fits.
    RenderFree(free_model_, true);
  } else if (too_small_) {
    DrawNotice();
  } else if (have_model_) {
    Render(model_, true);
  }
  SendPending();
}

void TerminalBackend::DrawNotice() {
  // In the program's language, on as many lines as the terminal needs.
  const std::string text =
      notice_ + " " + std::to_string(term_columns_) + " x " + std::to_string(term_rows_);
  out_ += sgr0_ + clear_;
  const std::vector<std::string> lines = NoticeLines(text, term_columns_, term_rows_);
  for (size_t i = 0; i < lines.size(); ++i) {
    out_ += CursorAddress(static_cast<int>(i), 0);
    for (const char c : lines[i]) AppendGlyph(static_cast<uint8_t>(c));
  }
  shown_valid_ = false;
  attr_ = -1;
  cursor_row_ = cursor_column_ = -1;
  cursor_visible_ = -1;
  notice_shown_ = true;
}

void TerminalBackend::SetTooSmallNotice(std::string_view text) {
  notice_ = std::string(text);
  if (notice_shown_ && entered_) {
    DrawNotice();
    SendPending();
  }
}

void TerminalBackend::MoveTo(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  out_ += CursorAddress(row - 1, column - 1);
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalBackend::PutCell(int row, int column, ScreenCell cell, int width) {
  MoveTo(row, column);
  if (cell.attr != attr_) {
    EndLineDrawing();  // some terminals' sgr0 ends it, and it must be known
    out_ += attr_seq_[cell.attr];
    attr_ = cell.attr;
  }
  AppendGlyph(cell.ch);
  // After the last column the terminal's cursor position is uncertain.
  cursor_column_ = column < width ? column + 1 : -1;
}

void TerminalBackend::PlaceCursor(bool visible, int row, int column) {
  if (visible) {
    MoveTo(row, column);
    if (cursor_visible_ != 1) out_ += cnorm_;
  } else if (cursor_visible_ != 0) {
    out_ += civis_;
  }
  cursor_visible_ = visible ? 1 : 0;
}

void TerminalBackend::Render(const ScreenFrame& frame, bool full) {
  if (full) {
    out_ += sgr0_ + clear_;
    attr_ = -1;
    cursor_row_ = cursor_column_ = -1;
  }
  view_ = ChooseScreenView(term_rows_,
                           {focus_top_, focus_bottom_, frame.cursor_visible, frame.cursor_row});
  SetClickArea();
  // Compared by the terminal's rows, so that a view moved by a row sends
  // only the cells that differ on the terminal.
  for (int row = 1; row <= view_.rows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell cell = frame.At(row + view_.offset, column);
      if (!full && shown_valid_ && shown_.At(row, column) == cell) continue;
      shown_.At(row, column) = cell;
      PutCell(row, column, cell, kScreenColumns);
    }
  }
  shown_valid_ = true;
  const int cursor_row = frame.cursor_row - view_.offset;
  PlaceCursor(frame.cursor_visible && cursor_row >= 1 && cursor_row <= view_.rows, cursor_row,
              frame.cursor_column);
  if (frame.cursor_shape != cursor_shape_) {
    out_ += shape_seq_[static_cast<int>(frame.cursor_shape)];
    cursor_shape_ = frame.cursor_shape;
  }
}

void TerminalBackend::RenderFree(const FreeFrame& frame, bool full) {
  const bool same_size =
      free_valid_ && free_shown_.rows == frame.rows && free_shown_.columns == frame.columns;
  if (full || !same_size) {
    out_ += sgr0_ + clear_;
    attr_ = -1;
    cursor_row_ = cursor_column_ = -1;
    full = true;
  }
  const int rows = std::min(frame.rows, term_rows_);
  const int columns = std::min(frame.columns, term_columns_);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const ScreenCell cell = frame.At(row, column);
      if (!full && free_shown_.At(row, column) == cell) continue;
      PutCell(row, column, cell, term_columns_);
    }
  }
  free_shown_ = frame;
  free_valid_ = true;
  const bool cursor_in = frame.cursor_row >= 1 && frame.cursor_row <= rows &&
                         frame.cursor_column >= 1 && frame.cursor_column <= columns;
  PlaceCursor(frame.cursor_visible && cursor_in, frame.cursor_row, frame.cursor_column);
}

void TerminalBackend::SetFocusRows(int top, int bottom) {
  focus_top_ = top;
  focus_bottom_ = bottom;
}

void TerminalBackend::SetClickArea() {
  if (free_mode_) {
    decoder_.SetClickArea(term_rows_, term_columns_);
  } else {
    decoder_.SetClickArea(too_small_ ? 0 : view_.rows, kScreenColumns);
  }
}

bool TerminalBackend::NextEvent(InputEvent* event, bool take_incomplete) {
  if (!NextDecoded(event, take_incomplete)) return false;
  // A free frame is the terminal's own size: its positions are the terminal's.
  if (event->type == InputEvent::Type::kMouse && !free_mode_) {
    event->row = static_cast<int16_t>(event->row + view_.offset);
  }
  return true;
}

void TerminalBackend::PresentFree(const FreeFrame& frame) {
  if (terminal_signals::Pending()) HandleResize();
  free_model_ = frame;
  free_mode_ = true;
  SetClickArea();
  shown_valid_ = false;  // the model is drawn whole when it comes back
  RenderFree(frame, false);
  SendPending();
}

void TerminalBackend::TerminalSize(int* rows, int* columns) {
  if (terminal_signals::Pending()) HandleResize();
  *rows = term_rows_;
  *columns = term_columns_;
}

void TerminalBackend::Present(const ScreenFrame& frame, bool full) {
  if (terminal_signals::Pending()) HandleResize();
  if (free_mode_) {
    free_mode_ = false;
    free_valid_ = false;
    notice_shown_ = false;
    full = true;
  }
  SetClickArea();
  model_ = frame;
  have_model_ = true;
  if (!too_small_) {
    Render(frame, full || !shown_valid_);
  } else if (!notice_shown_) {
    DrawNotice();
  }
  SendPending();
}

void TerminalBackend::SendPending() {
  // Given back for a stop, the terminal is the shell's; the screen is drawn
  // whole when it is taken again.
  if (terminal_signals::GivenBackForStop()) {
    out_.clear();
    line_drawing_on_ = false;
    return;
  }
  EndLineDrawing();  // never left on for whatever comes between writes
  if (entered_ && mouse_on_ != mouse_sent_) {
    out_ += mouse_on_ ? kMouseOn : kMouseOff;
    mouse_sent_ = mouse_on_;
  }
  if (out_.empty()) return;
  size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    ++writes_;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) {
        struct pollfd p = {fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
      continue;
    }
    if (n <= 0) {
      out_.clear();
      if (entered_) terminal_signals::EndAsHangUp();  // the terminal is gone
      break;
    }
    done += static_cast<size_t>(n);
  }
  bytes_written_ += static_cast<int64_t>(done);
  out_.clear();
}

void TerminalBackend::AwaitAttributesAnswer() {
  // Every terminal answers the device attributes asked at start; an answer
  // still on its way when the program gives the terminal back would be
  // read by the shell as typed text ("1;2c" at its prompt). A program that
  // ends at once (nothing set up) leaves before it arrives: wait a moment
  // for it, reading it into the decoder, where it is dropped.
  if (!keyboard_protocol_asked_ || attributes_awaited_ || decoder_.AttributesAnswered()) return;
  attributes_awaited_ = true;  // a terminal that never answers costs one wait
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t deadline = now.tv_sec * 1000 + now.tv_nsec / 1000000 + kAttributesWaitMillis;
  for (;;) {
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t left = deadline - (now.tv_sec * 1000 + now.tv_nsec / 1000000);
    if (left <= 0 || !ReadInput(static_cast<int>(left)) || decoder_.AttributesAnswered()) return;
  }
}

bool TerminalBackend::ReadInput(int milliseconds) {
  struct pollfd p = {fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, milliseconds);
  if (ready <= 0) return false;
  // In raw mode there is no end-of-file key: the end of input, or an error,
  // means the terminal has gone (its window closed, the connection lost).
  if (!(p.revents & POLLIN)) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_signals::EndAsHangUp();
    return false;
  }
  char buffer[512];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) terminal_signals::EndAsHangUp();
  decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
  return true;
}

bool TerminalBackend::PollInput(InputEvent* event) {
  SendPending();
  if (terminal_signals::Pending()) HandleResize();
  while (ReadInput(0)) {
  }
  if (NextEvent(event)) return true;
  if (!decoder_.HasPending()) return false;
  // The start of a sequence: wait a moment for the rest, then take it as
  // it stands (a lone Esc). The rest of a paste may take longer.
  while (ReadInput(decoder_.InPaste() ? kPasteIdleMillis : esc_delay_)) {
    if (NextEvent(event)) return true;
  }
  return NextEvent(event, true);
}

bool TerminalBackend::NextDecoded(InputEvent* event, bool take_incomplete) {
  const bool got = decoder_.Next(event, take_incomplete);
  if (decoder_.TakeKeyboardProtocolAnswer()) {
    UseKeyboardProtocol();
    SendPending();
  }
  return got;
}

void TerminalBackend::WaitForInput(int milliseconds) {
  SendPending();
  if (terminal_signals::Pending()) {
    HandleResize();
    return;
  }
  if (decoder_.HasPending()) return;
  struct pollfd p = {fd_, POLLIN, 0};
  // A resize or a continue after a stop interrupts the wait.
  if (::poll(&p, 1, milliseconds < 0 ? 0 : milliseconds) > 0 && !(p.revents & POLLIN) &&
      (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    terminal_signals::EndAsHangUp();  // the terminal has gone
  }
  if (terminal_signals::Pending()) HandleResize();
}

void TerminalBackend::SetMouseReporting(bool on) {
  // Sent with the next batch, and only when it differs from what the
  // terminal has: the key reader turns reports off after every key and on
  // again before the next, which would otherwise cost two sequences a key.
  mouse_on_ = on;
}

void TerminalBackend::Beep() { out_ += bel_; }

void TerminalBackend::SetClipboard(std::string_view text) {
  clipboard_ = std::string(text);
  // In the terminal's set, as the text it pastes back.
  std::string bytes;
  for (const char c : text) {
    const char32_t cp = Cp850ToUnicode(static_cast<uint8_t>(c));
    if (charset_.IsUtf8()) {
      AppendUtf8(cp, &bytes);
    } else {
      charset_.Append(cp, &bytes);
    }
  }
  EndLineDrawing();
  out_ += "\x1B]52;c;" + Base64(bytes) + "\a";
}

void TerminalBackend::Suspend() {
  Leave();
  terminal_signals::LendToChild(true);
}

void TerminalBackend::Resume() {
  terminal_signals::LendToChild(false);
  if (entered_) return;
  UpdateSize();
  Enter();
}

}  // namespace zul
