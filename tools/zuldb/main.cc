// zuldb: the data tool for administrators. Describes, creates, fills,
// exports and shows the suite's data files.
//
//   zuldb describe DESCRIPTION ENTRY      dictionary entry (.xdf) from a description
//   zuldb fields DESCRIPTION              the fields a CSV file may name, keys marked
//   zuldb create ENTRY DATAFILE           empty data file from a dictionary entry
//   zuldb import DESCRIPTION DATAFILE CSV records from a CSV file, all or none
//   zuldb export DESCRIPTION DATAFILE [KEY]  records as CSV, along key KEY (0)
//   zuldb show DATAFILE                   definition and record count
//   zuldb check DATAFILE                  full integrity check, with a report
//   zuldb repair DATAFILE                 rebuild the indexes from the records
//   zuldb copy DATAFILE DATAFILE          copy a data file, to or from the server
//   zuldb delete DESCRIPTION DATAFILE FIELD=VALUE  one record, by a unique key
//
// A DATAFILE written "server:NAME" is on the installation's database server
// (--server CONNINFO, or ZULROOT's Nuri.ini [Dades] Servidor).
//
// Arguments and output are UTF-8; the files hold code page 850; CSV files
// are in the separator and encoding the office's spreadsheet writes.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/file_encoding.h"
#include "config/session.h"
#include "config/settings.h"
#include "core/bytes.h"
#include "core/command_line.h"
#include "core/cp850.h"
#include "core/text.h"
#include "core/version.h"
#include "locale/text_utils.h"
#include "platform/os/posix_env.h"
#include "platform/os/trust.h"
#include "platform/record_manager/record_manager.h"
#include "tools/zuldb/csv.h"
#include "tools/zuldb/data_description.h"
#include "tools/zuldb/data_dictionary.h"

