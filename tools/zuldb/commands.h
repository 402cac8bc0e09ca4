// The commands of the data tool zuldb, as main dispatches to them.
//
// Each takes its arguments as the command line gave them, in code page 850,
// checked for number only; it reads and checks its files itself, tells
// what it did on standard output and what it refused on standard error
// (advice.h), and returns the tool's exit status: 0 done, 1 refused or
// failed. A command that changes a data file changes all of it or nothing.
#ifndef ZUL_TOOLS_ZULDB_COMMANDS_H_
#define ZUL_TOOLS_ZULDB_COMMANDS_H_

#include <string>
#include <vector>

#include "platform/os/env.h"
#include "tools/zuldb/csv.h"

namespace zul::zuldb {

// How a CSV file is written: what the command line says, the rest found
// in the file.
struct CsvOptions {
  bool separator_given = false;
  char separator = ',';
  bool encoding_given = false;
  CsvEncoding encoding = CsvEncoding::kUtf8;
  bool bom = false;
  bool replace = false;  // import: the CSV is the file's whole new contents
  bool wait = false;     // import: waits while other programs hold the file
};

// describe.cc. The dictionary entry (.xdf) of the file a description
// describes.
int Describe(Env& env, const std::string& description_path, const std::string& entry_path);
// The fields a CSV file's header may name, in the description's order, each
// with the keys it is part of: a field of a key may not be empty, and one of
// a key without duplicates must differ from record to record.
int Fields(Env& env, const std::string& description_path);
// An empty data file from a dictionary entry; an existing file is never
// replaced.
int Create(Env& env, const std::string& entry_path, const std::string& data_path);

// import.cc: the records of a CSV file added to a data file (or, with
// --replace, made its whole contents) in one transaction, or nothing.
int Import(Env& env, const std::string& description_path, const std::string& data_path,
           const std::string& csv_path, CsvOptions options);

// export.cc: every record as CSV on standard output, along key `key_number`.
int Export(Env& env, const std::string& description_path, const std::string& data_path,
           int key_number, const CsvOptions& options);

// What follows a failed write to standard output: the tool cannot remove
// what it wrote there, so it says that it is not whole.
inline constexpr char kIncomplete[] =
    "the output is incomplete (it went to standard output, which zuldb cannot remove: what "
    "was written must not be taken for the whole)";

// delete.cc. Deletes the one record whose fields hold the values
// `assignments` give, one FIELD=VALUE each ("Comunitat=0012", "Pis=4A"):
// the fields named must make up, in any order, a key that allows no
// duplicates, so that the values name one record and no other.
int Delete(Env& env, const std::string& description_path, const std::string& data_path,
           const std::vector<std::string>& assignments);

// maintenance.cc: a data file's definition and record count, its full
// check, the rebuilding of its indexes, and its copy.
int Show(Env& env, const std::string& data_path);
int Check(Env& env, const std::string& data_path);
// With `wait`, repair and copy wait while other programs hold the file
// (held_wait.h).
int Repair(Env& env, const std::string& data_path, bool wait);
int Copy(Env& env, const std::string& from, const std::string& to, bool wait);

}  // namespace zul::zuldb

#endif  // ZUL_TOOLS_ZULDB_COMMANDS_H_
