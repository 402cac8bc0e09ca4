#include "forms/form_definition.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/cp850.h"
#include "core/text.h"

namespace zul {
namespace {

constexpr char kCtrlZ = 26;
constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kInt16Min = -32768;
constexpr int kInt16Max = 32767;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One value of the file and the line it starts on.
struct Value {
  std::string text;
  int line = 0;
};

// Splits the file into values. Values are separated by commas or line ends
// (CR LF or a lone LF). Blanks before a value are skipped; an unquoted value
// runs to the next comma or line end, its trailing blanks included; a quoted
// value runs to the closing quote, which must stand on the same line, and
// only blanks may follow it before the separator. A Ctrl-Z ends the file.
class ValueReader {
 public:
  enum class Result { kValue, kEnd, kUnclosedQuote, kTextAfterQuote };

  explicit ValueReader(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find(kCtrlZ))) {}

  // The line the reader stands on.
  int line() const { return line_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }

  // Where a record group starts at the beginning of a line, skips the blank
  // lines and the comment lines (first non-blank character an apostrophe)
  // that stand there. Inside a group the same lines are data.
  void SkipCommentLines() {
    if (pos_ > 0 && bytes_[pos_ - 1] != '\n') return;
    while (!AtEnd()) {
      const size_t end = bytes_.find('\n', pos_);
      const std::string_view text =
          bytes_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
      const size_t first = text.find_first_not_of(" \t\r");
      if (first != std::string_view::npos && text[first] != '\'') return;
      if (end == std::string_view::npos) {
        pos_ = bytes_.size();
      } else {
        pos_ = end + 1;
        ++line_;
      }
    }
  }

