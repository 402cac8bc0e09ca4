#include "platform/terminal_backend.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cp850.h"
#include "platform/terminfo.h"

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

// The PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// in the ANSI order of terminals (black, red, green, yellow, blue, ...).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The restoration a signal handler performs, and what it needs to take the
// terminal again after a stop. Signal handlers can reach only process-wide
// data, so this is the one mutable global of the backend; it holds a copy of
// everything needed, written before it is armed.
struct RestoreState {
  int fd = -1;
  struct termios saved {};
  struct termios raw {};
  char sequence[512] = {};
  size_t length = 0;
  char enter[512] = {};
  size_t enter_length = 0;
  // The backend has the terminal (and a signal must give it back).
  volatile sig_atomic_t armed = 0;
  // It was given back for a stop and is taken again on continuing.
  volatile sig_atomic_t stopped = 0;
};
RestoreState g_restore;
volatile sig_atomic_t g_resized = 0;
// The terminal was taken again after a stop: the screen must be drawn whole.
volatile sig_atomic_t g_continued = 0;
// While a child process has the terminal, Ctrl+C and Ctrl+\ are its own: the
// program waiting for it does not stop.
volatile sig_atomic_t g_child_running = 0;
bool g_atexit_registered = false;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT};
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];
struct sigaction g_previous_winch;
struct sigaction g_previous_tstp;
struct sigaction g_previous_cont;

// Async-signal-safe: write() only.
void WriteAll(int fd, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Async-signal-safe: write() and tcsetattr() only.
void RestoreTerminal() {
  if (!g_restore.armed) return;
  g_restore.armed = 0;
  WriteAll(g_restore.fd, g_restore.sequence, g_restore.length);
  ::tcsetattr(g_restore.fd, TCSADRAIN, &g_restore.saved);
}

// Takes the terminal again after a stop (given back by OnStop, or left as it
// was by a SIGSTOP, which cannot be caught, while the shell may have reset
// it). Async-signal-safe.
void RetakeTerminal() {
  if (!g_restore.armed && !g_restore.stopped) return;
  g_restore.stopped = 0;
  ::tcsetattr(g_restore.fd, TCSADRAIN, &g_restore.raw);
  WriteAll(g_restore.fd, g_restore.enter, g_restore.enter_length);
  g_restore.armed = 1;
  g_continued = 1;
}

void OnStop(int sig) {
  const int saved_errno = errno;
  if (g_restore.armed) {
    RestoreTerminal();
    g_restore.stopped = 1;
  }
  // Stop as the default action would.
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(sig, &stop, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  // Here after SIGCONT, whose handler has taken the terminal again; or at
  // once when the system discarded the stop because no shell could continue
  // the program (an orphaned process group): then take it again here.
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  ::sigaction(sig, &ours, nullptr);
  if (g_restore.stopped) RetakeTerminal();
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  RetakeTerminal();
  errno = saved_errno;
}

void OnFatalSignal(int sig) {
  if ((sig == SIGINT || sig == SIGQUIT) && g_child_running) return;
  const int saved_errno = errno;
  RestoreTerminal();
  // Give the signal its previous disposition and deliver it again: it is
  // blocked while this handler runs and arrives when it returns.
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  }
  ::raise(sig);
  errno = saved_errno;
}

void OnResize(int) { g_resized = 1; }

void OnExit() { RestoreTerminal(); }

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
  }
  struct sigaction winch {};
  winch.sa_handler = OnResize;
  sigemptyset(&winch.sa_mask);
  ::sigaction(SIGWINCH, &winch, &g_previous_winch);
  // A stop keeps its usual meaning but gives the terminal back first; one
  // that was ignored when the program started (its parent wants none) stays
  // ignored.
  ::sigaction(SIGTSTP, nullptr, &g_previous_tstp);
  if (g_previous_tstp.sa_handler != SIG_IGN) {
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);
  }
  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigemptyset(&cont.sa_mask);
  ::sigaction(SIGCONT, &cont, &g_previous_cont);
  if (!g_atexit_registered) {
    std::atexit(OnExit);
    g_atexit_registered = true;
  }
}

void RemoveHandlers() {
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  }
  ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
  ::sigaction(SIGTSTP, &g_previous_tstp, nullptr);
  ::sigaction(SIGCONT, &g_previous_cont, nullptr);
}

// The terminal is gone (end of input, or an error, as after a hang-up that
// was ignored, for instance under nohup): the program ends as a hang-up ends
// it, through the handlers of SIGHUP (ours gives back what it can), and by
// SIGHUP's default action when it was ignored.
[[noreturn]] void EndAsHangUp() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGHUP);
  RestoreTerminal();
  struct sigaction hang_up {};
  hang_up.sa_handler = SIG_DFL;
  sigemptyset(&hang_up.sa_mask);
  ::sigaction(SIGHUP, &hang_up, nullptr);
  ::raise(SIGHUP);
  ::_exit(128 + SIGHUP);
}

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
  if (!backend->Init(term ? term : "", error)) return nullptr;
  return backend;
}

std::unique_ptr<TerminalBackend> TerminalBackend::OpenOn(int fd, const std::string& term,
                                                         std::string* error) {
  std::unique_ptr<TerminalBackend> backend(new TerminalBackend(fd, false));
  if (!backend->Init(term, error)) return nullptr;
  return backend;
}

TerminalBackend::TerminalBackend(int fd, bool own_fd) : fd_(fd), own_fd_(own_fd) {}

