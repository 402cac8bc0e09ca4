#include "calc/calculator_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/text.h"
#include "platform/os/replace_file.h"

namespace zul {

namespace {

constexpr size_t kMaxStateBytes = 64 * 1024;

// Splits the file into its fields: a quoted text runs to its closing quote
// (or the end of a truncated file); any other field to the next "," or line
// end. Line ends separate fields as "," does.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  // False at the end of the file.
  bool Next(std::string* field) {
    while (pos_ < text_.size() && IsLineBreakOrBlank(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return false;
    if (text_[pos_] == '"') {
      const size_t close = text_.find('"', pos_ + 1);
      const size_t end = close == std::string_view::npos ? text_.size() : close;
      *field = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = close == std::string_view::npos ? text_.size() : close + 1;
      // Anything between the closing quote and the separator is not part of
      // any field.
      while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\r' &&
             text_[pos_] != '\n') {
        ++pos_;
      }
    } else {
      size_t end = pos_;
      while (end < text_.size() && text_[end] != ',' && text_[end] != '\r' && text_[end] != '\n') {
        ++end;
      }
      *field = std::string(Trim(text_.substr(pos_, end - pos_)));
      pos_ = end;
    }
    if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
    return true;
  }

 private:
  static bool IsLineBreakOrBlank(char c) { return c == '\r' || c == '\n' || c == ' '; }

  std::string_view text_;
  size_t pos_ = 0;
};

// A finite decimal number written as this file writes them (digits, sign,
// point, exponent); false for anything else.
bool ParseNumber(const std::string& field, double* out) {
  if (field.empty() || field.find_first_not_of("0123456789+-.eE") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  if (end != field.c_str() + field.size() || !std::isfinite(v)) return false;
  *out = v == 0 ? 0 : v;  // "-0" is 0
  return true;
}

bool ParseWhole(const std::string& field, int lowest, int highest, int16_t* out) {
  double v = 0;
  if (!ParseNumber(field, &v) || v != std::trunc(v) || v < lowest || v > highest) return false;
  *out = static_cast<int16_t>(v);
  return true;
}

bool ParseFlag(const std::string& field, bool* out) {
  double v = 0;
  if (!ParseNumber(field, &v) || (v != -1 && v != 0)) return false;
  *out = v != 0;
  return true;
}

std::string NumberText(double v) {
  if (!std::isfinite(v)) v = 0;
  if (v == 0) v = 0;  // no "-0"
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

const char* FlagText(bool flag) { return flag ? "-1" : "0"; }

// A text field: the quotes cannot be told apart from the field's end, so a
// quote inside the text is left out.
std::string QuotedText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c != '"') out += c;
  }
  return out + "\"";
}

}  // namespace

CalculatorState ParseCalculatorState(std::string_view text) {
  CalculatorState s;
  FieldReader reader(text);
  std::string f;
  double number = 0;

  if (reader.Next(&f)) ParseWhole(f, kCalcFirstLeft, kCalcLastLeft, &s.left);
  if (reader.Next(&f)) ParseWhole(f, kTapeHighestTop, kTapeEmptyTop, &s.top);
  if (reader.Next(&f) && ParseNumber(f, &number)) s.value = number;
  if (reader.Next(&f) && ParseNumber(f, &number)) s.total = number;
  if (reader.Next(&f)) ParseFlag(f, &s.cleared);
  if (reader.Next(&f)) ParseFlag(f, &s.entering);
  if (reader.Next(&f)) ParseFlag(f, &s.point);
  if (reader.Next(&f)) ParseWhole(f, 0, kCalcMaxDecimals, &s.decimals);
  if (reader.Next(&f) && f.size() <= 2) s.key = f;
  if (reader.Next(&f) && (f.empty() || (f.size() == 1 && std::string_view("+-*/").find(f[0]) !=
                                                             std::string_view::npos))) {
    s.pending = f;
  }
  if (!s.point) s.decimals = 0;  // decimals are shown only after a point
  for (TapeEntry& e : s.tape) {
    if (reader.Next(&f) && ParseNumber(f, &number)) e.value = number;
    if (reader.Next(&f)) ParseFlag(f, &e.point);
    if (reader.Next(&f)) ParseWhole(f, 0, kCalcMaxDecimals, &e.decimals);
    if (reader.Next(&f)) e.op = f.empty() ? '\0' : f[0];
    if (!e.point) e.decimals = 0;
  }
  return s;
}

std::string CalculatorStateText(const CalculatorState& s) {
  std::string out;
  out += std::to_string(s.left) + "," + std::to_string(s.top) + "," + NumberText(s.value) + "," +
         NumberText(s.total) + "\r\n";
  out += std::string(FlagText(s.cleared)) + "," + FlagText(s.entering) + "," + FlagText(s.point) +
         "," + std::to_string(s.decimals) + "\r\n";
  out += QuotedText(s.key) + "," + QuotedText(s.pending) + "\r\n";
  for (const TapeEntry& e : s.tape) {
    out += NumberText(e.value) + "," + FlagText(e.point) + "," + std::to_string(e.decimals) + "," +
           QuotedText(std::string_view(&e.op, 1)) + "\r\n";
  }
  return out;
}

std::string CalculatorStatePath(const Session& session) {
  return session.TerminalDir() + "ZULCALC.TMP";
}

CalculatorState LoadCalculatorState(Env& env, std::string_view path) {
  std::unique_ptr<File> file = env.Open(path, OpenMode::kRead);
  if (file == nullptr) return CalculatorState();
  std::string text(kMaxStateBytes, '\0');
  const int64_t got = file->ReadAt(0, text.data(), text.size());
  if (got <= 0) return CalculatorState();
  text.resize(static_cast<size_t>(got));
  return ParseCalculatorState(text);
}

bool SaveCalculatorState(Env& env, std::string_view path, const CalculatorState& state,
                         std::string* reason) {
  return ReplaceFile(env, path, CalculatorStateText(state), reason);
}

}  // namespace zul
