#include "tools/zuldb/csv_header.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "locale/text_utils.h"
#include "tools/zuldb/csv.h"

namespace zul::zuldb {
namespace {

// A header's name as it is compared: without blanks, in capitals and with
// plain letters for accented ones, so that "codi ", "ADREÇA", "Adreca" and
// "Codi postal" name the fields Codi, Adreça and CodiPostal. A spreadsheet's
// user writes words apart that a field's name runs together.
std::string HeaderName(std::string_view cp850) {
  std::string folded = FoldText(cp850, true);
  std::erase_if(folded, [](char c) { return c == ' ' || c == '\xFF'; });  // 0xFF: no-break space
  return folded;
}

}  // namespace

std::vector<const FieldDescription*> FieldsAlike(const DataDescription& d, std::string_view name) {
  const std::string wanted = HeaderName(name);
  std::vector<const FieldDescription*> alike;
  for (const FieldDescription& f : d.fields) {
    if (HeaderName(f.name) == wanted) alike.push_back(&f);
  }
  return alike;
}

const FieldDescription* FieldNamed(const DataDescription& d, std::string_view name) {
  for (const FieldDescription& f : d.fields) {
    if (f.name == name) return &f;
  }
  // Two fields alike: neither is meant more than the other.
  const std::vector<const FieldDescription*> alike = FieldsAlike(d, name);
  return alike.size() == 1 ? alike[0] : nullptr;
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

char SeparatorNamingFields(const DataDescription& d, const std::string& header_line, char separator,
                           CsvEncoding encoding) {
  char other = 0;
  for (const char candidate : {';', ',', '\t'}) {
    std::vector<CsvRow> header;
    CsvError ignored;
    if (candidate == separator || other != 0 ||
        !ParseCsv(header_line, candidate, &header, &ignored) || header.size() != 1 ||
        header[0].fields.size() < 2) {
      continue;
    }
    bool known = true;
    for (const std::string& bytes : header[0].fields) {
      std::string cp850, ignored_reason;
      known = known && CsvTextToCp850(bytes, encoding, &cp850, &ignored_reason) &&
              FieldNamed(d, cp850) != nullptr;
    }
    if (known) other = candidate;
  }
  return other;
}

}  // namespace zul::zuldb
