// zuldb: the data tool for administrators. Describes, creates, fills,
// exports and shows the suite's data files.
//
//   zuldb describe DESCRIPTION ENTRY      dictionary entry (.xdf) from a description
//   zuldb create ENTRY DATAFILE           empty data file from a dictionary entry
//   zuldb import DESCRIPTION DATAFILE CSV records from a UTF-8 CSV file, all or none
//   zuldb export DESCRIPTION DATAFILE [KEY]  records as UTF-8 CSV, along key KEY (0)
//   zuldb show DATAFILE                   definition and record count
//   zuldb check DATAFILE                  full integrity check, with a report
//   zuldb repair DATAFILE                 rebuild the indexes from the records
//   zuldb copy DATAFILE DATAFILE          copy a data file, to or from the server
//
// A DATAFILE written "server:NAME" is on the installation's database server
// (--server CONNINFO, or ZULROOT's Nuri.ini [Dades] Servidor).
//
// Arguments and output are UTF-8; the files hold code page 850.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/bytes.h"
#include "core/command_line.h"
#include "core/cp850.h"
#include "core/version.h"
#include "platform/posix_env.h"
#include "platform/record_manager/record_manager.h"
#include "tools/csv.h"
#include "tools/data_description.h"
#include "tools/data_dictionary.h"

namespace zul {
namespace {

// Printed to standard output only when --help or -h is the sole argument.
constexpr char kUsage[] =
    "usage: zuldb [--server CONNINFO] COMMAND ...\n"
    "       zuldb describe DESCRIPTION ENTRY\n"
    "       zuldb create ENTRY DATAFILE\n"
    "       zuldb import DESCRIPTION DATAFILE CSVFILE\n"
    "       zuldb export DESCRIPTION DATAFILE [KEY]\n"
    "       zuldb show DATAFILE\n"
    "       zuldb check DATAFILE\n"
    "       zuldb repair DATAFILE\n"
    "       zuldb copy FROM TO\n"
    "\n"
    "A DATAFILE is a path, or server:NAME for the data file NAME on the\n"
    "    installation's database server, named by --server (a PostgreSQL\n"
    "    connection string) or else by the key Servidor of section Dades of\n"
    "    ZULROOT's Nuri.ini. NAME is the file's path under the installation\n"
    "    root, as the programs write it: server:DADES\\FinquesH.\n"
    "describe writes the data dictionary entry (.xdf) of the file that the\n"
    "    settings-format DESCRIPTION describes (sections Fitxer, Camps, Clau0...,\n"
    "    Ordenacio).\n"
    "create makes an empty data file from a dictionary entry; it never replaces\n"
    "    an existing file.\n"
    "import adds the records of a UTF-8 CSV file whose first row names the\n"
    "    fields. The file is opened for maintenance, so no other program may have\n"
    "    it open. On the first bad row nothing of the import is kept.\n"
    "export writes every record as CSV to standard output, in the order of KEY.\n"
    "show prints the file's definition and its number of records.\n"
    "check reads the whole file: every page, every index, every record and\n"
    "    every key; it prints each fault found and exits 1 when there is one.\n"
    "repair rebuilds every index of the file from its records, all or nothing;\n"
    "    no other program may have it open. A damaged record is not repaired:\n"
    "    the file is then left as it was.\n"
    "copy copies a data file, its records at their positions, into a new file\n"
    "    (local or on the server), all or nothing; no other program may have\n"
    "    the file copied open, and an existing destination is never replaced.\n"
    "\n"
    "Exit codes: 0 done, 1 refused or failed (with a message), 2 bad usage.\n"
    "zuldb --version prints the version.\n";

// Where "server:" files are: set once from the command line or Nuri.ini.
StorageSettings& Storage() {
  // A function-local static shared by every command. Run sets its server and notice before
  // dispatching, so each RecordManager below is built after they are set.
  static StorageSettings settings;
  return settings;
}

// The engine and one open data file.
class DataFile {
 public:
  // Every call on this object uses the one zero-initialised position block, `block_`, which Open
  // fills and the later calls go on from.
  explicit DataFile(Env& env) : manager_(env, Storage()) {}
  // Sends the reset operation on every exit path, including each early Refuse return in the
  // commands that hold a DataFile.
  ~DataFile() { Reset(); }

