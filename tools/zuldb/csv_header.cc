#include "tools/zuldb/csv_header.h"

#include <vector>

#include "core/text.h"
#include "locale/text_utils.h"
#include "tools/zuldb/csv.h"

namespace zul::zuldb {
namespace {

// A header's name as it is compared: without the blanks around it, in
// capitals and with plain letters for accented ones, so that "codi ",
// "ADREÇA" and "Adreca" name the fields Codi and Adreça.
std::string HeaderName(std::string_view cp850) {
  return std::string(Trim(FoldText(Trim(cp850), true)));
}

}  // namespace

const FieldDescription* FieldNamed(const DataDescription& d, std::string_view name) {
  for (const FieldDescription& f : d.fields) {
    if (f.name == name) return &f;
  }
  const std::string wanted = HeaderName(name);
  const FieldDescription* found = nullptr;
  for (const FieldDescription& f : d.fields) {
    if (HeaderName(f.name) != wanted) continue;
    if (found != nullptr) return nullptr;  // two fields alike: neither is meant more
    found = &f;
  }
  return found;
}

char OtherSeparatorGiving(const std::string& line_bytes, char separator, size_t wanted) {
  for (const char other : {';', ',', '\t'}) {
    if (other == separator) continue;
    std::vector<CsvRow> rows;
    CsvError ignored;
    if (ParseCsv(line_bytes, other, &rows, &ignored) && rows.size() == 1 &&
        rows[0].fields.size() == wanted) {
      return other;
    }
  }
  return 0;
}

}  // namespace zul::zuldb
