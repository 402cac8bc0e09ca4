#include "calc/calculator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/session.h"
#include "console/key_codes.h"
#include "console/message_window.h"
#include "core/text.h"
#include "platform/os/replace_file.h"

namespace zul {

namespace {

constexpr std::string_view kIntegerPositions = "Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9";
constexpr int kDisplayWidth = 22;
constexpr std::string_view kErrorText = "ERROR";

// Code page 850 box-drawing characters.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9',
               kHorizontal = '\xC4', kVertical = '\xB3', kTeeLeft = '\xC3', kTeeRight = '\xB4';

double PowerOfTen(int n) { return std::pow(10.0, n); }

// The key as the machine names it: a character upper-cased, or the
// two-byte form of an extended key (a zero byte and the scan code).
std::string KeyText(int16_t key) {
  if (std::abs(static_cast<int>(key)) > 255) {
    return std::string(1, '\0') + static_cast<char>((static_cast<uint16_t>(key) >> 8) & 0xFF);
  }
  return std::string(1, UpperChar(static_cast<char>(key)));
}

// The number as the display keeps it, a whole number `*t` with `*decimals`
// decimals: at most 15 significant digits (an exact half of the last one
// goes toward zero), no trailing zeros. The digits are taken in extended
// precision: in doubles each multiplication by ten rounds, and the digit
// kept last could come out one off.
void KeptDigits(double x, long double* t, int* decimals) {
  // The integer digits, counted on the magnitude: a negative number keeps
  // as many significant digits as a positive one.
  int integer_digits = 0;
  for (double m = std::fabs(x); std::trunc(m) > 0; m /= 10) ++integer_digits;
  long double v = x;
  int d = 0;
  while (v != std::trunc(v) && d + integer_digits < 15) {
    v *= 10;
    ++d;
  }
  const long double fraction = v - std::trunc(v);
  v = std::trunc(v) + (std::fabs(fraction) > 0.5L ? std::copysign(1.0L, fraction) : 0.0L);
  while (d > 0 && v / 10 == std::trunc(v / 10)) {
    v /= 10;
    --d;
  }
  *t = v;
  *decimals = d;
}

// The digits of |x| x 10^d rounded half to even, x taken as the display
// keeps it: so 1.015 rounds to 102 hundredths although the nearest double
// lies just below the half.
std::string ScaledDigits(double x, int d) {
  long double t = 0;
  int kept_decimals = 0;
  KeptDigits(std::fabs(x), &t, &kept_decimals);
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0Lf", t);
  std::string digits = buffer;
  const int shift = d - kept_decimals;
  if (shift >= 0) {
    digits.append(static_cast<size_t>(shift), '0');
  } else {
    const size_t drop = static_cast<size_t>(-shift);
    if (digits.size() <= drop) digits.insert(0, drop + 1 - digits.size(), '0');
    const std::string rest = digits.substr(digits.size() - drop);
    digits.resize(digits.size() - drop);
    const std::string half = "5" + std::string(drop - 1, '0');
    if (rest > half || (rest == half && (digits.back() - '0') % 2 == 1)) {
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(0, "1");
      } else {
        ++digits[i - 1];
      }
    }
  }
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Half to even at two decimals, as shown.
double RoundToCents(double value) {
  const double rounded =
      std::copysign(std::strtod(ScaledDigits(value, 2).c_str(), nullptr) / 100, value);
  return rounded == 0 ? 0 : rounded;
}

std::string ErrorField() {
  return std::string(kDisplayWidth - kErrorText.size(), ' ') + std::string(kErrorText);
}

}  // namespace

std::string CalculatorMask(bool point, int16_t decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > kCalcMaxDecimals) decimals = kCalcMaxDecimals;
  const size_t integer = kIntegerPositions.size() - (point ? 1 : 0) - decimals;
  std::string mask = "-";
  mask += kIntegerPositions.substr(kIntegerPositions.size() - integer);
  if (point) mask += '.';
  mask.append(static_cast<size_t>(decimals), '9');
  return mask;
}