namespace zul {
namespace {

constexpr char kUsage[] =
    "usage: zuldb [--server CONNINFO] COMMAND ...\n"
    "       zuldb describe DESCRIPTION ENTRY\n"
    "       zuldb fields DESCRIPTION\n"
    "       zuldb create ENTRY DATAFILE\n"
    "       zuldb import [--separator SEP] [--encoding ENC] [--replace]\n"
    "                    DESCRIPTION DATAFILE CSVFILE\n"
    "       zuldb export [--separator SEP] [--encoding ENC] [--bom]\n"
    "                    DESCRIPTION DATAFILE [KEY]\n"
    "       zuldb show DATAFILE\n"
    "       zuldb check DATAFILE\n"
    "       zuldb repair DATAFILE\n"
    "       zuldb copy FROM TO\n"
    "       zuldb delete DESCRIPTION DATAFILE FIELD=VALUE\n"
    "\n"
    "A DATAFILE is a path, or server:NAME for the data file NAME on the\n"
    "    installation's database server, named by --server (a PostgreSQL\n"
    "    connection string) or else by the key Servidor of section Dades of\n"
    "    ZULROOT's Nuri.ini. NAME is the file's path under the installation\n"
    "    root, as the programs write it: server:DADES\\FinquesH.\n"
    "describe writes the data dictionary entry (.xdf) of the file that the\n"
    "    settings-format DESCRIPTION describes (sections Fitxer, Camps, Clau0...,\n"
    "    Ordenacio).\n"
    "fields lists the fields of the file that DESCRIPTION describes, the\n"
    "    names a CSV file's header may use, in order, each with the keys it is\n"
    "    part of (unique: no two records may have the same value).\n"
    "create makes an empty data file from a dictionary entry; it never replaces\n"
    "    an existing file.\n"
    "import adds the records of a CSV file whose first row names the fields\n"
    "    (case, accents and blanks around a name aside; a name that is no field\n"
    "    is refused).\n"
    "    It finds the separator (',' ';' or tab) in the header line and the\n"
    "    encoding from the bytes (UTF-8 with or without a byte order mark, else\n"
    "    Windows-1252, or ISO-8859-15 when a byte 0xA4 is the euro sign) and\n"
    "    prints a line saying what it found; --separator and --encoding name\n"
    "    them instead. A row of empty fields (a spreadsheet's blank line) is\n"
    "    skipped and counted; a field of a key may not be empty; no field may\n"
    "    hold a control character (a tab or a line end inside quotes too). The\n"
    "    data file is opened for maintenance, so no other program may have it\n"
    "    open. On the first bad row nothing of the import is kept. --replace\n"
    "    makes the CSV file the data file's whole contents: the records it held\n"
    "    are deleted in the same step, so a failed import leaves them all.\n"
    "export writes every record as CSV to standard output, in the order of KEY:\n"
    "    comma-separated UTF-8 unless --separator and --encoding say otherwise;\n"
    "    --bom puts a UTF-8 byte order mark first. A spreadsheet in a Catalan,\n"
    "    Spanish or Galician locale opens --separator ';' --encoding\n"
    "    windows-1252, or --separator ';' --bom, as it is. The data is written\n"
    "    as stored; to a terminal, its control characters are shown (^[, \\x9b).\n"
    "    A write that fails is told with its line and reason: the output is then\n"
    "    incomplete.\n"
    "SEP is ',', ';' or tab; ENC is one of utf-8, windows-1252, iso-8859-1,\n"
    "    iso-8859-15.\n"
    "show prints the file's definition and its number of records.\n"
    "check reads the whole file: every page, every index, every record and\n"
    "    every key; it prints each fault found and exits 1 when there is one.\n"
    "repair rebuilds every index of the file from its records, all or nothing;\n"
    "    no other program may have it open. A damaged record is not repaired:\n"
    "    the file is then left as it was.\n"
    "copy copies a data file, its records at their positions, into a new file\n"
    "    (local or on the server), all or nothing; no other program may have\n"
    "    the file copied open, and an existing destination is never replaced.\n"
    "delete deletes the one record whose FIELD holds VALUE (Codi=0012); FIELD\n"
    "    must make up a key without duplicates by itself.\n"
    "\n"
    "Exit codes: 0 done, 1 refused or failed (with a message; also when the\n"
    "    output could not be written), 2 bad usage.\n"
    "zuldb --version prints the version.\n";

// Where "server:" files are: set once from the command line or Nuri.ini.
StorageSettings& Storage() {
  static StorageSettings settings;
  return settings;
}

// The engine and one open data file.
class DataFile {
 public:
  explicit DataFile(Env& env) : manager_(env, Storage()) {}
  ~DataFile() { Reset(); }

