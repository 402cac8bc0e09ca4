// What is shipped with the programs and put into an installation: the
// readable data-file descriptions, the form-definition and language files,
// the help built from its source, and the print program. All of it is read
// and checked here before `root` writes anything, so a damaged or missing
// shipped file stops the run while the installation is still as it was.
#ifndef ZUL_TOOLS_ZULINST_SHIPPED_H_
#define ZUL_TOOLS_ZULINST_SHIPPED_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/env.h"
#include "tools/zuldb/data_description.h"
#include "tools/zulinst/options.h"

namespace zul::zulinst {

// The session a module finds when the suite's menu starts it: the menu of
// horizontal-property communities to return to (HORITZ), which becomes the
// module's help topic, under the suite's screen title in the terminal's
// language; both topics' help is shipped.
constexpr char kMenuName[] = "BORELANE";
constexpr char kChainMenu[] = "HORITZ";

// Files the shipped data may hold are small; anything larger is damage.
constexpr int64_t kMaxShippedFileBytes = 16 * 1024 * 1024;

// A file shipped with the programs, to be put into the installation.
struct ShippedFile {
  std::string target;  // relative to the root, e.g. "FORMS/QORVENTA.QFM"
  std::string bytes;
};

struct ShippedDescription {
  std::string name;  // base name, e.g. "FinquesH"
  DataDescription description;
};

// Everything `root` installs, read and checked before anything is written.
struct Shipped {
  std::vector<ShippedDescription> descriptions;
  std::vector<ShippedFile> files;
  std::string print_program;  // host path, UTF-8, resolved
};

// Reads and checks everything `root` installs from the shipped data
// (options.data, else the share folder beside the programs), the help in
// options.language. With `print_program` false the print program is not
// looked for: the installation has its own already. False after telling why.
bool LoadShipped(Env& env, const Options& options, bool print_program, Shipped* shipped);

}  // namespace zul::zulinst

#endif  // ZUL_TOOLS_ZULINST_SHIPPED_H_
