// TerminalBackend: the console backend on a Linux terminal (xterm-compatible
// emulators, the Linux console, tmux, screen, over SSH).
//
// Input and output go to /dev/tty, so redirecting stdout or stderr does not
// disturb the screen. Output is described by the terminal's terminfo entry
// (with xterm sequences where the entry lacks one); code page 850 is shown in
// the locale's character set (terminal_charset.h: UTF-8, or an 8-bit set or
// ASCII whose missing lines, blocks and arrows are drawn with the terminal's
// line-drawing set, switched to only for those cells and never left on
// between writes), and the 16 PC colours map to the terminal's 16 colours
// (on an 8-colour terminal the bright foregrounds are drawn bold). Each frame
// is built in memory and sent in one write with only the cells that changed.
// A locale whose set is not known here gets ASCII, and one line on standard
// error saying so once the terminal is given back; so does a locale of plain
// ASCII (none set, as a login by su gives), saying how to set a UTF-8 one.
// The line is written once a run, by the program the user started.
//
// A terminal without cursor addressing (TERM unset, "dumb", a printing
// terminal) is refused with the reason.
//
// The 80 x 25 screen is shown through a view (screen_view.h): whole at the
// top left of a terminal of 25 rows or more; on one of 24 rows, the 24 rows
// that hold the window the user works in and the cursor. Mouse positions
// are turned into the screen's (terminal row r is screen row r + the view's
// offset), and a click beyond the view is nothing. A terminal smaller than
// 80 x 24 shows a notice to enlarge it (the program's text, given in its
// language, on as many lines as the width needs), and the whole screen is
// drawn again when the terminal has grown; every resize redraws at once. Input is decoded by
// TerminalInputDecoder, with an ESC delay for Alt keys (30 ms, or the user's
// ESCDELAY). Pastes arrive bracketed (the terminal is asked for it) as one
// paste event. The cursor keys are put in normal mode and the keypad in
// numeric mode; the keyboard protocol (CSI u) is asked about once at start
// and used only when the terminal answers, and given back with the rest.
//
// The cursor's shape (a block while inserting, an underline while
// overwriting) is changed only where the terminal's entry has Ss and Se and
// the terminal, asked for its device attributes at start, did not answer as
// a VT102: any other terminal would print the sequence's last letter.
//
// The terminal is restored (colours, cursor, keypad, mouse and paste modes, the
// normal screen, the cursor's shape and the line discipline) when the object
// is destroyed, at exit(), on every signal that would end the program, and
// before a stop; on continuing it is taken again and the screen drawn whole
// (terminal_signals.h says how). When the terminal is lost (end of input or
// an error, as after an ignored hang-up) the program ends as a hang-up ends
// it. While a child process has the terminal (Suspend to Resume), the
// program and the child are one job (terminal_job.h), and Ctrl+C and
// Ctrl+\ reach the child only. Only one TerminalBackend may be open at a
// time.
//
// The terminal's description becomes sequences in terminal_caps.h, and
// frames become bytes in terminal_render.cc; terminal_backend.cc opens and
// gives back the terminal, reads it, and sends what those build.
#ifndef ZUL_PLATFORM_TERMINAL_TERMINAL_BACKEND_H_
#define ZUL_PLATFORM_TERMINAL_TERMINAL_BACKEND_H_

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console/console_backend.h"
#include "platform/os/env.h"
#include "platform/terminal/screen_log.h"
#include "platform/terminal/screen_view.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_charset.h"
#include "platform/terminal/terminal_input.h"

namespace zul {

class TerminalBackend : public ConsoleBackend {
 public:
  // Opens /dev/tty and takes the terminal. nullptr, with the reason in
  // `*error`, when there is no terminal.
  static std::unique_ptr<TerminalBackend> Open(std::string* error);
  // Takes the terminal on an open descriptor with the given terminal type
  // (the benchmark uses a pseudo-terminal) and character set (as the
  // locale's codeset is named; Open takes the locale's). The descriptor is
  // not closed.
  static std::unique_ptr<TerminalBackend> OpenOn(int fd, const std::string& term,
                                                 std::string* error,
                                                 std::string_view codeset = "UTF-8");

  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Present(const ScreenFrame& frame, bool full) override;
  bool PollInput(InputEvent* event) override;
  void WaitForInput(int milliseconds) override;
  int MouseButtons() override { return mouse_buttons_; }
  void SetMouseReporting(bool on) override;
  void Beep() override;
  void SetClipboard(std::string_view text) override;
  std::string GetClipboard() override { return clipboard_; }
  void Suspend() override;
  void Resume() override;
  void SetTooSmallNotice(std::string_view text) override;
  void TerminalSize(int* rows, int* columns) override;
  void PresentFree(const FreeFrame& frame) override;
  void SetFocusRows(int top, int bottom) override;

  // How long the rest of a key's sequence may take after its ESC, 0 to
  // 10000 ms; Open takes it from ESCDELAY, 30 ms without it.
  void SetEscDelay(int milliseconds);

  // With `on`, LastEventBytes gives the bytes the last key or mouse event
  // came from, TakeUndecodedBytes those that made no event (zulkeys shows
  // them).
  void KeepEventBytes(bool on) { decoder_.KeepEventBytes(on); }
  const std::string& LastEventBytes() const { return decoder_.LastEventBytes(); }
  std::string TakeUndecodedBytes() { return decoder_.TakeUndecodedBytes(); }
  // Whether the terminal took the keyboard protocol (it answered its query).
  bool UsesKeyboardProtocol() const { return keyboard_protocol_; }

