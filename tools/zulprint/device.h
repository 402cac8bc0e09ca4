// The device mapping: what the DEVICE text of a print work file (the
// terminal's "Sortida" setting) asks for, and printing through CUPS.
//
// The DEVICE text, blanks around it ignored, names (case does not matter):
//   ""  "PANTALLA"  "SCREEN"  "CON"         the preview on the terminal
//   a name ending in ".PDF"                 a PDF file
//   a name ending in ".TXT", or any other   a UTF-8 text file
//     name holding "\", "/" or "."
//   "PRN"  "LPT1" ... "LPT9"                the system's default CUPS queue
//   any other word                          the CUPS queue of that name
// A trailing ":" after a device word ("PRN:", "CON:") is ignored. Files are
// suite paths: a relative one names a file in the folder the user works in
// (OutputPath; the print program says which folder that is); output_target.h
// says which existing files may be replaced, and output_file.h how devices
// and FIFOs are written.
//
// A printer job is a PDF handed to CUPS's own client, `lp -d QUEUE -t TITLE
// -o media=A4 FILE`, started with its argument list (never through a
// shell); `lpstat -d` names the default queue. The programs are found on
// PATH, unless the environment names others (ZULLP, ZULLPSTAT).
#ifndef ZUL_TOOLS_ZULPRINT_DEVICE_H_
#define ZUL_TOOLS_ZULPRINT_DEVICE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/env.h"

namespace zul::print {

struct Device {
  enum class Kind { kScreen, kPdfFile, kTextFile, kPrinter };
  Kind kind = Kind::kScreen;
  std::string path;   // files: the suite path
  std::string queue;  // printers: the queue; empty for the default one
};

Device MapDevice(std::string_view text);

// The file `path` names when relative paths name files in `folder` (an
// absolute suite path, with or without a final separator; empty: `path` is
// left as it is).
std::string OutputPath(std::string_view folder, std::string_view path);

// The folder holding the file `path` names: `path` up to its last separator
// ("/" for a file at the top, "" for a bare name).
std::string FolderOf(std::string_view path);

// True when CUPS accepts `queue` as a queue name: 1 to 127 printable ASCII
// characters without blanks, "/", "\", "#", quotes, and not beginning with "-".
bool ValidQueueName(std::string_view queue);

struct PrinterPrograms {
  std::string lp;  // host paths; empty when not found
  std::string lpstat;
};

// ZULLP and ZULLPSTAT when set, otherwise `lp` and `lpstat` found on PATH.
PrinterPrograms FindPrinterPrograms(Env& env);

// The default queue as `lpstat -d` names it; empty when there is none or
// lpstat cannot tell.
std::string DefaultQueue(Env& env, const PrinterPrograms& programs);

// True when `lpstat -p QUEUE` knows `queue` (a valid queue name) as one of
// the system's printer queues; false when it does not, or cannot tell.
bool QueueExists(Env& env, const PrinterPrograms& programs, std::string_view queue);

// lp's argument list for printing `file` on `queue` (empty: lp's own
// default) under the job title `title`. Every argument is code page 850
// text, as Env::RunProcess takes them.
std::vector<std::string> LpArguments(const PrinterPrograms& programs, std::string_view queue,
                                     std::string_view title, std::string_view file);

// Runs lp. False, with lp's own message in code page 850 (or the reason it
// could not be started) in `*message`, when the job was not accepted.
bool SubmitJob(Env& env, const PrinterPrograms& programs, std::string_view queue,
               std::string_view title, std::string_view file, std::string* message);

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_DEVICE_H_
