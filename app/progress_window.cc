#include "app/progress_window.h"

#include <algorithm>

#include "console/key_codes.h"
#include "console/message_window.h"
#include "core/text.h"
#include "locale/text_utils.h"

namespace zul {
namespace {

// The window, frame included, on rows 10 to 14 of the screen's middle.
constexpr int16_t kTop = 10, kLeft = 19, kBottom = 14, kRight = 62;
constexpr int16_t kInside = kRight - kLeft - 1;
constexpr int16_t kBarWidth = kInside - 8;  // room for "  100%"
constexpr char kBarDone = '\xDB';           // full block
constexpr char kBarToDo = '\xB0';           // light shade

}  // namespace

void ProgressWindow::Start() {
  Close();
  done_ = 0;
  stop_requested_ = false;
  next_draw_ms_ = ui_.env().MonotonicMillis() + kProgressDelayMillis;
}

void ProgressWindow::Stage(std::string_view what, int64_t total) {
  waiting_ = false;
  what_ = std::string(what);
  total_ = total;
  done_ = 0;
  if (shown_) Draw();
}

bool ProgressWindow::Wait(std::string_view what) {
  if (waiting_what_ != what) waiting_what_ = std::string(what);
  waiting_ = true;
  Draw();
  PollStop(false);
  return !stop_requested_;
}

void ProgressWindow::EndWait() {
  waiting_ = false;
  if (shown_) Draw();
}

void ProgressWindow::Close() {
  if (!shown_) return;
  shown_ = false;
  ui_.PopWindow();
  ui_.console().Flush();
}

void ProgressWindow::Draw() {
  ui_.SetTextStyle("+r");
  if (!shown_) {
    ui_.PushWindow(kTop, kLeft, kBottom, kRight);
    ui_.DrawFrame(1);
    shown_ = true;
  }
  const std::string what = FitText(waiting_ ? waiting_what_ : what_, kInside - 2);
  ui_.WindowLocate(1, 1);
  ui_.console().WriteBlanks(kInside);
  const int16_t what_column =
      static_cast<int16_t>(1 + std::max<int16_t>(0, CentreOffset(TrimRight(what), kInside)));
  ui_.WindowLocate(1, what_column);
  ui_.console().Write(TrimRight(what));

  const int64_t total = std::max<int64_t>(total_, 0);
  const int64_t done = std::clamp<int64_t>(done_, 0, total);
  const int64_t cells = total == 0 ? 0 : done * kBarWidth / total;
  const int64_t percent = total == 0 ? 0 : done * 100 / total;
  std::string bar(static_cast<size_t>(cells), kBarDone);
  bar.append(static_cast<size_t>(kBarWidth - cells), kBarToDo);
  std::string share = std::to_string(percent) + "%";
  bar += std::string(6 - share.size(), ' ') + share;
  ui_.WindowLocate(3, 2);
  ui_.console().Write(bar);
  // The focus is the stage's text: the cursor goes back to it, so that a
  // screen reader reads the window again only when the stage changes, not
  // at every step of the bar.
  ui_.WindowLocate(1, what_column);
  ui_.SetTextStyle("-");
  // Long work does not wait for input: the terminal is given the frame now.
  ui_.console().Flush();
  next_draw_ms_ = ui_.env().MonotonicMillis() + kProgressRedrawMillis;
}

void ProgressWindow::PollStop(bool before) {
  if (question_.empty() || stop_requested_) return;
  Console& console = ui_.console();
  for (std::string input = console.ReadInput(); !input.empty(); input = console.ReadInput()) {
    const int16_t key = KeyCodeOf(input);
    if (key != kKeyEsc && key != kKeyCtrlC) continue;
    stop_requested_ = AskStop(before);
    // The time spent on the question is not the work's: the next drawing
    // comes a full interval after the answer.
    next_draw_ms_ = ui_.env().MonotonicMillis() + kProgressRedrawMillis;
    return;
  }
}

bool ProgressWindow::AskStop(bool before) {
  Console& console = ui_.console();
  if (before && before_question_) before_question_();
  ShowMessage(ui_, 12, question_);
  bool stop = false;
  for (;;) {
    const int16_t key = WaitForKey(console);
    if (key == 'S' || key == 's') {
      stop = true;
      break;
    }
    if (key == 'N' || key == 'n' || key == kKeyEsc) break;
  }
  ui_.PopWindow();
  console.Flush();
  return stop;
}

}  // namespace zul
