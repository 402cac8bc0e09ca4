// The command import: the records of a CSV file into a data file, all or
// none.
//
// Its steps, in order: the CSV file read whole, its separator and
// encoding found in its bytes or taken from the command line (a line on
// standard output says which), its rows parsed and its header matched to
// the description's fields (csv_header.h); the data file opened for
// maintenance, so that no other program has it open, and its definition
// checked against the description; then one transaction: with --replace
// the records it held deleted, and every row checked, made a record and
// inserted. The first bad row aborts the transaction, so the file holds
// all it held before; the message names the CSV file's line, column and
// field, and ends "nothing was imported". A header's mistakes are told
// together, so that one run shows every name to mend.
//
// After the transaction, what an import kept but an office would want to
// know: how many values of each field of digits got back the leading zeros
// a spreadsheet dropped; the columns of text whose digits look shortened
// the same way; and the records whose reference to another file's key (an
// owner's community) names no record there.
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
#include "tools/zuldb/data_dictionary.h"
#include "tools/zuldb/data_file.h"
#include "tools/zuldb/held_wait.h"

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

// What an import kept but would rather have been told: on standard error,
// one line, shown. The exit status stays 0.
void Warn(const std::string& cp850) {
  std::fprintf(stderr, "zuldb: warning: %s\n", Shown(cp850).c_str());
}

// "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return text;
}

