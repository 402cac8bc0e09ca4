// The form loop: shows a form of the tables, lets the user move from field
// to field and edit each one, checks and stores every edited value, and
// returns the key with which the user left. A form's nextForm runs as a
// linked sub-form when the user goes on past its last field, so a chain
// behaves as one long form. F1 opens the help of the menu, F4 the field's
// lookup list; the module's FormCompleted hook is asked whenever a form
// ends.
#ifndef ZUL_FORMS_FORM_LOOP_H_
#define ZUL_FORMS_FORM_LOOP_H_

#include <cstdint>
#include <string>

#include "console/key_codes.h"
#include "forms/forms_ui.h"

namespace zul {

// The form loop's own code besides the keys of console/key_codes.h.
inline constexpr int16_t kKeyLeaveChain = 2;  // code 2 leaves a chain like End

// `*form` > 0 runs that form on its own, < 0 runs form |form| as a linked
// sub-form; |form| is stored back. `*key` receives the key that ended the
// form (unchanged when the form has no editable field).
void RunForm(FormsUi& f, int16_t* form, int16_t exit_up, int16_t exit_down, int16_t* key);
void DrawForm(FormsUi& f, int16_t form);
void ShowFieldValue(FormsUi& f, int16_t form, int16_t field);
// Checks and stores an edited value; 0 when accepted.
int16_t AcceptFieldValue(FormsUi& f, int16_t form, const std::string& edit_text, int16_t field);

}  // namespace zul

#endif  // ZUL_FORMS_FORM_LOOP_H_
