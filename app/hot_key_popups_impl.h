// HotKeyPopupsImpl: the calculator and the calendar, handed to the key
// reader once at start so that Alt+X and Alt+C work in every field of every
// form, in the lookup lists' filter forms, and inside each other as far as
// the key reader's open-guards allow. It owns the calendar's date format.
#ifndef ZUL_APP_HOT_KEY_POPUPS_IMPL_H_
#define ZUL_APP_HOT_KEY_POPUPS_IMPL_H_

#include <string>

#include "forms/forms_ui.h"
#include "forms/hot_key_popups.h"
#include "locale/date_format.h"

namespace zul {

class HotKeyPopupsImpl : public HotKeyPopups {
 public:
  // `forms` must outlive the object.
  explicit HotKeyPopupsImpl(FormsUi& forms);

  std::string RunCalculator() override;
  std::string PickDate() override;

 private:
  FormsUi& forms_;
  DateFormat dates_;
};

}  // namespace zul

#endif  // ZUL_APP_HOT_KEY_POPUPS_IMPL_H_