  int16_t Open(const std::string& path, int8_t mode) {
    // The owner data is five bytes, its trailing NUL included, matching `length`.
    std::string owner("QVRN\0", 5);
    uint32_t length = 5;
    std::string key = path + '\0';
    // The key is the path plus a NUL, and its length is capped at 255. For example,
    // "DADES\FinquesH" gives 15 bytes. Export and Show pass mode 0; Import passes
    // rm::kOpenExclusive.
    return manager_.RecordManagerCall(rm::kOpen, block_, owner, &length, key,
                                      static_cast<uint8_t>(std::min<size_t>(key.size(), 255)),
                                      mode);
  }
  // `length` is in and out: the buffer's capacity going in, and the bytes returned coming out,
  // which callers then resize or parse by. The key buffer is refilled with 255 zero bytes on each
  // call, so no key from an earlier call reaches the engine.
  int16_t Call(int16_t operation, std::string* data, uint32_t* length, int8_t key_number = 0) {
    key_.assign(255, '\0');
    return manager_.RecordManagerCall(operation, block_, *data, length, key_, 255, key_number);
  }
  // For operations that carry no record: a one-byte buffer declared as length 0, on key 0.
  int16_t Simple(int16_t operation) {
    std::string data(1, '\0');
    uint32_t length = 0;
    return Call(operation, &data, &length);
  }
  void Reset() { Simple(rm::kReset); }
  std::string ServerError() const { return manager_.ServerError(); }

