// OutputFile: a file written whole or not at all, or a device written into.
//
// For a file, the bytes go to a temporary file beside the target, created
// new under a name no other program can foresee (the target's name, eight
// random hexadecimal digits and ".zulprint~"), so that nothing planted in
// the folder is ever written through; Commit flushes it to disk and renames
// it over the target with the target's group and rights, and flushes the
// folder (replace_file.h), so a reader of the target sees the old file or
// the complete new one, never a half-written one, and a power cut after
// Commit does not take it back. A file made new gives no right to users
// outside its owner and group, whatever the umask: a listing names the
// office's owners. An output that is not
// committed (an error, a crash) leaves the target untouched and its
// temporary file removed. A symbolic link that is the user's own or root's
// is written through: the file it leads to is the target, and the link
// stays; another user's link is refused. Every failure is told with the
// reason of the call that failed.
//
// A character device or a FIFO at the path (a printer's device file,
// /dev/null, a program reading a FIFO) is written into directly: it is
// never created, emptied or replaced, and there is no temporary file. A
// FIFO that nobody reads is not waited for: Open fails (NoReader()).
//
// Open refuses a directory and any other kind of file. What may be
// replaced is decided before, by ExamineTarget (output_target.h).
#ifndef ZUL_TOOLS_ZULPRINT_OUTPUT_FILE_H_
#define ZUL_TOOLS_ZULPRINT_OUTPUT_FILE_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/os/env.h"
#include "platform/os/replace_file.h"

namespace zul::print {

class OutputFile {
 public:
  explicit OutputFile(Env& env) : env_(env) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts writing `path` (a suite path); false with the reason in `*error`.
  bool Open(std::string_view path, std::string* error);
  // Appends bytes; after a failure every later write fails too.
  bool Write(std::string_view bytes);
  // Makes the written bytes the target's; false with the reason.
  bool Commit(std::string* error);
  int64_t BytesWritten() const { return written_; }
  // The file written (a link's target), once open.
  const std::string& Target() const { return path_; }
  // Whether a write failed, and why.
  bool Failed() const { return failed_; }
  std::string WriteError() const { return write_error_.empty() ? "write failed" : write_error_; }
  // The target is a FIFO (a failed write: its reader went away).
  bool IsFifo() const { return fifo_; }
  // Open failed because the target is a FIFO that nobody reads.
  bool NoReader() const { return no_reader_; }

 private:
  bool OpenDevice(std::string_view path, std::string* error);

  Env& env_;
  std::string path_;
  // A file's replacement (replace_file.h), or a device's open file.
  std::unique_ptr<FileReplacement> replacement_;
  std::unique_ptr<File> file_;
  bool fifo_ = false;
  bool no_reader_ = false;
  bool failed_ = false;
  std::string write_error_;
  int64_t written_ = 0;
};

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_OUTPUT_FILE_H_
