// ModuleHooks: how a module takes part in its forms and lookup lists. The
// form engine calls these four operations; the module (app/) supplies them.
#ifndef ZUL_FORMS_MODULE_HOOKS_H_
#define ZUL_FORMS_MODULE_HOOKS_H_

#include <cstdint>
#include <string>

namespace zul {

class ModuleHooks {
 public:
  virtual ~ModuleHooks() = default;
  // Asked whenever a form ends with `key`: true runs the form again from its
  // first editable field.
  virtual bool FormCompleted(int16_t form, int16_t key) = 0;
  // Told after F4 produced a choice; it may change all three.
  virtual void LookupChosen(int16_t* lookup, int16_t* form, int16_t* field) = 0;
  // Before a lookup's window opens: may set the start and end keys (both
  // start empty); a non-zero status ends the lookup with it.
  virtual int16_t LookupStarting(int16_t lookup, std::string* start_key, std::string* end_key) = 0;
  // The line for the data file's current record; "" leaves it out.
  virtual std::string LookupLine(int16_t lookup) = 0;
};

}  // namespace zul

#endif  // ZUL_FORMS_MODULE_HOOKS_H_
