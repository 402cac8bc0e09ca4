// ProgressWindow: a small window that tells what long work is doing and how
// much of it is done, with a bar.
//
// Nothing is drawn for work that ends within kProgressDelayMillis of Start;
// after that the window appears and its bar is drawn again at most every
// kProgressRedrawMillis, all on the Env's clock, so that a short run leaves
// the screen untouched and a long one costs a handful of frames. The window
// is a pushed window: Close pops it and the screen is exactly as before.
//
// Long work can be stopped. At each drawing, and only then, the keys typed
// meanwhile are read: Esc, or Ctrl+C (code 3 on the program's raw
// terminal), asks the stop question in a message box over the window; "S"
// there makes StopRequested true, "N" or Esc lets the work go on. Other
// keys typed during the work are dropped. Without a question the keys are
// left alone.
//
// Work that waits for something beyond it (the data server) says so with
// Wait: the window shows at once, the waiting text in the stage's place,
// and the keys are read at every call, so that Esc still stops. The stage
// comes back with the next step.
#ifndef ZUL_APP_PROGRESS_WINDOW_H_
#define ZUL_APP_PROGRESS_WINDOW_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "console/console_ui.h"

namespace zul {

inline constexpr int64_t kProgressDelayMillis = 500;
inline constexpr int64_t kProgressRedrawMillis = 100;

class ProgressWindow {
 public:
  explicit ProgressWindow(ConsoleUi& ui) : ui_(ui) {}
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow() { Close(); }

  // The work starts now; the delay counts from here.
  void Start();
  // A stage of the work: what it does (code page 850) and how many steps
  // it takes (0 or less when unknown: the bar then stays empty).
  void Stage(std::string_view what, int64_t total);
  // `done` steps of the stage are done.
  void Advance(int64_t done) {
    done_ = done;
    if (waiting_) EndWait();
    if (ui_.env().MonotonicMillis() < next_draw_ms_) return;
    Draw();
    PollStop();
  }
  // Removes the window when it is shown.
  void Close();
  // The work waits for something beyond it: `what` (code page 850) is shown
  // in the stage's place until the next Advance or Stage, and the keys
  // typed meanwhile are read. The question's before-hook is not called:
  // the work is in the middle of a call that must not be reentered. False
  // once the user has asked to stop.
  bool Wait(std::string_view what);

  // The question asked when the user wants to stop (code page 850); empty:
  // the work cannot be stopped.
  void SetStopQuestion(std::string_view question) { question_ = std::string(question); }
  // Called before the question waits for the user's answer: the work lets
  // go of what it must not hold over a wait.
  void SetBeforeQuestion(std::function<void()> before) { before_question_ = std::move(before); }
  // The user has answered yes to the stop question since Start.
  bool StopRequested() const { return stop_requested_; }

  bool Shown() const { return shown_; }

 private:
  void Draw();
  void EndWait();
  // Reads the keys typed since the last drawing; asks on Esc or Ctrl+C.
  void PollStop(bool before = true);
  // Asks the stop question and waits for its answer; true: stop. With
  // `before`, the before-hook is called first.
  bool AskStop(bool before);

  ConsoleUi& ui_;
  std::string what_;
  int64_t total_ = 0;
  int64_t done_ = 0;
  bool shown_ = false;
  std::string question_;
  std::function<void()> before_question_;
  bool stop_requested_ = false;
  bool waiting_ = false;
  std::string waiting_what_;  // shown instead of what_ while waiting_
  // The clock time of the next drawing (the first one: the end of the delay).
  int64_t next_draw_ms_ = 0;
};

}  // namespace zul

#endif  // ZUL_APP_PROGRESS_WINDOW_H_
