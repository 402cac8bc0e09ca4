// ScreenLog: every screen a program asks its terminal to show, written to a
// file as the program means it (the code page 850 cells and their PC
// attributes, the view of the 80 x 25 screen that the terminal shows, the
// cursor), so that what a terminal shows can be checked against it: by the
// tests that read the same bytes in several terminal emulators, and by an
// office whose terminal draws a screen wrong, who sends the log with a
// photograph of the screen.
//
// The programs that draw on the terminal log when ZULSCREENLOG names a
// file. It is appended to (several programs of one run share it: the print
// preview runs between two screens of the listing), never through a
// symbolic link at its name nor to another user's file, and written only
// when the screen changed.
// Each record is one write:
//
//   terminal tmux-256color UTF-8                   once per program
//   screen 80x24 model view 2-25 cursor 12,5 hidden
//   <25 lines: the row's 80 characters in hex, ':', its attributes in hex>
//   end
//   screen 132x43 free 132x43 cursor 1,1 hidden    (the preview's frame)
//   <43 lines>
//   end
//   screen 60x20 notice <the notice's text in hex>
//   end
//
// The terminal's size comes first; rows and columns count from 1; a
// model's view names the screen rows the terminal shows from its top row.
#ifndef ZUL_PLATFORM_TERMINAL_SCREEN_LOG_H_
#define ZUL_PLATFORM_TERMINAL_SCREEN_LOG_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/console/console_backend.h"
#include "platform/os/env.h"
#include "platform/terminal/screen_view.h"

namespace zul {

// The variable that names the log.
inline constexpr char kScreenLogVariable[] = "ZULSCREENLOG";

// The records, one per kind of screen.
std::string ModelRecord(const ScreenFrame& frame, int terminal_columns, int terminal_rows,
                        ScreenView view);
std::string FreeRecord(const FreeFrame& frame, int terminal_columns, int terminal_rows);
std::string NoticeRecord(std::string_view text, int terminal_columns, int terminal_rows);

class ScreenLog {
 public:
  explicit ScreenLog(std::unique_ptr<File> file) : file_(std::move(file)) {}

  // Writes `record` unless it is the one written last. The first write that
  // fails ends the log; the program goes on without it.
  void Write(const std::string& record);

 private:
  std::unique_ptr<File> file_;
  std::string last_;
};

// The log ZULSCREENLOG names, opened to append (made when missing); nullptr
// when the variable is unset or empty, and also when the file cannot be
// opened or is another user's, with the reason in `*error`.
std::unique_ptr<File> OpenScreenLog(Env& env, std::string* error);

}  // namespace zul

#endif  // ZUL_PLATFORM_TERMINAL_SCREEN_LOG_H_