void Calculator::TypeDigit(int digit) {
  if (!s_.entering) {
    s_.value = 0;
    s_.point = false;
    s_.decimals = 0;
  }
  // A digit lengthens the number whatever its sign (5, T, 3 is -53), and
  // the number is made from its digits each time, so that it is the
  // number typed and not a sum of inexact tenths.
  const double sign = std::signbit(s_.value) ? -1 : 1;
  if (!s_.point) {
    s_.value = sign * (10 * std::fabs(s_.value) + digit);
  } else if (s_.decimals < kCalcMaxDecimals) {  // the display shows no more
    const double typed = std::nearbyint(std::fabs(s_.value) * PowerOfTen(s_.decimals));
    ++s_.decimals;
    s_.value = sign * (10 * typed + digit) / PowerOfTen(s_.decimals);
  }
  s_.entering = true;
}

void Calculator::TypePoint() {
  if (!s_.entering) {
    s_.value = 0;
    s_.point = false;
    s_.decimals = 0;
  }
  if (!s_.point) {
    s_.point = true;
    s_.decimals = 0;
  }
  s_.entering = true;
}

void Calculator::TakeBackDigit() {
  if (!s_.point) {
    s_.value = std::trunc(s_.value / 10);
  } else if (--s_.decimals < 0) {
    s_.point = false;
    s_.decimals = 0;
  } else {
    // The number's digits as a whole number first: scaling a decimal
    // fraction may land just below it (1.15 x 100 is 114.999...), and
    // cutting that would drop a digit the user did not take back.
    const double digits = std::nearbyint(s_.value * PowerOfTen(s_.decimals + 1));
    s_.value = std::trunc(digits / 10) / PowerOfTen(s_.decimals);
  }
  if (s_.value == 0) s_.value = 0;  // no "-0"
  s_.entering = s_.entering && s_.value != 0;
}

bool Calculator::Clear() {
  if (s_.entering) {
    s_.entering = false;
    s_.value = s_.total;
    s_.point = false;
    s_.decimals = 0;
    s_.key = s_.pending;
  } else if (!s_.cleared) {
    ClearAll();
  } else {
    s_.top = kTapeEmptyTop;
    return true;
  }
  return false;
}

void Calculator::EnterError(const std::array<TapeEntry, kTapeEntries>& tape_before) {
  error_ = true;
  s_.entering = false;
  s_.point = false;
  s_.decimals = 0;
  s_.key.clear();
  s_.pending.clear();
  if (s_.tape[kTapeEntries - 1].op != kTapeErrorMark || s_.tape == tape_before) {
    AddTapeEntry(kTapeErrorMark);
  }
}

Calculator::Outcome Calculator::Press(int16_t key) {
  s_.key = KeyText(key);
  const char c = s_.key.size() == 1 ? s_.key[0] : '\0';

  if (key == kKeyLeft || key == kKeyCtrlLeft) {
    s_.left = s_.left <= kCalcFirstLeft ? kCalcLastLeft : static_cast<int16_t>(s_.left - 1);
    return Outcome::kMoved;
  }
  if (key == kKeyRight || key == kKeyCtrlRight) {
    s_.left = s_.left >= kCalcLastLeft ? kCalcFirstLeft : static_cast<int16_t>(s_.left + 1);
    return Outcome::kMoved;
  }
  if (c == 'F' || key == kKeyAltF) return Outcome::kFinished;
  if (key == kKeyEsc) return Outcome::kCancelled;

  if (error_) {
    // Nothing goes on from a result that is not a number; "C" starts clean.
    if (c != 'C') return Outcome::kNone;
    error_ = false;
    ClearAll();
    return Outcome::kNone;
  }

  const int top_before = s_.top;
  const std::array<TapeEntry, kTapeEntries> tape_before = s_.tape;
  bool emptied = false;
  if (c >= '0' && c <= '9') {
    TypeDigit(c - '0');
  } else if (c == '.') {
    TypePoint();
  } else if (key == kKeyBackspace) {
    TakeBackDigit();
  } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == 'R') {
    Operator(c);
  } else if (c == 'C') {
    emptied = Clear();
  } else if (c == '=' || key == kKeyEnter) {
    if (s_.entering) {
      s_.key = "=";
      Operator('=');
    }
  } else if (c == 'T') {
    s_.value = s_.value == 0 ? 0 : -s_.value;
  }

  if (!std::isfinite(s_.value) || !std::isfinite(s_.total)) EnterError(tape_before);
  if (emptied) return Outcome::kTapeEmptied;
  return s_.top != top_before || s_.tape != tape_before ? Outcome::kTapeChanged : Outcome::kNone;
}

