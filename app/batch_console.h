// BatchBackend: the console of a listing run with nobody at a terminal
// (qorventa --batch, from a script or cron). The screen model is kept by
// the console as ever, but nothing is drawn and no key ever comes: a
// program that waited for one would wait for ever, so every wait for the
// user is answered before it reaches here (ConsoleRecordUi and
// AddressListing in their unattended mode).
#ifndef ZUL_APP_BATCH_CONSOLE_H_
#define ZUL_APP_BATCH_CONSOLE_H_

#include <string>
#include <string_view>

#include "platform/console/console_backend.h"
#include "platform/os/env.h"

namespace zul {

class BatchBackend : public ConsoleBackend {
 public:
  // `env` supplies the sleeps; it must outlive the backend.
  explicit BatchBackend(Env& env) : env_(env) {}

  void Present(const ScreenFrame& /*frame*/, bool /*full*/) override {}
  bool PollInput(InputEvent* /*event*/) override { return false; }
  // No input will come: the wait is a sleep, so that a caller polling for
  // a key does not spin.
  void WaitForInput(int milliseconds) override {
    if (milliseconds > 0) env_.SleepMillis(milliseconds);
  }
  int MouseButtons() override { return 0; }
  void SetMouseReporting(bool /*on*/) override {}
  void Beep() override {}
  void SetClipboard(std::string_view text) override { clipboard_ = std::string(text); }
  std::string GetClipboard() override { return clipboard_; }
  void Suspend() override {}
  void Resume() override {}
  void SetTooSmallNotice(std::string_view /*text*/) override {}
  void PresentFree(const FreeFrame& /*frame*/) override {}

 private:
  Env& env_;
  std::string clipboard_;
};

}  // namespace zul

#endif  // ZUL_APP_BATCH_CONSOLE_H_
