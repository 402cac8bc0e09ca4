// The form-definition file: any bytes. A file the loader takes must give
// tables that keep the loader's guarantees, checked here from the tables
// alone: counts within their limits, every field (prompt, value lines,
// label, option arrows) inside its form's window or the screen, values of
// exactly `length` characters, option lists that split, every form and
// lookup a record names present, and no loop of nextForm links. A file it
// refuses leaves the tables empty and names a line within the file.
#include <algorithm>
#include <string>
#include <vector>

#include "forms/form_definition.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Where(int form, int field) {
  return "form " + std::to_string(form) + ", field " + std::to_string(field);
}

void CheckField(const zul::Form& form, const zul::FormField& f, int k, int i) {
  FUZZ_CHECK(f.length >= 0 && f.length <= zul::kMaxFieldLength, Where(k, i) + ": length");
  FUZZ_CHECK(f.value.size() == static_cast<size_t>(f.length), Where(k, i) + ": value size");
  std::vector<zul::FieldOption> options;
  FUZZ_CHECK(zul::SplitOptionList(f.options, &options), Where(k, i) + ": options do not split");
  FUZZ_CHECK(f.options.empty() || !options.empty(), Where(k, i) + ": an empty option list");
  size_t widest = 0;
  for (const zul::FieldOption& o : options) {
    FUZZ_CHECK(o.code.size() <= static_cast<size_t>(f.length), Where(k, i) + ": option code");
    widest = std::max(widest, o.label.size());
  }
  // What the engine draws, in the window's own coordinates.
  const int value_column = f.column + static_cast<int>(f.prompt.size());
  const int width = f.line_width > 0 ? f.line_width : f.length;
  const int lines =
      f.line_width > 0 ? std::max(1, (f.length + f.line_width - 1) / f.line_width) : 1;
  int first = f.column;
  int last = std::max<int>(f.column, value_column + width - 1);
  if (f.label_width > 0)
    last = std::max(last, value_column + std::max<int>(width, f.length) + f.label_width - 1);
  if (!options.empty()) {
    first = std::min(first, value_column - 1);
    last = std::max(last, value_column + static_cast<int>(widest));
  }
  const bool windowed = form.window_top != 0;
  const int rows = windowed ? form.window_bottom - form.window_top - 1 : 25;
  const int columns = windowed ? form.window_right - form.window_left - 1 : 80;
  FUZZ_CHECK(f.row >= 1 && f.row + lines - 1 <= rows && first >= 1 && last <= columns,
             Where(k, i) + ": drawn outside its window");
}

void CheckWindow(int top, int left, int bottom, int right, const std::string& what) {
  FUZZ_CHECK(top >= 1 && left >= 1 && bottom <= 25 && right <= 80 && bottom >= top + 2 &&
                 right >= left + 2,
             what + ": a window off the screen or without an inside");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A translation that lengthens texts, as a real one may.
  const zul::TextTranslation translate = [](std::string_view text) {
    return text.size() % 3 == 1 ? std::string(text) + "ABC" : std::string(text);
  };
  zul::FormTables tables;
  std::vector<zul::FormDefinitionError> errors;
  const bool all = size % 2 == 1;
  const bool sound = zul::ParseFormDefinition(bytes, translate, &tables, &errors, all);
  const int file_lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  if (!sound) {
    FUZZ_CHECK(!errors.empty() && (all || errors.size() == 1), "a refusal without one error");
    for (const auto& e : errors) {
      FUZZ_CHECK(
          e.line >= 0 && e.line <= file_lines && !e.message.empty(),
          "an error at line " + std::to_string(e.line) + " of " + std::to_string(file_lines));
    }
    FUZZ_CHECK(tables.FormCount() == 0 && tables.LookupCount() == 0, "a refusal left tables");
    return 0;
  }
  FUZZ_CHECK(errors.empty(), "a sound file with errors");
  const int forms = tables.FormCount(), lookups = tables.LookupCount();
  FUZZ_CHECK(forms >= 1 && forms <= zul::kMaxForms && lookups <= zul::kMaxLookups, "counts");
  FUZZ_CHECK(tables.MaxFields() >= 0 && tables.MaxFields() <= zul::kMaxFieldsPerForm, "maxFields");
  for (int k = 1; k <= forms; ++k) {
    const zul::Form& form = tables.GetForm(static_cast<int16_t>(k));
    FUZZ_CHECK(form.field_count >= 0 && form.field_count <= tables.MaxFields(),
               "form " + std::to_string(k) + ": fieldCount");
    FUZZ_CHECK(form.next_form >= 0 && form.next_form <= forms,
               "form " + std::to_string(k) + ": nextForm");
    if (form.window_top != 0) {
      CheckWindow(form.window_top, form.window_left, form.window_bottom, form.window_right,
                  "form " + std::to_string(k));
    }
    for (int i = 1; i <= form.field_count; ++i) {
      const zul::FormField& f = tables.Field(static_cast<int16_t>(k), static_cast<int16_t>(i));
      CheckField(form, f, k, i);
      FUZZ_CHECK(f.lookup >= 0 && f.lookup <= lookups, Where(k, i) + ": lookup");
      FUZZ_CHECK(f.kind != zul::kFieldKindNumber || f.length >= 2, Where(k, i) + ": number length");
    }
    // Following nextForm from any form ends within the number of forms.
    int at = k;
    for (int steps = 0; at != 0; ++steps) {
      FUZZ_CHECK(steps <= forms, "form " + std::to_string(k) + ": the nextForm links loop");
      at = tables.GetForm(static_cast<int16_t>(at)).next_form;
    }
  }
  for (int j = 1; j <= lookups; ++j) {
    const zul::Lookup& l = tables.GetLookup(static_cast<int16_t>(j));
    CheckWindow(l.window_top, l.window_left, l.window_bottom, l.window_right,
                "lookup " + std::to_string(j));
    FUZZ_CHECK(l.filter_form >= 0 && l.filter_form <= forms && l.next_lookup >= 0 &&
                   l.next_lookup <= lookups,
               "lookup " + std::to_string(j) + ": a link to nothing");
    FUZZ_CHECK(l.data_file == 0 || l.key_number >= 0, "lookup " + std::to_string(j) + ": key");
  }
  return 0;
}