void Calculator::Operator(char op) {
  if (op == 'R') {
    s_.value = RoundToCents(s_.value);
    if (s_.value == 0) s_.value = 0;
    s_.total = s_.value;
    s_.point = true;
    s_.decimals = 2;
    AddTapeEntry('R');
    return;
  }
  if (op == '%') {
    AddTapeEntry('%');
    if (s_.pending == "+" || s_.pending == "-") {
      s_.value = s_.total / 100 * s_.value;
    } else {
      s_.value = s_.value / 100;
    }
    Normalise();
    return;
  }
  if (s_.pending == "+") {
    s_.total += s_.value;
  } else if (s_.pending == "-") {
    s_.total -= s_.value;
  } else if (s_.pending == "*") {
    s_.total *= s_.value;
  } else if (s_.pending == "/") {
    s_.total /= s_.value;
  } else {
    s_.total = s_.value;
  }
  AddTapeEntry(op);
  s_.value = s_.total;
  Normalise();
  s_.entering = false;
  if (op == '=') {
    s_.key.clear();
    AddTapeEntry(' ');
  }
  s_.cleared = false;
  s_.pending = s_.key;
}

void Calculator::AddTapeEntry(char op) {
  if (s_.top > kTapeHighestTop) --s_.top;
  for (int i = 0; i + 1 < kTapeEntries; ++i) s_.tape[i] = s_.tape[i + 1];
  TapeEntry& e = s_.tape[kTapeEntries - 1];
  if (std::isfinite(s_.value) && op != kTapeErrorMark) {
    e = {s_.value, s_.point, s_.decimals, op};
  } else {
    e = {0, false, 0, kTapeErrorMark};
  }
}

void Calculator::ClearAll() {
  s_.entering = false;
  s_.value = 0;
  s_.total = 0;
  s_.point = false;
  s_.decimals = 0;
  s_.key.clear();
  s_.cleared = true;
}

void Calculator::Normalise() {
  if (!std::isfinite(s_.value)) return;
  long double t = 0;
  int decimals = 0;
  KeptDigits(s_.value, &t, &decimals);
  s_.value = static_cast<double>(t / std::pow(10.0L, decimals));
  if (s_.value == 0) s_.value = 0;
  s_.point = decimals > 0;
  s_.decimals = static_cast<int16_t>(decimals);
}

std::string Calculator::DisplayText() const {
  if (error_) return ErrorField();
  return FormatNumber(CalculatorMask(s_.point, s_.decimals), s_.value, separators_);
}

std::string Calculator::TapeText(int index) const {
  const TapeEntry& e = s_.tape[index - 1];
  if (e.op == kTapeErrorMark) return ErrorField() + "  ";
  return FormatNumber(CalculatorMask(e.point, e.decimals), e.value, separators_) + " " +
         (e.op == '\0' ? ' ' : e.op);
}

std::string Calculator::ResultText() const {
  if (error_) return "";
  const int d = s_.decimals > 2 ? s_.decimals : 2;
  const double x = s_.entering ? s_.value : s_.total;
  if (!std::isfinite(x)) return "";
  std::string digits = ScaledDigits(x, d);
  const size_t shown_decimals = static_cast<size_t>(d - 2);
  if (digits.size() < shown_decimals) digits.insert(0, shown_decimals - digits.size(), '0');
  std::string result = digits.substr(0, digits.size() - shown_decimals);
  if (shown_decimals > 0) result += "." + digits.substr(digits.size() - shown_decimals);
  return result;
}

CalculatorState Calculator::StateToKeep() const {
  if (!error_) return s_;
  CalculatorState kept = s_;
  kept.value = 0;
  kept.total = 0;
  kept.entering = false;
  kept.point = false;
  kept.decimals = 0;
  kept.key.clear();
  kept.pending.clear();
  kept.cleared = true;
  return kept;
}

