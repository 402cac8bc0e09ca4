// The command export: every record of a data file as CSV on standard
// output, in the order of a key, in the separator and encoding asked for.
// The data goes out as stored, byte for byte, to a file or a pipe; a
// terminal gets its control characters shown. The whole export is made
// before the first byte is written, so that a field the encoding cannot
// hold refuses it all; a write that fails is told with its line. A record
// whose stored text an import would refuse (a control character put there
// by another program) is still written as stored, so the file stays whole,
// but is named on standard error by its line, key and field, and the export
// ends with status 1: a file that will not import back is never passed off
// as a good copy.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/file_encoding.h"
#include "core/text.h"
#include "tools/zuldb/advice.h"
#include "tools/zuldb/commands.h"
#include "tools/zuldb/csv.h"
#include "tools/zuldb/data_description.h"
#include "tools/zuldb/data_file.h"

namespace zul::zuldb {
namespace {

// Writes the whole export to standard output. A write that fails is told
// with the line it was writing and the system's reason: what went before it
// stays where standard output leads, and the tool cannot take it back. A
// reader that stopped reading (a pipe into "head") wants no more, and no
// message; the exit status still says the output is not whole.
int WriteExport(std::string_view out, const std::vector<size_t>& line_starts) {
  constexpr size_t kChunk = 64 * 1024;
  size_t written = 0;
  int error = 0;
  while (written < out.size()) {
    const size_t chunk = std::min(kChunk, out.size() - written);
    errno = 0;
    const size_t put = std::fwrite(out.data() + written, 1, chunk, stdout);
    written += put;
    if (put < chunk) {
      error = errno != 0 ? errno : EIO;
      break;
    }
  }
  if (error == 0) return 0;
  // Told here, not again at the close.
  std::clearerr(stdout);
  if (error == EPIPE) return 1;
  // The line that holds the first byte not written.
  const size_t line = static_cast<size_t>(
      std::upper_bound(line_starts.begin(), line_starts.end(), written) - line_starts.begin());
  const std::string what =
      line > 1 ? "line " + std::to_string(line) + " (record " + std::to_string(line - 1) + ")"
               : "line 1 (the header)";
  std::fprintf(stderr, "zuldb: standard output: cannot write %s of %zu: %s; %s\n", what.c_str(),
               line_starts.size(), std::strerror(error), kIncomplete);
  return 1;
}

// A field's bytes in `encoding` as a terminal should get them: in UTF-8
// with its control characters shown; in a single-byte encoding the bytes
// of C0, DEL and C1 (which an 8-bit terminal obeys) shown the same way.
std::string ShownCsvText(std::string_view bytes, CsvEncoding encoding) {
  if (encoding == CsvEncoding::kUtf8) return ShowControls(bytes);
  std::string shown;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      shown += b == 0x7F ? std::string("^?") : std::string{'^', static_cast<char>(b + '@')};
    } else if (b >= 0x80 && b <= 0x9F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

// Why an import would refuse `bytes`, a field's text as written in
// `encoding`: the very checks an import makes of a CSV field, so that what
// is told here is what the import would say. "" when it would take it.
std::string ImportRefusal(const FieldDescription& field, bool in_key, std::string_view bytes,
                          CsvEncoding encoding, size_t record_length) {
  std::string value, reason;
  if (!CsvTextToCp850(bytes, encoding, &value, &reason)) return reason;
  if (in_key && value.find_first_not_of(" \t") == std::string::npos) {
    return "is empty, and it is part of a key every record must have";
  }
  PadWithZeros(field, &value);
  std::string scratch(record_length, '\0');
  if (!StoreField(field, value, &scratch, &reason)) return reason;
  return "";
}

// The record named as zuldb delete takes it: its first key's fields with
// their values ("Comunitat=0007 Pis=9Z"), code page 850.
std::string RecordKeyNamed(const DataDescription& d, std::string_view record) {
  std::string named;
  if (d.key_fields.empty()) return named;
  for (const size_t f : d.key_fields.front()) {
    named += (named.empty() ? "" : " ") + d.fields[f].name + "=" + FieldText(d.fields[f], record);
  }
  return named;
}

}  // namespace

int Export(Env& env, const std::string& description_path, const std::string& data_path,
           int key_number, const CsvOptions& options) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  DataFile file(env);
  int16_t status = file.Open(data_path, 0);
  if (status != 0) return RefuseStatus(data_path, status, file.ServerError(), file.ServerRole());
  if (key_number < 0 || static_cast<size_t>(key_number) >= d.layout.keys.size()) {
    return Refuse(data_path + ": no key " + std::to_string(key_number));
  }
  const char separator = options.separator;
  // The data as stored, byte for byte, for a file or a pipe; a terminal
  // gets the control characters a field may hold (a stranger's data file,
  // an old import) shown, never obeyed.
  const bool to_terminal = ::isatty(STDOUT_FILENO) == 1;
  std::string out = options.bom ? std::string(kUtf8Bom) : std::string();
  // Where each line begins in `out`, so that a failed write names its line.
  std::vector<size_t> line_starts;
  size_t line = 1;
  // Of each field, whether a key holds it: an import refuses it empty.
  std::vector<bool> in_key(d.fields.size(), false);
  for (const std::vector<size_t>& key : d.key_fields) {
    for (const size_t f : key) in_key[f] = true;
  }
  // The records an import would refuse, told once the data is written.
  std::vector<std::string> unimportable;
  size_t unimportable_records = 0;
  // One row (of `record`, or the header when none); false when a text
  // cannot be written in the encoding. Each field of a record is judged as
  // an import would read it back, in the bytes written for a file.
  auto put_row = [&](const std::vector<std::string>& texts, const std::string* record,
                     std::string* refusal) {
    line_starts.push_back(line_starts.empty() ? 0 : out.size());
    bool unimportable_row = false;
    for (size_t i = 0; i < texts.size(); ++i) {
      std::string bytes, unheld;
      if (!Cp850ToCsvText(texts[i], options.encoding, &bytes, &unheld)) {
        *refusal = "line " + std::to_string(line) + ", column " + std::to_string(i + 1) +
                   " (field " + d.fields[i].name + "): " + CsvEncodingName(options.encoding) +
                   " cannot hold \"" + unheld + "\"; nothing was exported (--encoding utf-8 can)";
        return false;
      }
      if (record != nullptr) {
        const std::string why =
            ImportRefusal(d.fields[i], in_key[i], bytes, options.encoding, d.layout.record_length);
        if (!why.empty()) {
          // The import's reason is already text for the user, its controls
          // shown.
          unimportable.push_back(Shown(data_path) + ": line " + std::to_string(line) + " (" +
                                 Shown(RecordKeyNamed(d, *record)) + "), field " +
                                 Shown(d.fields[i].name) + ": " + why);
          unimportable_row = true;
        }
      }
      if (to_terminal) bytes = ShownCsvText(bytes, options.encoding);
      out += (i ? std::string(1, separator) : "") + CsvField(bytes, separator);
    }
    if (unimportable_row) ++unimportable_records;
    out += "\r\n";
    ++line;
    return true;
  };
  std::string refusal;
  std::vector<std::string> texts;
  for (const FieldDescription& f : d.fields) texts.push_back(f.name);
  if (!put_row(texts, nullptr, &refusal)) return Refuse(refusal);
  int16_t operation = rm::kGetFirst;
  for (;;) {
    std::string record(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    status = file.Call(operation, &record, &length, static_cast<int8_t>(key_number));
    if (status == rm::kEndOfFile) break;
    if (status != 0) return RefuseData(data_path, status, file.ServerError(), file.ServerRole());
    record.resize(length);
    if (record.size() != d.layout.record_length)
      return Refuse(data_path + ": record length differs from the description");
    texts.clear();
    for (const FieldDescription& f : d.fields) texts.push_back(FieldText(f, record));
    if (!put_row(texts, &record, &refusal)) return Refuse(refusal);
    operation = rm::kGetNext;
  }
  const int written = WriteExport(out, line_starts);
  if (unimportable_records == 0) return written;
  for (const std::string& told : unimportable) std::fprintf(stderr, "zuldb: %s\n", told.c_str());
  const size_t records = line_starts.size() - 1;
  std::fprintf(stderr,
               "zuldb: %s: %zu of %zu records written as stored will not import back; correct "
               "the fields named above in the CSV file before importing it\n",
               Shown(data_path).c_str(), unimportable_records, records);
  return 1;
}

}  // namespace zul::zuldb