  Result Next(Value* value) {
    while (!AtEnd() && IsBlank(bytes_[pos_])) ++pos_;
    if (AtEnd()) return Result::kEnd;
    value->line = line_;
    if (bytes_[pos_] == '"') {
      const size_t close = bytes_.find('"', pos_ + 1);
      const size_t line_end = bytes_.find('\n', pos_ + 1);
      if (close == std::string_view::npos || close > line_end) return Result::kUnclosedQuote;
      value->text.assign(bytes_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      while (!AtEnd() && IsBlank(bytes_[pos_])) ++pos_;
      if (AtEnd()) return Result::kValue;
      if (bytes_[pos_] == ',') {
        ++pos_;
        return Result::kValue;
      }
      if (bytes_[pos_] == '\r' && (pos_ + 1 == bytes_.size() || bytes_[pos_ + 1] == '\n')) ++pos_;
      if (AtEnd()) return Result::kValue;
      if (bytes_[pos_] != '\n') return Result::kTextAfterQuote;
      ++pos_;
      ++line_;
      return Result::kValue;
    }
    const size_t stop = std::min(bytes_.find_first_of(",\n", pos_), bytes_.size());
    std::string_view text = bytes_.substr(pos_, stop - pos_);
    const bool line_ends = stop == bytes_.size() || bytes_[stop] == '\n';
    if (line_ends && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    value->text.assign(text);
    pos_ = std::min(stop + 1, bytes_.size());
    if (stop < bytes_.size() && bytes_[stop] == '\n') ++line_;
    return Result::kValue;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  int line_ = 1;
};

// A value as a message shows it: quoted, in UTF-8, long ones cut, its
// control characters shown (the message reaches a terminal, and the file
// may be anyone's).
std::string Shown(std::string_view text) {
  if (text.empty()) return "nothing";
  constexpr size_t kShownBytes = 40;
  std::string shown = "\"" + ShowControls(Cp850ToUtf8(text.substr(0, kShownBytes)));
  if (text.size() > kShownBytes) shown += "...";
  return shown + "\"";
}

// The whole number a value holds: decimal, with an optional sign and
// decimals, rounded half away from zero. False when it holds anything else.
// Numbers far beyond 16 bits are kept at a bound, which no range accepts.
bool ParseWholeNumber(std::string_view text, int* number) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  const double rounded = std::round(LeadingNumber(text, ""));
  *number = static_cast<int>(std::clamp(rounded, -1e9, 1e9));
  return true;
}

struct ParsedField {
  FormField field;
  int line = 0;  // of the record's first value
  int lookup_line = 0;
  int widest_label = -1;  // of an option field; -1 for a free field
};

struct ParsedForm {
  Form form;
  int next_form_line = 0;
  std::vector<ParsedField> fields;
};

struct ParsedLookup {
  Lookup lookup;
  int filter_form_line = 0;
  int next_lookup_line = 0;
};

// Reads the four sections into parsed records, checking each value as it
// comes, then checks what the records say of each other. A value of the
// wrong type, or a count that leaves the file's structure unknown, stops the
// reading; every other problem is noted and the reading goes on, so that one
// pass tells as many problems as can be told apart.
class Parser {
 public:
  Parser(std::string_view bytes, const TextTranslation& translate,
         std::vector<FormDefinitionError>* errors)
      : reader_(bytes), translate_(translate), errors_(*errors), first_error_(errors->size()) {}

  // True when the file is sound.
  bool Parse() {
    if (ReadCounts() && ReadForms() && ReadLookups()) CheckLinks();
    return errors_.size() == first_error_;
  }

  void Fill(FormTables* tables) const {
    tables->Reset(static_cast<int16_t>(forms_.size()), static_cast<int16_t>(max_fields_));
    for (size_t k = 0; k < forms_.size(); ++k) {
      const auto form = static_cast<int16_t>(k + 1);
      tables->GetForm(form) = forms_[k].form;
      for (size_t i = 0; i < forms_[k].fields.size(); ++i) {
        tables->Field(form, static_cast<int16_t>(i + 1)) = forms_[k].fields[i].field;
      }
    }
    tables->ResetLookups(static_cast<int16_t>(lookups_.size()));
    for (size_t j = 0; j < lookups_.size(); ++j) {
      tables->GetLookup(static_cast<int16_t>(j + 1)) = lookups_[j].lookup;
    }
  }

 private:
  void Error(int line, const std::string& message) {
    errors_.push_back({line, context_ + message});
  }

  std::string Translate(std::string_view text) const {
    return translate_ ? translate_(text) : std::string(text);
  }

  // Reads the next value; false (with the problem noted) when there is none.
  bool ReadValue(std::string_view name, Value* value) {
    switch (reader_.Next(value)) {
      case ValueReader::Result::kValue:
        return true;
      case ValueReader::Result::kEnd:
        Error(reader_.line(), "the file ends where " + std::string(name) + " was expected");
        return false;
      case ValueReader::Result::kUnclosedQuote:
        Error(reader_.line(),
              "the quoted text of " + std::string(name) + " has no closing quote on its line");
        return false;
      case ValueReader::Result::kTextAfterQuote:
        Error(reader_.line(),
              "only a comma or the line end may follow the closing quote of " + std::string(name));
        return false;
    }
    return false;
  }

  bool ReadText(std::string_view name, std::string* text) {
    Value value;
    if (!ReadValue(name, &value)) return false;
    *text = std::move(value.text);
    return true;
  }

  // Reads a number and checks that it lies in lo..hi. False only when the
  // value is missing or is not a number; a number out of range is noted and
  // kept at the nearest bound.
  bool ReadNumber(std::string_view name, int lo, int hi, int* number, int* line = nullptr) {
    Value value;
    if (!ReadValue(name, &value)) return false;
    if (line != nullptr) *line = value.line;
    if (!ParseWholeNumber(value.text, number)) {
      Error(value.line, std::string(name) + " must be a number, found " + Shown(value.text));
      return false;
    }
    if (*number < lo || *number > hi) {
      Error(value.line, std::string(name) + " must be from " + std::to_string(lo) + " to " +
                            std::to_string(hi) + ", found " + Shown(value.text));
      *number = std::clamp(*number, lo, hi);
    }
    return true;
  }

  bool ReadNumber(std::string_view name, int lo, int hi, int16_t* number, int* line = nullptr) {
    int wide = 0;
    if (!ReadNumber(name, lo, hi, &wide, line)) return false;
    *number = static_cast<int16_t>(wide);
    return true;
  }

  bool ReadCounts() {
    reader_.SkipCommentLines();
    int form_count = 0;
    const size_t before = errors_.size();
    if (!ReadNumber("formCount", 1, kMaxForms, &form_count)) return false;
    if (errors_.size() != before) return false;  // the number of blocks that follow is unknown
    form_count_ = form_count;
    return ReadNumber("maxFields", 0, kMaxFieldsPerForm, &max_fields_);
  }

  bool ReadForms() {
    for (int k = 1; k <= form_count_; ++k) {
      reader_.SkipCommentLines();
      context_ = "form " + std::to_string(k) + ": ";
      ParsedForm parsed;
      Form& form = parsed.form;
      int field_count = 0;
      int field_count_line = 0;
      bool window_sound = false;
      if (!ReadText("keyList", &form.key_list) ||
          !ReadNumber("fieldCount", kInt16Min, kInt16Max, &field_count, &field_count_line)) {
        return false;
      }
      if (field_count < 0 || field_count > kMaxFieldsPerForm) {
        Error(field_count_line, "fieldCount must be from 0 to maxFields (" +
                                    std::to_string(max_fields_) + "), found " +
                                    std::to_string(field_count));
        return false;  // the number of records that follow is unknown
      }
      if (field_count > max_fields_) {
        Error(field_count_line, "fieldCount " + std::to_string(field_count) +
                                    " is more than maxFields (" + std::to_string(max_fields_) +
                                    ")");
      }
      form.field_count = static_cast<int16_t>(field_count);
      if (!ReadNumber("nextForm", kInt16Min, kInt16Max, &form.next_form, &parsed.next_form_line) ||
          !ReadWindow(/*optional=*/true, &form.window_top, &form.window_left, &form.window_bottom,
                      &form.window_right, &window_sound)) {
        return false;
      }
      for (int i = 1; i <= field_count; ++i) {
        context_ = "form " + std::to_string(k) + ", field " + std::to_string(i) + ": ";
        ParsedField field;
        if (!ReadField(&field)) return false;
        if (window_sound) CheckPlace(form, field);
        parsed.fields.push_back(std::move(field));
      }
      forms_.push_back(std::move(parsed));
    }
    context_.clear();
    return true;
  }

  // Reads a window's four coordinates and checks that the window lies on the
  // screen with at least one row and one column inside its frame. An
  // optional window is absent when its top is 0. *sound tells whether the
  // window can be relied on.
  bool ReadWindow(bool optional, int16_t* top, int16_t* left, int16_t* bottom, int16_t* right,
                  bool* sound) {
    static constexpr const char* kNames[] = {"windowTop", "windowLeft", "windowBottom",
                                             "windowRight"};
    static constexpr int kLimits[] = {kScreenRows, kScreenColumns, kScreenRows, kScreenColumns};
    int16_t* values[] = {top, left, bottom, right};
    int lines[4] = {};
    for (int i = 0; i < 4; ++i) {
      if (!ReadNumber(kNames[i], kInt16Min, kInt16Max, values[i], &lines[i])) return false;
    }
    *sound = true;
    if (optional && *top == 0) return true;
    for (int i = 0; i < 4; ++i) {
      if (*values[i] < 1 || *values[i] > kLimits[i]) {
        Error(lines[i], std::string(kNames[i]) + " must be " +
                            (optional && i == 0 ? "0 (no window) or " : "") + "from 1 to " +
                            std::to_string(kLimits[i]) + ", found " + std::to_string(*values[i]));
        *sound = false;
      }
    }
    if (!*sound) return true;
    if (*bottom < *top + 2) {
      Error(lines[2], "windowBottom must be at least windowTop + 2 (" + std::to_string(*top + 2) +
                          ") to leave a row inside the frame, found " + std::to_string(*bottom));
      *sound = false;
    }
    if (*right < *left + 2) {
      Error(lines[3], "windowRight must be at least windowLeft + 2 (" + std::to_string(*left + 2) +
                          ") to leave a column inside the frame, found " + std::to_string(*right));
      *sound = false;
    }
    return true;
  }

  bool ReadField(ParsedField* parsed) {
    FormField& field = parsed->field;
    std::string options;
    if (!ReadNumber("row", 1, kScreenRows, &field.row, &parsed->line) ||
        !ReadNumber("column", 1, kScreenColumns, &field.column) ||
        !ReadText("prompt", &field.prompt) ||
        !ReadNumber("length", 0, kMaxFieldLength, &field.length) ||
        !ReadNumber("lineWidth", 0, kScreenColumns, &field.line_width) ||
        !ReadNumber("labelWidth", 0, kScreenColumns, &field.label_width) ||
        !ReadNumber("flags", kInt16Min, kInt16Max, &field.flags) ||
        !ReadNumber("kind", kInt16Min, kInt16Max, &field.kind) ||
        !ReadNumber("lookup", kInt16Min, kInt16Max, &field.lookup, &parsed->lookup_line) ||
        !ReadText("options", &options)) {
      return false;
    }
    field.prompt = Translate(field.prompt);
    field.options = Translate(options);
    field.value.assign(static_cast<size_t>(field.length), ' ');
    if (field.kind == kFieldKindNumber && field.length < 2) {
      Error(parsed->line, "a number field (kind 1) needs a length of at least 2, found " +
                              std::to_string(field.length));
    }
    CheckOptions(parsed);
    return true;
  }

  // An option list splits into entries whose codes fit the value (a longer
  // code could never be stored, so its option could never show).
  void CheckOptions(ParsedField* parsed) {
    const FormField& field = parsed->field;
    if (field.options.empty()) return;
    std::vector<FieldOption> entries;
    if (!SplitOptionList(field.options, &entries)) {
      Error(parsed->line,
            "options must be a list of \"|code,label\" entries, found " + Shown(field.options));
      return;
    }
    size_t widest = 0;
    for (const FieldOption& entry : entries) {
      widest = std::max(widest, entry.label.size());
      if (entry.code.size() > static_cast<size_t>(field.length)) {
        Error(parsed->line, "the option code " + Shown(entry.code) +
                                " is longer than the field's length (" +
                                std::to_string(field.length) + ")");
      }
    }
    parsed->widest_label = static_cast<int>(widest);
  }

  // Checks that everything the engine draws for a field lies inside its
  // form's window, or on the screen for a form without one: the prompt, the
  // value area (every line of a multi-line field), the label area, and for
  // an option field the arrows before the value and after the widest label.
  void CheckPlace(const Form& form, const ParsedField& parsed) {
    const FormField& field = parsed.field;
    const int value_column = field.column + static_cast<int>(field.prompt.size());
    const int value_width = field.line_width > 0 ? field.line_width : field.length;
    const int lines = field.line_width > 0
                          ? std::max(1, (field.length + field.line_width - 1) / field.line_width)
                          : 1;
    int first_column = field.column;
    int last_column = std::max<int>(field.column, value_column + value_width - 1);
    if (field.label_width > 0) {
      last_column =
          std::max<int>(last_column, value_column + std::max<int>(value_width, field.length) +
                                         field.label_width - 1);
    }
    if (parsed.widest_label >= 0) {
      first_column = std::min(first_column, value_column - 1);                  // "◄"
      last_column = std::max(last_column, value_column + parsed.widest_label);  // "►"
    }
    const int last_row = field.row + lines - 1;
    const bool windowed = form.window_top != 0;
    const int inner_rows = windowed ? form.window_bottom - form.window_top - 1 : kScreenRows;
    const int inner_columns = windowed ? form.window_right - form.window_left - 1 : kScreenColumns;
    if (first_column < 1 || last_column > inner_columns || last_row > inner_rows) {
      Error(parsed.line,
            "the field takes rows " + std::to_string(field.row) + " to " +
                std::to_string(last_row) + " and columns " + std::to_string(first_column) + " to " +
                std::to_string(last_column) + ", which do not fit " +
                (windowed ? "inside the form's window (rows 1 to " + std::to_string(inner_rows) +
                                ", columns 1 to " + std::to_string(inner_columns) + ")"
                          : "on the 80 x 25 screen"));
    }
  }

  bool ReadLookups() {
    reader_.SkipCommentLines();
    if (reader_.AtEnd()) return true;  // the file may end after the forms
    int lookup_count = 0;
    const size_t before = errors_.size();
    if (!ReadNumber("lookupCount", 0, kMaxLookups, &lookup_count)) return false;
    if (errors_.size() != before) return false;  // the number of records that follow is unknown
    for (int j = 1; j <= lookup_count; ++j) {
      reader_.SkipCommentLines();
      context_ = "lookup " + std::to_string(j) + ": ";
      ParsedLookup parsed;
      Lookup& lookup = parsed.lookup;
      int key_line = 0;
      bool window_sound = false;
      if (!ReadNumber("dataFile", kInt16Min, kInt16Max, &lookup.data_file) ||
          !ReadNumber("keyNumber", kInt16Min, kInt16Max, &lookup.key_number, &key_line) ||
          !ReadWindow(/*optional=*/false, &lookup.window_top, &lookup.window_left,
                      &lookup.window_bottom, &lookup.window_right, &window_sound) ||
          !ReadNumber("filterForm", kInt16Min, kInt16Max, &lookup.filter_form,
                      &parsed.filter_form_line) ||
          !ReadText("header", &lookup.header) ||
          !ReadNumber("nextLookup", kInt16Min, kInt16Max, &lookup.next_lookup,
                      &parsed.next_lookup_line)) {
        return false;
      }
      lookup.header = Translate(lookup.header);
      if (lookup.data_file != 0 && lookup.key_number < 0) {
        Error(key_line, "keyNumber must be 0 or more for a lookup on a data file, found " +
                            std::to_string(lookup.key_number));
      }
      lookups_.push_back(std::move(parsed));
    }
    context_.clear();
    return true;
  }

  // Every form and lookup a record names exists, and no chain of nextForm
  // links comes back on itself (the form loop would follow it for ever).
  void CheckLinks() {
    const int form_count = static_cast<int>(forms_.size());
    const int lookup_count = static_cast<int>(lookups_.size());
    auto check = [this](int line, const std::string& what, int number, int count,
                        const char* kind) {
      if (number < 0 || number > count) {
        Error(line, what + " " + std::to_string(number) + " names no " + kind + " (the file has " +
                        std::to_string(count) + ")");
      }
    };
    for (int k = 0; k < form_count; ++k) {
      context_ = "form " + std::to_string(k + 1) + ": ";
      check(forms_[k].next_form_line, "nextForm", forms_[k].form.next_form, form_count, "form");
      for (size_t i = 0; i < forms_[k].fields.size(); ++i) {
        const ParsedField& field = forms_[k].fields[i];
        context_ = "form " + std::to_string(k + 1) + ", field " + std::to_string(i + 1) + ": ";
        check(field.lookup_line, "lookup", field.field.lookup, lookup_count, "lookup");
      }
    }
    for (int j = 0; j < lookup_count; ++j) {
      context_ = "lookup " + std::to_string(j + 1) + ": ";
      check(lookups_[j].filter_form_line, "filterForm", lookups_[j].lookup.filter_form, form_count,
            "form");
      check(lookups_[j].next_lookup_line, "nextLookup", lookups_[j].lookup.next_lookup,
            lookup_count, "lookup");
    }
    // Each loop is told once, from its lowest form.
    auto next = [&](int form) {
      const int n = forms_[form - 1].form.next_form;
      return n >= 1 && n <= form_count ? n : 0;
    };
    for (int start = 1; start <= form_count; ++start) {
      std::string path = std::to_string(start);
      bool lowest = true;
      int form = next(start);
      for (int steps = 0; form != 0 && form != start && steps < form_count; ++steps) {
        lowest = lowest && form > start;
        path += " -> " + std::to_string(form);
        form = next(form);
      }
      if (form == start && lowest) {
        context_ = "form " + std::to_string(start) + ": ";
        Error(forms_[start - 1].next_form_line, "the nextForm links come back to this form: " +
                                                    path + " -> " + std::to_string(start));
      }
    }
    context_.clear();
  }

  ValueReader reader_;
  const TextTranslation& translate_;
  std::vector<FormDefinitionError>& errors_;
  const size_t first_error_;
  std::string context_;  // what a message is about: "form 2, field 3: "

  int form_count_ = 0;
  int max_fields_ = 0;
  std::vector<ParsedForm> forms_;
  std::vector<ParsedLookup> lookups_;
};

}  // namespace

bool SplitOptionList(std::string_view options, std::vector<FieldOption>* entries) {
  entries->clear();
  if (options.empty()) return true;
  if (options.front() != '|') return false;
  options.remove_prefix(1);
  for (;;) {
    const size_t bar = options.find('|');
    const std::string_view entry = options.substr(0, bar);
    const size_t comma = entry.find(',');
    if (comma == std::string_view::npos) {
      entries->clear();
      return false;
    }
    entries->push_back({entry.substr(0, comma), entry.substr(comma + 1)});
    if (bar == std::string_view::npos) return true;
    options.remove_prefix(bar + 1);
  }
}

bool ParseFormDefinition(std::string_view bytes, const TextTranslation& translate,
                         FormTables* tables, std::vector<FormDefinitionError>* errors,
                         bool all_errors) {
  std::vector<FormDefinitionError> found;
  Parser parser(bytes, translate, &found);
  const bool sound = parser.Parse();
  if (sound) {
    parser.Fill(tables);
    return true;
  }
  tables->Reset(0, 0);
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.line < b.line; });
  if (!all_errors) found.resize(1);
  errors->insert(errors->end(), found.begin(), found.end());
  return false;
}