 private:
  RecordManager manager_;
  PositionBlock block_{};
  std::string key_;
};

// Paths and messages are held in code page 850 after Run converts the arguments, so everything
// printed goes back through here.
std::string Utf8(std::string_view cp850) { return Cp850ToUtf8(cp850); }

int Refuse(const std::string& message) {
  // Returns 1 so each command can `return Refuse(...)` directly as its exit code.
  std::fprintf(stderr, "zuldb: %s\n", Utf8(message).c_str());
  return 1;
}

// `server_error`: why the server refused, when it did.
int RefuseStatus(const std::string& path, int16_t status, const std::string& server_error = "") {
  // The server's own reason is appended only for kServerUnavailable with non-empty text. The
  // result reads like "PATH: TEXT (status N): REASON".
  const bool server = status == rm::kServerUnavailable && !server_error.empty();
  return Refuse(path + ": " + rm::StatusText(status) + " (status " + std::to_string(status) + ")" +
                (server ? ": " + server_error : ""));
}

// A data file's fault; a damaged one is sent to the check.
int RefuseData(const std::string& path, int16_t status) {
  // RefuseStatus's return value is dropped; this function always returns 1 after its own hint.
  RefuseStatus(path, status);
  // Only an I/O error status suggests running the check command.
  if (status == rm::kIoError) {
    std::fprintf(stderr, "zuldb: \"zuldb check %s\" tells what is damaged\n", Utf8(path).c_str());
  }
  return 1;
}

// Refuses a file whose size is unknown (negative) or above `limit` before allocating anything.
// Succeeds only if one ReadAt returns the whole size; an empty file reads as "".
bool ReadWhole(Env& env, const std::string& path, std::string* bytes, int64_t limit) {
  std::unique_ptr<File> file = env.Open(path, OpenMode::kRead);
  if (file == nullptr) return false;
  const int64_t size = file->Size();
  if (size < 0 || size > limit) return false;
  bytes->assign(static_cast<size_t>(size), '\0');
  return file->ReadAt(0, bytes->data(), bytes->size()) == size;
}

// WriteDictionaryEntry writes through a ".new" file and a rename, so a failure leaves any earlier
// entry in place.
int Describe(Env& env, const std::string& description_path, const std::string& entry_path) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  if (!WriteDictionaryEntry(env, entry_path, d.layout, &error))
    return Refuse(entry_path + ": " + error);
  return 0;
}

// CreateDataFile asks for no replacement, so an existing DATAFILE ends in a refused status. The
// server's reason is passed on so RefuseStatus can tell it.
int Create(Env& env, const std::string& entry_path, const std::string& data_path) {
  std::string definition, error;
  if (!ReadDictionaryEntry(env, entry_path, &definition, &error))
    return Refuse(entry_path + ": " + error);
  std::string server_error;
  const int16_t status = CreateDataFile(env, data_path, definition, Storage(), &server_error);
  return status == 0 ? 0 : RefuseStatus(data_path, status, server_error);
}

// The layout of an open file, through Stat.
bool StatDefinition(DataFile& file, rm::FileDefinition* layout) {
  // The buffer is sized for the longest definition. Only the `length` bytes that Stat returns are
  // parsed, and both steps must return 0.
  std::string data(rm::kMaxRecordLength, '\0');
  uint32_t length = rm::kMaxRecordLength;
  return file.Call(rm::kStat, &data, &length) == 0 &&
         rm::ParseFileDefinition(std::string_view(data).substr(0, length), layout) == 0;
}

int Import(Env& env, const std::string& description_path, const std::string& data_path,
           const std::string& csv_path) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  std::string text;
  // The whole CSV is held in memory, up to 1 GiB (1 << 30 bytes).
  if (!ReadWhole(env, csv_path, &text, int64_t{1} << 30))
    return Refuse(csv_path + ": cannot be read");
  std::vector<CsvRow> rows;
  size_t bad_line = 0;
  // A failed parse is reported as an unclosed quote at `bad_line`, before the data file is opened.
  if (!ParseCsv(text, &rows, &bad_line)) {
    return Refuse(csv_path + " line " + std::to_string(bad_line) +
                  ": a quoted field is never closed; nothing was imported");
  }
  // A file with only a header row goes on: an empty transaction is begun and ended, and "0 records
  // imported" is printed.
  if (rows.empty()) return Refuse(csv_path + ": no header row");
  // Every row-level refusal ends with "nothing was imported", and names the field when one is
  // given.
  auto row_error = [&](const CsvRow& row, const std::string& field, const std::string& reason) {
    return Refuse(csv_path + " line " + std::to_string(row.line) +
                  (field.empty() ? "" : ", field " + field) + ": " + reason +
                  "; nothing was imported");
  };
  // The header: which field each column fills.
  std::vector<const FieldDescription*> columns;
  // A header may name fewer columns than the description has fields. The unnamed fields keep their
  // defaults, because every record is first filled from StoreDefault.
  for (const std::string& utf8 : rows[0].fields) {
    std::string name;
    if (!Utf8ToCp850(utf8, &name))
      return row_error(rows[0], "", "a header that is not code page 850 text");
    const FieldDescription* field = nullptr;
    for (const FieldDescription& f : d.fields) {
      if (f.name == name) field = &f;
    }
    if (field == nullptr) return row_error(rows[0], name, "no such field in " + description_path);
    // Compares pointers, so two columns naming the same description field are refused.
    for (const FieldDescription* seen : columns) {
      if (seen == field) return row_error(rows[0], name, "named twice");
    }
    columns.push_back(field);
  }

