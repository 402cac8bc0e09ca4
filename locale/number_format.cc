#include "locale/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "config/session.h"
#include "config/settings.h"

namespace zul {
namespace {

// Characters that count in the decimal part, and the digit placeholders.
constexpr std::string_view kDecimalCounted = "9Zz*-+";
constexpr std::string_view kDigitPlaceholders = "9Zz*";

// Fill codes: the low byte is the character a "," or "." left of the
// position shows; above 255, the digit position to the right was left empty.
constexpr int kFillNone = 0;
constexpr int kFillBlank = 32;
constexpr int kFillStar = 42;
constexpr int kFillEmpty = 256;

// The largest finite double has 309 integer digits.
constexpr size_t kMaxWholeDigits = 320;

bool Contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// 10^exponent as a double, exact up to 10^22; infinity beyond the range.
double PowerOfTen(int64_t exponent) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (exponent < static_cast<int64_t>(std::size(kExact))) return kExact[exponent];
  if (exponent > 400) return HUGE_VAL;
  return std::pow(10.0, static_cast<double>(exponent));
}

// The decimal digits of a whole, finite, non-negative double, without
// leading zeros (none for 0). Returns their count.
size_t WholeDigits(double whole, char (&out)[kMaxWholeDigits]) {
  if (whole == 0) return 0;
  if (whole < 1e18) {
    // Below 10^18 the conversion to an integer is exact and defined.
    uint64_t n = static_cast<uint64_t>(whole);
    char reversed[20];
    size_t count = 0;
    while (n > 0) {
      reversed[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    std::reverse_copy(reversed, reversed + count, out);
    return count;
  }
  // With an explicit precision the digits are those of the stored value,
  // whatever the C locale.
  const auto result = std::to_chars(out, out + kMaxWholeDigits, whole, std::chars_format::fixed, 0);
  return static_cast<size_t>(result.ptr - out);
}

// The form of a value that does not fit its mask's positions: its plain
// digits right-aligned in `width`, cut on the right; all "!" when even the
// sign and the integer digits do not fit.
std::string PlainForm(std::string_view digits, int64_t decimals, bool negative, int64_t width,
                      char decimal_char) {
  const int64_t length = static_cast<int64_t>(digits.size());
  const int64_t integer_digits = std::max<int64_t>(length - decimals, 0);
  if (width < integer_digits + (negative ? 1 : 0)) return std::string(width, '!');
  std::string plain;
  if (negative) plain += '-';
  plain.append(digits.substr(0, static_cast<size_t>(integer_digits)));
  if (decimals > 0) {
    plain += decimal_char;
    const int64_t shown = std::min(length, decimals);
    plain.append(static_cast<size_t>(decimals - shown), '0');
    plain.append(digits.substr(static_cast<size_t>(length - shown)));
  }
  const size_t size = static_cast<size_t>(width);
  if (plain.size() >= size) return plain.substr(0, size);
  return std::string(size - plain.size(), ' ') + plain;
}

// What a mask says before any digit is placed: whether it has a sign
// position, how many positions at its end belong to the decimal part
// (digits and signs after the point), and how many decimal digits it shows.
struct MaskShape {
  bool has_sign = false;
  int64_t decimal_span = 0;
  int64_t decimals = 0;
};

MaskShape ReadMask(std::string_view mask) {
  MaskShape shape;
  shape.has_sign = mask.find_first_of("-+") != std::string_view::npos;
  if (const size_t point = mask.find('.'); point != std::string_view::npos) {
    const std::string_view after = mask.substr(point + 1);
    shape.decimal_span = std::count_if(after.begin(), after.end(),
                                       [](char c) { return Contains(kDecimalCounted, c); });
    while (shape.decimals < static_cast<int64_t>(after.size()) &&
           Contains(kDigitPlaceholders, after[static_cast<size_t>(shape.decimals)])) {
      ++shape.decimals;
    }
  }
  return shape;
}

// |value| scaled to whole units of the last decimal, then rounded half to
// even on the scaled value as stored; false when the scaling overflows.
bool ScaledWhole(double value, int64_t decimals, double* whole) {
  double scaled = 0;
  if (value != 0) {
    scaled = std::fabs(value) * PowerOfTen(decimals);
    if (!std::isfinite(scaled)) return false;
  }
  *whole = std::trunc(scaled);
  const double fraction = scaled - *whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(*whole, 2.0) == 1.0)) *whole += 1;
  return true;
}

// One value written into one mask, right to left: first the positions that
// take the digits, then those left of them (fill, and the minus of a mask
// with no sign position).
class MaskWriter {
 public:
  MaskWriter(std::string_view mask, const MaskShape& shape, double value, std::string_view digits,
             NumberSeparators separators)
      : mask_(mask),
        length_(static_cast<int64_t>(mask.size())),
        separators_(separators),
        value_(value),
        negative_(value < 0),
        digits_(digits),
        digit_count_(static_cast<int64_t>(digits.size())),
        decimal_span_(shape.decimal_span),
        out_(mask),
        // next_: the 1-based digit to place next; the count starts past the
        // digits by the sign positions of the decimal part, which consume
        // it too.
        next_(shape.decimal_span + digit_count_ - shape.decimals),
        i_(length_) {
    // Digits next..end are above zero while next is at most this position.
    const size_t last_nonzero = digits.find_last_not_of('0');
    last_nonzero_digit_ =
        last_nonzero == std::string_view::npos ? 0 : static_cast<int64_t>(last_nonzero) + 1;
  }

