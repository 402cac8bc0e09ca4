// PrintWorkFile: the print work file, WorkDir + "zulprint.tmp", in which a
// report describes its pages for the suite's print program, and the hand-off
// to that program (ExeDir + "ZULPRINT", started with no arguments; it finds
// the file under its fixed name).
//
// The file is code page 850 text, one record per line, every line ended by
// CR LF: "DEVICE" + device, "PAGE" + length, "*" + control, "JUS" + code,
// and text items: column, ",", text, ",", line advance. Numbers are written
// with a sign position (a space, or "-"), their digits and a trailing space.
//
// Guarantees:
//  - A text item never holds a byte 0-31, 127 or 255 (each becomes a
//    blank), and no record holds a CR or LF of its own, so every record
//    stays one line whatever the caller passes.
//  - A text item written when PrintLine has reached PageLength first starts
//    a new page of the same length: the writer's own safety net under the
//    report's page breaks.
//  - Once any write fails (the file cannot be created, the disk is full),
//    Failed() stays true until the next PrintOpen and nothing more is
//    written: a torn file never passes for a complete one.
// Records are collected in memory and written in large blocks; PrintClose
// writes the rest.
#ifndef ZUL_APP_PRINT_WORK_FILE_H_
#define ZUL_APP_PRINT_WORK_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/session.h"
#include "console/console_ui.h"
#include "platform/os/env.h"

namespace zul {

inline constexpr char kPrintWorkFileName[] = "zulprint.tmp";
inline constexpr char kPrintProgramName[] = "ZULPRINT";

// A number in the record number style: " 1 ", " 66 ", "-3 ".
std::string RecordNumber(int value);

class PrintWorkFile {
 public:
  // `env` and `session` must outlive the object.
  PrintWorkFile(Env& env, const Session& session) : env_(env), session_(session) {}
  PrintWorkFile(const PrintWorkFile&) = delete;
  PrintWorkFile& operator=(const PrintWorkFile&) = delete;
  ~PrintWorkFile() { PrintClose(); }

  // Creates or empties the file and writes the Device record.
  void PrintOpen(std::string_view device);
  // Writes the Page record; PageLength = length, PrintLine = 0.
  void PrintPage(int16_t length);
  void PrintControl(std::string_view code);
  void PrintJustify(std::string_view code);
  // Writes a text item at `column` and advances PrintLine by `advance`.
  void PrintText(int16_t column, std::string_view text, int16_t advance);
  // Writes what is still held and closes the file.
  void PrintClose();
  // Closes the file and removes it: pages that must not be printed (a
  // torn file, a listing that failed) are not left for anyone to print.
  void Discard();
  // Starts the print program on the console and waits until it ends; true
  // when it ended with success. A program that cannot be started is told
  // in a message box, with its path and why, until a key is pressed; one
  // that failed has told the user itself.
  bool RunPrintProgram(ConsoleUi& ui);
  // The same without a terminal: the program's input is empty and what it
  // writes is kept, so that it never waits for a key. False, with one line
  // (UTF-8) saying why in `*reason`, its own words included, when it could
  // not be started or did not end with success.
  bool RunPrintProgramUnattended(std::string* reason);

  // Not reset by PrintOpen or PrintClose.
  int16_t PageLength() const { return page_length_; }
  int16_t PrintLine() const { return print_line_; }
  bool Failed() const { return failed_; }

  // The file's suite path.
  std::string Path() const { return session_.WorkDir() + kPrintWorkFileName; }

 private:
  // Adds one record (CR LF appended) to the pending output.
  void Record(std::string_view text);
  // Writes the pending output to the file.
  void Drain();
  // Why `program` could not be started (code page 850, two rows): the
  // steering check's `untrusted` problem, or what is found at its path, or
  // the system's reason the start failed with.
  std::string CannotStart(const std::string& program, const std::string& untrusted,
                          const std::string& system_reason);

  Env& env_;
  const Session& session_;
  std::unique_ptr<File> file_;
  std::string pending_;
  bool failed_ = false;
  int16_t page_length_ = 0;
  int16_t print_line_ = 0;
};

}  // namespace zul

#endif  // ZUL_APP_PRINT_WORK_FILE_H_
