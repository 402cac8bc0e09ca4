// The preview: a document's pages on the 80 x 25 console, as they print.
//
// Rows 1 to 24 show 24 lines of the current page from its columns `left`
// onwards (pages wider than 80 columns scroll sideways); a rule marks the
// page's end. Row 25 is the status line: the page, the number of pages
// (once known), the first line and column shown, what was passed over, and
// the help key, in the session's language. Keys, as in terminal pagers:
//   Space, f, PgDn       next page          b, PgUp         previous page
//   Down, j / Up, k      one line           Home, g / End, G  first / last page
//   Right / Left         half a screen sideways
//   / and ?              search forwards / backwards (accents and case
//                        ignored); n repeats, N repeats the other way
//   a number, then g     that page          p  print (asks for the device)
//   s                    save as PDF        F1 the keys
//   q, Esc, F3, F10      leave
// Printing or saving over an earlier output of the same kind asks first on
// the status line (S replaces it; N or Esc keeps it). The preview opens on
// page 1 as soon as page 2's start is found, and reads on through the file
// only while no key is waiting.
#ifndef ZUL_TOOLS_ZULPRINT_PREVIEW_H_
#define ZUL_TOOLS_ZULPRINT_PREVIEW_H_

#include "tools/zulprint/print_document.h"
#include "tools/zulprint/print_run.h"

namespace zul::print {

// Runs the preview on context.ui (which must be set) until the user leaves.
void RunPreview(PrintContext& context, PrintDocument& document);

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_PREVIEW_H_
