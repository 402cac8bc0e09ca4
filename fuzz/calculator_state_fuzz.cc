// "ZULCALC.TMP": any bytes as the calculator's saved state. What is read
// must make sense (window on the screen, tape top and decimal counts in
// range, flags and numbers finite), reading the file must see what parsing
// its first 64 KiB sees, and a state written and read back must come back
// the same after its numbers have once been written as text.
#include <cmath>
#include <string>

#include "calc/calculator_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/os/test_env.h"

namespace {

void CheckSound(const zul::CalculatorState& s) {
  FUZZ_CHECK(s.left >= zul::kCalcFirstLeft && s.left <= zul::kCalcLastLeft,
             "left " + std::to_string(s.left));
  FUZZ_CHECK(s.top >= zul::kTapeHighestTop && s.top <= zul::kTapeEmptyTop,
             "top " + std::to_string(s.top));
  FUZZ_CHECK(s.decimals >= 0 && s.decimals <= zul::kCalcMaxDecimals, "decimals");
  FUZZ_CHECK(std::isfinite(s.value) && std::isfinite(s.total), "a number not finite");
  for (const zul::TapeEntry& e : s.tape) {
    FUZZ_CHECK(std::isfinite(e.value), "a tape number not finite");
    FUZZ_CHECK(e.decimals >= 0 && e.decimals <= zul::kCalcMaxDecimals, "tape decimals");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zul::TestEnv env(zul::fuzz::ScratchDir());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const zul::CalculatorState parsed = zul::ParseCalculatorState(bytes);
  CheckSound(parsed);

  const std::string path = zul::fuzz::ScratchDir() + "/calc/ZULCALC.TMP";
  zul::fuzz::WriteFile(path, bytes);
  FUZZ_CHECK(
      zul::LoadCalculatorState(env, path) == zul::ParseCalculatorState(bytes.substr(0, 64 * 1024)),
      "reading the file differs from parsing its first 64 KiB");

  const zul::CalculatorState once = zul::ParseCalculatorState(zul::CalculatorStateText(parsed));
  CheckSound(once);
  FUZZ_CHECK(zul::SaveCalculatorState(env, path, once), "the state could not be saved");
  FUZZ_CHECK(zul::LoadCalculatorState(env, path) == once, "a saved state reads back changed");
  return 0;
}
