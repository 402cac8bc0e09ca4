// zuldb's CSV: any bytes. Rows that parse, written back field by field with
// CsvField, must parse to the same fields; an open quote is reported on a
// line of the text.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<zul::CsvRow> rows;
  size_t error_line = 0;
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (!zul::ParseCsv(text, &rows, &error_line)) {
    FUZZ_CHECK(error_line >= 1 && error_line <= lines,
               "open quote at line " + std::to_string(error_line));
    return 0;
  }
  // Led by a byte order mark, which the reader skips, so that a first field
  // that begins with one keeps it.
  std::string written = "\xEF\xBB\xBF";
  std::vector<std::vector<std::string>> expected;
  size_t previous_line = 0;
  for (const zul::CsvRow& row : rows) {
    FUZZ_CHECK(row.line > previous_line && row.line <= lines,
               "row line " + std::to_string(row.line));
    previous_line = row.line;
    // A row of one empty field is an empty line, which the reader leaves out.
    if (row.fields.size() == 1 && row.fields[0].empty()) continue;
    for (size_t i = 0; i < row.fields.size(); ++i) {
      if (i > 0) written += ',';
      written += zul::CsvField(row.fields[i]);
    }
    written += "\r\n";
    expected.push_back(row.fields);
  }
  std::vector<zul::CsvRow> again;
  FUZZ_CHECK(zul::ParseCsv(written, &again, &error_line), "written rows do not parse");
  std::vector<std::vector<std::string>> got;
  for (const zul::CsvRow& row : again) got.push_back(row.fields);
  FUZZ_CHECK(got == expected, "written rows parse differently");
  return 0;
}
