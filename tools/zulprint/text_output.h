// The text renderer: a document as a UTF-8 text file.
//
// Each page is its lines as they print (print_document.h), through its last
// line that is not blank, each ended by LF; a form feed (byte 12) separates
// the pages. Code page 850 becomes UTF-8 here and nowhere earlier.
#ifndef ZUL_TOOLS_ZULPRINT_TEXT_OUTPUT_H_
#define ZUL_TOOLS_ZULPRINT_TEXT_OUTPUT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/env.h"
#include "tools/zulprint/output_file.h"
#include "tools/zulprint/print_document.h"

namespace zul::print {

// One page as UTF-8 text, without the form feed.
std::string PageText(const Page& page);

// Writes every page to `path` (a suite path) through an OutputFile. False,
// with the reason in `*error`, when the file cannot be written; `*pages`
// is the number of pages written.
bool WriteTextFile(Env& env, PrintDocument& document, std::string_view path, int64_t* pages,
                   std::string* error);

// The same into an output already opened, committed at the end.
bool WriteText(PrintDocument& document, OutputFile& out, int64_t* pages, std::string* error);

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_TEXT_OUTPUT_H_