  // Places the digits, right to left, while digits remain to be placed.
  void PlaceDigits();
  // True when digits were left over, or a minus with no sign position
  // found no position left of the digits.
  bool DigitsOverflow(bool has_sign) const {
    return next_ > 0 || (negative_ && !has_sign && i_ == 0);
  }
  // Writes the positions left of the digits. True when a minus was still
  // owed at the mask's start (only literals were left of the digits).
  bool FillLeft(bool minus_pending);
  const std::string& out() const { return out_; }

 private:
  bool InDecimalZone(int64_t position) const { return position >= length_ - decimal_span_; }
  char DigitAt(int64_t n) const { return n <= digit_count_ ? digits_[n - 1] : '\0'; }
  char PointChar() const {
    return fill_ >= kFillEmpty ? static_cast<char>(fill_ - kFillEmpty) : separators_.decimal;
  }

  std::string_view mask_;
  int64_t length_;
  NumberSeparators separators_;
  double value_;
  bool negative_;
  std::string_view digits_;
  int64_t digit_count_;
  int64_t decimal_span_;  // 0 once the point is behind us
  int64_t last_nonzero_digit_ = 0;
  std::string out_;
  int64_t next_;
  int fill_ = kFillNone;
  int64_t i_;  // the 1-based mask position to write next
};

void MaskWriter::PlaceDigits() {
  for (; i_ >= 1 && next_ >= 1; --i_) {
    char& c = out_[static_cast<size_t>(i_ - 1)];
    const char g = DigitAt(next_);
    switch (mask_[static_cast<size_t>(i_ - 1)]) {
      case '9':
        c = g != '\0' ? g : '0';
        fill_ = kFillNone;
        --next_;
        break;
      case 'Z':
      case 'z': {
        bool shown;
        if (!InDecimalZone(i_)) {
          shown = g != '\0';
          c = shown ? g : ' ';
        } else {
          // A trailing decimal zero is blank, unless the point is behind us.
          shown = decimal_span_ == 0 || next_ <= last_nonzero_digit_;
          c = !shown ? ' ' : g != '\0' ? g : '0';
        }
        fill_ = shown ? kFillBlank : kFillEmpty + kFillBlank;
        --next_;
        break;
      }
      case '*':
        c = g != '\0' ? g : '*';
        fill_ = g != '\0' ? kFillStar : kFillEmpty + kFillStar;
        --next_;
        break;
      case '.':
        c = PointChar();
        decimal_span_ = 0;
        break;
      case ',':
        c = separators_.thousands;
        break;
      case '-':
        c = negative_ ? '-' : ' ';
        if (decimal_span_ > 0) --next_;
        break;
      case '+':
        c = negative_ ? '-' : '+';
        if (decimal_span_ > 0) --next_;
        break;
      default:
        break;
    }
  }
}

bool MaskWriter::FillLeft(bool minus_pending) {
  for (; i_ >= 1; --i_) {
    char& c = out_[static_cast<size_t>(i_ - 1)];
    const bool integer_part = i_ < length_ - decimal_span_;
    const bool take_minus = minus_pending && integer_part;
    switch (mask_[static_cast<size_t>(i_ - 1)]) {
      case '9':
        c = take_minus ? '-' : '0';
        if (take_minus) minus_pending = false;
        fill_ = kFillNone;
        break;
      case 'Z':
      case 'z':
        if (take_minus) {
          c = '-';
          minus_pending = false;
        } else if (integer_part || value_ == 0) {
          c = ' ';
          fill_ = kFillEmpty + kFillBlank;
        } else {
          c = '0';
          fill_ = kFillBlank;
        }
        break;
      case '*':
        if (take_minus) {
          // The minus is no digit position: a "," to its left shows the
          // thousands character, not a star.
          c = '-';
          minus_pending = false;
        } else {
          c = integer_part ? '*' : '0';
          fill_ = kFillStar;
        }
        break;
      case ',':
        if (minus_pending) {
          c = '-';
          minus_pending = false;
        } else {
          c = fill_ != kFillNone ? static_cast<char>(fill_ % 256) : separators_.thousands;
        }
        break;
      case '.':
        c = PointChar();
        decimal_span_ = 0;
        break;
      case '-':
        c = negative_ ? '-' : ' ';
        break;
      case '+':
        c = negative_ ? '-' : '+';
        break;
      default:
        break;
    }
  }
  return minus_pending;
}

}  // namespace

