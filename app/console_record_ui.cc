#include "app/console_record_ui.h"

#include <algorithm>
#include <cstdint>

#include "console/key_codes.h"
#include "console/message_window.h"
#include "core/cp850.h"

namespace zul {
namespace {

// A run of blanks this long is no part of a message's words: it is how a
// message asks the box to start a new row (MessageLines).
constexpr size_t kRowBreakBlanks = 8;

// The held-file message without its last two sentences, which say that the
// program waits and that Esc gives up: neither holds once the wait is over.
std::string WithoutWaitingSentences(const std::string& message) {
  const size_t last = message.rfind(". ");
  if (last == std::string::npos || last == 0) return message;
  const size_t before = message.rfind(". ", last - 1);
  return before == std::string::npos ? message : message.substr(0, before);
}

}  // namespace

std::string OneLine(std::string_view message) {
  std::string line;
  size_t at = 0;
  while (at < message.size()) {
    const size_t blanks_end = std::min(message.find_first_not_of(' ', at), message.size());
    if (blanks_end > at) {
      const size_t run = blanks_end - at;
      if (!line.empty() && blanks_end < message.size()) line += run >= kRowBreakBlanks ? ": " : " ";
      at = blanks_end;
      continue;
    }
    const size_t word_end = std::min(message.find(' ', at), message.size());
    line.append(message.substr(at, word_end - at));
    at = word_end;
  }
  return line;
}

void ConsoleRecordUi::ShowMessage(int16_t row, const std::string& text) {
  if (tell_) {
    shown_ = text;
    waited_ms_ = 0;
    return;
  }
  zul::ShowMessage(ui_, row, text);
}

void ConsoleRecordUi::PopWindow() {
  if (tell_) {
    shown_.clear();
    return;
  }
  ui_.PopWindow();
}

void ConsoleRecordUi::Beep() {
  if (!tell_) ui_.console().Beep();
}

void ConsoleRecordUi::DiscardTypeAhead() {
  if (!tell_) zul::DiscardTypeAhead(ui_.console());
}

int16_t ConsoleRecordUi::WaitForKey() {
  if (!tell_) return zul::WaitForKey(ui_.console());
  // What the user would have read before pressing the key.
  if (!shown_.empty()) tell_(Cp850ToUtf8(OneLine(shown_)));
  return kKeyEnter;
}

void ConsoleRecordUi::Wait(int64_t milliseconds) {
  // The console presents its frame before it sleeps: the lock message is on
  // the terminal for the whole wait, not only in the screen model.
  ui_.console().Sleep(static_cast<int>(std::clamp<int64_t>(milliseconds, 0, INT32_MAX)));
}

bool ConsoleRecordUi::WaitUnlessCancelled(int64_t milliseconds) {
  if (!tell_) {
    gave_up_ = WaitUnlessEsc(ui_.console(), ui_.env(), milliseconds);
    return gave_up_;
  }
  if (waited_ms_ >= held_file_wait_ms_) {
    tell_(Cp850ToUtf8(OneLine(WithoutWaitingSentences(shown_))) + " (waited " +
          std::to_string(waited_ms_ / 1000) + " s, gave up)");
    return true;
  }
  const int64_t pause = std::clamp<int64_t>(milliseconds, 0, held_file_wait_ms_ - waited_ms_);
  ui_.env().SleepMillis(pause);
  waited_ms_ += pause;
  return false;
}

void ConsoleRecordUi::CloseProgramFiles() {
  if (close_program_files_) close_program_files_();
}

void ConsoleRecordUi::EndProgram(int exit_code) {
  // The screen must show the last state before the terminal is given back.
  ui_.console().Flush();
  end_program_(exit_code);
}

void ConsoleRecordUi::SetUnattended(std::function<void(const std::string&)> tell,
                                    int64_t held_file_wait_ms) {
  tell_ = std::move(tell);
  held_file_wait_ms_ = held_file_wait_ms;
}

}  // namespace zul
