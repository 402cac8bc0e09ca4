// The text renderer: each page's lines made UTF-8, a form feed between the
// pages (text_output.h says what a page's text holds).
#include "tools/zulprint/text_output.h"

#include <vector>

#include "core/cp850.h"

namespace zul::print {

std::string PageText(const Page& page) {
  const std::vector<std::string> lines = page.Lines();
  size_t used = lines.size();
  while (used > 0 && lines[used - 1].empty()) --used;
  std::string out;
  for (size_t i = 0; i < used; ++i) {
    out += Cp850ToUtf8(lines[i]);
    out += '\n';
  }
  return out;
}

bool WriteTextFile(Env& env, PrintDocument& document, std::string_view path, int64_t* pages,
                   std::string* error) {
  *pages = 0;
  OutputFile out(env);
  return out.Open(path, error) && WriteText(document, out, pages, error);
}

bool WriteText(PrintDocument& document, OutputFile& out, int64_t* pages, std::string* error) {
  *pages = 0;
  Page page;
  for (int64_t i = 0; document.GetPage(i, &page); ++i) {
    if (i > 0) out.Write("\f");
    out.Write(PageText(page));
    *pages = i + 1;
  }
  return out.Commit(error);
}

}  // namespace zul::print
