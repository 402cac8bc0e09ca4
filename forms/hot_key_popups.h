// HotKeyPopups: the two pop-ups the key reader opens on its hot keys, the
// calculator (Alt+X) and the calendar (Alt+C). They live above forms/ (the
// calculator reads keys through the key reader itself), so the program
// hands an implementation to the key reader once, at start; without one the
// hot keys only come back as keys.
#ifndef ZUL_FORMS_HOT_KEY_POPUPS_H_
#define ZUL_FORMS_HOT_KEY_POPUPS_H_

#include <string>

namespace zul {

class HotKeyPopups {
 public:
  virtual ~HotKeyPopups() = default;
  // Each runs its pop-up to the end and gives the text to type into the
  // field ("" for none), in code page 850.
  virtual std::string RunCalculator() = 0;
  virtual std::string PickDate() = 0;
};

}  // namespace zul

#endif  // ZUL_FORMS_HOT_KEY_POPUPS_H_