  DataFile file(env);
  // Exclusive open. kFileLocked gets a plain message instead of the status text.
  int16_t status = file.Open(data_path, rm::kOpenExclusive);
  if (status == rm::kFileLocked) return Refuse(data_path + ": another program has the file open");
  if (status != 0) return RefuseStatus(data_path, status, file.ServerError());
  // The encoded definitions are compared byte for byte, so any layout difference refuses before a
  // transaction starts.
  rm::FileDefinition layout;
  if (!StatDefinition(file, &layout) ||
      rm::EncodeFileDefinition(layout) != rm::EncodeFileDefinition(d.layout)) {
    return Refuse(data_path + ": its definition is not the one " + description_path + " describes");
  }
  // One transaction: a bad row, or the tool killed, keeps nothing.
  status = file.Simple(rm::kBeginTransaction);
  // From here on, each refusal aborts the transaction before reporting, so nothing of the import
  // is kept.
  if (status != 0) return RefuseStatus(data_path, status);
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    // Each data row must have exactly as many values as the header has columns.
    if (row.fields.size() != columns.size()) {
      file.Simple(rm::kAbortTransaction);
      return row_error(row, "",
                       std::to_string(row.fields.size()) + " values for " +
                           std::to_string(columns.size()) + " columns");
    }
    // Each record starts zero-filled at the description's length. Then every field's default is
    // stored, and finally the CSV columns overwrite their own fields.
    std::string record(d.layout.record_length, '\0');
    for (const FieldDescription& f : d.fields) StoreDefault(f, &record);
    for (size_t c = 0; c < columns.size(); ++c) {
      std::string value, reason;
      // An empty `reason` means the value was stored. The first conversion or store failure aborts
      // the whole import.
      if (!Utf8ToCp850(row.fields[c], &value)) {
        reason = "holds a character that code page 850 cannot hold";
      } else {
        StoreField(*columns[c], value, &record, &reason);
      }
      if (!reason.empty()) {
        file.Simple(rm::kAbortTransaction);
        return row_error(row, columns[c]->name, reason);
      }
    }
    // The record is inserted at the description's record length, which is also the file's, since
    // the definitions matched above.
    uint32_t length = d.layout.record_length;
    status = file.Call(rm::kInsert, &record, &length);
    if (status != 0) {
      file.Simple(rm::kAbortTransaction);
      // A duplicate key gets a readable explanation; any other status is given its status text.
      return row_error(row, "",
                       status == rm::kDuplicateKey
                           ? std::string("a record with the same value of a key that "
                                         "allows no duplicates exists")
                           : std::string(rm::StatusText(status)));
    }
  }
  // Ending the transaction keeps every inserted row at once. The count excludes the header row.
  status = file.Simple(rm::kEndTransaction);
  if (status != 0) return RefuseStatus(data_path, status);
  std::printf("%zu records imported into %s\n", rows.size() - 1, Utf8(data_path).c_str());
  return 0;
}