// The file named `name` beside `path`, in its folder and with its
// extension: FinquesH beside DADES/PropietH.dat is DADES/FinquesH.dat, and
// beside server:DADES\PropietH it is server:DADES\FinquesH.
std::string SiblingPath(const std::string& path, const std::string& name) {
  size_t base = path.find_last_of("/\\");
  base = base == std::string::npos ? (path.starts_with("server:") ? 7 : 0) : base + 1;
  const size_t dot = path.find_last_of('.');
  const std::string extension = dot != std::string::npos && dot > base ? path.substr(dot) : "";
  return path.substr(0, base) + name + extension;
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

// The rows a spreadsheet writes for its blank lines (";;;;;"): every field
// empty or blanks. They hold no record, so they are left out and counted.
bool IsBlankRow(const CsvRow& row) {
  return std::all_of(row.fields.begin(), row.fields.end(), [](const std::string& field) {
    return field.find_first_not_of(" \t") == std::string::npos;
  });
}

// Of each field, the first key that allows no duplicates it is part of, or
// -1: a record with such a field empty would be filed under an empty or
// zero code (blank spreadsheet cells). A key that allows duplicates (a
// town, a name) may hold an empty field, as a record may lack one.
std::vector<int> UniqueKeyOfFields(const DataDescription& d) {
  std::vector<int> key_of(d.fields.size(), -1);
  for (size_t k = d.key_fields.size(); k-- > 0;) {
    if (k < d.layout.keys.size() && !d.layout.keys[k].segments.empty() &&
        (d.layout.keys[k].segments[0].flags & rm::kFlagDuplicates) != 0) {
      continue;
    }
    for (const size_t f : d.key_fields[k]) key_of[f] = static_cast<int>(k);
  }
  return key_of;
}

bool AllowsNoDuplicates(const DataDescription& d, size_t k) {
  return (d.layout.keys[k].segments[0].flags & rm::kFlagDuplicates) == 0;
}

// The value of key `k` in `record`; `collated`, its text through the
// collating table, so that it compares as the file compares it.
std::string KeyValue(const DataDescription& d, size_t k, const std::string& record, bool collated) {
  std::string value;
  for (const rm::KeySegment& segment : d.layout.keys[k].segments) {
    for (size_t i = 0; i < segment.length; ++i) {
      auto b = static_cast<uint8_t>(record[segment.position - 1 + i]);
      if (collated && (segment.flags & rm::kFlagAlternate)) b = d.layout.collating_table[b];
      value.push_back(static_cast<char>(b));
    }
  }
  return value;
}

// One import, from the CSV file's bytes to the records written: what its
// steps share. Each step returns 0 to go on, or the exit status of the
// refusal it has told.
class CsvImport {
 public:
  CsvImport(Env& env, const DataDescription& d, const std::string& description_path,
            const std::string& data_path, const std::string& csv_path, CsvOptions options)
      : env_(env),
        d_(d),
        description_path_(description_path),
        data_path_(data_path),
        csv_path_(csv_path),
        options_(options) {}

  int Run();

 private:
  int ReadCsvFile();
  void ChooseSeparatorAndEncoding();
  int ParseRows();
  int MatchHeader();
  std::string FieldList() const;
  std::string SeparatorHint(const std::string& name) const;
  std::string UnknownColumnReason(const std::string& name) const;
  int CountBlankRows();
  int OpenDataFile(DataFile& file) const;
  int WriteInOneTransaction(DataFile& file, size_t* replaced);
  int DeleteAllRecords(DataFile& file, size_t* replaced) const;
  int RecordOfRow(DataFile& file, const CsvRow& row, std::string* record);
  void NoteDigits(size_t column, const std::string& value, size_t line);
  int InsertRecord(DataFile& file, const CsvRow& row, std::string* record);
  std::string DuplicateReason(DataFile& file, const std::string& record) const;
  void TellImported(size_t replaced) const;
  void TellPadded() const;
  void WarnShortenedDigits() const;
  void CheckReference(size_t r) const;

  // `reason` in code page 850, then `utf8_reason` as it is: what the file
  // holds may be a character code page 850 cannot show.
  int RefuseAt(size_t line, size_t column, const std::string& reason,
               const std::string& utf8_reason = "") const;
  int RowError(const CsvRow& row, size_t column, const std::string& reason,
               const std::string& utf8_reason = "") const {
    return RefuseAt(row.line, column, reason, utf8_reason);
  }
  std::string EncodingFault(const std::string& reason) const;

  Env& env_;
  const DataDescription& d_;
  const std::string& description_path_;
  const std::string& data_path_;
  const std::string& csv_path_;
  CsvOptions options_;  // the separator and encoding found, once chosen
  std::string text_;    // the CSV file's bytes
  CsvEncoding detected_encoding_ = CsvEncoding::kUtf8;
  char detected_separator_ = ',';
  std::vector<CsvRow> rows_;  // the header first
  // The header: which field each column fills. A column without a name
  // (the empty columns a spreadsheet leaves after the last) fills none, and
  // must be empty in every row.
  std::vector<const FieldDescription*> columns_;
  size_t blank_rows_ = 0;
  std::vector<int> key_of_;  // UniqueKeyOfFields
  // Of each key that allows no duplicates, the value of every record this
  // import added, with the line of its row: a duplicate names the row it
  // repeats. Text through the collating table compares as the file does.
  std::vector<std::map<std::string, size_t>> lines_of_;
  // Of each field, how many values got their leading zeros back.
  std::vector<size_t> padded_;
  // Of each column of text not marked zeros, its values of digits by
  // length: how many, and the first of them with its line.
  struct Digits {
    size_t count = 0;
    size_t line = 0;
    std::string value;
  };
  std::vector<std::map<size_t, Digits>> digits_;
  // Of each reference of the description, the value of every record added,
  // as its field reads, with its line.
  std::vector<std::vector<std::pair<std::string, size_t>>> references_;
};

int CsvImport::Run() {
  if (const int refused = ReadCsvFile()) return refused;
  ChooseSeparatorAndEncoding();
  if (const int refused = ParseRows()) return refused;
  if (const int refused = MatchHeader()) return refused;
  if (const int refused = CountBlankRows()) return refused;
  key_of_ = UniqueKeyOfFields(d_);

  lines_of_.assign(d_.layout.keys.size(), {});
  padded_.assign(d_.fields.size(), 0);
  digits_.assign(columns_.size(), {});
  references_.assign(d_.references.size(), {});
  size_t replaced = 0;
  {
    // Closed before the referred files are read: one of them may be this.
    DataFile file(env_);
    if (const int refused = OpenDataFile(file)) return refused;
    if (const int refused = WriteInOneTransaction(file, &replaced)) return refused;
  }
  TellImported(replaced);
  TellPadded();
  std::fflush(stdout);
  WarnShortenedDigits();
  for (size_t r = 0; r < d_.references.size(); ++r) CheckReference(r);
  return 0;
}

int CsvImport::RefuseAt(size_t line, size_t column, const std::string& reason,
                        const std::string& utf8_reason) const {
  const std::string said =
      Cp850ToUtf8(csv_path_ + " line " + std::to_string(line) +
                  (column ? ", column " + std::to_string(column) : "") + ": " + reason) +
      utf8_reason;
  std::fprintf(stderr, "zuldb: %s; nothing was imported\n", ShowControls(said).c_str());
  return 1;
}

// Why a field cannot be read, with the option that reads it when the file
// is not in the encoding used.
std::string CsvImport::EncodingFault(const std::string& reason) const {
  if (options_.encoding != CsvEncoding::kUtf8) return reason;
  // Led by a byte order mark but not UTF-8 after it: what the rest seems.
  const CsvEncoding seems =
      DetectCsvEncoding(HasUtf8Bom(text_) ? std::string_view(text_).substr(kUtf8Bom.size())
                                          : std::string_view(text_));
  if (seems == CsvEncoding::kUtf8) return reason;
  std::string lower = CsvEncodingName(seems);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return reason + "; the file seems to be in " + CsvEncodingName(seems) + ": try --encoding " +
         lower;
}

int CsvImport::ReadCsvFile() {
  if (!ReadWhole(env_, csv_path_, &text_, int64_t{1} << 30))
    return Refuse(csv_path_ + ": cannot be read");
  if (text_.empty()) return RefuseAt(1, 0, "the file is empty");
  if (text_.starts_with("\xFF\xFE") || text_.starts_with("\xFE\xFF")) {
    return RefuseAt(1, 0,
                    "the file is in UTF-16 (\"Unicode text\"); save it as CSV, in UTF-8 or in "
                    "the spreadsheet's own encoding");
  }
  return 0;
}

// The separator and the encoding: as the command line gives them, else as
// the bytes show them; a line on standard output says which, before any
// refusal, so that a wrong guess is seen next to what it caused.
void CsvImport::ChooseSeparatorAndEncoding() {
  detected_encoding_ = DetectCsvEncoding(text_);
  detected_separator_ = DetectCsvSeparator(text_);
  {
    std::vector<std::string> found, given;
    (options_.separator_given ? given : found)
        .push_back("separator " + CsvSeparatorName(options_.separator_given ? options_.separator
                                                                            : detected_separator_));
    (options_.encoding_given ? given : found)
        .push_back(
            std::string("encoding ") +
            CsvEncodingName(options_.encoding_given ? options_.encoding : detected_encoding_) +
            (!options_.encoding_given && HasUtf8Bom(text_) ? " with a byte order mark" : ""));
    // An encoding given against what the bytes say reads wrong letters
    // without any error: the line says so.
    if (options_.encoding_given && options_.encoding != detected_encoding_ &&
        (options_.encoding == CsvEncoding::kUtf8 || detected_encoding_ == CsvEncoding::kUtf8)) {
      given.back() +=
          std::string(" (the file looks like ") + CsvEncodingName(detected_encoding_) + ")";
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
  if (!options_.separator_given) options_.separator = detected_separator_;
  if (!options_.encoding_given) options_.encoding = detected_encoding_;
}

int CsvImport::ParseRows() {
  CsvError bad;
  if (!ParseCsv(text_, options_.separator, &rows_, &bad))
    return RefuseAt(bad.line, bad.column, bad.message);
  if (rows_.empty()) return RefuseAt(1, 0, "the file holds only empty lines");
  return 0;
}

// Every mistake of the header is told in one message, so that a header
// typed by hand is mended in one go: the names that are no field, those
// alike to several fields, and the fields named twice. A single mistake is
// told at its column.
int CsvImport::MatchHeader() {
  std::vector<std::string> unknown, alike, twice;
  size_t mistakes = 0, column = 0;
  std::string reason_of_one;
  for (size_t c = 0; c < rows_[0].fields.size(); ++c) {
    if (rows_[0].fields[c].empty()) {
      columns_.push_back(nullptr);
      continue;
    }
    std::string name, reason;
    if (!CsvTextToCp850(rows_[0].fields[c], options_.encoding, &name, &reason))
      return RowError(rows_[0], c + 1, "the header ", EncodingFault(reason));
    const FieldDescription* field = FieldNamed(d_, name);
    const std::string at = "\"" + name + "\" (column " + std::to_string(c + 1) + ")";
    if (field == nullptr) {
      std::vector<std::string> names;
      for (const FieldDescription* f : FieldsAlike(d_, name)) names.push_back(f->name);
      if (names.size() > 1) {
        alike.push_back(at + " could be " + Listed(names));
        reason_of_one = "column \"" + name + "\" could be " + Listed(names) +
                        ": write the field's name as " + description_path_ + " does";
      } else {
        unknown.push_back(at);
        reason_of_one = UnknownColumnReason(name);
      }
    } else if (const auto seen = std::find(columns_.begin(), columns_.end(), field);
               seen != columns_.end()) {
      twice.push_back(at + " names " + field->name + " again, after column " +
                      std::to_string(seen - columns_.begin() + 1));
      reason_of_one = "field " + field->name + ": named twice";
    } else {
      columns_.push_back(field);
      continue;
    }
    ++mistakes;
    column = c + 1;
    columns_.push_back(nullptr);
  }
  if (mistakes == 1) return RowError(rows_[0], column, reason_of_one);
  if (mistakes > 1) {
    std::vector<std::string> told;
    if (!unknown.empty())
      told.push_back(Listed(unknown) + (unknown.size() == 1 ? " names" : " name") + " no field");
    if (!alike.empty()) told.push_back(Listed(alike));
    if (!twice.empty()) told.push_back(Listed(twice));
    std::string reason = std::to_string(mistakes) + " mistakes in the header: ";
    for (size_t i = 0; i < told.size(); ++i) reason += (i ? "; " : "") + told[i];
    return RefuseAt(rows_[0].line, 0,
                    reason + "; the fields of " + description_path_ + " are " + FieldList() +
                        SeparatorHint(""));
  }
  if (std::count(columns_.begin(), columns_.end(), nullptr) == std::ssize(columns_))
    return RowError(rows_[0], 1, "a header line without any field name");
  return 0;
}

// "Codi, Adreça, Població": the description's fields, in order.
std::string CsvImport::FieldList() const {
  std::string fields;
  for (const FieldDescription& f : d_.fields) fields += (fields.empty() ? "" : ", ") + f.name;
  return fields;
}

// A header's `name` that is no field: the fields there are, and the
// separator to try when another would make the header right.
std::string CsvImport::UnknownColumnReason(const std::string& name) const {
  return "column \"" + name + "\": no such field in " + description_path_ + "; its fields are " +
         FieldList() + SeparatorHint(name);
}

// "; the file seems to use ';' as separator: try --separator ';'" when
// another separator would make the header right, or "".
std::string CsvImport::SeparatorHint(const std::string& name) const {
  std::string reason;
  // A header of known names under another separator, or a name that
  // holds the separator the header line has most of.
  char other = SeparatorNamingFields(d_, LineOf(text_, rows_[0].line), options_.separator,
                                     options_.encoding);
  if (other == 0 && name.find_first_of(";,\t") != std::string::npos &&
      detected_separator_ != options_.separator) {
    other = detected_separator_;
  }
  if (other != 0) {
    reason += "; the file seems to use " + CsvSeparatorName(other) +
              " as separator: try --separator " +
              (other == '\t' ? std::string("tab") : "'" + std::string(1, other) + "'");
  }
  return reason;
}

int CsvImport::CountBlankRows() {
  blank_rows_ = static_cast<size_t>(std::count_if(rows_.begin() + 1, rows_.end(), IsBlankRow));
  if (rows_.size() - 1 == blank_rows_) {
    return RefuseAt(rows_[0].line + 1, 0,
                    "no records after the header line" +
                        (blank_rows_ ? " (" + Count(blank_rows_, "blank row") + ")" : ""));
  }
  return 0;
}

// For maintenance: no other program may have it open while the import
// runs (with --wait, it waits until none has). Its definition must be the
// description's, byte for byte. A file that does not exist yet, locally
// or on the server, is made first, empty, from the description, as a
// program makes it from its dictionary entry; made and told before the
// rows are written, it stays, empty, when a row is refused.
int CsvImport::OpenDataFile(DataFile& file) const {
  bool stopped = false;
  std::string server_error;  // why the server refused to make it
  const auto open = [&] {
    const int16_t opened = file.Open(data_path_, rm::kOpenExclusive);
    if (opened != rm::kFileNotFound) return opened;
    const int16_t made = CreateDataFile(env_, data_path_, rm::EncodeFileDefinition(d_.layout),
                                        Storage(), &server_error);
    // Another import may have made it meanwhile: it is then opened as it is.
    if (made != rm::kOk && made != rm::kFileExists) return made;
    if (made == rm::kOk) {
      std::printf("%s did not exist: made from %s\n", Shown(data_path_).c_str(),
                  Shown(description_path_).c_str());
    }
    return file.Open(data_path_, rm::kOpenExclusive);
  };
  const int16_t status = WhenFree(file.manager(), data_path_, options_.wait, open, &stopped);
  if (status == rm::kFileLocked) return RefuseHeld(file.manager(), data_path_, stopped);
  if (status != 0) {
    return RefuseStatus(data_path_, status,
                        server_error.empty() ? file.ServerError() : server_error,
                        file.ServerRole());
  }
  rm::FileDefinition layout;
  if (!StatDefinition(file, &layout) ||
      rm::EncodeFileDefinition(layout) != rm::EncodeFileDefinition(d_.layout)) {
    return Refuse(data_path_ + ": its definition is not the one " + description_path_ +
                  " describes");
  }
  return 0;
}

// One transaction: a bad row, or the tool killed, keeps nothing. With
// --replace the records there go first, in the same transaction, so that
// the file holds the old version or the new one, never a mix.
int CsvImport::WriteInOneTransaction(DataFile& file, size_t* replaced) {
  int16_t status = file.Simple(rm::kBeginTransaction);
  if (status != 0) return RefuseStatus(data_path_, status, file.ServerError(), file.ServerRole());
  if (options_.replace) {
    if (const int refused = DeleteAllRecords(file, replaced)) return refused;
  }
  for (size_t r = 1; r < rows_.size(); ++r) {
    const CsvRow& row = rows_[r];
    if (IsBlankRow(row)) continue;
    std::string record;
    if (const int refused = RecordOfRow(file, row, &record)) return refused;
    if (const int refused = InsertRecord(file, row, &record)) return refused;
  }
  status = file.Simple(rm::kEndTransaction);
  if (status != 0) return RefuseStatus(data_path_, status, file.ServerError(), file.ServerRole());
  return 0;
}

// --replace: every record the file held, deleted inside the transaction.
int CsvImport::DeleteAllRecords(DataFile& file, size_t* replaced) const {
  for (;;) {
    std::string old_record(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    int16_t status = file.Call(rm::kGetFirst, &old_record, &length);
    if (status == rm::kEndOfFile) break;
    if (status == 0 || status == rm::kDataBufferTooShort)
      status = file.Call(rm::kDelete, &old_record, &length);
    if (status != 0) {
      file.Simple(rm::kAbortTransaction);
      return RefuseStatus(data_path_, status, file.ServerError(), file.ServerRole());
    }
    ++*replaced;
  }
  return 0;
}

// The record a row makes: the row checked column by column, the fields it
// does not name left at their defaults. A bad row aborts the transaction.
int CsvImport::RecordOfRow(DataFile& file, const CsvRow& row, std::string* record) {
  if (row.fields.size() != columns_.size()) {
    file.Simple(rm::kAbortTransaction);
    std::string reason =
        Count(row.fields.size(), "value") + " for " + Count(columns_.size(), "column");
    if (const char other =
            OtherSeparatorGiving(LineOf(text_, row.line), options_.separator, columns_.size())) {
      reason += "; this line seems to use " + CsvSeparatorName(other) + " as separator, not " +
                CsvSeparatorName(options_.separator);
    }
    return RowError(row, std::min(row.fields.size(), columns_.size()) + 1, reason);
  }
  record->assign(d_.layout.record_length, '\0');
  for (const FieldDescription& f : d_.fields) StoreDefault(f, record);
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c] == nullptr) {
      if (row.fields[c].empty()) continue;
      file.Simple(rm::kAbortTransaction);
      return RowError(row, c + 1, "a value in a column the header line does not name");
    }
    std::string value, reason;
    if (!CsvTextToCp850(row.fields[c], options_.encoding, &value, &reason)) {
      file.Simple(rm::kAbortTransaction);
      return RowError(row, c + 1, "field " + columns_[c]->name + ": ", EncodingFault(reason));
    }
    if (const int key = key_of_[static_cast<size_t>(columns_[c] - d_.fields.data())];
        key >= 0 && value.find_first_not_of(" \t") == std::string::npos) {
      file.Simple(rm::kAbortTransaction);
      return RowError(row, c + 1,
                      "field " + columns_[c]->name + " is empty; it is part of key " +
                          std::to_string(key) + " (" + KeyFieldNames(d_, static_cast<size_t>(key)) +
                          "), which every record must have");
    }
    if (PadWithZeros(*columns_[c], &value)) {
      ++padded_[static_cast<size_t>(columns_[c] - d_.fields.data())];
    } else if (columns_[c]->type == FieldType::kText && !columns_[c]->zeros) {
      NoteDigits(c, value, row.line);
    }
    StoreField(*columns_[c], value, record, &reason);
    if (!reason.empty()) {
      file.Simple(rm::kAbortTransaction);
      return RowError(row, c + 1, "field " + columns_[c]->name + ": " + reason);
    }
  }
  return 0;
}

// Inserts a row's record; a refused one aborts the transaction, and a
// duplicate names the key, its value and the row or record it repeats.
int CsvImport::InsertRecord(DataFile& file, const CsvRow& row, std::string* record) {
  uint32_t length = d_.layout.record_length;
  const int16_t status = file.Call(rm::kInsert, record, &length);
  // A file this user, or the server, will not let change is no row's
  // fault (nor a lost server): told by the file.
  if (status == rm::kPermissionDenied || ServerTells(status)) {
    file.Simple(rm::kAbortTransaction);
    return RefuseStatus(data_path_, status, file.ServerError(), file.ServerRole());
  }
  if (status != 0) {
    const std::string reason = status == rm::kDuplicateKey ? DuplicateReason(file, *record)
                                                           : std::string(rm::StatusText(status));
    file.Simple(rm::kAbortTransaction);
    return RowError(row, 0, reason);
  }
  for (size_t k = 0; k < d_.layout.keys.size(); ++k) {
    if (AllowsNoDuplicates(d_, k)) lines_of_[k].emplace(KeyValue(d_, k, *record, true), row.line);
  }
  for (size_t r = 0; r < d_.references.size(); ++r) {
    std::string value = FieldText(d_.fields[d_.references[r].field], *record);
    // An empty reference names no record, and is not one of a missing one.
    if (!Trim(value).empty()) references_[r].emplace_back(std::move(value), row.line);
  }
  return 0;
}

// A value of digits in a column of text, counted by its length.
void CsvImport::NoteDigits(size_t column, const std::string& value, size_t line) {
  const std::string_view digits = Trim(value);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return;
  Digits& seen = digits_[column][digits.size()];
  if (seen.count++ == 0) {
    seen.line = line;
    seen.value = digits;
  }
}

// Which key a refused record repeats, its value, and where it was first.
std::string CsvImport::DuplicateReason(DataFile& file, const std::string& record) const {
  for (size_t k = 0; k < d_.layout.keys.size(); ++k) {
    if (!AllowsNoDuplicates(d_, k)) continue;
    std::string value;
    for (const size_t f : d_.key_fields[k])
      value += (value.empty() ? "" : ", ") + FieldText(d_.fields[f], record);
    const std::string which =
        "the value " + value + " of key " + std::to_string(k) + " (" + KeyFieldNames(d_, k) + ")";
    const auto seen = lines_of_[k].find(KeyValue(d_, k, record, true));
    if (seen != lines_of_[k].end()) {
      return which + " is on line " + std::to_string(seen->second) +
             " already; the key allows no duplicates";
    }
    if (file.Find(KeyValue(d_, k, record, false), static_cast<int8_t>(k)) == 0) {
      // Most often the list imported again, when a new version was meant.
      return which +
             " is already in the file, from before this import; the key allows no "
             "duplicates" +
             (options_.replace ? ""
                               : "; to make the CSV file the data file's whole contents, "
                                 "import it with --replace");
    }
  }
  return std::string("a record with the same value of a key that allows no duplicates exists");
}

void CsvImport::TellImported(size_t replaced) const {
  std::printf("%s imported into %s%s%s\n", Count(rows_.size() - 1 - blank_rows_, "record").c_str(),
              Shown(data_path_).c_str(),
              options_.replace
                  ? (", in place of the " + Count(replaced, "record") + " it held").c_str()
                  : "",
              blank_rows_ ? ("; " + Count(blank_rows_, "blank row") + " skipped").c_str() : "");
}

// "leading zeros put back: 294 values of Codi (to 4 digits), 134 of
// CodiPostal (to 5 digits)".
void CsvImport::TellPadded() const {
  std::vector<std::string> told;
  for (size_t f = 0; f < d_.fields.size(); ++f) {
    if (padded_[f] == 0) continue;
    told.push_back((told.empty() ? Count(padded_[f], "value") : std::to_string(padded_[f])) +
                   " of " + d_.fields[f].name + " (to " + std::to_string(DigitsOf(d_.fields[f])) +
                   " digits)");
  }
  if (!told.empty()) std::printf("leading zeros put back: %s\n", Shown(Listed(told)).c_str());
}

// A column of text whose values of digits are mostly of one length, some
// shorter: what a spreadsheet makes of codes typed as numbers (08230 saved
// as 8230). Lengths below 3 are left alone: flats and floors are 1 and 12
// by right.
void CsvImport::WarnShortenedDigits() const {
  for (size_t c = 0; c < columns_.size(); ++c) {
    size_t common = 0, most = 0;
    for (const auto& [length, seen] : digits_[c]) {
      if (seen.count >= most) {
        most = seen.count;
        common = length;
      }
    }
    size_t shorter = 0;
    const Digits* first = nullptr;
    for (const auto& [length, seen] : digits_[c]) {
      if (length >= common) break;
      shorter += seen.count;
      if (first == nullptr || seen.line < first->line) first = &seen;
    }
    if (common < 3 || first == nullptr || most <= shorter) continue;
    Warn(csv_path_ + " column " + std::to_string(c + 1) + ", field " + columns_[c]->name + ": " +
         Count(shorter, "value") + " of digits " + (shorter == 1 ? "is" : "are") +
         " shorter than the " + std::to_string(common) + " digits of " + std::to_string(most) +
         " others (first on line " + std::to_string(first->line) + ": " + first->value +
         "), as when a spreadsheet drops leading zeros; they were imported as they came " +
         "(marked zeros in " + description_path_ + ", the field would get them back)");
  }
}

// The records added whose value of a reference names no record of the
// file it refers to, counted, the first few named. What keeps the check
// from being made is told, never fatal: the records are in already.
void CsvImport::CheckReference(size_t r) const {
  const FieldReference& reference = d_.references[r];
  const FieldDescription& field = d_.fields[reference.field];
  const std::string other_description = SiblingPath(description_path_, reference.file);
  const std::string other_data = SiblingPath(data_path_, reference.file);
  const std::string unchecked = "; the values of " + field.name + " were not checked";
  DataDescription other;
  std::string error;
  if (!ReadDataDescription(env_, other_description, &other, &error))
    return Warn(other_description + ": " + error + unchecked);
  const FieldDescription* key_field = FieldNamed(other, reference.key_field);
  int key = -1;
  for (size_t k = 0; key_field != nullptr && k < other.key_fields.size(); ++k) {
    if (AllowsNoDuplicates(other, k) &&
        other.key_fields[k] ==
            std::vector<size_t>{static_cast<size_t>(key_field - other.fields.data())})
      key = static_cast<int>(k);
  }
  if (key < 0) {
    return Warn(description_path_ + ": " + field.name + " refers to " + reference.key_field +
                ", which is not by itself a key without duplicates of " + other_description +
                unchecked);
  }
  DataFile file(env_);
  const int16_t status = file.Open(other_data, 0);
  if (status != 0) {
    return Warn(other_data + ": cannot be opened: " + rm::StatusText(status) + " (" +
                std::to_string(status) + ")" + unchecked + " against its " + key_field->name);
  }
  rm::FileDefinition layout;
  if (!StatDefinition(file, &layout) ||
      rm::EncodeFileDefinition(layout) != rm::EncodeFileDefinition(other.layout)) {
    return Warn(other_data + ": its definition is not the one " + other_description + " describes" +
                unchecked);
  }
  std::map<std::string, bool> found;  // each value looked up once
  std::vector<std::string> named;
  size_t orphans = 0;
  for (const auto& [value, line] : references_[r]) {
    auto known = found.find(value);
    if (known == found.end()) {
      std::string record(other.layout.record_length, '\0'), text = value, reason;
      for (const FieldDescription& f : other.fields) StoreDefault(f, &record);
      PadWithZeros(*key_field, &text);
      bool there = false;
      if (StoreField(*key_field, text, &record, &reason)) {
        const int16_t looked = file.Find(KeyValue(other, static_cast<size_t>(key), record, false),
                                         static_cast<int8_t>(key));
        if (looked != 0 && looked != rm::kKeyNotFound && looked != rm::kDataBufferTooShort) {
          return Warn(other_data + ": cannot be read: " + rm::StatusText(looked) + " (" +
                      std::to_string(looked) + ")" + unchecked);
        }
        there = looked != rm::kKeyNotFound;
      }
      known = found.emplace(value, there).first;
    }
    if (known->second) continue;
    if (++orphans <= 5) named.push_back(value + " (line " + std::to_string(line) + ")");
  }
  if (orphans == 0) return;
  if (orphans > named.size()) named.push_back(std::to_string(orphans - named.size()) + " more");
  const bool one = orphans == 1;
  Warn(Count(orphans, "record") + " of " + csv_path_ + " " + (one ? "has" : "have") + " a " +
       field.name + " that no record of " + other_data + " has as its " + key_field->name + ": " +
       Listed(named) + "; " +
       (one ? "it was imported: add what it refers to, or mend it"
            : "they were imported: add what they refer to, or mend them") +
       " and import again with --replace");
}

}  // namespace

int Import(Env& env, const std::string& description_path, const std::string& data_path,
           const std::string& csv_path, CsvOptions options) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  return CsvImport(env, d, description_path, data_path, csv_path, options).Run();
}

}  // namespace zul::zuldb