  int16_t Open(const std::string& path, int8_t mode) {
    std::string owner("QVRN\0", 5);
    uint32_t length = 5;
    std::string key = path + '\0';
    return manager_.RecordManagerCall(rm::kOpen, block_, owner, &length, key,
                                      static_cast<uint8_t>(std::min<size_t>(key.size(), 255)),
                                      mode);
  }
  int16_t Call(int16_t operation, std::string* data, uint32_t* length, int8_t key_number = 0) {
    key_.assign(255, '\0');
    return manager_.RecordManagerCall(operation, block_, *data, length, key_, 255, key_number);
  }
  // Get Equal of `value` along key `key_number`: 0 when a record has it.
  int16_t Find(const std::string& value, int8_t key_number) {
    std::string data(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    key_ = value;
    key_.resize(255, '\0');
    return manager_.RecordManagerCall(rm::kGetEqual, block_, data, &length, key_, 255, key_number);
  }
  int16_t Simple(int16_t operation) {
    std::string data(1, '\0');
    uint32_t length = 0;
    return Call(operation, &data, &length);
  }
  void Reset() { Simple(rm::kReset); }
  std::string ServerError() const { return manager_.ServerError(); }
  std::string Refusal(const std::string& path) { return manager_.LastRefusal(path); }
  std::string HeldMessage(const std::string& path);

 private:
  RecordManager manager_;
  PositionBlock block_{};
  std::string key_;
};

// Code page 850 text as it reaches a terminal or standard error: in UTF-8,
// its control characters shown, never obeyed. Paths, field names and a data
// file's own words may be a stranger's, and hold an escape sequence.
std::string Shown(std::string_view cp850) { return ShowControls(Cp850ToUtf8(cp850)); }

// A report of several lines, each shown so; its line ends stay.
std::string ShownLines(std::string_view cp850) {
  std::string shown;
  for (size_t at = 0; at < cp850.size();) {
    const size_t end = std::min(cp850.find('\n', at), cp850.size());
    shown += Shown(cp850.substr(at, end - at));
    if (end < cp850.size()) shown += '\n';
    at = end + 1;
  }
  return shown;
}

// "another program has the file open", with the program and its process
// where its lock tells them, and what to do.
std::string HeldMessage(RecordManager& manager, const std::string& path) {
  std::string program;
  const int64_t pid = manager.OpenHolder(path, &program);
  std::string who = "another program";
  if (pid > 0) {
    who = (program.empty() ? std::string("a program") : program) + " (process " +
          std::to_string(pid) + ")";
  }
  return path + ": " + who +
         " has the file open, and this command needs it to itself: run it again once that "
         "program has ended";
}

std::string DataFile::HeldMessage(const std::string& path) {
  return zul::HeldMessage(manager_, path);
}

int Refuse(const std::string& message) {
  std::fprintf(stderr, "zuldb: %s\n", Shown(message).c_str());
  return 1;
}

std::string UserName(uint32_t uid) {
  const passwd* user = ::getpwuid(uid);
  return user != nullptr ? user->pw_name : std::to_string(uid);
}

std::string GroupName(uint32_t gid) {
  const group* g = ::getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

bool InGroup(uint32_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The permission bits (of rwx) that apply to this user on a file of `o`.
uint32_t OwnBits(const FileOwnership& o) {
  if (o.user == ::geteuid()) return (o.mode >> 6) & 7;
  if (InGroup(o.group)) return (o.mode >> 3) & 7;
  return o.mode & 7;
}

// Who may not use `what` and how an administrator lets this user in:
// "the file belongs to root:root, mode 640; this user (alice) is not in
// its group: ...". `need` is the bits this user lacks ("rw" or "x", say).
std::string OwnershipAdvice(const std::string& what, const std::string& name,
                            const FileOwnership& o, const std::string& need,
                            const std::string& installation_group) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(o.mode & 0777));
  const std::string user = UserName(::geteuid());
  std::string text =
      what + " belongs to " + o.user_name + ":" + o.group_name + ", mode " + mode + "; ";
  if (o.user == ::geteuid()) {
    return text + "this user (" + user + ") owns it: chmod u+" + need + " " + name;
  }
  if (InGroup(o.group)) {
    return text + "this user (" + user + ") is in its group, which may not use it: chmod g+" +
           need + " " + name;
  }
  return text + "this user (" + user +
         ") is not in its group: add the user to the group, or give it to the installation's "
         "group (chgrp " +
         installation_group + " " + name + "; chmod g+" + need + " " + name + ")";
}

// What shuts this user out of the data file `path`: the first folder of
// its path that cannot be searched, the file or one of its companions
// that cannot be read and written, or its folder that cannot be written
// (where its companions are made). "" when nothing of it is found shut.
std::string PermissionDetail(const std::string& path) {
  // Refusals no permission bit explains, root's too: the file system, or
  // the file's own attributes, forbid every change.
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    return "the file system that holds it is mounted read-only, so no one may change it there: "
           "mount it read-write, or copy the file to where it can be written";
  }
  for (const char* suffix : {"", "-lck"}) {
    const std::string name = path + suffix;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    int attributes = 0;
    const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 &&
                       (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    if (fixed) {
      return std::string(*suffix == '\0' ? "the file" : "its companion " + name) +
             " is marked immutable or append-only, so no one, root included, may change it: "
             "as root, chattr -i -a " +
             name;
    }
  }
  // The superuser is refused for no permission of a file's: nothing to tell.
  if (::geteuid() == 0) return "";
  PosixEnv env;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  // The folder's group is the installation's when this user is in it.
  FileOwnership folder_owner;
  const bool folder_known = env.OwnershipOf(folder, true, &folder_owner);
  const std::string installation_group =
      folder_known && InGroup(folder_owner.group) ? GroupName(folder_owner.group) : "GROUP";
  // Each folder from the top: a folder that cannot be searched hides all
  // below it.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string above = path.substr(0, at);
    FileOwnership o;
    if (env.OwnershipOf(above, true, &o) && (OwnBits(o) & 1) == 0) {
      return OwnershipAdvice("the folder " + above, above, o, "x", installation_group);
    }
  }
  bool companion_missing = false;
  for (const char* suffix : {"", "-lck", "-wal", "-shm"}) {
    const std::string name = path + suffix;
    FileOwnership o;
    if (!env.OwnershipOf(name, true, &o)) {
      companion_missing = companion_missing || *suffix != '\0';
      continue;
    }
    if ((OwnBits(o) & 6) != 6) {
      return OwnershipAdvice(*suffix == '\0' ? std::string("the file") : "its companion " + name,
                             name, o, "rw", installation_group);
    }
  }
  if (companion_missing && folder_known && (OwnBits(folder_owner) & 3) != 3) {
    return OwnershipAdvice("the folder " + folder + ", where its companion files are made,", folder,
                           folder_owner, "wx", installation_group);
  }
  return "";
}

// Whether the server's own words tell why a call failed.
bool ServerTells(int16_t status) {
  return status == rm::kServerUnavailable || status == rm::kServerLoginRefused;
}

// `why`: why the server failed (91) or refused the login (92), or what of
// the file no data file has (30), when known. A permission denied (94)
// tells who owns what.
int RefuseStatus(const std::string& path, int16_t status, const std::string& why = "") {
  const bool told =
      (ServerTells(status) || status == rm::kNotADataFile || status == rm::kCompanionNotAFile) &&
      !why.empty();
  std::string detail = told ? why : "";
  if (status == rm::kPermissionDenied) detail = PermissionDetail(path);
  return Refuse(path + ": " + rm::StatusText(status) + " (status " + std::to_string(status) + ")" +
                (detail.empty() ? "" : ": " + detail));
}

// A data file's fault; a damaged one is sent to the check.
int RefuseData(const std::string& path, int16_t status) {
  RefuseStatus(path, status);
  if (status == rm::kIoError) {
    std::fprintf(stderr, "zuldb: \"zuldb check %s\" tells what is damaged\n", Shown(path).c_str());
  }
  return 1;
}

bool ReadWhole(Env& env, const std::string& path, std::string* bytes, int64_t limit) {
  std::unique_ptr<File> file = env.Open(path, OpenMode::kRead);
  if (file == nullptr) return false;
  const int64_t size = file->Size();
  if (size < 0 || size > limit) return false;
  bytes->assign(static_cast<size_t>(size), '\0');
  return file->ReadAt(0, bytes->data(), bytes->size()) == size;
}

int Describe(Env& env, const std::string& description_path, const std::string& entry_path) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  if (!WriteDictionaryEntry(env, entry_path, d.layout, &error))
    return Refuse(entry_path + ": " + error);
  return 0;
}

// The fields a CSV file's header may name, in the description's order, each
// with the keys it is part of: a field of a key may not be empty, and one of
// a key without duplicates must differ from record to record.
int Fields(Env& env, const std::string& description_path) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  size_t width = 0;
  for (const FieldDescription& f : d.fields) width = std::max(width, f.name.size());
  for (size_t i = 0; i < d.fields.size(); ++i) {
    std::string keys;
    for (size_t k = 0; k < d.key_fields.size(); ++k) {
      if (std::find(d.key_fields[k].begin(), d.key_fields[k].end(), i) == d.key_fields[k].end())
        continue;
      const bool duplicates = (d.layout.keys[k].segments[0].flags & rm::kFlagDuplicates) != 0;
      keys += (keys.empty() ? "" : ", ") + std::string("key ") + std::to_string(k) +
              (duplicates ? "" : " (unique)");
    }
    std::string line = d.fields[i].name;
    if (!keys.empty()) line += std::string(width + 2 - line.size(), ' ') + keys;
    std::printf("%s\n", Shown(line).c_str());
  }
  return 0;
}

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
  std::string data(rm::kMaxRecordLength, '\0');
  uint32_t length = rm::kMaxRecordLength;
  return file.Call(rm::kStat, &data, &length) == 0 &&
         rm::ParseFileDefinition(std::string_view(data).substr(0, length), layout) == 0;
}

