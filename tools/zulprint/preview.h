// The preview: a document's pages on the whole terminal, as they print.
//
// The preview draws a frame of the terminal's own size: every row but the
// last shows the document from the current place and from column `left`
// (pages wider than the terminal scroll sideways; 96 columns show a whole
// listing page); the last row is the status line: the page, the number of
// pages (once known), the line and column at the top left, what was passed
// over, and the help key, in the session's language. A resize draws again
// at once at the new size; any size works, down to nothing at all.
//
// It moves as a pager over a file in which every page's lines are followed
// by a rule marking its end: a screen forward from the last screen of a
// page goes on through its rule into the next page, so paging only forward
// shows every line once. The furthest place is the last screen (the last
// page's rule on the bottom row), or the last page's first line when that
// page is shorter than the screen. Keys:
//   Space, f, PgDn, Ctrl+F, Ctrl+V   a screen forward (the rows of text)
//   b, PgUp, Ctrl+B                  a screen back
//   d, Ctrl+D / u, Ctrl+U            half a screen forward / back
//   Enter, j, e, Down, Ctrl+E, Ctrl+N  a line forward (a number first: that many)
//   k, y, Up, Ctrl+Y, Ctrl+P         a line back
//   the mouse wheel                  three lines
//   ] / [                            the next / previous page, from its first line
//   g, Home, < / G, End, >           the first / last page; a number, then
//                                    any of them: that page
//   Right / Left                     half a screen sideways
//   / and ?                          search forwards / backwards (accents and
//                                    case ignored; empty: the last text again,
//                                    this way); n repeats, N the other way
//   p  print (asks for the device; a bare name is a text file unless it
//      names a printer queue)        s  save as PDF
//   F1, Alt+H, h  the key list (a box over the text; it scrolls with the
//          same keys and closes with q, Esc, h, Alt+H or F1)
//   q, Esc, F3, F10                  leave
// A web browser keeps F1, F3, F10, Ctrl+N and Ctrl+W (at a question) for
// itself: each of their actions has a second key that reaches the preview.
// Every search starts at the same place: just past the text last found
// while it is on the screen, otherwise at the screen's top line (forwards
// that line is searched, backwards the lines above it). Printing or saving
// over an existing file of the same kind (or an empty one), whoever made
// it, asks first on the status line (S replaces it; N or Esc keeps it);
// a name typed there may be anywhere (print_run.h). A message (an error while printing or
// saving) shows over the same text, with the status line back in place of
// the question answered, at every size of the terminal. The preview
// opens on page 1 as soon as page 2's start is found, and reads on through
// the file only while no key is waiting.
#ifndef ZUL_TOOLS_ZULPRINT_PREVIEW_H_
#define ZUL_TOOLS_ZULPRINT_PREVIEW_H_

#include "tools/zulprint/print_document.h"
#include "tools/zulprint/print_run.h"

namespace zul::print {

// Runs the preview on context.ui (which must be set) until the user leaves.
void RunPreview(PrintContext& context, PrintDocument& document);

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_PREVIEW_H_