TerminalBackend::~TerminalBackend() {
  Leave();
  if (handlers_installed_) RemoveHandlers();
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
    glyph_[a].clear();
    AppendUtf8(a == 0 ? U' ' : Cp850GlyphToUnicode(static_cast<uint8_t>(a)), &glyph_[a]);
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
    // Only escape sequences: a one-byte key must stay what it is.
    if (sequence.size() > 1 && sequence[0] == '\x1B') decoder_.AddSequence(sequence, k.key);
  }
  mouse_buttons_ = (!terminfo::String("kmous").empty() || xterm_like) ? 2 : 0;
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
  InstallHandlers();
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
  const std::string enter = enter_ + kPasteOn + sgr0_ + clear_;

  // Arm the restoration before the terminal is changed.
  g_restore.fd = fd_;
  g_restore.saved = saved_;
  g_restore.raw = raw;
  const size_t n = std::min(leave_.size(), sizeof g_restore.sequence);
  std::memcpy(g_restore.sequence, leave_.data(), n);
  g_restore.length = n;
  const size_t m = std::min(enter.size(), sizeof g_restore.enter);
  std::memcpy(g_restore.enter, enter.data(), m);
  g_restore.enter_length = m;
  g_restore.stopped = 0;
  g_restore.armed = 1;

  ::tcsetattr(fd_, TCSADRAIN, &raw);

  out_ += enter;
  mouse_sent_ = false;  // SendPending asks for reports again when wanted
  shown_valid_ = false;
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
  RestoreTerminal();
  g_restore.stopped = 0;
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
  too_small_ = rows < kScreenRows || cols < kScreenColumns;
  return changed;
}

void TerminalBackend::HandleResize() {
  g_resized = 0;
  const bool continued = g_continued != 0;
  g_continued = 0;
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
  if (too_small_) {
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
    for (const char c : lines[i]) out_ += glyph_[static_cast<uint8_t>(c)];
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

void TerminalBackend::Render(const ScreenFrame& frame, bool full) {
  if (full) {
    out_ += sgr0_ + clear_;
    attr_ = -1;
    cursor_row_ = cursor_column_ = -1;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell cell = frame.At(row, column);
      if (!full && shown_valid_ && shown_.At(row, column) == cell) continue;
      MoveTo(row, column);
      if (cell.attr != attr_) {
        out_ += attr_seq_[cell.attr];
        attr_ = cell.attr;
      }
      out_ += glyph_[cell.ch];
      // After the last column the terminal's cursor position is uncertain.
      cursor_column_ = column < kScreenColumns ? column + 1 : -1;
    }
  }
  shown_ = frame;
  shown_valid_ = true;
  if (frame.cursor_visible) {
    MoveTo(frame.cursor_row, frame.cursor_column);
    if (cursor_visible_ != 1) out_ += cnorm_;
  } else if (cursor_visible_ != 0) {
    out_ += civis_;
  }
  cursor_visible_ = frame.cursor_visible ? 1 : 0;
  if (frame.cursor_shape != cursor_shape_) {
    out_ += shape_seq_[static_cast<int>(frame.cursor_shape)];
    cursor_shape_ = frame.cursor_shape;
  }
}

void TerminalBackend::Present(const ScreenFrame& frame, bool full) {
  if (g_resized || g_continued) HandleResize();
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
      if (entered_) EndAsHangUp();  // the terminal is gone
      break;
    }
    done += static_cast<size_t>(n);
  }
  bytes_written_ += static_cast<int64_t>(done);
  out_.clear();
}

bool TerminalBackend::ReadInput(int milliseconds) {
  struct pollfd p = {fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, milliseconds);
  if (ready <= 0) return false;
  // In raw mode there is no end-of-file key: the end of input, or an error,
  // means the terminal has gone (its window closed, the connection lost).
  if (!(p.revents & POLLIN)) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) EndAsHangUp();
    return false;
  }
  char buffer[512];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) EndAsHangUp();
  decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
  return true;
}

bool TerminalBackend::PollInput(InputEvent* event) {
  SendPending();
  if (g_resized || g_continued) HandleResize();
  while (ReadInput(0)) {
  }
  if (decoder_.Next(event)) return true;
  if (!decoder_.HasPending()) return false;
  // The start of a sequence: wait a moment for the rest, then take it as
  // it stands (a lone Esc). The rest of a paste may take longer.
  while (ReadInput(decoder_.InPaste() ? kPasteIdleMillis : esc_delay_)) {
    if (decoder_.Next(event)) return true;
  }
  return decoder_.Next(event, true);
}

void TerminalBackend::WaitForInput(int milliseconds) {
  SendPending();
  if (g_resized || g_continued) {
    HandleResize();
    return;
  }
  if (decoder_.HasPending()) return;
  struct pollfd p = {fd_, POLLIN, 0};
  // A resize or a continue after a stop interrupts the wait.
  if (::poll(&p, 1, milliseconds < 0 ? 0 : milliseconds) > 0 && !(p.revents & POLLIN) &&
      (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    EndAsHangUp();  // the terminal has gone
  }
  if (g_resized || g_continued) HandleResize();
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
  out_ += "\x1B]52;c;" + Base64(Cp850ToUtf8(text)) + "\a";
}

void TerminalBackend::Suspend() {
  Leave();
  g_child_running = 1;
}

void TerminalBackend::Resume() {
  g_child_running = 0;
  if (entered_) return;
  UpdateSize();
  Enter();
}

}  // namespace zul
