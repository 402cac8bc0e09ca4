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

#include "core/base64.h"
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
// The keyboard protocol of the newer terminals is asked about once, at
// start, with the device attributes after it (which every terminal
// answers, so neither answer is ever waited for): only a terminal that
// answers the first gets its keys disambiguated (Esc, Alt and Ctrl with a
// key as CSI u reports), and the mode is popped on every way out.
constexpr char kKeyboardProtocolQuery[] = "\x1B[?u\x1B[c";
constexpr char kKeyboardProtocolPush[] = "\x1B[>1u";
constexpr char kKeyboardProtocolPop[] = "\x1B[<u";
// Set by the first program on a terminal that tells the user about its
// character set, for the programs it starts there.
constexpr char kCharsetToldVariable[] = "ZULCHARSETTOLD";
// How long a program that leaves waits for the device attributes' answer;
// a terminal across a slow link answers within it.
constexpr int kAttributesWaitMillis = 300;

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
  // The programs this one starts inherit the mark, and leave the notice of
  // the character set to it.
  backend->tells_charset_ = std::getenv(kCharsetToldVariable) == nullptr;
  backend->tells_plain_ = backend->tells_charset_;
  ::setenv(kCharsetToldVariable, "1", 1);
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
  // Once the terminal is back, so that the line stays on it, and once a
  // run: by the program the user started, not by those it starts on the
  // same terminal (the print program).
  static bool told = false;
  std::string notice = charset_.UnknownNotice();
  if (notice.empty() && tells_plain_) notice = charset_.PlainNotice();
  if (!notice.empty() && !told && tells_charset_) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, notice.c_str());
    told = true;
  }
  if (handlers_installed_) terminal_signals::Remove();
  if (own_fd_) ::close(fd_);
}

void TerminalBackend::SetEscDelay(int milliseconds) {
  esc_delay_ = std::clamp(milliseconds, 0, kMaxEscDelayMillis);
}

void TerminalBackend::ArmRestore() {
  terminal_signals::TerminalModes modes;
  modes.fd = fd_;
  modes.saved = saved_;
  modes.raw = raw_;
  const std::string leave =
      (keyboard_protocol_ ? kKeyboardProtocolPop : "") +
      (shapes_ ? caps_.shape_seq[static_cast<int>(CursorShape::kDefault)] : std::string()) +
      caps_.leave;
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
  term_type_ = term;
  have_terminfo_ = terminfo::Load(term, fd_);
  if (term == "dumb" || (have_terminfo_ && terminfo::String("cup").empty())) {
    *error = "the terminal type \"" + term +
             "\" cannot place the cursor, and the screen needs it: run the program in a "
             "full-screen terminal and let TERM name its type (xterm-256color, linux, screen, ...)";
    return false;
  }
  caps_ = LoadTerminalCaps(term, have_terminfo_, charset_, &decoder_);
  mouse_buttons_ = caps_.mouse_buttons;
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
  enter_armed_ = caps_.enter + caps_.keys_normal + kPasteOn + caps_.sgr0 + caps_.clear;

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

void TerminalBackend::SetTooSmallNotice(std::string_view text) {
  notice_ = std::string(text);
  if (notice_shown_ && entered_) {
    DrawNotice();
    SendPending();
  }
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

void TerminalBackend::LogScreensTo(std::unique_ptr<File> file) {
  screen_log_ = std::make_unique<ScreenLog>(std::move(file));
  screen_log_->Write("terminal " + term_type_ + " " + charset_.Name() + "\n");
  LogScreen();
}

void TerminalBackend::LogScreen() {
  if (!screen_log_ || !entered_) return;
  // As the drawing chooses: the free frame, the notice, or the model.
  if (free_mode_) {
    screen_log_->Write(FreeRecord(free_model_, term_columns_, term_rows_));
  } else if (too_small_) {
    if (notice_shown_) {
      screen_log_->Write(NoticeRecord(
          notice_ + " " + std::to_string(term_columns_) + " x " + std::to_string(term_rows_),
          term_columns_, term_rows_));
    }
  } else if (have_model_) {
    screen_log_->Write(ModelRecord(model_, term_columns_, term_rows_, view_));
  }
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
  LogScreen();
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
  if (!shapes_ && decoder_.AttributesAnswered()) AllowCursorShapes();
  return true;
}

void TerminalBackend::AllowCursorShapes() {
  // A terminal that calls itself a VT102 (a gateway's terminal in a web
  // browser, the Linux console) knows no cursor shapes whatever its TERM
  // says, and would print the sequence's last letter.
  constexpr int kVt102Class = 6;
  if (caps_.shape_seq[static_cast<int>(CursorShape::kDefault)].empty() ||
      decoder_.AttributesClass() == kVt102Class) {
    return;
  }
  shapes_ = true;
  if (!entered_) return;
  ArmRestore();
  // The shape the screen asked for while the answer was on its way.
  if (have_model_ && !free_mode_ && model_.cursor_shape != cursor_shape_) {
    out_ += caps_.shape_seq[static_cast<int>(model_.cursor_shape)];
    cursor_shape_ = model_.cursor_shape;
  }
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

void TerminalBackend::Beep() { out_ += caps_.bel; }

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
