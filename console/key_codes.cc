/*
 * Turns raw console input into the 16-bit key codes and waits on the console for keys. KeyCodeOf
 * is the one decoder that both WaitForKey and WaitUnlessEsc run each read through; ActionKey and
 * KeyCodeWithModifiers then map a decoded key to the code its action answers to.
 */
#include "console/key_codes.h"

#include <algorithm>
#include <cstdio>

#include "console/console.h"
#include "platform/console/console_backend.h"
#include "platform/console/pc_keys.h"

namespace zul {

int16_t KeyCodeOf(std::string_view input) {
  // A lone byte is its own code; byte 0 followed by a scan code gives scan x 256, so "\0" then
  // 0x4B gives 4b00. Any other input, empty included, gives 0.
  if (input.size() == 1) return static_cast<unsigned char>(input[0]);
  if (input.size() == 2 && input[0] == '\0') {
    return static_cast<int16_t>(static_cast<unsigned char>(input[1]) << 8);
  }
  return 0;
}

int16_t ActionKey(int16_t key) { return key == kKeyAltH ? kKeyF1 : key; }

int16_t KeyCodeWithModifiers(int16_t key, uint8_t modifiers) {
  const int function_key = PcFunctionKeyNumber(static_cast<uint16_t>(key));
  auto modified = [&](PcModifier modifier) {
    return static_cast<int16_t>(PcModifiedFunctionKey(function_key, modifier));
  };
  // Alt outranks Ctrl, and Ctrl outranks Shift. Only a nonzero function-key number counts as a
  // function key, so among other keys only Ctrl changes anything, and only Home, Right and Left.
  if (modifiers & (kModAlt | kModRightAlt)) {
    if (function_key != 0) return modified(PcModifier::kAlt);
  } else if (modifiers & (kModCtrl | kModRightCtrl)) {
    if (function_key != 0) return modified(PcModifier::kCtrl);
    if (key == kKeyHome) return kKeyCtrlHome;
    if (key == kKeyRight) return kKeyCtrlRight;
    if (key == kKeyLeft) return kKeyCtrlLeft;
  } else if (modifiers & kModShift) {
    if (function_key != 0) return modified(PcModifier::kShift);
  }
  return key;
}

std::string KeyCodeText(int16_t key) {
  char text[16];
  // For example, -1205 prints as "-1205", while -10000 falls to the hexadecimal branch as "d8f0".
  if (key < 0 && key > -10000) {
    std::snprintf(text, sizeof text, "%d", key);
  } else {
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(static_cast<uint16_t>(key)));
  }
  return text;
}

int16_t WaitForKey(Console& console) {
  constexpr int kPollMillis = 20;
  for (;;) {
    const std::string input = console.ReadInput();
    const int16_t key = KeyCodeOf(input);
    if (key != 0) return key;
    // Input that decodes to 0 but is not empty, such as a mouse event, is read past at once; only
    // an empty read sleeps.
    if (input.empty()) console.WaitForInput(kPollMillis);
  }
}

void DiscardTypeAhead(Console& console) {
  while (!console.ReadInput().empty()) {
  }
}

bool WaitUnlessEsc(Console& console, Env& env, int64_t milliseconds) {
  // Short steps, so that Esc answers within a tenth of a second.
  constexpr int64_t kStepMillis = 100;
  const int64_t deadline = env.MonotonicMillis() + std::max<int64_t>(milliseconds, 0);
  for (;;) {
    const std::string input = console.ReadInput();
    if (KeyCodeOf(input) == kKeyEsc) return true;
    // Other input is skipped without sleeping, so anything already queued is drained before the
    // deadline is checked again.
    if (!input.empty()) continue;
    const int64_t left = deadline - env.MonotonicMillis();
    if (left <= 0) return false;
    console.WaitForInput(static_cast<int>(std::min(left, kStepMillis)));
  }
}

}  // namespace zul
