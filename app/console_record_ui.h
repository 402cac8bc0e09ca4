// ConsoleRecordUi: the record layer's messages on the program's console.
//
// The access message and the lock message are shown as message boxes with
// ShowMessage and removed with PopWindow; keys are read from the console,
// and waits sleep through it, which presents the screen first.
// What it means to close the program's own files and to end the program is
// the program's: it is handed in, so that tests can watch it happen.
//
// Unattended (a listing run from a script), nobody reads a box nor presses
// a key: a message that would wait for a key is told instead, once, as one
// line, and the wait for a file another program keeps to itself ends after
// a bounded time instead of when the user gives up.
#ifndef ZUL_APP_CONSOLE_RECORD_UI_H_
#define ZUL_APP_CONSOLE_RECORD_UI_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "console/console_ui.h"
#include "db/record_ui.h"

namespace zul {

// How long an unattended run waits for a data file another program keeps
// to itself (an import, a repair) before it gives up: longer than an
// office's usual import, short enough for a monitor to hear of it.
inline constexpr int64_t kUnattendedHeldFileWaitMillis = 60 * 1000;

// A message box's text (code page 850) as one line: the rows the box
// would start afresh are joined by ": ", its blanks around them dropped.
std::string OneLine(std::string_view message);

class ConsoleRecordUi : public RecordUi {
 public:
  ConsoleRecordUi(ConsoleUi& ui, std::function<void()> close_program_files,
                  std::function<void(int)> end_program)
      : ui_(ui),
        close_program_files_(std::move(close_program_files)),
        end_program_(std::move(end_program)) {}

  void ShowMessage(int16_t row, const std::string& text) override;
  void PopWindow() override;
  void Beep() override;
  void DiscardTypeAhead() override;
  int16_t WaitForKey() override;
  void Wait(int64_t milliseconds) override;
  bool WaitUnlessCancelled(int64_t milliseconds) override;
  void ChoseToStop() override { gave_up_ = true; }
  void CloseProgramFiles() override;
  void EndProgram(int exit_code) override;

  // From now on nobody is there: `tell` takes each message that would wait
  // for a key, as one line in UTF-8; a file held elsewhere is waited for
  // `held_file_wait_ms` at most.
  void SetUnattended(std::function<void(const std::string&)> tell,
                     int64_t held_file_wait_ms = kUnattendedHeldFileWaitMillis);
  // True once the user gave up waiting for a held file with Esc, or for
  // the data server (ChoseToStop): the stop that follows was their
  // choice, not a failure.
  bool GaveUp() const { return gave_up_; }

 private:
  ConsoleUi& ui_;
  std::function<void()> close_program_files_;
  std::function<void(int)> end_program_;
  std::function<void(const std::string&)> tell_;  // set: unattended
  int64_t held_file_wait_ms_ = 0;
  std::string shown_;      // unattended: the message a box would show now
  int64_t waited_ms_ = 0;  // for the file held elsewhere, since it was told
  bool gave_up_ = false;
};

}  // namespace zul

#endif  // ZUL_APP_CONSOLE_RECORD_UI_H_
