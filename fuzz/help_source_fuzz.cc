// Help sources: any bytes. A source compiled gives one 80-byte record per
// line, each line's mark-up gone and its text within 76 columns; a source
// refused gives no records and one error per faulty line, in line order,
// each naming a line of the source.
#include <algorithm>
#include <string>
#include <vector>

#include "console/help_source.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  std::string records = "left over";
  std::vector<zul::HelpSourceError> errors;
  const size_t line_ends = static_cast<size_t>(std::count(source.begin(), source.end(), '\n'));
  const size_t lines = line_ends + (source.empty() || source.back() == '\n' ? 0 : 1);
  if (!zul::CompileHelpText(source, &records, &errors)) {
    FUZZ_CHECK(records.empty() && !errors.empty(), "a refusal with records or without errors");
    int previous = 0;
    for (const zul::HelpSourceError& e : errors) {
      FUZZ_CHECK(e.line > previous && static_cast<size_t>(e.line) <= std::max<size_t>(lines, 1) &&
                     !e.message.empty(),
                 "error at line " + std::to_string(e.line) + " of " + std::to_string(lines));
      previous = e.line;
    }
    return 0;
  }
  FUZZ_CHECK(errors.empty(), "a compiled source with errors");
  FUZZ_CHECK(records.size() % zul::kHelpRecordSize == 0, "a record cut short");
  const size_t count = records.size() / zul::kHelpRecordSize;
  FUZZ_CHECK(count == lines,
             std::to_string(count) + " records for " + std::to_string(lines) + " lines");
  for (size_t r = 0; r < count; ++r) {
    const std::string_view record(records.data() + r * zul::kHelpRecordSize, zul::kHelpRecordSize);
    size_t shown = 0;
    for (const char c : record) {
      const auto b = static_cast<unsigned char>(c);
      if (b != 16 && b != 30 && b != 31) ++shown;
    }
    // What shows past column 76 can only be the blanks that fill the record.
    const size_t last = record.find_last_not_of(' ');
    FUZZ_CHECK(last == std::string_view::npos || shown - (record.size() - 1 - last) <= 76,
               "line " + std::to_string(r + 1) + " shows more than 76 characters");
  }
  return 0;
}
