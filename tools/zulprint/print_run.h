// The print program's run: the document it was given, the device it names,
// and the messages it leaves the user.
//
// PrintContext holds what one run needs (the Env, the session, the
// translator of ZULPRINT's own texts, the console when there is a
// terminal, the font and the printer programs). Messages are Catalan in
// the code and shown in the session's language: in a message box waiting
// for a key when there is a console, otherwise kept in `told` for the
// program to write on standard error.
#ifndef ZUL_TOOLS_ZULPRINT_PRINT_RUN_H_
#define ZUL_TOOLS_ZULPRINT_PRINT_RUN_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/language.h"
#include "config/session.h"
#include "console/console_ui.h"
#include "platform/os/env.h"
#include "tools/zulprint/device.h"
#include "tools/zulprint/pdf_output.h"
#include "tools/zulprint/print_document.h"

namespace zul::print {

struct PrintContext {
  PrintContext(Env& e, const Session& s, Translator& t) : env(e), session(s), translator(t) {}

  Env& env;
  const Session& session;
  Translator& translator;
  ConsoleUi* ui = nullptr;  // null: no terminal
  PdfOptions pdf;
  PrinterPrograms printers;
  // The folder, an absolute suite path, whose files relative output paths
  // name; empty: they are left relative to the working directory.
  std::string output_folder;
  // The device was named on the command line (--device), by the user: it
  // may name a file outside the user's folders, or a dot file.
  bool device_named = false;
  std::vector<std::string> told;  // code page 850, when there is no console

  std::string Tr(std::string_view catalan) { return translator.Translate(catalan); }
  // Shows a message and waits for a key, or keeps it in `told`.
  void Tell(std::string_view text);
};

// What was passed over, as one sentence for the user; empty when nothing was.
std::string ProblemSummary(PrintContext& context, const Problems& problems);

// The job's title: the longest text among the first page's first lines
// (the listing's title), blanks around it cut.
std::string DocumentTitle(PrintDocument& document);

// Asked before an existing file at `path` (absolute, as the user is shown
// it) is replaced; true: replace it.
using AskReplace = std::function<bool(std::string_view path)>;

// Writes the document to a file or a printer (not the screen) and tells
// the user how it went, naming a file by its absolute path. A relative file
// is taken in `context.output_folder`. A file is written only where
// output_target.h allows, and a refusal (a missing folder among them) is
// told before anything is written. An existing file (of the output's kind,
// or empty) is replaced without `ask` only when this terminal's print
// program made it (output_record.h), with `ask` only when it answers yes
// (nothing is told after a no). A name the user typed (`ask`, or
// `context.device_named`) may be anywhere; any other (the DEVICE line) only
// in the user's own folders and never a dot file (JudgePlace). A file
// written is recorded as the program's. True when the output was made.
bool Deliver(PrintContext& context, PrintDocument& document, const Device& device,
             const AskReplace& ask = nullptr);

// The whole run for the device named by `device_text`: the preview, or
// Deliver. Returns the program's exit status (0: done).
int RunPrint(PrintContext& context, PrintDocument& document, std::string_view device_text);

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_PRINT_RUN_H_