// Unlike Import, the file's definition is not compared with the description; only each record's
// length is checked.
int Export(Env& env, const std::string& description_path, const std::string& data_path,
           int key_number) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  DataFile file(env);
  int16_t status = file.Open(data_path, 0);
  if (status != 0) return RefuseStatus(data_path, status, file.ServerError());
  // KEY is checked against the description's keys, after the file has opened.
  if (key_number < 0 || static_cast<size_t>(key_number) >= d.layout.keys.size()) {
    return Refuse(data_path + ": no key " + std::to_string(key_number));
  }
  std::string out;
  // The header row lists every description field in order, each passed through CsvField, with CRLF
  // line ends.
  for (size_t i = 0; i < d.fields.size(); ++i)
    out += (i ? "," : "") + CsvField(Utf8(d.fields[i].name));
  out += "\r\n";
  // Walks the chosen key from GetFirst through GetNext until kEndOfFile. The buffer and length are
  // reset each pass because the length is overwritten.
  int16_t operation = rm::kGetFirst;
  for (;;) {
    std::string record(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    status = file.Call(operation, &record, &length, static_cast<int8_t>(key_number));
    if (status == rm::kEndOfFile) break;
    if (status != 0) return RefuseData(data_path, status);
    record.resize(length);
    // Output is buffered until the end, so this refusal, or a data fault, leaves standard output
    // empty.
    if (record.size() != d.layout.record_length)
      return Refuse(data_path + ": record length differs from the description");
    for (size_t i = 0; i < d.fields.size(); ++i)
      out += (i ? "," : "") + CsvField(Utf8(FieldText(d.fields[i], record)));
    out += "\r\n";
    operation = rm::kGetNext;
  }
  // The whole CSV is written in one call, only after every record has been read.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Joins the names of the set flags among the four listed, or returns "-" when none is set. For
// example, duplicates plus binary gives "duplicates, binary".
std::string FlagNames(uint16_t flags) {
  std::string names;
  const struct {
    uint16_t flag;
    const char* name;
  } kNames[] = {{rm::kFlagDuplicates, "duplicates"},
                {rm::kFlagModifiable, "modifiable"},
                {rm::kFlagBinary, "binary"},
                {rm::kFlagAlternate, "collating table"}};
  for (const auto& n : kNames) {
    if (flags & n.flag) names += std::string(names.empty() ? "" : ", ") + n.name;
  }
  return names.empty() ? "-" : names;
}

int Show(Env& env, const std::string& data_path) {
  DataFile file(env);
  int16_t status = file.Open(data_path, 0);
  // An unreachable server is told with its reason. Any other open failure is treated as a data
  // fault, with the check hint when it is an I/O error.
  if (status == rm::kServerUnavailable) return RefuseStatus(data_path, status, file.ServerError());
  if (status != 0) return RefuseData(data_path, status);
  rm::FileDefinition layout;
  if (!StatDefinition(file, &layout)) return Refuse(data_path + ": no definition");
  // Prints "key" or "keys" by count, and adds ", work file" when the file flag is set.
  std::printf("record length %u, page size %u, %zu key%s%s\n", layout.record_length,
              layout.page_size, layout.keys.size(), layout.keys.size() == 1 ? "" : "s",
              (layout.file_flags & rm::kFileWork) ? ", work file" : "");
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    std::printf("key %zu: %u bytes\n", k, layout.keys[k].Length());
    for (const rm::KeySegment& s : layout.keys[k].segments) {
      std::printf("  position %u, length %u, %s\n", s.position, s.length,
                  FlagNames(s.flags).c_str());
    }
  }
  if (layout.has_collating)
    std::printf("collating table %s\n", Utf8(layout.collating_name).c_str());
  // Counts by reading every record along key 0, so the whole file is read and a damaged record
  // stops the count with a refusal.
  long count = 0;
  for (int16_t operation = rm::kGetFirst;; operation = rm::kGetNext) {
    std::string record(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    status = file.Call(operation, &record, &length);
    if (status == rm::kEndOfFile) break;
    if (status != 0) return RefuseData(data_path, status);
    ++count;
  }
  std::printf("%ld record%s\n", count, count == 1 ? "" : "s");
  return 0;
}

// The report is printed before the status is judged, so faults are listed even when the exit is 1.
int Check(Env& env, const std::string& data_path) {
  RecordManager manager(env, Storage());
  std::string report;
  const int16_t status = manager.CheckFile(data_path, &report);
  std::fputs(Utf8(report).c_str(), stdout);
  if (status == rm::kOk) return 0;
  // kIoError here means damage was found, and points to repair instead of repeating the status.
  if (status == rm::kIoError) {
    return Refuse(data_path + ": damaged; \"zuldb repair\" rebuilds the indexes from the records");
  }
  return RefuseStatus(data_path, status, manager.ServerError());
}

// The report is printed whatever the outcome. Any failure other than a lock is told as the file
// being left unchanged.
int Repair(Env& env, const std::string& data_path) {
  RecordManager manager(env, Storage());
  std::string report;
  const int16_t status = manager.RepairFile(data_path, &report);
  std::fputs(Utf8(report).c_str(), stdout);
  if (status == rm::kOk) return 0;
  if (status == rm::kFileLocked) return Refuse(data_path + ": another program has the file open");
  return Refuse(data_path + ": not repaired, the file is as it was (" + rm::StatusText(status) +
                ")");
}

// The copied record count is printed only on success.
int Copy(Env& env, const std::string& from, const std::string& to) {
  RecordManager manager(env, Storage());
  int64_t records = 0;
  const int16_t status = manager.CopyFile(from, to, &records);
  if (status == rm::kOk) {
    std::printf("%lld record%s copied from %s to %s\n", static_cast<long long>(records),
                records == 1 ? "" : "s", Utf8(from).c_str(), Utf8(to).c_str());
    return 0;
  }
  // kFileLocked concerns the source and kFileExists the destination, so each message names the
  // matching path.
  if (status == rm::kFileLocked) return Refuse(from + ": another program has the file open");
  if (status == rm::kFileExists) return Refuse(to + ": exists already; nothing was copied");
  return Refuse(from + " to " + to + ": nothing was copied: " + rm::StatusText(status) +
                " (status " + std::to_string(status) + ")" +
                (status == rm::kServerUnavailable && !manager.ServerError().empty()
                     ? ": " + manager.ServerError()
                     : ""));
}

int BadCommandLine(const std::string& message) { return CommandLineError("zuldb", message); }

// The commands and how many arguments each takes after its name.
struct Command {
  // `least` and `most` count the arguments after the command name. `arguments` is shown when that
  // count is wrong.
  const char* name;
  size_t least;
  size_t most;
  const char* arguments;
};
// Only export has an optional argument, taking 2 to 3.
constexpr Command kCommands[] = {
    {"describe", 2, 2, "DESCRIPTION ENTRY"},
    {"create", 2, 2, "ENTRY DATAFILE"},
    {"import", 3, 3, "DESCRIPTION DATAFILE CSVFILE"},
    {"export", 2, 3, "DESCRIPTION DATAFILE [KEY]"},
    {"show", 1, 1, "DATAFILE"},
    {"check", 1, 1, "DATAFILE"},
    {"repair", 1, 1, "DATAFILE"},
    {"copy", 2, 2, "FROM TO"},
};

int Run(std::vector<std::string> args) {
  // --help, -h and --version are honoured only alone. After --server they reach the command lookup
  // and are refused as unknown arguments.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("zuldb %s\n", kVersion);
    return 0;
  }
  PosixEnv env;
  // The server of "server:" files: the option, or the installation's.
  if (!args.empty() && args[0].starts_with("--server")) {
    if (args[0].starts_with("--server=")) {
      Storage().server = args[0].substr(9);
      args.erase(args.begin());
    } else if (args[0] == "--server" && args.size() > 1) {
      Storage().server = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else if (args[0] == "--server") {
      return BadCommandLine("option '--server' needs a connection string");
    } else {
      return BadCommandLine(UnknownArgument(args[0]));
    }
  } else if (const std::string root = env.GetEnv("ZULROOT"); !root.empty()) {
    Storage().server = ReadSetting(env, root + "Nuri.ini", "Dades", "Servidor");
  }
  // The server's notices and warnings, as they come, among the tool's own.
  Storage().notice = [](const std::string& line) {
    std::fprintf(stderr, "zuldb: server: %s\n", line.c_str());
  };
  if (args.empty()) return BadCommandLine("a command is expected");
  const std::string& command = args[0];
  const Command* known = nullptr;
  for (const Command& c : kCommands) {
    if (command == c.name) known = &c;
  }
  if (known == nullptr) {
    if (command.starts_with("-")) return BadCommandLine(UnknownArgument(command));
    return BadCommandLine("unknown command '" + command + "'");
  }
  // Counts the arguments after the command name. For example, "export D F 1" gives 3, which is
  // within export's 2 to 3.
  const size_t given = args.size() - 1;
  if (given < known->least || given > known->most) {
    return BadCommandLine(std::string(given < known->least ? "too few" : "too many") +
                          " arguments: zuldb " + known->name + " " + known->arguments);
  }
  // `text` stays index-aligned with `args`, and `text[0]` is left empty. An argument that code
  // page 850 cannot hold is a usage error, not a refusal.
  std::vector<std::string> text(args.size());
  for (size_t i = 1; i < args.size(); ++i) {
    if (!Utf8ToCp850(args[i], &text[i])) {
      return BadCommandLine("\"" + args[i] + "\" holds a character that code page 850 cannot hold");
    }
  }
  if (command == "describe") return Describe(env, text[1], text[2]);
  if (command == "create") return Create(env, text[1], text[2]);
  if (command == "import") return Import(env, text[1], text[2], text[3]);
  if (command == "export") {
    int key = 0;
    // KEY is checked on the raw argument: 1 to 3 digits only, so std::stoi cannot throw. "12"
    // gives 12, while "-1" and "1234" are refused. Export checks the range.
    if (args.size() == 4) {
      if (args[3].empty() || args[3].find_first_not_of("0123456789") != std::string::npos ||
          args[3].size() > 3) {
        return BadCommandLine("KEY \"" + args[3] + "\": a key number is expected");
      }
      key = std::stoi(args[3]);
    }
    return Export(env, text[1], text[2], key);
  }
  if (command == "show") return Show(env, text[1]);
  if (command == "check") return Check(env, text[1]);
  if (command == "repair") return Repair(env, text[1]);
  // Copy is the only command left, because unknown commands were refused above.
  return Copy(env, text[1], text[2]);
}

}  // namespace
}  // namespace zul

int main(int argc, char** argv) {
  // argv[0] is dropped, so Run sees only the arguments.
  return zul::Run(std::vector<std::string>(argv + 1, argv + argc));
}
