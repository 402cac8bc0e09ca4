// A form engine over the headless console: tables built in the test, hooks
// that record what the engine asks of the module, and helpers to define
// forms and lookups briefly.
#ifndef ZUL_TESTS_FORMS_FORM_LOOP_FIXTURE_H_
#define ZUL_TESTS_FORMS_FORM_LOOP_FIXTURE_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forms/forms_ui.h"
#include "locale/number_format.h"
#include "locale/text_utils.h"
#include "tests/support/console_harness.h"

namespace zul::testing {

class ScriptedHooks : public ModuleHooks {
 public:
  bool FormCompleted(int16_t form, int16_t key) override {
    completed.emplace_back(form, key);
    return on_completed ? on_completed(form, key) : false;
  }
  void LookupChosen(int16_t* lookup, int16_t* form, int16_t* field) override {
    chosen.push_back(*lookup);
    if (on_chosen) on_chosen(lookup, form, field);
  }
  int16_t LookupStarting(int16_t lookup, std::string* start_key, std::string* end_key) override {
    started.push_back(lookup);
    if (on_starting) on_starting(lookup);
    *start_key = start_key_value;
    *end_key = end_key_value;
    return starting_status;
  }
  std::string LookupLine(int16_t lookup) override { return line ? line(lookup) : ""; }

  std::vector<std::pair<int16_t, int16_t>> completed;
  std::vector<int16_t> chosen;
  std::vector<int16_t> started;
  std::function<bool(int16_t, int16_t)> on_completed;
  std::function<void(int16_t*, int16_t*, int16_t*)> on_chosen;
  std::function<std::string(int16_t)> line;
  std::function<void(int16_t)> on_starting;
  std::string start_key_value;
  std::string end_key_value;
  int16_t starting_status = 0;
};

// One form of a test: its header and its fields (values are set blank).
struct FormSpec {
  Form form;
  std::vector<FormField> fields;
};

// The keys the tests' forms accept: Enter, Esc, Up, Down, Shift+Tab (as
// Up), PgUp, PgDn, F2, F4.
inline constexpr char kTestKeyList[] = "0d,1b,4800,5000,4900,5100,3c00,3e00";

class FormsHarness : public ConsoleHarness {
 public:
  FormsHarness() : numbers(env), forms(ui, numbers, texts, nullptr, hooks) {}
  explicit FormsHarness(RecordAccess* records)
      : numbers(env), forms(ui, numbers, texts, records, hooks) {}
  // `edit` adjusts the session values before the session is made.
  template <typename Edit>
  explicit FormsHarness(Edit edit)
      : ConsoleHarness(edit), numbers(env), forms(ui, numbers, texts, nullptr, hooks) {}

  void Define(const std::vector<FormSpec>& specs, const std::vector<Lookup>& lookups = {}) {
    size_t max_fields = 1;
    for (const FormSpec& s : specs) max_fields = std::max(max_fields, s.fields.size());
    FormTables& t = forms.tables();
    t.Reset(static_cast<int16_t>(specs.size()), static_cast<int16_t>(max_fields));
    for (size_t i = 0; i < specs.size(); ++i) {
      const int16_t n = static_cast<int16_t>(i + 1);
      t.GetForm(n) = specs[i].form;
      t.GetForm(n).field_count = static_cast<int16_t>(specs[i].fields.size());
      for (size_t j = 0; j < specs[i].fields.size(); ++j) {
        FormField& field = t.Field(n, static_cast<int16_t>(j + 1));
        field = specs[i].fields[j];
        field.value.assign(static_cast<size_t>(field.length), ' ');
      }
    }
    t.ResetLookups(static_cast<int16_t>(lookups.size()));
    for (size_t i = 0; i < lookups.size(); ++i)
      t.GetLookup(static_cast<int16_t>(i + 1)) = lookups[i];
  }

  std::string& Value(int16_t form, int16_t field) {
    return forms.tables().Field(form, field).value;
  }

  ScriptedHooks hooks;
  NumberFormat numbers;
  TextStack texts;
  FormsUi forms;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_FORMS_FORM_LOOP_FIXTURE_H_
