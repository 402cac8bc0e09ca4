// The files this terminal's print program wrote, kept in the terminal's
// work folder (WorkDir + "zulprint.reg").
//
// The print program replaces an existing file only when it wrote that file
// itself (or the user says so at the preview's prompt): a file some other
// program or user put at an output's name, even one that looks like an
// output, is left alone. Each output made is kept as a line of the record,
// "DEVICE INODE SIZE MODIFIED_NS PATH" (PATH the absolute suite path of
// the file written, links resolved); a file is this program's while a line
// names it with its present identity, so a file changed or replaced since
// by anyone else is not. The most recent kMaxOutputs outputs are kept. The
// terminal's work folder is its user's own, so no one else can write the
// record.
#ifndef ZUL_TOOLS_ZULPRINT_OUTPUT_RECORD_H_
#define ZUL_TOOLS_ZULPRINT_OUTPUT_RECORD_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/env.h"

namespace zul::print {

inline constexpr std::string_view kOutputRecordName = "zulprint.reg";
inline constexpr size_t kMaxOutputs = 256;

class OutputRecord {
 public:
  // The record of the work folder `work_dir` (with its final separator);
  // with an empty `work_dir` nothing is kept and nothing is this program's.
  OutputRecord(Env& env, std::string_view work_dir);

  // Whether the file at `path` is an output this program made, as it made it.
  bool Holds(std::string_view path);
  // Keeps the file at `path`, just written, as this program's. False when
  // the record could not be written (the file is then not known as its).
  bool Add(std::string_view path);

 private:
  struct Entry {
    FileStamp stamp;
    std::string path;
  };
  std::vector<Entry> Read();

  Env& env_;
  std::string record_;  // empty: none
};

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_OUTPUT_RECORD_H_
