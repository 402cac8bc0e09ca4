// The installer's command line as main.cc leaves it once checked, and what
// every command takes from it: its texts are code page 850 already, its
// folders absolute, so a command never looks at an argument again.
#ifndef ZUL_TOOLS_ZULINST_OPTIONS_H_
#define ZUL_TOOLS_ZULINST_OPTIONS_H_

#include <sys/types.h>

#include <string>

namespace zul::zulinst {

// The exit codes every command ends with.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// The languages of the suite, in the order of its texts.
inline constexpr const char* kLanguages[] = {"CAT", "SPA", "GLG", "OCI"};

// The command line, checked: every text is already code page 850.
struct Options {
  std::string command;
  std::string dir;  // absolute, without a final separator
  std::string company;
  std::string language;
  bool language_given = false;  // root: CAT when it is not
  std::string device;
  bool device_given = false;  // --device "" asks for the preview again
  std::string root;           // terminal: the root to print; "" when not given
  std::string data;
  std::string print_program;
  std::string group;  // --group as given; "" when not given
  gid_t gid = 0;
  bool adopt = false;  // root: --adopt, a folder of other users' taken over
  std::string user;    // user: the user's name, as given
  std::string locale;  // user: --locale as given; "" when not given
};

}  // namespace zul::zulinst

#endif  // ZUL_TOOLS_ZULINST_OPTIONS_H_
