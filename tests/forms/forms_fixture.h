// FormsFixture: a form engine over the headless console (ConsoleHarness),
// with module hooks that only record what they are told, for the tests of
// the key reader, the field editor and the form loop.
#ifndef ZUL_TESTS_FORMS_FORMS_FIXTURE_H_
#define ZUL_TESTS_FORMS_FORMS_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "forms/forms_ui.h"
#include "locale/number_format.h"
#include "locale/text_utils.h"
#include "tests/support/console_harness.h"

namespace zul::testing {

// Records every call as a line ("FormCompleted 1 1b"); FormCompleted answers
// `run_again` while it is above 0, counting it down.
class RecordingHooks : public ModuleHooks {
 public:
  bool FormCompleted(int16_t form, int16_t key) override {
    calls.push_back("FormCompleted " + std::to_string(form) + " " + std::to_string(key));
    return run_again-- > 0;
  }
  void LookupChosen(int16_t* lookup, int16_t* form, int16_t* field) override {
    calls.push_back("LookupChosen " + std::to_string(*lookup) + " " + std::to_string(*form) + " " +
                    std::to_string(*field));
  }
  int16_t LookupStarting(int16_t lookup, std::string*, std::string*) override {
    calls.push_back("LookupStarting " + std::to_string(lookup));
    return 0;
  }
  std::string LookupLine(int16_t lookup) override {
    calls.push_back("LookupLine " + std::to_string(lookup));
    return "";
  }

  std::vector<std::string> calls;
  int run_again = 0;
};

struct FormsFixture {
  ConsoleHarness h;
  NumberFormat numbers{h.env};
  TextStack texts;
  RecordingHooks hooks;
  FormsUi f{h.ui, numbers, texts, nullptr, hooks};
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_FORMS_FORMS_FIXTURE_H_