// How a CSV file is written: what the command line says, the rest found
// in the file.
struct CsvOptions {
  bool separator_given = false;
  char separator = ',';
  bool encoding_given = false;
  CsvEncoding encoding = CsvEncoding::kUtf8;
  bool bom = false;
  bool replace = false;  // import: the CSV is the file's whole new contents
};

std::string Count(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The fields of key `key`, as the description names them: "Comunitat, Pis".
std::string KeyFieldNames(const DataDescription& d, size_t key) {
  std::string names;
  for (const size_t f : d.key_fields[key]) names += (names.empty() ? "" : ", ") + d.fields[f].name;
  return names;
}

// A header's name as it is compared: without the blanks around it, in
// capitals and with plain letters for accented ones, so that "codi ",
// "ADREÇA" and "Adreca" name the fields Codi and Adreça.
std::string HeaderName(std::string_view cp850) {
  return std::string(Trim(FoldText(Trim(cp850), true)));
}

// The field a header names: the one of that very name, else the one it
// names once case, accents and surrounding blanks are left aside.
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

// A row's fields split by another separator, when that gives `wanted` of
// them: the separator the row seems to use.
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

// Deletes the one record whose field `assignment`'s name names holds its
// value ("Codi=0012"): the field must make up a key that allows no
// duplicates by itself, so that the value names one record and no other.
int Delete(Env& env, const std::string& description_path, const std::string& data_path,
           const std::string& assignment) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos) return Refuse("\"" + assignment + "\": FIELD=VALUE is expected");
  const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
  const FieldDescription* field = FieldNamed(d, name);
  if (field == nullptr) {
    std::string fields;
    for (const FieldDescription& f : d.fields) fields += (fields.empty() ? "" : ", ") + f.name;
    return Refuse("\"" + name + "\": no such field in " + description_path + "; its fields are " +
                  fields);
  }
  const size_t f = static_cast<size_t>(field - d.fields.data());
  int key = -1;
  for (size_t k = 0; k < d.key_fields.size() && k < d.layout.keys.size(); ++k) {
    const bool unique = !d.layout.keys[k].segments.empty() &&
                        (d.layout.keys[k].segments[0].flags & rm::kFlagDuplicates) == 0;
    if (unique && d.key_fields[k] == std::vector<size_t>{f}) {
      key = static_cast<int>(k);
      break;
    }
  }
  if (key < 0) {
    return Refuse("field " + field->name +
                  " is not by itself a key without duplicates, so a value of it may name "
                  "several records; name the field of such a key (zuldb fields lists them)");
  }
  std::string record(d.layout.record_length, '\0');
  for (const FieldDescription& each : d.fields) StoreDefault(each, &record);
  std::string reason;
  if (!StoreField(*field, value, &record, &reason)) {
    return Refuse("field " + field->name + ": " + reason);
  }
  std::string key_value;
  for (const rm::KeySegment& segment : d.layout.keys[static_cast<size_t>(key)].segments) {
    key_value += record.substr(segment.position - 1, segment.length);
  }
  DataFile file(env);
  int16_t status = file.Open(data_path, 0);
  if (status != 0) return RefuseStatus(data_path, status, file.ServerError());
  rm::FileDefinition layout;
  if (!StatDefinition(file, &layout) ||
      rm::EncodeFileDefinition(layout) != rm::EncodeFileDefinition(d.layout)) {
    return Refuse(data_path + ": its definition is not the one " + description_path + " describes");
  }
  const std::string shown = field->name + " " + FieldText(*field, record);
  status = file.Find(key_value, static_cast<int8_t>(key));
  if (status == rm::kKeyNotFound) return Refuse(data_path + ": no record has " + shown);
  if (status != 0 && status != rm::kDataBufferTooShort) return RefuseData(data_path, status);
  std::string data(rm::kMaxRecordLength, '\0');
  uint32_t length = rm::kMaxRecordLength;
  status = file.Call(rm::kDelete, &data, &length);
  if (status != 0) return RefuseData(data_path, status);
  std::printf("the record with %s deleted from %s\n", Shown(shown).c_str(),
              Shown(data_path).c_str());
  return 0;
}