std::string FormatNumber(std::string_view mask, double value, NumberSeparators separators) {
  if (!std::isfinite(value)) return std::string(mask.size(), '!');
  const MaskShape shape = ReadMask(mask);
  double whole = 0;
  if (!ScaledWhole(value, shape.decimals, &whole)) return std::string(mask.size(), '!');
  char digit_buffer[kMaxWholeDigits];
  const std::string_view digits(digit_buffer, WholeDigits(whole, digit_buffer));

  const bool negative = value < 0;
  auto overflow = [&] {
    return PlainForm(digits, shape.decimals, negative, static_cast<int64_t>(mask.size()),
                     separators.decimal);
  };
  MaskWriter writer(mask, shape, value, digits, separators);
  writer.PlaceDigits();
  if (writer.DigitsOverflow(shape.has_sign)) return overflow();
  // A minus with no position left (only literals to the left of the digits)
  // must not be dropped: a negative value never shows as a positive one.
  // A value that rounds to zero has no digit to lose: it shows as 0.
  if (writer.FillLeft(negative && !shape.has_sign)) {
    return digits.empty() ? writer.out() : overflow();
  }
  return writer.out();
}

const NumberSeparators& NumberFormat::Separators() {
  if (!loaded_) {
    // The root as the session takes it: a folder without its final separator
    // still names the installation's settings file.
    const SettingsText file(env_, NormaliseDirectory(env_.GetEnv("ZULROOT")) + "Nuri.ini");
    auto first_char = [&](std::string_view key, char fallback) {
      const std::string value = file.Get("Usuari", key);
      return value.empty() || value[0] == ' ' ? fallback : value[0];
    };
    const NumberSeparators defaults;
    separators_.decimal = first_char("DecCaracter", defaults.decimal);
    separators_.thousands = first_char("MilCaracter", defaults.thousands);
    loaded_ = true;
  }
  return separators_;
}

std::string NumberFormat::FormatNumber(std::string_view mask, double value) {
  return zul::FormatNumber(mask, value, Separators());
}

}  // namespace zul
