// The pop-up calculator: an adding machine with a paper tape, opened by the
// key reader on Alt+X over whatever is on the screen, whose result arrives
// in the current field as typed characters.
//
// Keys: digits and "." type a number (at most 15 decimals); Backspace drops
// its last digit; "+", "-", "*", "/" apply the waiting operator to the total
// and wait with the new one; "=" or Enter (only while a number is typed)
// ends the sum; "%" takes a percentage of the total (after "+" or "-") or of
// the number; "R" rounds to two decimals; "T" changes the sign; "C" drops
// the number being typed, or clears the total, or (a second time in a row)
// tears off the tape; Left and Right move the window by a column, wrapping
// round the screen; "F" or Alt+F finish with the result, Esc without one.
// Every operator leaves an entry on the tape, whose last 21 entries show
// above the display.
//
// Results keep at most 15 significant digits without trailing zeros. A
// division by zero or an overflow shows "ERROR" on the display and on the
// tape; then only "C" (which clears the total and starts clean), the window
// moves, F and Esc act, and finishing gives no result.
//
// The result text is the number x 100 with its decimals less two and no
// sign ("15.5" gives "1550", 1/3 gives "33.3333333333333"), the form the
// suite's amount fields are typed in.
#ifndef ZUL_CALC_CALCULATOR_H_
#define ZUL_CALC_CALCULATOR_H_

#include <array>
#include <cstdint>
#include <string>

#include "calc/calculator_state.h"
#include "forms/forms_ui.h"
#include "locale/number_format.h"

namespace zul {

// The 22-character mask a number with its point and decimals shows
// through: "-" and the integer positions, then "." and one "9" per decimal.
std::string CalculatorMask(bool point, int16_t decimals);

// The adding machine itself, without the screen.
class Calculator {
 public:
  // What a key did, for the screen to follow.
  enum class Outcome {
    kNone,         // only the display may have changed
    kTapeChanged,  // entries were added: draw the tape again
    kTapeEmptied,  // the tape was torn off: give back the screen and draw it
    kMoved,        // the window moved to state().left
    kFinished,     // F or Alt+F: ResultText() is the result
    kCancelled,    // Esc
  };

  Calculator(CalculatorState state, NumberSeparators separators)
      : s_(std::move(state)), separators_(separators) {}

  Outcome Press(int16_t key);

  // The display's 22 characters.
  std::string DisplayText() const;
  // Tape entry `index` (1 to 22) as its 22 number characters, a blank and
  // its operator.
  std::string TapeText(int index) const;
  // The result text; "" after an error.
  std::string ResultText() const;
  bool InError() const { return error_; }

  const CalculatorState& state() const { return s_; }
  // The state to keep: after an error, the cleared one (the tape keeps its
  // error mark).
  CalculatorState StateToKeep() const;

 private:
  void Operator(char op);
  // The keys that type or take back the number being entered.
  void TypeDigit(int digit);
  void TypePoint();
  void TakeBackDigit();
  // "C": the number being typed, else the whole calculation, else (a
  // third time) the tape. True when the tape was emptied.
  bool Clear();
  // A result that is no number: the error state, marked on the tape once.
  void EnterError(const std::array<TapeEntry, kTapeEntries>& tape_before);
  void AddTapeEntry(char op);
  void ClearAll();
  void Normalise();

  CalculatorState s_;
  NumberSeparators separators_;
  bool error_ = false;
};

// Runs the pop-up with the state of the terminal's "ZULCALC.TMP" and keeps
// the state there when it closes, whichever way it is left. Gives back the
// screen, the text style, the cursor and the key table (its saved slot
// included) as it found them. Gives the result text, or "" after Esc.
std::string RunCalculator(FormsUi& forms);

}  // namespace zul

#endif  // ZUL_CALC_CALCULATOR_H_
