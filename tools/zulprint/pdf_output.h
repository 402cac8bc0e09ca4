// The PDF renderer: a document as an A4 portrait PDF, through cairo.
//
// Each page of the document is one sheet. The text is set in a monospaced
// font embedded in the file (subset to the characters used), DejaVu Sans
// Mono by default, which has every character of code page 850: accented
// capitals, "Ç", "Ñ", "·" and the box-drawing rules. The page's lines are
// spread evenly over the printable height (10 mm margins), and the font is
// sized so that the page's columns (80, 96 in narrow print, or its widest
// line) fill the printable width; glyphs are stretched up to a quarter
// taller than wide where that lets box-drawing characters join from line
// to line. Pages are written as they are read, so memory stays flat
// whatever the document's length.
#ifndef ZUL_TOOLS_ZULPRINT_PDF_OUTPUT_H_
#define ZUL_TOOLS_ZULPRINT_PDF_OUTPUT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/env.h"
#include "tools/zulprint/output_file.h"
#include "tools/zulprint/print_document.h"

namespace zul::print {

inline constexpr std::string_view kDefaultFontPath =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct PdfOptions {
  std::string font_path{kDefaultFontPath};  // a host path
  std::string title;                        // UTF-8, the document's title
};

// Writes every page to `path` (a suite path) through an OutputFile. False,
// with the reason (English) in `*error`, when the font cannot be loaded or
// the file cannot be written; `*pages` is the number of pages written.
bool WritePdfFile(Env& env, PrintDocument& document, std::string_view path,
                  const PdfOptions& options, int64_t* pages, std::string* error);

// The same into an output already opened, committed at the end.
bool WritePdf(Env& env, PrintDocument& document, OutputFile& out, const PdfOptions& options,
              int64_t* pages, std::string* error);

}  // namespace zul::print

#endif  // ZUL_TOOLS_ZULPRINT_PDF_OUTPUT_H_
