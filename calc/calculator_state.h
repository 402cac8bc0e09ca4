// The calculator's whole state, kept between openings in the terminal's
// work file "ZULCALC.TMP" (in TerminalDir), so that every opening on one
// terminal starts where the last one ended.
//
// File: lines ended by CR LF, fields separated by ",", texts in double
// quotes, numbers as decimal text of up to 15 significant digits:
//   line 1      left, top, value, total
//   line 2      cleared, entering, point, decimals (flags are -1 and 0)
//   line 3      key, pending
//   lines 4-25  tape entries 1 to 22: value, point, decimals, operator
// Fields are read in this order whatever the line breaks, until the end of
// the file.
//
// The file belongs to the terminal, and a crash, a hand edit or another
// program may have damaged it, so reading trusts nothing: a field that is
// missing or makes no sense (not a number, not finite, a flag other than -1
// or 0, a window that would leave the screen, a decimals count outside 0 to
// 15) keeps its initial value, fields past the 98 of the layout are
// ignored, and only the first 64 KiB are read. Writing replaces the file in
// one atomic step and never writes a number that is not finite.
#ifndef ZUL_CALC_CALCULATOR_STATE_H_
#define ZUL_CALC_CALCULATOR_STATE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/session.h"
#include "platform/os/env.h"

namespace zul {

inline constexpr int kTapeEntries = 22;
// The window's left column: 1 to 55, the right one is left + 25.
inline constexpr int16_t kCalcFirstLeft = 1;
inline constexpr int16_t kCalcLastLeft = 55;
// The tape's top: the index of the oldest entry shown, 23 when the tape is
// empty and never below 2 (at most 21 entries show).
inline constexpr int16_t kTapeEmptyTop = 23;
inline constexpr int16_t kTapeHighestTop = 2;
inline constexpr int16_t kCalcMaxDecimals = 15;
// The operator of a tape entry that marks a division by zero or an
// overflow; the entry shows "ERROR".
inline constexpr char kTapeErrorMark = '!';

struct TapeEntry {
  double value = 0;
  bool point = false;
  int16_t decimals = 0;
  char op = '\0';  // '\0' for an entry never used, ' ' for a result
  bool operator==(const TapeEntry&) const = default;
};

struct CalculatorState {
  int16_t left = 1;
  int16_t top = kTapeEmptyTop;
  double value = 0;  // the number on the display
  double total = 0;  // the accumulator
  bool cleared = true;
  bool entering = false;
  bool point = false;  // the display shows a decimal point
  int16_t decimals = 0;
  std::string key;                             // the current key or operator
  std::string pending;                         // the operator waiting to be applied to total
  std::array<TapeEntry, kTapeEntries> tape{};  // index 0 is entry 1
  bool operator==(const CalculatorState&) const = default;
};

// The state a file's text describes (see above for what is not trusted).
CalculatorState ParseCalculatorState(std::string_view text);
// The file's text for a state.
std::string CalculatorStateText(const CalculatorState& state);

// TerminalDir + "ZULCALC.TMP".
std::string CalculatorStatePath(const Session& session);
// The initial state when the file is missing or unreadable.
CalculatorState LoadCalculatorState(Env& env, std::string_view path);
// False when the file could not be replaced (it is then unchanged), or its
// folder not flushed after the rename; `*reason` (when given) tells why.
bool SaveCalculatorState(Env& env, std::string_view path, const CalculatorState& state,
                         std::string* reason = nullptr);

}  // namespace zul

#endif  // ZUL_CALC_CALCULATOR_STATE_H_