namespace {

void DrawLine(Console& console, int16_t row, int16_t left, char first, std::string_view middle,
              char last) {
  console.SetCursor(row, left);
  console.Write(std::string(1, first) + std::string(middle) + std::string(1, last));
}

void DrawTape(Console& console, const Calculator& calc) {
  const CalculatorState& s = calc.state();
  const std::string rule(24, kHorizontal);
  if (s.top < kTapeEmptyTop) DrawLine(console, s.top - 1, s.left, kTopLeft, rule, kTopRight);
  for (int16_t i = s.top; i <= kTapeEntries; ++i) {
    DrawLine(console, i, s.left, kVertical, calc.TapeText(i), kVertical);
  }
  if (s.top < kTapeEmptyTop) {
    DrawLine(console, 23, s.left, kTeeLeft, rule, kTeeRight);
  } else {
    DrawLine(console, 23, s.left, kTopLeft, rule, kTopRight);
  }
  DrawLine(console, 25, s.left, kBottomLeft, rule, kBottomRight);
}

void OpenWindow(ConsoleUi& ui, const Calculator& calc) {
  const int16_t left = calc.state().left;
  ui.PushWindow(1, left, 25, static_cast<int16_t>(left + 25));
  DrawTape(ui.console(), calc);
}

constexpr FourTexts kNotSavedText = {
    "NO S'HA POGUT DESAR LA CINTA DE LA CALCULADORA A ",
    "NO SE HA PODIDO GUARDAR LA CINTA DE LA CALCULADORA EN ",
    "NON SE PUIDO GARDAR A CINTA DA CALCULADORA EN ",
    "NON S'A POGUT SALVAR ERA CINTA DERA CALCULADORA EN ",
};

// The next opening would not find this tape: the user is told, with the
// file and the system's reason, before the result goes to the field.
void TellStateNotSaved(ConsoleUi& ui, std::string_view path, const std::string& reason) {
  constexpr size_t kRow = 76;  // the message box's row: the reason starts its own
  ShowMessage(ui, 12,
              std::string(ChooseText(kNotSavedText, ui.session().LanguageCode())) +
                  ShortenMiddle(path, 4 * kRow) + std::string(kRow, ' ') + reason);
  ui.console().Beep();
  WaitForKey(ui.console());
  ui.PopWindow();
}

}  // namespace

std::string RunCalculator(FormsUi& forms) {
  ConsoleUi& ui = forms.ui();
  Console& console = forms.console();
  // Every key comes through. The table the field below uses is kept aside
  // whole: its one saved slot is usually the field's own.
  const KeyTable field_keys = forms.key_table();
  forms.key_table().SetKeyTable("e", "");
  ui.SetTextStyle("+n");
  const bool cursor_was_visible = console.CursorVisible();
  console.ShowCursor(false);

  const std::string path = CalculatorStatePath(ui.session());
  Calculator calc(LoadCalculatorState(ui.env(), path), forms.numbers().Separators());
  OpenWindow(ui, calc);

  Calculator::Outcome outcome = Calculator::Outcome::kNone;
  while (outcome != Calculator::Outcome::kFinished && outcome != Calculator::Outcome::kCancelled) {
    const std::string display = calc.DisplayText();
    DrawLine(console, 24, calc.state().left, kVertical, display + "  ", kVertical);
    // The cursor waits hidden on the focus, for a screen reader: the tape's
    // newest line when the tape has just moved, else the display's last digit.
    if (outcome == Calculator::Outcome::kTapeChanged) {
      console.SetCursor(kTapeEntries, static_cast<int16_t>(calc.state().left + 1));
    } else {
      const size_t last = display.find_last_not_of(' ');
      const size_t at =
          last == std::string::npos ? (display.empty() ? 0 : display.size() - 1) : last;
      console.SetCursor(24, static_cast<int16_t>(calc.state().left + 1 + static_cast<int>(at)));
    }
    outcome = calc.Press(forms.keys().WaitKey());
    switch (outcome) {
      case Calculator::Outcome::kTapeChanged:
        DrawTape(console, calc);
        break;
      case Calculator::Outcome::kTapeEmptied:
      case Calculator::Outcome::kMoved:
        ui.PopWindow();
        OpenWindow(ui, calc);
        break;
      default:
        break;
    }
  }

  ui.PopWindow();
  // A terminal folder that names no folder (the terminal type standing in
  // for it, where the session names none) keeps no tape, as always; a
  // folder that is there but refuses the tape (full, read-only) is told.
  std::string reason;
  if (!SaveCalculatorState(ui.env(), path, calc.StateToKeep(), &reason)) {
    const std::string_view folder = DirectoryPart(path);
    if (ui.env().IsDirectory(folder.empty() ? std::string_view(".") : folder)) {
      TellStateNotSaved(ui, path, reason);
    }
  }
  console.ShowCursor(cursor_was_visible);
  ui.SetTextStyle("-");
  forms.key_table() = field_keys;
  return outcome == Calculator::Outcome::kFinished ? calc.ResultText() : "";
}

}  // namespace zul
