// The print work file as the print program reads it: any bytes. Every page
// must keep the page model (a length of 1 to kMaxPageLength lines, items on
// its lines and columns, lines no wider than kMaxColumns, set for at least
// 80 columns), there are never more pages than lines, and a page read out
// of order is the page read in order. Every record that cannot be used is
// counted.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/os/test_env.h"
#include "tools/zulprint/print_document.h"

namespace {

using zul::print::Page;

void CheckPage(const Page& page, int64_t index) {
  const std::string where = "page " + std::to_string(index + 1);
  FUZZ_CHECK(page.number == index + 1, where + ": numbered " + std::to_string(page.number));
  FUZZ_CHECK(page.length >= 1 && page.length <= zul::print::kMaxPageLength, where + ": length");
  for (const zul::print::PageItem& item : page.items) {
    FUZZ_CHECK(item.line >= 0 && item.line < page.length, where + ": an item off its lines");
    FUZZ_CHECK(item.column >= 1 && item.column <= zul::print::kMaxColumns, where + ": column");
  }
  const std::vector<std::string> lines = page.Lines();
  FUZZ_CHECK(lines.size() == static_cast<size_t>(page.length), where + ": line count");
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.size() <= static_cast<size_t>(zul::print::kMaxColumns), where + ": too wide");
  }
  FUZZ_CHECK(page.Columns() >= zul::print::kNormalColumns, where + ": columns");
}

bool SamePage(const Page& a, const Page& b) {
  return a.number == b.number && a.length == b.length && a.narrow == b.narrow &&
         a.Lines() == b.Lines();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zul::TestEnv env(zul::fuzz::ScratchDir());
  FuzzedDataProvider in(data, size);
  const int64_t early = in.ConsumeIntegralInRange<int64_t>(0, 8);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const std::string path = zul::fuzz::ScratchDir() + "/print/zulprint.tmp";
  zul::fuzz::WriteFile(path, bytes);

  zul::print::PrintDocument document;
  std::string error;
  FUZZ_CHECK(document.Open(env, path, &error), "the file could not be opened: " + error);
  Page out_of_order;
  const bool has_early = document.GetPage(early, &out_of_order);
  if (has_early) CheckPage(out_of_order, early);

  const int64_t lines = std::count(bytes.begin(), bytes.end(), '\n') +
                        std::count(bytes.begin(), bytes.end(), '\r') + 1;
  int64_t index = 0;
  for (Page page; document.GetPage(index, &page); ++index) {
    FUZZ_CHECK(index < lines, "more pages than lines");
    CheckPage(page, index);
    if (index == early)
      FUZZ_CHECK(SamePage(page, out_of_order), "a page read out of order differs");
  }
  FUZZ_CHECK(has_early == (early < index), "a page found out of order but not in order");
  FUZZ_CHECK(document.Complete() && document.KnownPages() == index, "the pages found");
  const auto& problems = document.problems();
  FUZZ_CHECK(problems.Notes().size() <= zul::print::Problems::kKeptNotes &&
                 static_cast<int64_t>(problems.Notes().size()) <= problems.Total(),
             "the problems noted");
  return 0;
}
