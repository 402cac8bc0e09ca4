// Random key sequences through the calculator against a model written
// another way: the number being typed is kept as the text typed (strtod
// gives its value), results keep 15 significant digits through printf
// rounding, and the result text is cut from printf's digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "calc/calculator.h"
#include "console/key_codes.h"
#include "locale/number_format.h"

namespace zul {
namespace {

// Formats one value with a printf format that takes its precision as an argument, so each caller
// picks the decimals at run time.
std::string Printed(const char* format, int precision, double v) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, precision, v);
  return buffer;
}

// The number's decimal text with at most 15 significant digits, trailing
// zeros dropped.
std::string NormalisedText(double v) {
  // The integer digits of |v| set how many decimals printf may add, so digits total 15; for
  // 123.456 the whole part "123" has 3 digits, 12 decimals print "123.456000000000" and trimming
  // leaves "123.456". A value below 1 counts no integer digits and gets 15 decimals.
  const std::string whole = Printed("%.*f", 0, std::trunc(std::fabs(v)));
  const int integer_digits = whole == "0" ? 0 : static_cast<int>(whole.size());
  std::string text = Printed("%.*f", std::max(0, 15 - integer_digits), v);
  // Zeros are trimmed only after a point, so "1200" keeps its zeros, and a point left bare goes
  // too ("7.000" becomes "7").
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// The digits of a decimal text (no sign) x 10^d, rounded half to even.
std::string RoundText(const std::string& text, int d) {
  // The fraction is padded to d+1 digits so that rest always has a digit to compare. Equal-length
  // digit strings compare as numbers, so rest against "50…0" decides the rounding: "1.015" at d=2
  // gives head "101" and rest "5", a tie on an odd digit, so "102"; "2.675" gives "268".
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  if (fraction.size() < static_cast<size_t>(d) + 1) fraction.resize(d + 1, '0');
  std::string head = whole + fraction.substr(0, d);
  const std::string rest = fraction.substr(d);
  const std::string half = "5" + std::string(rest.size() - 1, '0');
  if (rest > half || (rest == half && (head.back() - '0') % 2 == 1)) {
    int i = static_cast<int>(head.size()) - 1;
    // The carry turns trailing nines to zeros and raises the first other digit; all nines gain a
    // leading 1, as "999" becomes "1000".
    for (; i >= 0 && head[i] == '9'; --i) head[i] = '0';
    if (i < 0) {
      head.insert(0, "1");
    } else {
      ++head[i];
    }
  }
  // A rounded zero loses every digit here, so the empty text is given back as "0".
  head.erase(0, head.find_first_not_of('0'));
  return head.empty() ? "0" : head;
}

// entry_ holds the typed text while typing_; otherwise shown_, point_ and decimals_ are what the
// display shows. total_ and pending_ carry the sum and its waiting operator, cleared_ marks a
// total already zeroed, and error_ locks out every key but C.
class Model {
 public:
  void Press(int16_t key) {
    if (error_) {
      if (key == 'C') {
        error_ = false;
        typing_ = false;
        Show(0, false, 0);
        total_ = 0;
        cleared_ = true;
      }
      return;
    }
    if (key >= '0' && key <= '9') {
      if (!typing_) entry_.clear();
      const size_t point = entry_.find('.');
      // Digits past 15 decimals are dropped; the integer part has no limit here.
      if (point == std::string::npos || entry_.size() - point - 1 < 15) entry_ += char(key);
      typing_ = true;
    } else if (key == '.') {
      if (!typing_) entry_ = "0";
      if (entry_.find('.') == std::string::npos) entry_ += '.';
      typing_ = true;
    } else if (key == kKeyBackspace) {
      Backspace();
    } else if (key == 'T') {
      // While typing the sign is edited in the text, and a zero value is left unsigned so "0"
      // never becomes "-0".
      if (typing_) {
        if (Value() != 0) entry_ = entry_[0] == '-' ? entry_.substr(1) : "-" + entry_;
      } else if (shown_ != 0) {
        shown_ = -shown_;
      }
    } else if (key == 'C') {
      // The first C drops the typed number and shows the total with its operator still waiting;
      // the next zeroes the total; later ones change nothing.
      if (typing_) {
        typing_ = false;
        Show(total_, false, 0);
      } else if (!cleared_) {
        Show(0, false, 0);
        total_ = 0;
        cleared_ = true;
      }
    } else if (key == 'R') {
      // R rounds the magnitude to cents as text, half to even, then restores the sign; a zero
      // result is stored as +0.
      const double cents =
          std::strtod(RoundText(NormalisedText(std::fabs(Value())), 2).c_str(), nullptr);
      const double rounded = Value() < 0 ? -cents / 100 : cents / 100;
      total_ = rounded == 0 ? 0 : rounded;
      SetNumber(total_, true, 2);
    } else if (key == '%') {
      // After + or -, a percent is of the total: 200+10% gives 200/100*10 = 20. Otherwise it is
      // the value over 100.
      const double v = pending_ == '+' || pending_ == '-' ? total_ / 100 * Value() : Value() / 100;
      SetNormalised(v);
    } else if (key == '+' || key == '-' || key == '*' || key == '/' ||
               ((key == '=' || key == kKeyEnter) && typing_)) {
      // = and Enter count only while typing, so "=7" leaves the display alone; with no operator
      // waiting the value becomes the total.
      const double v = Value();
      switch (pending_) {
        case '+':
          total_ += v;
          break;
        case '-':
          total_ -= v;
          break;
        case '*':
          total_ *= v;
          break;
        case '/':
          total_ /= v;
          break;
        default:
          total_ = v;
      }
      typing_ = false;
      SetNormalised(total_);
      cleared_ = false;
      pending_ = key == '=' || key == kKeyEnter ? '\0' : static_cast<char>(key);
    }
    // Any infinite or NaN value or total, from a division by zero or an overflow, enters the error
    // state and forgets the operator.
    if (!std::isfinite(Value()) || !std::isfinite(total_)) {
      error_ = true;
      pending_ = '\0';
    }
  }

  std::string Display() const {
    // ERROR is right-aligned in the display's 22 positions: 17 blanks and 5 letters.
    if (error_) return std::string(17, ' ') + "ERROR";
    // The mask: a sign, integer positions in groups of three, then the
    // point and one "9" per decimal, 22 in all.
    const int decimals = Decimals();
    const bool point = HasPoint();
    std::string positions = "9";
    // The loop inserts a Z per digit and a comma before every third, up to 21 positions; the
    // substr then drops as many positions as the point and decimals take, so with 2 decimals 1 +
    // 18 + 3 characters still make 22.
    for (int digits = 1; positions.size() < 21;) {
      if (digits % 3 == 0 && positions[0] != ',') {
        positions.insert(0, ",");
      } else {
        positions.insert(0, "Z");
        ++digits;
      }
    }
    std::string mask = "-" + positions.substr(decimals + (point ? 1 : 0));
    if (point) mask += "." + std::string(decimals, '9');
    return FormatNumber(mask, Value(), NumberSeparators{});
  }

  // A display whose digits a double holds exactly; past 15 digits the last
  // digits depend on how the number was reached, not on the calculator.
  bool DisplayIsExact() const {
    // An error always counts as exact; otherwise the scaled magnitude must stay under 10^15.
    return error_ || std::fabs(Value()) * std::pow(10.0, Decimals()) < 1.0e15;
  }

  // Results whose digits a double holds exactly (15 digits once scaled);
  // past that, which digits show is not a property of the calculator.
  bool ResultIsExact() const {
    // The result is in hundredths, so at least 2 decimals take part in the scaling.
    const int d = Decimals() > 2 ? Decimals() : 2;
    return error_ || std::fabs(typing_ ? Value() : total_) * std::pow(10.0, d) < 1.0e15;
  }

  std::string Result() const {
    if (error_) return "";
    const int d = Decimals() > 2 ? Decimals() : 2;
    const double x = typing_ ? Value() : total_;
    // The magnitude scaled by 10^d is rounded to digits, and the last d-2 become decimals after a
    // point: .0005 has d=4, digits "5" padded to "05", result ".05"; 1/3 gives "33.3333333333333".
    std::string digits = RoundText(NormalisedText(std::fabs(x)), d);
    const size_t shown = static_cast<size_t>(d - 2);
    if (digits.size() < shown) digits.insert(0, shown - digits.size(), '0');
    std::string out = digits.substr(0, digits.size() - shown);
    if (shown > 0) out += "." + digits.substr(digits.size() - shown);
    return out;
  }

 private:
  // While typing the value is parsed from the text, so "" and "." read as 0.
  double Value() const { return typing_ ? std::strtod(entry_.c_str(), nullptr) : shown_; }
  bool HasPoint() const { return typing_ ? entry_.find('.') != std::string::npos : point_; }
  int Decimals() const {
    if (!typing_) return decimals_;
    const size_t point = entry_.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(entry_.size() - point - 1);
  }

  void Show(double v, bool point, int decimals) {
    shown_ = v;
    point_ = point;
    decimals_ = decimals;
  }
  // A number that typing may go on from (after "R" and "%" it does).
  void SetNumber(double v, bool point, int decimals) {
    // After R or % during typing the entry is rewritten with fixed decimals so further digits
    // extend it; a point with no decimals is kept as a trailing ".".
    if (typing_) {
      entry_ = Printed("%.*f", decimals, v);
      if (point && decimals == 0) entry_ += '.';
    } else {
      Show(v, point, decimals);
    }
  }
  void SetNormalised(double v) {
    // A non-finite value ends typing so that the check after the key sees it and enters the error
    // state.
    if (!std::isfinite(v)) {
      Show(v, false, 0);
      typing_ = false;
      return;
    }
    // 0.7-0.5 leaves binary noise below 0.2; 15 decimals print "0.200000000000000", trimmed to
    // "0.2" with 1 decimal. n == 0 turns -0 into 0.
    const std::string text = NormalisedText(v);
    const size_t point = text.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    const double n = std::strtod(text.c_str(), nullptr);
    SetNumber(n == 0 ? 0 : n, decimals > 0, decimals);
  }
  void Backspace() {
    if (typing_) {
      if (!entry_.empty()) entry_.pop_back();
      // Taking the last digit to a zero value ends typing but keeps the shown point and decimals;
      // "5" then backspace shows 0.
      if (Value() == 0) {
        // The number is gone: what shows stays, and typing starts afresh.
        Show(0, HasPoint(), Decimals());
        typing_ = false;
      }
      return;
    }
    // Without a point the last integer digit goes through text (123 becomes 12, 5 becomes 0); a
    // bare point goes alone; otherwise the last printed decimal is cut.
    if (!point_) {
      std::string digits = Printed("%.*f", 0, std::trunc(shown_));
      digits.pop_back();
      const double v = std::strtod(digits.c_str(), nullptr);
      shown_ = v == 0 ? 0 : v;
    } else if (decimals_ == 0) {
      point_ = false;
    } else {
      std::string text = Printed("%.*f", decimals_, shown_);
      text.pop_back();
      const double v = std::strtod(text.c_str(), nullptr);
      shown_ = v == 0 ? 0 : v;
      --decimals_;
    }
  }

  std::string entry_;
  bool typing_ = false;
  double shown_ = 0;
  bool point_ = false;
  int decimals_ = 0;
  double total_ = 0;
  char pending_ = '\0';
  // A fresh model counts as cleared, so a first C outside typing changes nothing.
  bool cleared_ = true;
  bool error_ = false;
};

int16_t RandomKey(std::mt19937& random) {
  // Repeated digits and operators weight the draw; 'x' is a key neither model branch handles, so
  // it only tests that it is ignored.
  static const int16_t kKeys[] = {'0', '1',       '2', '3', '4', '5', '6',           '7',
                                  '8', '9',       '0', '1', '2', '5', '9',           '.',
                                  '.', '+',       '-', '*', '/', '+', '-',           '=',
                                  '=', kKeyEnter, 'C', 'T', 'R', '%', kKeyBackspace, 'x'};
  return kKeys[random() % (sizeof kKeys / sizeof kKeys[0])];
}

TEST(CalculatorPropertyTest, RandomKeysAgreeWithTheModel) {
  // A fixed seed repeats the same sequences on every run. Each key's display is compared until the
  // model finds one inexact, which ends the sequence, and the result is compared only when it is
  // exact.
  std::mt19937 random(20260105);
  int results_compared = 0;
  int displays_compared = 0;
  for (int sequence = 0; sequence < 20000; ++sequence) {
    Calculator calc(CalculatorState(), NumberSeparators{});
    Model model;
    std::string keys;
    const int length = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      const int16_t key = RandomKey(random);
      keys += key == kKeyBackspace ? "<BS>" : key == kKeyEnter ? "<CR>" : std::string(1, char(key));
      calc.Press(key);
      model.Press(key);
      if (!model.DisplayIsExact()) break;
      ASSERT_EQ(calc.DisplayText(), model.Display()) << "sequence " << sequence << ": " << keys;
      ++displays_compared;
    }
    if (!model.DisplayIsExact()) continue;
    if (model.ResultIsExact()) {
      ASSERT_EQ(calc.ResultText(), model.Result()) << "sequence " << sequence << ": " << keys;
      ++results_compared;
    }
  }
  // The filters leave most sequences and keys in.
  EXPECT_GT(results_compared, 15000);
  EXPECT_GT(displays_compared, 300000);
}

}  // namespace
}  // namespace zul
