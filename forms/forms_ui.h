// FormsUi: the form engine's state for one run, in one place: the form
// tables, the key reader, the key table with the editor's state, the form
// chain's resume point and the last prepared-list choice, beside the
// services the engine uses (the console layer, number formatting, the text
// stack, the record layer and the module's hooks). The run's context owns
// one; tests build a fresh one over the headless console.
#ifndef ZUL_FORMS_FORMS_UI_H_
#define ZUL_FORMS_FORMS_UI_H_

#include <cstdint>
#include <string>

#include "console/console_ui.h"
#include "db/record_access.h"
#include "forms/form_tables.h"
#include "forms/key_reader.h"
#include "forms/key_table.h"
#include "forms/module_hooks.h"
#include "locale/number_format.h"
#include "locale/text_utils.h"

namespace zul {

class FormsUi {
 public:
  // Everything passed in must outlive the object. `records` may be null for
  // forms without data lookups (a data lookup then shows an empty list).
  FormsUi(ConsoleUi& ui, NumberFormat& numbers, TextStack& texts, RecordAccess* records,
          ModuleHooks& hooks)
      : ui_(ui),
        numbers_(numbers),
        texts_(texts),
        records_(records),
        hooks_(&hooks),
        keys_(ui.console()) {}
  FormsUi(const FormsUi&) = delete;
  FormsUi& operator=(const FormsUi&) = delete;

  ConsoleUi& ui() { return ui_; }
  Console& console() { return ui_.console(); }
  NumberFormat& numbers() { return numbers_; }
  TextStack& texts() { return texts_; }
  RecordAccess* records() { return records_; }
  void SetRecords(RecordAccess* records) { records_ = records; }
  ModuleHooks& hooks() { return *hooks_; }
  void SetHooks(ModuleHooks& hooks) { hooks_ = &hooks; }

  FormTables& tables() { return tables_; }
  KeyReader& keys() { return keys_; }
  KeyTable& key_table() { return key_table_; }

  // The option list for the next EditField; with `answer_keys` a letter
  // that picks a choice also ends the edit (kFieldAnswerKeys).
  void SetOptionList(std::string options, bool answer_keys = false) {
    options_ = std::move(options);
    answer_keys_ = answer_keys;
  }
  const std::string& OptionList() const { return options_; }
  bool AnswerKeys() const { return answer_keys_; }

  // The form of a chain the user left with PgUp or PgDn (0 = none).
  int16_t resume_form = 0;
  // Set by a pick in a prepared list.
  int32_t chosen_number = 0;
  std::string chosen_text;

 private:
  ConsoleUi& ui_;
  NumberFormat& numbers_;
  TextStack& texts_;
  RecordAccess* records_;
  ModuleHooks* hooks_;
  FormTables tables_;
  KeyReader keys_;
  KeyTable key_table_;
  std::string options_;
  bool answer_keys_ = false;
};

}  // namespace zul

#endif  // ZUL_FORMS_FORMS_UI_H_
