// FormTables: the module's forms, their fields and its lookup lists, as the
// form-definition file describes them, with each field's current value.
//
// Filled once by LoadFormDefinition (form_definition.h) and read by the form
// loop, the field editor and the lookup list for the rest of the run. Forms,
// fields and lookups are numbered from 1. The loader guarantees what the
// engine relies on: every number is within range, every field fits inside
// its form's window (or the screen), every form and lookup a record names
// exists, and no chain of nextForm links loops. Only `value` changes after
// loading, and it always holds exactly `length` characters.
#ifndef ZUL_FORMS_FORM_TABLES_H_
#define ZUL_FORMS_FORM_TABLES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zul {

// Field flags.
inline constexpr int16_t kFieldStartEmpty = 1;
inline constexpr int16_t kFieldHidden = 2;
inline constexpr int16_t kFieldSkip = 4;
inline constexpr int16_t kFieldCursorAtEnd = 8;
// An option field answered by one key: a letter that begins a choice's label
// picks it and ends the edit as Enter would (a yes/no question).
inline constexpr int16_t kFieldAnswerKeys = 16;

// Field kind 1: a whole number from 1 to 99, shown through the mask "Z9".
inline constexpr int16_t kFieldKindNumber = 1;
inline constexpr int16_t kNumberFieldMin = 1;
inline constexpr int16_t kNumberFieldMax = 99;

struct Form {
  std::string key_list;  // hexadecimal key codes, optionally "code=translation"
  int16_t field_count = 0;
  int16_t next_form = 0;  // linked sub-form, 0 = none
  // The form's window in screen coordinates; window_top 0 = no window.
  int16_t window_top = 0;
  int16_t window_left = 0;
  int16_t window_bottom = 0;
  int16_t window_right = 0;
};

struct FormField {
  int16_t row = 0;  // of the prompt, relative to the current window
  int16_t column = 0;
  std::string prompt;  // translated
  int16_t length = 0;
  int16_t line_width = 0;  // 0 = single line
  int16_t label_width = 0;
  int16_t flags = 0;
  int16_t kind = 0;
  int16_t lookup = 0;   // opened by F4, 0 = none
  std::string options;  // translated; "|code,label|code,label..." or empty
  std::string value;    // exactly `length` characters
};

struct Lookup {
  int16_t data_file = 0;  // file id; 0 = the prepared work file
  int16_t key_number = 0;
  int16_t window_top = 0;  // frame included
  int16_t window_left = 0;
  int16_t window_bottom = 0;
  int16_t window_right = 0;
  int16_t filter_form = 0;  // run before the list opens, 0 = none
  std::string header;       // translated; " " draws the border, "_" a blank
  int16_t next_lookup = 0;  // opened by F4 inside the list, 0 = none
};

// One entry of an option list: the code stored as the value, the label shown.
struct FieldOption {
  std::string_view code;
  std::string_view label;
};

// Splits an option list, "|code,label|code,label...", into its entries (views
// into `options`). False, with no entries, when the text is not such a list;
// the empty text is a list of no entries. The loader refuses a field whose
// options do not split, so the engine may rely on every non-empty `options`
// giving at least one entry.
bool SplitOptionList(std::string_view options, std::vector<FieldOption>* entries);

class FormTables {
 public:
  int16_t FormCount() const { return static_cast<int16_t>(forms_.size()); }
  int16_t MaxFields() const { return max_fields_; }
  int16_t LookupCount() const { return static_cast<int16_t>(lookups_.size()); }

  // 1-based; the caller keeps within the counts.
  Form& GetForm(int16_t form) { return forms_[form - 1]; }
  const Form& GetForm(int16_t form) const { return forms_[form - 1]; }
  FormField& Field(int16_t form, int16_t field) {
    return fields_[(form - 1) * max_fields_ + (field - 1)];
  }
  const FormField& Field(int16_t form, int16_t field) const {
    return fields_[(form - 1) * max_fields_ + (field - 1)];
  }
  Lookup& GetLookup(int16_t lookup) { return lookups_[lookup - 1]; }
  const Lookup& GetLookup(int16_t lookup) const { return lookups_[lookup - 1]; }

  // Sizes the tables (every field empty) and drops any lookups.
  void Reset(int16_t form_count, int16_t max_fields) {
    max_fields_ = max_fields;
    forms_.assign(form_count, Form{});
    fields_.assign(static_cast<size_t>(form_count) * max_fields, FormField{});
    lookups_.clear();
  }
  void ResetLookups(int16_t lookup_count) { lookups_.assign(lookup_count, Lookup{}); }

 private:
  int16_t max_fields_ = 0;
  std::vector<Form> forms_;
  std::vector<FormField> fields_;
  std::vector<Lookup> lookups_;
};

}  // namespace zul

#endif  // ZUL_FORMS_FORM_TABLES_H_