  // What was sent so far: bytes and write calls (for the benchmark).
  int64_t BytesWritten() const { return bytes_written_; }
  int64_t Writes() const { return writes_; }
  // The terminal's size as last seen.
  int TerminalRows() const { return term_rows_; }
  int TerminalColumns() const { return term_columns_; }
  // From now on every screen shown is written to `file` (screen_log.h),
  // the current one first.
  void LogScreensTo(std::unique_ptr<File> file);

 private:
  TerminalBackend(int fd, bool own_fd);
  bool Init(const std::string& term, std::string* error);
  // Arms the restoration of the terminal with the current modes.
  void ArmRestore();
  // The terminal answered the keyboard protocol's query: the protocol is
  // pushed now and popped on every way out.
  void UseKeyboardProtocol();
  // The decoder's next event, noting the answers to queries on the way.
  bool NextDecoded(InputEvent* event, bool take_incomplete);
  void Enter();
  void Leave();
  // Re-reads the terminal size; true when it changed.
  bool UpdateSize();
  // Draws the screen again after a resize or a stop.
  void HandleResize();
  // The decoder's next event, its mouse position turned into the screen's.
  bool NextEvent(InputEvent* event, bool take_incomplete = false);
  // Tells the decoder where clicks count: the view, or the free frame.
  void SetClickArea();
  // The drawing (terminal_render.cc): each builds bytes into out_.
  void DrawNotice();
  // Builds the frame's bytes into out_ (everything when `full`), through
  // the view that suits it.
  void Render(const ScreenFrame& frame, bool full);
  // Builds a free frame's bytes into out_ (everything when `full`).
  void RenderFree(const FreeFrame& frame, bool full);
  // Sends one cell at (row, column), 1-based, of a screen `width` wide.
  void PutCell(int row, int column, ScreenCell cell, int width);
  // Moves the cursor to (row, column), 1-based, when that cell is
  // `in_sight`, and shows it there when `visible` (hides it otherwise).
  void PlaceCursor(bool visible, bool in_sight, int row, int column);
  void MoveTo(int row, int column);  // 1-based
  // Sends a code page 850 byte's glyph, switching the line-drawing set on
  // or off as it needs.
  void AppendGlyph(uint8_t ch);
  // Switches the line-drawing set off if it is on.
  void EndLineDrawing();
  void SendPending();
  // Writes what the terminal is to show now to the screen log, if any.
  void LogScreen();
  // Reads what the terminal has sent, waiting up to `milliseconds`.
  bool ReadInput(int milliseconds);
  // Reads, for a moment, the answer to the device attributes asked at
  // start when it has not come yet.
  void AwaitAttributesAnswer();
  // The device attributes came: the cursor's shape is changed from now on
  // where the terminal can change it and give it back (shapes_).
  void AllowCursorShapes();

  int fd_;
  bool own_fd_;
  bool entered_ = false;
  bool handlers_installed_ = false;
  struct termios saved_ {};
  struct termios raw_ {};
  TerminalInputDecoder decoder_;
  std::string enter_armed_;  // what takes the terminal (again after a stop)
  bool keyboard_protocol_asked_ = false;
  bool attributes_awaited_ = false;
  bool keyboard_protocol_ = false;  // pushed: popped when the terminal is given back

  TerminalCaps caps_;
  TerminalCharset charset_;
  // Whether this program tells the user about the terminal's character set:
  // the one the user started, not one started by it (Open tells them
  // apart); and whether it tells why a screen of plain ASCII was plain
  // (Open's terminal, a user's; never one a benchmark or test opens).
  bool tells_charset_ = true;
  bool tells_plain_ = false;
  bool line_drawing_on_ = false;  // the terminal may be in the line-drawing set
  bool have_terminfo_ = false;

  // What the terminal shows: shown_ holds the terminal's rows (row r shows
  // screen row r + view_.offset).
  ScreenFrame shown_;
  ScreenView view_;
  int focus_top_ = 0, focus_bottom_ = 0;
  ScreenFrame model_;  // the last frame presented, for redraws
  bool have_model_ = false;
  // A free frame in place of the model (free_mode_), and what of it the
  // terminal shows.
  FreeFrame free_model_;
  FreeFrame free_shown_;
  bool free_mode_ = false;
  bool free_valid_ = false;
  bool shown_valid_ = false;
  int cursor_row_ = -1, cursor_column_ = -1;  // the terminal's, 1-based; -1 unknown
  int attr_ = -1;
  int cursor_visible_ = -1;
  CursorShape cursor_shape_ = CursorShape::kDefault;
  // The cursor's shape is sent only once the terminal's answer to the
  // device attributes showed it can take one; until then the shape asked
  // for waits, and nothing of shapes is in what gives the terminal back.
  bool shapes_ = false;
  int term_rows_ = 0, term_columns_ = 0;
  bool too_small_ = false;
  bool notice_shown_ = false;
  std::string notice_ = kTooSmallNotice;
  int esc_delay_ = 30;
  bool mouse_on_ = false;    // wanted
  bool mouse_sent_ = false;  // what the terminal was last told
  int mouse_buttons_ = 0;
  std::string clipboard_;
  std::string out_;
  std::string term_type_;
  std::unique_ptr<ScreenLog> screen_log_;
  int64_t bytes_written_ = 0;
  int64_t writes_ = 0;
};

}  // namespace zul

#endif  // ZUL_PLATFORM_TERMINAL_TERMINAL_BACKEND_H_