std::string FormDefinitionPath(const Session& session) {
  return session.RootDir() + "FORMS\\" + session.ModuleName() + ".QFM";
}

bool ReadFormDefinitionFile(Env& env, std::string_view path, const TextTranslation& translate,
                            FormTables* tables, std::vector<FormDefinitionError>* errors,
                            bool all_errors) {
  auto fail = [&](const std::string& why) {
    tables->Reset(0, 0);
    errors->push_back({0, "cannot read " + ShowControls(Cp850ToUtf8(path)) + ": " + why});
    return false;
  };
  std::unique_ptr<File> file = env.Open(path, OpenMode::kRead);
  if (file == nullptr) return fail(env.LastError());
  // Read one byte beyond the limit, so that a larger file (or a device that
  // never ends) is told apart without being read whole.
  std::string bytes(static_cast<size_t>(kMaxFormDefinitionBytes) + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const int64_t n = file->Read(bytes.data() + got, bytes.size() - got);
    if (n < 0) return fail(env.LastError());
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > static_cast<size_t>(kMaxFormDefinitionBytes)) {
    return fail("larger than " + std::to_string(kMaxFormDefinitionBytes / 1024) +
                " KiB, too large for a form-definition file");
  }
  bytes.resize(got);
  return ParseFormDefinition(bytes, translate, tables, errors, all_errors);
}

bool LoadFormDefinition(Env& env, const Session& session, Translator& translator,
                        FormTables* tables, FormDefinitionError* error) {
  std::vector<FormDefinitionError> errors;
  const TextTranslation translate = [&translator](std::string_view text) {
    return translator.Translate(text);
  };
  if (ReadFormDefinitionFile(env, FormDefinitionPath(session), translate, tables, &errors)) {
    return true;
  }
  if (error != nullptr && !errors.empty()) *error = errors.front();
  return false;
}

}  // namespace zul
