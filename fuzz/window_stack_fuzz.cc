// "WinPush.tmp": any bytes as a stack left behind by another program. A
// push and a pop over it must give back every cell, colour and the cursor
// of the screen, whatever the screen held; popping what the file held
// after that must end: every pop either discards the file or leaves it
// with a smaller end position, and a discarded stack has no window open.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "console/console.h"
#include "console/window_stack.h"
#include "core/bytes.h"
#include "fuzz/fuzz_support.h"
#include "platform/console/headless_backend.h"
#include "platform/os/test_env.h"

namespace {

uint32_t EndPosition(const std::string& host_path) {
  uint32_t end = 0;
  zul::ReadU32(zul::fuzz::ReadFile(host_path), 0, &end);
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zul::TestEnv env(zul::fuzz::ScratchDir());
  FuzzedDataProvider in(data, size);
  zul::HeadlessBackend backend(env);
  zul::Console console(env, backend);

  // A screen of any bytes in any colours, the pattern repeated.
  const std::string pattern = in.ConsumeRandomLengthString(64);
  if (!pattern.empty()) {
    for (int16_t row = 1; row <= 25; ++row) {
      for (int16_t column = 1; column <= 80; ++column) {
        const size_t i = static_cast<size_t>((row - 1) * 80 + column - 1) % pattern.size();
        const uint8_t attr = static_cast<uint8_t>(pattern[(i + 1) % pattern.size()]);
        console.SetColours(attr & 15, attr >> 4);
        console.SetCursor(row, column);
        console.Write(std::string_view(&pattern[i], 1));
      }
    }
  }
  console.SetCursor(in.ConsumeIntegralInRange<int16_t>(1, 25),
                    in.ConsumeIntegralInRange<int16_t>(1, 80));
  const int16_t top = in.ConsumeIntegralInRange<int16_t>(1, 25);
  const int16_t left = in.ConsumeIntegralInRange<int16_t>(1, 80);
  const int16_t bottom = in.ConsumeIntegralInRange<int16_t>(1, 25);
  const int16_t right = in.ConsumeIntegralInRange<int16_t>(1, 80);

  const std::string dir = zul::fuzz::ScratchDir() + "/winpush/";
  const std::string host = dir + "WinPush.tmp";
  zul::fuzz::WriteFile(host, in.ConsumeRemainingBytesAsString());
  zul::WindowStack stack(console, env, dir);

  const zul::ScreenFrame before = console.Model();
  const int16_t row = console.CursorRow(), column = console.CursorColumn();
  stack.PushWindow(top, left, bottom, right);
  FUZZ_CHECK(stack.Depth() == 1, "the push was not saved");
  console.SetColours(14, 1);
  for (int16_t r = top; r <= bottom; ++r) {
    console.SetCursor(r, left);
    if (right >= left) console.Write(std::string(static_cast<size_t>(right - left + 1), '#'));
  }
  console.SetCursor(1, 1);
  stack.PopWindow();
  FUZZ_CHECK(console.Model().cells == before.cells, "the pop did not restore the screen");
  FUZZ_CHECK(console.CursorRow() == row && console.CursorColumn() == column,
             "the pop did not restore the cursor");
  FUZZ_CHECK(stack.Depth() == 0 && stack.ActiveWindow() == zul::WindowRect{},
             "the pop did not restore the window below");

  // What the file held before: each pop discards it or shortens it.
  for (int pops = 0; zul::fuzz::FileExists(host); ++pops) {
    FUZZ_CHECK(pops <= static_cast<int>(size), "popping the stack does not end");
    const uint32_t end = EndPosition(host);
    stack.PopWindow();
    if (!zul::fuzz::FileExists(host)) break;
    const uint32_t now = EndPosition(host);
    FUZZ_CHECK(now < end && now >= 5, "a pop left the end position at " + std::to_string(now) +
                                          " from " + std::to_string(end));
  }
  FUZZ_CHECK(stack.Depth() == 0, "an emptied stack still has a window open");
  return 0;
}
