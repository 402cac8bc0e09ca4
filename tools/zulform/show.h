// zulform show: runs one form of a form-definition file on the terminal with
// the installation's session (language, colours, help), so that an installer
// can see and try a layout without running a module. When the form is left
// the terminal is given back and the key and every field value of the form
// and its linked sub-forms are printed in UTF-8.
#ifndef ZUL_TOOLS_ZULFORM_SHOW_H_
#define ZUL_TOOLS_ZULFORM_SHOW_H_

#include <string>

namespace zul {

// `file` is a host path in UTF-8. Exit status: 0 after the form ran, 1 when
// the file is not sound (its problems on stderr), 2 when it cannot be read,
// has no such form, or there is no terminal.
int RunZulformShow(const std::string& file, int form_number);

}  // namespace zul

#endif  // ZUL_TOOLS_ZULFORM_SHOW_H_
