// The terminal's input bytes: any bytes, fed in pieces of any size with
// the Esc wait running out at any point. Every event must be well formed
// (a key a character or an extended key, a click on the 80 x 25 screen
// and the wheel anywhere on the terminal, a paste piece no longer than kMaxPasteBytes), there
// are never more events than bytes, and once the wait has run out nothing
// is left pending.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/terminal/terminal_input.h"

namespace {

void CheckEvent(const zul::InputEvent& e) {
  switch (e.type) {
    case zul::InputEvent::Type::kKey:
      FUZZ_CHECK(e.key != 0 && (e.key < 0x100 || (e.key & 0xFF) == 0),
                 "a key that is neither a character nor an extended key: " + std::to_string(e.key));
      break;
    case zul::InputEvent::Type::kMouse:
      // The wheel counts anywhere on the terminal; a click only on the screen.
      FUZZ_CHECK(e.row >= 1 && e.column >= 1 &&
                     (e.mouse_kind == zul::kMouseWheel || (e.row <= 25 && e.column <= 80)),
                 "a mouse event off the screen at " + std::to_string(e.row) + "," +
                     std::to_string(e.column));
      break;
    case zul::InputEvent::Type::kPaste:
      FUZZ_CHECK(e.text.size() <= zul::kMaxPasteBytes,
                 "a paste piece of " + std::to_string(e.text.size()) + " bytes");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  zul::TerminalInputDecoder decoder;
  // A terminal description's own sequences are tried first.
  if (in.ConsumeBool()) decoder.AddSequence("\x1bOP", 0x3B00);
  if (in.ConsumeBool()) decoder.AddSequence("\x1b[11~", 0x3B00);
  size_t fed = 0;
  size_t events = 0;
  zul::InputEvent e;
  while (in.remaining_bytes() > 0) {
    const size_t piece = in.ConsumeIntegralInRange<size_t>(1, 64);
    const bool wait_over = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    const std::string bytes = in.ConsumeBytesAsString(piece);
    decoder.Feed(bytes);
    fed += bytes.size();
    while (decoder.Next(&e, wait_over)) {
      CheckEvent(e);
      ++events;
      FUZZ_CHECK(events <= fed, "more events than bytes");
    }
  }
  while (decoder.Next(&e, true)) {
    CheckEvent(e);
    ++events;
    FUZZ_CHECK(events <= fed, "more events than bytes");
  }
  FUZZ_CHECK(!decoder.HasPending(), "bytes still pending after the wait ran out");
  return 0;
}
