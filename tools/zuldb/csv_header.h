// How the names a user writes are matched to a description's fields, and
// what separator a line of a CSV file seems to use.
//
// A CSV header's names, and the FIELD of delete's FIELD=VALUE, name a field
// as written, or else once case, accents and blanks are left aside:
// "codi ", "ADREÇA" and "Adreca" name Codi and Adreça, "Codi postal" names
// CodiPostal. A name that two fields would match names neither. When a header or a row does
// not fit, the separator that would have made it fit is what the message
// suggests.
#ifndef ZUL_TOOLS_ZULDB_CSV_HEADER_H_
#define ZUL_TOOLS_ZULDB_CSV_HEADER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/zuldb/csv.h"
#include "tools/zuldb/data_description.h"

namespace zul::zuldb {

// The field a header names: the one of that very name, else the one it
// names once case, accents and blanks are left aside.
const FieldDescription* FieldNamed(const DataDescription& d, std::string_view name);

// The fields `name` matches once case, accents and blanks are left aside:
// two or more when FieldNamed names none for being alike to several.
std::vector<const FieldDescription*> FieldsAlike(const DataDescription& d, std::string_view name);

// A row's fields split by another separator, when that gives `wanted` of
// them: the separator the row seems to use.
char OtherSeparatorGiving(const std::string& line_bytes, char separator, size_t wanted);

// Another separator than `separator` under which the header line
// `header_line` (its bytes) splits into two names or more, each a field's
// (its text read in `encoding`): the separator the header seems to use. 0
// when none does.
char SeparatorNamingFields(const DataDescription& d, const std::string& header_line, char separator,
                           CsvEncoding encoding);

}  // namespace zul::zuldb

#endif  // ZUL_TOOLS_ZULDB_CSV_HEADER_H_