// What follows a failed write to standard output: the tool cannot remove
// what it wrote there, so it says that it is not whole.
constexpr char kIncomplete[] =
    "the output is incomplete (it went to standard output, which zuldb cannot remove: what "
    "was written must not be taken for the whole)";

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

int Export(Env& env, const std::string& description_path, const std::string& data_path,
           int key_number, const CsvOptions& options) {
  DataDescription d;
  std::string error;
  if (!ReadDataDescription(env, description_path, &d, &error))
    return Refuse(description_path + ": " + error);
  DataFile file(env);
  int16_t status = file.Open(data_path, 0);
  if (status != 0) return RefuseStatus(data_path, status, file.ServerError());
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
  // One row; false when a text cannot be written in the encoding.
  auto put_row = [&](const std::vector<std::string>& texts, std::string* refusal) {
    line_starts.push_back(line_starts.empty() ? 0 : out.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      std::string bytes, unheld;
      if (!Cp850ToCsvText(texts[i], options.encoding, &bytes, &unheld)) {
        *refusal = "line " + std::to_string(line) + ", column " + std::to_string(i + 1) +
                   " (field " + d.fields[i].name + "): " + CsvEncodingName(options.encoding) +
                   " cannot hold \"" + unheld + "\"; nothing was exported (--encoding utf-8 can)";
        return false;
      }
      if (to_terminal) bytes = ShownCsvText(bytes, options.encoding);
      out += (i ? std::string(1, separator) : "") + CsvField(bytes, separator);
    }
    out += "\r\n";
    ++line;
    return true;
  };
  std::string refusal;
  std::vector<std::string> texts;
  for (const FieldDescription& f : d.fields) texts.push_back(f.name);
  if (!put_row(texts, &refusal)) return Refuse(refusal);
  int16_t operation = rm::kGetFirst;
  for (;;) {
    std::string record(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    status = file.Call(operation, &record, &length, static_cast<int8_t>(key_number));
    if (status == rm::kEndOfFile) break;
    if (status != 0) return RefuseData(data_path, status);
    record.resize(length);
    if (record.size() != d.layout.record_length)
      return Refuse(data_path + ": record length differs from the description");
    texts.clear();
    for (const FieldDescription& f : d.fields) texts.push_back(FieldText(f, record));
    if (!put_row(texts, &refusal)) return Refuse(refusal);
    operation = rm::kGetNext;
  }
  return WriteExport(out, line_starts);
}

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
  if (ServerTells(status)) return RefuseStatus(data_path, status, file.ServerError());
  if (status == rm::kNotADataFile || status == rm::kCompanionNotAFile) {
    return RefuseStatus(data_path, status, file.Refusal(data_path));
  }
  if (status != 0) return RefuseData(data_path, status);
  rm::FileDefinition layout;
  if (!StatDefinition(file, &layout)) return Refuse(data_path + ": no definition");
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
    std::printf("collating table %s\n", Shown(layout.collating_name).c_str());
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

int Check(Env& env, const std::string& data_path) {
  RecordManager manager(env, Storage());
  std::string report;
  const int16_t status = manager.CheckFile(data_path, &report);
  std::fputs(ShownLines(report).c_str(), stdout);
  if (status == rm::kOk) return 0;
  // Damaged only when the check ran and found faults; a file that could
  // not even be opened tells why, and is no case for a repair.
  if (status == rm::kIoError && !report.empty()) {
    return Refuse(data_path + ": damaged; \"zuldb repair\" rebuilds the indexes from the records");
  }
  return RefuseStatus(data_path, status,
                      status == rm::kNotADataFile || status == rm::kCompanionNotAFile
                          ? manager.LastRefusal(data_path)
                          : manager.ServerError());
}

int Repair(Env& env, const std::string& data_path) {
  RecordManager manager(env, Storage());
  std::string report;
  const int16_t status = manager.RepairFile(data_path, &report);
  std::fputs(ShownLines(report).c_str(), stdout);
  if (status == rm::kOk) return 0;
  if (status == rm::kFileLocked) return Refuse(HeldMessage(manager, data_path));
  if (status == rm::kPermissionDenied) return RefuseStatus(data_path, status);
  return Refuse(data_path + ": not repaired, the file is as it was (" + rm::StatusText(status) +
                ")");
}

int Copy(Env& env, const std::string& from, const std::string& to) {
  RecordManager manager(env, Storage());
  int64_t records = 0;
  const int16_t status = manager.CopyFile(from, to, &records);
  if (status == rm::kOk) {
    std::printf("%lld record%s copied from %s to %s\n", static_cast<long long>(records),
                records == 1 ? "" : "s", Shown(from).c_str(), Shown(to).c_str());
    return 0;
  }
  if (status == rm::kFileLocked) return Refuse(HeldMessage(manager, from));
  if (status == rm::kFileExists) return Refuse(to + ": exists already; nothing was copied");
  if (status == rm::kPermissionDenied) {
    // Either end may be the one shut: the one with something to tell.
    const std::string source = PermissionDetail(from);
    const std::string& name = source.empty() ? to : from;
    const std::string detail = source.empty() ? PermissionDetail(to) : source;
    return Refuse(name + ": nothing was copied: " + rm::StatusText(status) + " (status " +
                  std::to_string(status) + ")" + (detail.empty() ? "" : ": " + detail));
  }
  return Refuse(
      from + " to " + to + ": nothing was copied: " + rm::StatusText(status) + " (status " +
      std::to_string(status) + ")" +
      (ServerTells(status) && !manager.ServerError().empty() ? ": " + manager.ServerError() : ""));
}

// Standard output is closed before the tool ends, so that a failure to
// write what it printed (a full disk, /dev/full) is told and makes the
// exit status 1; a reader that stopped reading is not told.
int CloseStandardOutput(int code) {
  const bool failed_before = std::ferror(stdout) != 0;
  errno = 0;
  const bool closed = std::fclose(stdout) == 0;
  if (closed && !failed_before) return code;
  const int error = !closed && errno != 0 ? errno : EIO;
  if (error == EPIPE) return code == 0 ? 1 : code;
  std::fprintf(stderr, "zuldb: standard output: cannot be written: %s; %s\n", std::strerror(error),
               kIncomplete);
  return code == 0 ? 1 : code;
}

int BadCommandLine(const std::string& message) { return CommandLineError("zuldb", message); }

// The commands and how many arguments each takes after its name.
struct Command {
  const char* name;
  size_t least;
  size_t most;
  const char* arguments;
};
constexpr Command kCommands[] = {
    {"describe", 2, 2, "DESCRIPTION ENTRY"},
    {"fields", 1, 1, "DESCRIPTION"},
    {"create", 2, 2, "ENTRY DATAFILE"},
    {"import", 3, 3, "[--separator SEP] [--encoding ENC] [--replace] DESCRIPTION DATAFILE CSVFILE"},
    {"export", 2, 3, "[--separator SEP] [--encoding ENC] [--bom] DESCRIPTION DATAFILE [KEY]"},
    {"show", 1, 1, "DATAFILE"},
    {"check", 1, 1, "DATAFILE"},
    {"repair", 1, 1, "DATAFILE"},
    {"copy", 2, 2, "FROM TO"},
    {"delete", 3, 3, "DESCRIPTION DATAFILE FIELD=VALUE"},
};

int Run(std::vector<std::string> args) {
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
  } else if (const std::string root = NormaliseDirectory(env.GetEnv("ZULROOT")); !root.empty()) {
    // The server named there is trusted only when no one but root, this
    // user and the installation's administrator can change the settings.
    const std::string settings = root + "Nuri.ini";
    if (const std::string problem = UntrustedProblem(env, settings, TrustedUsersOf(env, root));
        !problem.empty()) {
      std::fprintf(stderr, "zuldb: %s; the server it names is not used\n", problem.c_str());
      return 1;
    }
    Storage().server = ReadSetting(env, settings, "Dades", "Servidor");
  }
  // The server's notices and warnings, as they come, among the tool's own.
  Storage().notice = [](const std::string& line) {
    std::fprintf(stderr, "zuldb: server: %s\n", ShowControls(line).c_str());
  };
  if (args.empty()) return BadCommandLine("a command is expected");
  const std::string command = args[0];
  const Command* known = nullptr;
  for (const Command& c : kCommands) {
    if (command == c.name) known = &c;
  }
  if (known == nullptr) {
    if (command.starts_with("-")) return BadCommandLine(UnknownArgument(command));
    return BadCommandLine("unknown command '" + command + "'");
  }
  // Nothing is written to standard output before this. An export writes
  // its own large blocks unbuffered, so that a failed write is its line's
  // and its error number the failed call's; what the other commands print
  // waits in one buffer, so that a failure to write it is seen at the
  // close, with its own reason.
  std::setvbuf(stdout, nullptr, command == "export" ? _IONBF : _IOFBF, 1 << 20);
  CsvOptions csv;
  if (command == "import" || command == "export") {
    // The CSV options, anywhere after the command.
    std::vector<std::string> rest{command};
    for (size_t i = 1; i < args.size(); ++i) {
      std::string option = args[i], value;
      const bool takes_value =
          option.starts_with("--separator") || option.starts_with("--encoding");
      if (!option.starts_with("--")) {
        rest.push_back(option);
        continue;
      }
      if (const size_t eq = option.find('='); takes_value && eq != std::string::npos) {
        value = option.substr(eq + 1);
        option.resize(eq);
      } else if (takes_value && (option == "--separator" || option == "--encoding")) {
        if (i + 1 == args.size()) return BadCommandLine("option '" + option + "' needs a value");
        value = args[++i];
      }
      if (option == "--separator") {
        if (!ParseCsvSeparator(value, &csv.separator))
          return BadCommandLine("--separator \"" + value + "\": ',', ';' or tab is expected");
        csv.separator_given = true;
      } else if (option == "--encoding") {
        if (!ParseCsvEncoding(value, &csv.encoding)) {
          return BadCommandLine("--encoding \"" + value + "\": one of " +
                                std::string(kCsvEncodingNames) + " is expected");
        }
        csv.encoding_given = true;
      } else if (option == "--bom" && command == "export") {
        csv.bom = true;
      } else if (option == "--replace" && command == "import") {
        csv.replace = true;
      } else {
        return BadCommandLine(UnknownArgument(args[i]));
      }
    }
    if (csv.bom && csv.encoding != CsvEncoding::kUtf8)
      return BadCommandLine("--bom is a mark of UTF-8: it goes with --encoding utf-8 only");
    args = std::move(rest);
  }
  const size_t given = args.size() - 1;
  if (given < known->least || given > known->most) {
    return BadCommandLine(std::string(given < known->least ? "too few" : "too many") +
                          " arguments: zuldb " + known->name + " " + known->arguments);
  }
  std::vector<std::string> text(args.size());
  for (size_t i = 1; i < args.size(); ++i) {
    if (!Utf8ToCp850(args[i], &text[i])) {
      return BadCommandLine("\"" + args[i] + "\" holds a character that code page 850 cannot hold");
    }
  }
  if (command == "describe") return Describe(env, text[1], text[2]);
  if (command == "fields") return Fields(env, text[1]);
  if (command == "create") return Create(env, text[1], text[2]);
  if (command == "import") return Import(env, text[1], text[2], text[3], csv);
  if (command == "delete") return Delete(env, text[1], text[2], text[3]);
  if (command == "export") {
    int key = 0;
    if (args.size() == 4) {
      if (args[3].empty() || args[3].find_first_not_of("0123456789") != std::string::npos ||
          args[3].size() > 3) {
        return BadCommandLine("KEY \"" + args[3] + "\": a key number is expected");
      }
      key = std::stoi(args[3]);
    }
    return Export(env, text[1], text[2], key, csv);
  }
  if (command == "show") return Show(env, text[1]);
  if (command == "check") return Check(env, text[1]);
  if (command == "repair") return Repair(env, text[1]);
  return Copy(env, text[1], text[2]);
}

}  // namespace
}  // namespace zul

int main(int argc, char** argv) {
  const int code = zul::Run(std::vector<std::string>(argv + 1, argv + argc));
  return zul::CloseStandardOutput(code);
}
