// zuldb's CSV: any bytes, under each separator. Rows that parse, written
// back field by field with CsvField, must parse to the same fields; an
// error is reported on a line and column of the text. Every field converts
// to code page 850 or says why not, in every encoding, and what converts
// comes back through Cp850ToCsvText as the same code page 850 text.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/zuldb/csv.h"

namespace {

void CheckSeparator(std::string_view text, char separator) {
  std::vector<zul::CsvRow> rows;
  zul::CsvError error;
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (!zul::ParseCsv(text, separator, &rows, &error)) {
    FUZZ_CHECK(
        error.line >= 1 && error.line <= lines && error.column >= 1 && !error.message.empty(),
        "error at line " + std::to_string(error.line) + " column " + std::to_string(error.column));
    return;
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
    for (size_t i = 0; i < row.fields.size(); ++i) {
      if (i > 0) written += separator;
      written += zul::CsvField(row.fields[i], separator);
    }
    written += "\r\n";
    expected.push_back(row.fields);
  }
  std::vector<zul::CsvRow> again;
  FUZZ_CHECK(zul::ParseCsv(written, separator, &again, &error),
             "written rows do not parse: " + error.message);
  std::vector<std::vector<std::string>> got;
  for (const zul::CsvRow& row : again) got.push_back(row.fields);
  FUZZ_CHECK(got == expected, "written rows parse differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char separator : {',', ';', '\t'}) CheckSeparator(text, separator);
  zul::DetectCsvSeparator(text);
  zul::DetectCsvEncoding(text);
  for (const zul::CsvEncoding encoding :
       {zul::CsvEncoding::kUtf8, zul::CsvEncoding::kWindows1252, zul::CsvEncoding::kIso8859_1,
        zul::CsvEncoding::kIso8859_15}) {
    std::string cp850, reason, bytes, unheld, back;
    if (!zul::CsvTextToCp850(text, encoding, &cp850, &reason)) {
      FUZZ_CHECK(!reason.empty(), "a refusal without a reason");
      continue;
    }
    if (!zul::Cp850ToCsvText(cp850, encoding, &bytes, &unheld)) continue;
    FUZZ_CHECK(zul::CsvTextToCp850(bytes, encoding, &back, &reason) && back == cp850,
               "code page 850 text does not come back through the encoding");
  }
  return 0;
}
