// "Browse.tmp": any bytes as a prepared list, browsed with any keys. The
// list must end when the keys end (never loop round a damaged file), and a
// line it picks must be one the file holds: nothing is read outside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "console/key_codes.h"
#include "forms/forms_ui.h"
#include "forms/lookup_list.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/console_harness.h"

namespace {

// These module hooks do nothing and answer false, 0 or empty, so the keys and the file are the
// only inputs the harness varies.
class NoHooks : public zul::ModuleHooks {
 public:
  bool FormCompleted(int16_t, int16_t) override { return false; }
  void LookupChosen(int16_t*, int16_t*, int16_t*) override {}
  int16_t LookupStarting(int16_t, std::string*, std::string*) override { return 0; }
  std::string LookupLine(int16_t) override { return ""; }
};

constexpr int16_t kMoves[] = {zul::kKeyUp,   zul::kKeyDown, zul::kKeyPgUp,
                              zul::kKeyPgDn, zul::kKeyLeft, zul::kKeyRight};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  zul::testing::ConsoleHarness h;
  zul::NumberFormat numbers(h.env);
  zul::TextStack texts;
  NoHooks hooks;
  zul::FormsUi forms(h.ui, numbers, texts, nullptr, hooks);

  zul::Lookup list;
  // The window corners come first from the fuzz data. Top is 1–20 and left is 1–70, and bottom and
  // right lie 2–5 and 2–10 beyond them, so the window is never empty or inverted; for example, top
  // 20 plus 5 gives bottom 25.
  list.window_top = in.ConsumeIntegralInRange<int16_t>(1, 20);
  list.window_left = in.ConsumeIntegralInRange<int16_t>(1, 70);
  list.window_bottom = static_cast<int16_t>(list.window_top + in.ConsumeIntegralInRange<int>(2, 5));
  list.window_right =
      static_cast<int16_t>(list.window_left + in.ConsumeIntegralInRange<int>(2, 10));
  list.header = in.ConsumeBool() ? "CODI_NOM" : "";
  // The tables are reset and given one lookup slot, and slot 1 is replaced by this list, which
  // RunLookup then runs.
  forms.tables().Reset(0, 0);
  forms.tables().ResetLookups(1);
  forms.tables().GetLookup(1) = list;

  // Up to 24 moves are queued, then Enter or Esc. The keys are consumed before the file because
  // ConsumeRemainingBytesAsString takes every byte left.
  const int moves = in.ConsumeIntegralInRange<int>(0, 24);
  for (int i = 0; i < moves; ++i) {
    h.input.Key(static_cast<uint16_t>(kMoves[in.ConsumeIntegralInRange<int>(0, 5)]));
  }
  const bool pick = in.ConsumeBool();
  h.input.Key(static_cast<uint16_t>(pick ? zul::kKeyEnter : zul::kKeyEsc));
  const std::string file = in.ConsumeRemainingBytesAsString();
  zul::fuzz::WriteFile(h.dir.Path("Browse.tmp"), file);

  int16_t status = -99;
  zul::RunLookup(forms, 1, &status);
  FUZZ_CHECK(!h.input.Overrun() && h.input.ScriptDone(), "the list did not end with its keys");
  FUZZ_CHECK(status == (pick ? 0 : -1), "status " + std::to_string(status));
  FUZZ_CHECK(forms.chosen_text.empty() || file.find(forms.chosen_text) != std::string::npos,
             "the line picked is not in the file");
  return 0;
}
