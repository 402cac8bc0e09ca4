// The command import: the records of a CSV file into a data file, all or
// none.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/file_encoding.h"
#include "core/cp850.h"
#include "core/text.h"
#include "tools/zuldb/advice.h"
#include "tools/zuldb/commands.h"
#include "tools/zuldb/csv.h"
#include "tools/zuldb/csv_header.h"
#include "tools/zuldb/data_description.h"
#include "tools/zuldb/data_file.h"

namespace zul::zuldb {
namespace {

bool ReadWhole(Env& env, const std::string& path, std::string* bytes, int64_t limit) {
  std::unique_ptr<File> file = env.Open(path, OpenMode::kRead);
  if (file == nullptr) return false;
  const int64_t size = file->Size();
  if (size < 0 || size > limit) return false;
  bytes->assign(static_cast<size_t>(size), '\0');
  return file->ReadAt(0, bytes->data(), bytes->size()) == size;
}

std::string Count(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The fields of key `key`, as the description names them: "Comunitat, Pis".
std::string KeyFieldNames(const DataDescription& d, size_t key) {
  std::string names;
  for (const size_t f : d.key_fields[key]) names += (names.empty() ? "" : ", ") + d.fields[f].name;
  return names;
}

// The bytes of the line `line` (from 1) of `text`.
std::string LineOf(std::string_view text, size_t line) {
  size_t start = 0;
  for (size_t l = 1; l < line && start != std::string_view::npos; ++l) {
    start = text.find('\n', start);
    if (start != std::string_view::npos) ++start;
  }
  if (start == std::string_view::npos) return "";
  const size_t end = text.find('\n', start);
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace

int Import(Env& env, const std::string& description_path, const std::string& data_path,
           const std::string& csv_path, CsvOptions options) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  std::string text;
  if (!ReadWhole(env, csv_path, &text, int64_t{1} << 30))
    return Refuse(csv_path + ": cannot be read");
  // `reason` in code page 850, then `utf8_reason` as it is: what the file
  // holds may be a character code page 850 cannot show.
  auto refuse_at = [&](size_t line, size_t column, const std::string& reason,
                       const std::string& utf8_reason = "") {
    const std::string said =
        Cp850ToUtf8(csv_path + " line " + std::to_string(line) +
                    (column ? ", column " + std::to_string(column) : "") + ": " + reason) +
        utf8_reason;
    std::fprintf(stderr, "zuldb: %s; nothing was imported\n", ShowControls(said).c_str());
    return 1;
  };
  if (text.empty()) return refuse_at(1, 0, "the file is empty");
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    return refuse_at(1, 0,
                     "the file is in UTF-16 (\"Unicode text\"); save it as CSV, in UTF-8 or in "
                     "the spreadsheet's own encoding");
  }
  const CsvEncoding detected_encoding = DetectCsvEncoding(text);
  const char detected_separator = DetectCsvSeparator(text);
  {
    std::vector<std::string> found, given;
    (options.separator_given ? given : found)
        .push_back("separator " + CsvSeparatorName(options.separator_given ? options.separator
                                                                           : detected_separator));
    (options.encoding_given ? given : found)
        .push_back(std::string("encoding ") +
                   CsvEncodingName(options.encoding_given ? options.encoding : detected_encoding) +
                   (!options.encoding_given && HasUtf8Bom(text) ? " with a byte order mark" : ""));
    // An encoding given against what the bytes say reads wrong letters
    // without any error: the line says so.
    if (options.encoding_given && options.encoding != detected_encoding &&
        (options.encoding == CsvEncoding::kUtf8 || detected_encoding == CsvEncoding::kUtf8)) {
      given.back() +=
          std::string(" (the file looks like ") + CsvEncodingName(detected_encoding) + ")";
    }
    std::string said;
    if (!found.empty()) said = "detected: " + found[0] + (found.size() > 1 ? ", " + found[1] : "");
    if (!given.empty()) {
      said += std::string(said.empty() ? "" : "; ") + "given: " + given[0] +
              (given.size() > 1 ? ", " + given[1] : "");
    }
    std::printf("%s\n", said.c_str());
    std::fflush(stdout);
  }
  if (!options.separator_given) options.separator = detected_separator;
  if (!options.encoding_given) options.encoding = detected_encoding;

  std::vector<CsvRow> rows;
  CsvError bad;
  if (!ParseCsv(text, options.separator, &rows, &bad))
    return refuse_at(bad.line, bad.column, bad.message);
  if (rows.empty()) return refuse_at(1, 0, "the file holds only empty lines");
  // Why a field cannot be read, with the option that reads it when the file
  // is not in the encoding used.
  auto encoding_fault = [&](const std::string& reason) {
    if (options.encoding != CsvEncoding::kUtf8) return reason;
    // Led by a byte order mark but not UTF-8 after it: what the rest seems.
    const CsvEncoding seems = DetectCsvEncoding(
        HasUtf8Bom(text) ? std::string_view(text).substr(kUtf8Bom.size()) : std::string_view(text));
    if (seems == CsvEncoding::kUtf8) return reason;
    std::string lower = CsvEncodingName(seems);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return reason + "; the file seems to be in " + CsvEncodingName(seems) + ": try --encoding " +
           lower;
  };
  auto row_error = [&](const CsvRow& row, size_t column, const std::string& reason,
                       const std::string& utf8_reason = "") {
    return refuse_at(row.line, column, reason, utf8_reason);
  };
  // The header: which field each column fills. A column without a name
  // (the empty columns a spreadsheet leaves after the last) fills none, and
  // must be empty in every row.
  std::vector<const FieldDescription*> columns;
  for (size_t c = 0; c < rows[0].fields.size(); ++c) {
    if (rows[0].fields[c].empty()) {
      columns.push_back(nullptr);
      continue;
    }
    std::string name, reason;
    if (!CsvTextToCp850(rows[0].fields[c], options.encoding, &name, &reason))
      return row_error(rows[0], c + 1, "the header ", encoding_fault(reason));
    const FieldDescription* field = FieldNamed(d, name);
    if (field == nullptr) {
      std::string fields;
      for (const FieldDescription& f : d.fields) fields += (fields.empty() ? "" : ", ") + f.name;
      std::string reason = "column \"" + name + "\": no such field in " + description_path +
                           "; its fields are " + fields;
      // A header of known names under another separator, or a name that
      // holds the separator the header line has most of.
      char other = 0;
      for (const char candidate : {';', ',', '\t'}) {
        std::vector<CsvRow> header;
        CsvError ignored;
        if (candidate == options.separator || other != 0 ||
            !ParseCsv(LineOf(text, rows[0].line), candidate, &header, &ignored) ||
            header.size() != 1 || header[0].fields.size() < 2) {
          continue;
        }
        bool known = true;
        for (const std::string& bytes : header[0].fields) {
          std::string cp850, ignored_reason;
          known = known && CsvTextToCp850(bytes, options.encoding, &cp850, &ignored_reason) &&
                  FieldNamed(d, cp850) != nullptr;
        }
        if (known) other = candidate;
      }
      if (other == 0 && name.find_first_of(";,\t") != std::string::npos &&
          detected_separator != options.separator) {
        other = detected_separator;
      }
      if (other != 0) {
        reason += "; the file seems to use " + CsvSeparatorName(other) +
                  " as separator: try --separator " +
                  (other == '\t' ? std::string("tab") : "'" + std::string(1, other) + "'");
      }
      return row_error(rows[0], c + 1, reason);
    }
    for (const FieldDescription* seen : columns) {
      if (seen == field) return row_error(rows[0], c + 1, "field " + field->name + ": named twice");
    }
    columns.push_back(field);
  }
  if (std::count(columns.begin(), columns.end(), nullptr) == std::ssize(columns))
    return row_error(rows[0], 1, "a header line without any field name");
  // The rows a spreadsheet writes for its blank lines (";;;;;"): every field
  // empty or blanks. They hold no record, so they are left out and counted.
  auto blank = [](const CsvRow& row) {
    return std::all_of(row.fields.begin(), row.fields.end(), [](const std::string& field) {
      return field.find_first_not_of(" \t") == std::string::npos;
    });
  };
  const size_t blank_rows = static_cast<size_t>(std::count_if(rows.begin() + 1, rows.end(), blank));
  if (rows.size() - 1 == blank_rows) {
    return refuse_at(rows[0].line + 1, 0,
                     "no records after the header line" +
                         (blank_rows ? " (" + Count(blank_rows, "blank row") + ")" : ""));
  }
  // The first key that allows no duplicates each field is part of: a
  // record with such a field empty would be filed under an empty or zero
  // code (blank spreadsheet cells). A key that allows duplicates (a town, a
  // name) may hold an empty field, as a record may lack one.
  std::vector<int> key_of(d.fields.size(), -1);
  for (size_t k = d.key_fields.size(); k-- > 0;) {
    if (k < d.layout.keys.size() && !d.layout.keys[k].segments.empty() &&
        (d.layout.keys[k].segments[0].flags & rm::kFlagDuplicates) != 0) {
      continue;
    }
    for (const size_t f : d.key_fields[k]) key_of[f] = static_cast<int>(k);
  }

  DataFile file(env);
  int16_t status = file.Open(data_path, rm::kOpenExclusive);
  if (status == rm::kFileLocked) return Refuse(file.HeldMessage(data_path));
  if (status != 0) return RefuseStatus(data_path, status, file.ServerError());
  rm::FileDefinition layout;
  if (!StatDefinition(file, &layout) ||
      rm::EncodeFileDefinition(layout) != rm::EncodeFileDefinition(d.layout)) {
    return Refuse(data_path + ": its definition is not the one " + description_path + " describes");
  }
  // Of each key that allows no duplicates, the value of every record this
  // import added, with the line of its row: a duplicate names the row it
  // repeats. Text through the collating table compares as the file does.
  auto unique = [&d](size_t k) {
    return (d.layout.keys[k].segments[0].flags & rm::kFlagDuplicates) == 0;
  };
  auto key_value = [&d](size_t k, const std::string& record, bool collated) {
    std::string value;
    for (const rm::KeySegment& segment : d.layout.keys[k].segments) {
      for (size_t i = 0; i < segment.length; ++i) {
        auto b = static_cast<uint8_t>(record[segment.position - 1 + i]);
        if (collated && (segment.flags & rm::kFlagAlternate)) b = d.layout.collating_table[b];
        value.push_back(static_cast<char>(b));
      }
    }
    return value;
  };
  std::vector<std::map<std::string, size_t>> lines_of(d.layout.keys.size());
  // Which key a refused record repeats, its value, and where it was first.
  auto duplicate = [&](const std::string& record) {
    for (size_t k = 0; k < d.layout.keys.size(); ++k) {
      if (!unique(k)) continue;
      std::string value;
      for (const size_t f : d.key_fields[k])
        value += (value.empty() ? "" : ", ") + FieldText(d.fields[f], record);
      const std::string which =
          "the value " + value + " of key " + std::to_string(k) + " (" + KeyFieldNames(d, k) + ")";
      const auto seen = lines_of[k].find(key_value(k, record, true));
      if (seen != lines_of[k].end()) {
        return which + " is on line " + std::to_string(seen->second) +
               " already; the key allows no duplicates";
      }
      if (file.Find(key_value(k, record, false), static_cast<int8_t>(k)) == 0) {
        return which +
               " is already in the file, from before this import; the key allows no "
               "duplicates";
      }
    }
    return std::string("a record with the same value of a key that allows no duplicates exists");
  };
  // One transaction: a bad row, or the tool killed, keeps nothing. With
  // --replace the records there go first, in the same transaction, so that
  // the file holds the old version or the new one, never a mix.
  status = file.Simple(rm::kBeginTransaction);
  if (status != 0) return RefuseStatus(data_path, status);
  size_t replaced = 0;
  if (options.replace) {
    for (;;) {
      std::string old_record(rm::kMaxRecordLength, '\0');
      uint32_t length = rm::kMaxRecordLength;
      status = file.Call(rm::kGetFirst, &old_record, &length);
      if (status == rm::kEndOfFile) break;
      if (status == 0 || status == rm::kDataBufferTooShort)
        status = file.Call(rm::kDelete, &old_record, &length);
      if (status != 0) {
        file.Simple(rm::kAbortTransaction);
        return RefuseStatus(data_path, status);
      }
      ++replaced;
    }
  }
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (blank(row)) continue;
    if (row.fields.size() != columns.size()) {
      file.Simple(rm::kAbortTransaction);
      std::string reason =
          Count(row.fields.size(), "value") + " for " + Count(columns.size(), "column");
      if (const char other =
              OtherSeparatorGiving(LineOf(text, row.line), options.separator, columns.size())) {
        reason += "; this line seems to use " + CsvSeparatorName(other) + " as separator, not " +
                  CsvSeparatorName(options.separator);
      }
      return row_error(row, std::min(row.fields.size(), columns.size()) + 1, reason);
    }
    std::string record(d.layout.record_length, '\0');
    for (const FieldDescription& f : d.fields) StoreDefault(f, &record);
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c] == nullptr) {
        if (row.fields[c].empty()) continue;
        file.Simple(rm::kAbortTransaction);
        return row_error(row, c + 1, "a value in a column the header line does not name");
      }
      std::string value, reason;
      if (!CsvTextToCp850(row.fields[c], options.encoding, &value, &reason)) {
        file.Simple(rm::kAbortTransaction);
        return row_error(row, c + 1, "field " + columns[c]->name + ": ", encoding_fault(reason));
      }
      if (const int key = key_of[static_cast<size_t>(columns[c] - d.fields.data())];
          key >= 0 && value.find_first_not_of(" \t") == std::string::npos) {
        file.Simple(rm::kAbortTransaction);
        return row_error(row, c + 1,
                         "field " + columns[c]->name + " is empty; it is part of key " +
                             std::to_string(key) + " (" +
                             KeyFieldNames(d, static_cast<size_t>(key)) +
                             "), which every record must have");
      }
      StoreField(*columns[c], value, &record, &reason);
      if (!reason.empty()) {
        file.Simple(rm::kAbortTransaction);
        return row_error(row, c + 1, "field " + columns[c]->name + ": " + reason);
      }
    }
    uint32_t length = d.layout.record_length;
    status = file.Call(rm::kInsert, &record, &length);
    // A file this user may not change is no row's fault: told by the file.
    if (status == rm::kPermissionDenied) {
      file.Simple(rm::kAbortTransaction);
      return RefuseStatus(data_path, status);
    }
    if (status != 0) {
      const std::string reason =
          status == rm::kDuplicateKey ? duplicate(record) : std::string(rm::StatusText(status));
      file.Simple(rm::kAbortTransaction);
      return row_error(row, 0, reason);
    }
    for (size_t k = 0; k < d.layout.keys.size(); ++k) {
      if (unique(k)) lines_of[k].emplace(key_value(k, record, true), row.line);
    }
  }
  status = file.Simple(rm::kEndTransaction);
  if (status != 0) return RefuseStatus(data_path, status);
  std::printf("%s imported into %s%s%s\n", Count(rows.size() - 1 - blank_rows, "record").c_str(),
              Shown(data_path).c_str(),
              options.replace
                  ? (", in place of the " + Count(replaced, "record") + " it held").c_str()
                  : "",
              blank_rows ? ("; " + Count(blank_rows, "blank row") + " skipped").c_str() : "");
  return 0;
}

}  // namespace zul::zuldb
