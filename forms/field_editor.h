// EditField: edits one text in place on the screen, a single-line field, a
// multi-line field that wraps at a fixed width, or an option field that
// cycles through coded options, and returns when the user presses a key the
// key table accepts as a way out (translated as the table says) or clicks
// outside the field (a negative code).
//
// Insert and overwrite follow the keyboard's Insert toggle, shown by the
// cursor's shape; the text never changes length. Ctrl+C copies to the
// clipboard, Ctrl+V and a terminal paste write the text over the field from
// the cursor on.
#ifndef ZUL_FORMS_FIELD_EDITOR_H_
#define ZUL_FORMS_FIELD_EDITOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/forms_ui.h"

namespace zul {

// row and column are relative to the active window (0: the cursor's);
// width is the characters per line (0: one line). The option list is the
// one SetOptionList gave. `position` is 1-based and kept in 1..LEN + 1.
void EditField(FormsUi& f, int16_t row, int16_t column, int16_t width, std::string* text,
               int16_t* position, int16_t* key);

}  // namespace zul

#endif  // ZUL_FORMS_FIELD_EDITOR_H_
