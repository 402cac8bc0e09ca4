/*
 * Byte-level rules for code page 850 text: upper-casing maps one byte to one byte, trimming and
 * fitting work on spaces alone, and LeadingNumber copies only sign, digits and one point before
 * converting. ShowControls is the one helper that works on UTF-8, decoding each character to
 * decide whether its bytes pass or are shown as a caret or hex form.
 */
#include "core/text.h"

#include "core/cp850.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>

namespace zul {

char UpperChar(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
  // Only these seven lower-case bytes have partners here; every other byte, upper-case ones
  // included, falls to default unchanged.
  switch (b) {
    case 132:
      return static_cast<char>(142);  // ä Ä
    case 148:
      return static_cast<char>(153);  // ö Ö
    case 129:
      return static_cast<char>(154);  // ü Ü
    case 130:
      return static_cast<char>(144);  // é É
    case 164:
      return static_cast<char>(165);  // ñ Ñ
    case 134:
      return static_cast<char>(143);  // å Å
    case 135:
      return static_cast<char>(128);  // ç Ç
    default:
      return c;
  }
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Texts of different lengths never match, since upper-casing never changes a length.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

std::string_view TrimLeft(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  // Empty or all-space text gives an empty view rather than reaching substr with npos.
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

std::string ShortenMiddle(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  constexpr std::string_view kCut = "...";
  // For a 10-byte "abcdefghij" and width 7: kept is 4, head 2, giving "ab...ij"; for width 8 kept
  // is 5 and the end takes the odd byte. A width below 3 still gives the whole "...".
  const size_t kept = width > kCut.size() ? width - kCut.size() : 0;
  const size_t head = kept / 2;
  return std::string(text.substr(0, head)) + std::string(kCut) +
         std::string(text.substr(text.size() - (kept - head)));
}

std::string FitText(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

double LeadingNumber(std::string_view text, std::string_view skip) {
  size_t i = 0;
  while (i < text.size() && skip.find(text[i]) != std::string_view::npos) ++i;
  // Copy the accepted characters only, so that the conversion never sees
  // exponents, hexadecimal forms or "inf" that the suite's numbers do not have.
  std::string accepted;
  // A sign counts only right after the skipped bytes.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) accepted += text[i++];
  bool point_seen = false;
  bool digit_seen = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit_seen = true;
    } else if (c == '.' && !point_seen) {
      point_seen = true;
    } else {
      break;
    }
    accepted += c;
  }
  // A lone sign or point, with no digit, gives 0.
  if (!digit_seen) return 0.0;
  // from_chars does not accept a leading "+" and ignores the C locale, which
  // the terminal backend may change.
  const char* first = accepted.data();
  const char* last = first + accepted.size();
  bool negative = false;
  if (*first == '+' || *first == '-') negative = *first++ == '-';
  double value = 0.0;
  if (std::from_chars(first, last, value, std::chars_format::fixed).ec ==
      std::errc::result_out_of_range) {
    value = std::numeric_limits<double>::infinity();  // only digits reach here: too many of them
  }
  return negative ? -value : value;
}

std::string ShowControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto hex = [&out](unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", value & 0xFFu);
    out += text;
  };
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t start = pos;
    // A negative result marks a byte that starts no valid character; only that byte is shown.
    const int32_t cp = DecodeUtf8(utf8, &pos);
    if (cp < 0) {
      hex(static_cast<unsigned char>(utf8[start]));
    } else if (cp < 0x20) {
      out += '^';
      // ESC (0x1B) plus '@' (0x40) gives '[', so it shows as ^[.
      out += static_cast<char>(cp + '@');
    } else if (cp == 0x7F) {
      out += "^?";
    } else if (cp >= 0x80 && cp <= 0x9F) {
      hex(static_cast<unsigned>(cp));
    } else {
      // Printable characters keep their original bytes.
      out.append(utf8.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace zul
