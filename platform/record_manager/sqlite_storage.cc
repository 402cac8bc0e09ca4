#include "platform/record_manager/sqlite_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/record_manager/env_vfs.h"
#include "platform/record_manager/lock_holder.h"
#include "platform/record_manager/repair_report.h"
#include "platform/record_manager/status.h"
#include "platform/shared_folder.h"

namespace zul::rm {
namespace {

// The errno behind this thread's last failed Open or Build.
thread_local int last_system_error = 0;
// Why this thread's last Open refused a file as not a data file.
thread_local std::string last_refusal;

constexpr int64_t kFormat = 1;
constexpr off_t kOpenLockByte = 0;
constexpr off_t kRecordLockBase = 16;

// A statement may run this many times kProgressOps of SQLite's operations
// (some seconds' work) before it is interrupted: none of a data file's
// statements needs a fraction of it for one step, which reads one row or
// makes one change.
constexpr int kProgressOps = 10000;
constexpr int64_t kStatementProgress = 20000;

// The most the storage adds to a data file's name: Repair's new file
// (".fixXXXXXXXX"), the builder's file beside that (".newXXXXXXXX"), and
// the journal SQLite names after a database ("-journal").
constexpr size_t kDerivedNameBytes = 12 + 12 + 8;

// The name SQLite gets for a host path. SQLite may take a name that begins
// with "file:" for a URI; a name that begins with "/" or "./" never is one.
std::string SqliteName(const std::string& host) {
  return host.starts_with('/') ? host : "./" + host;
}

// kInvalidFileName when `host` names a file the storage cannot keep: a
// component longer than the file system allows, or a file whose own name
// or absolute path leaves no room for the names derived from it (SQLite
// takes no absolute name longer than its limit, mxPathname).
int16_t CheckNameLength(const std::string& host) {
  size_t start = 0;
  size_t last = 0;
  while (start <= host.size()) {
    size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    last = end - start;
    if (last > NAME_MAX) return kInvalidFileName;
    start = end + 1;
  }
  if (last + kDerivedNameBytes > NAME_MAX) return kInvalidFileName;
  size_t absolute = host.size();
  if (!host.starts_with('/')) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) absolute += std::strlen(cwd) + 1;
  }
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  const size_t limit = std::min<size_t>(vfs != nullptr ? vfs->mxPathname : 0, PATH_MAX - 1);
  return absolute + kDerivedNameBytes > limit ? kInvalidFileName : kOk;
}

// True when the folder of `host` exists and is a folder.
bool FolderExists(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : host.substr(0, slash);
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

// The status of a name that could not be examined or made, from errno.
int16_t FromPathError(int error) {
  last_system_error = error;
  switch (error) {
    case ENAMETOOLONG:
      return kInvalidFileName;
    case ENOENT:   // a folder of the path is missing
    case ENOTDIR:  // or is not a folder
    case ELOOP:
    case EROFS:
      return kDirectoryError;
    case EACCES:  // the file, or a folder of the path, is shut to this user
    case EPERM:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    default:
      return kIoError;
  }
}

int16_t FromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kFileLocked;
    case SQLITE_CONSTRAINT:
      return kDuplicateKey;
    case SQLITE_FULL:
      return kDiskFull;
    case SQLITE_NOTADB:
      return kNotADataFile;
    case SQLITE_NOMEM:
      return kOutOfMemory;
    default:
      return kIoError;
  }
}

// The system's error behind the last failed read or write of the database
// of `db` or of its log or journal, as SQLite's files keep it (0 when none
// is known). The connection's own error number is not enough: a failed
// commit is rolled back, and the rollback's calls leave theirs.
int FileError(sqlite3* db) {
  int error = 0;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &error);
  sqlite3_file* journal = nullptr;
  if (error == 0 &&
      sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK &&
      journal != nullptr && journal->pMethods != nullptr &&
      journal->pMethods->xFileControl != nullptr) {
    journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &error);
  }
  return error;
}

// The status of `rc` from `db`: a write or read the system refused tells
// its own reason where the status would otherwise be a damaged file or a
// full disk. SQLite answers a file grown past the process's size limit
// (ulimit -f, EFBIG) as an I/O error, or as a full disk when the write came
// short, and an allocation the system refused as either.
// True when this user may write the file `path` and make files in its
// folder (its log and shared memory); false when either is shut, or the
// path is not known.
bool MayWriteBeside(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  const std::string file(path);
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int16_t FromDb(sqlite3* db, int rc) {
  const int16_t status = FromSqlite(rc);
  if (db == nullptr || (status != kIoError && status != kDiskFull)) return status;
  const int code = rc & 0xFF;
  if (code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN ||
      code == SQLITE_READONLY) {
    for (const int error : {sqlite3_system_errno(db), FileError(db)}) {
      if (error == EFBIG) return kFileTooLarge;
      if (error == ENOMEM) return kOutOfMemory;
      // The file, its log or its shared memory is shut to this user: its
      // permissions, not its contents.
      if (IsPermissionError(error)) return kPermissionDenied;
    }
  }
  // A write refused as read-only (the file opened for reading only, or a
  // log or shared memory that cannot be made beside it) where this user may
  // indeed not write the file or its folder. A read-only file system stays
  // what it was, and so does a file deleted under an open connection, and a
  // file SQLite takes read-only for what it holds (a format it may read but
  // not write), which no change of rights would mend.
  if (code == SQLITE_READONLY && rc != SQLITE_READONLY_DBMOVED &&
      sqlite3_system_errno(db) != EROFS && FileError(db) != EROFS &&
      !MayWriteBeside(sqlite3_db_filename(db, "main"))) {
    return kPermissionDenied;
  }
  return status;
}

// One byte of the companion lock file, as an open-file-description lock:
// it belongs to the descriptor's open file, not to the process, so two open
// files of one program exclude each other like two programs do.
bool LockByte(int fd, short type, off_t offset) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

std::string ColumnBlob(sqlite3_stmt* stmt, int column) {
  const void* bytes = sqlite3_column_blob(stmt, column);
  const int n = sqlite3_column_bytes(stmt, column);
  return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), n);
}

void BindBlob(sqlite3_stmt* stmt, int index, std::string_view value) {
  if (value.empty()) {
    sqlite3_bind_zeroblob(stmt, index, 0);
  } else {
    sqlite3_bind_blob(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
}

// The storage's own steps on a data file's names: through the Env when the
// files' bytes go through it too (`vfs`), else straight to the system.
const char* VfsName(EnvVfs* vfs) { return vfs != nullptr ? vfs->name() : nullptr; }

void Unlink(EnvVfs* vfs, const std::string& host) {
  if (vfs != nullptr) {
    vfs->Delete(host);
  } else {
    ::unlink(host.c_str());
  }
}

void SyncDirectoryOf(EnvVfs* vfs, const std::string& host) {
  if (vfs != nullptr) {
    vfs->SyncFolderOf(host);
    return;
  }
  const size_t slash = host.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// SQLite's companions of a database: its write-ahead log and journals.
// The shared memory is the default VFS's in every case.
void RemoveCompanions(EnvVfs* vfs, const std::string& host) {
  Unlink(vfs, host + "-wal");
  ::unlink((host + "-shm").c_str());
  Unlink(vfs, host + "-journal");
}

std::string KeyColumns(size_t keys) {
  std::string columns;
  for (size_t k = 0; k < keys; ++k) columns += ", k" + std::to_string(k);
  return columns;
}

// INSERT INTO records(pos, data, k0, ...) VALUES(?1, ?2, ?3, ...)
std::string InsertSql(size_t keys) {
  std::string values;
  for (size_t k = 0; k < keys; ++k) values += ", ?" + std::to_string(k + 3);
  return "INSERT INTO records(pos, data" + KeyColumns(keys) + ") VALUES(?1, ?2" + values + ")";
}

// Binds a record's row (position, bytes, every key's column) to an insert
// or update whose parameters are ?1 pos, ?2 data, ?3... the keys.
void BindRow(sqlite3_stmt* stmt, const FileDefinition& layout, uint32_t pos,
             std::string_view record) {
  sqlite3_bind_int64(stmt, 1, pos);
  BindBlob(stmt, 2, record);
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    BindBlob(stmt, static_cast<int>(k + 3), StoredColumn(layout, k, record, pos));
  }
}

bool IsWorkFile(const FileDefinition& layout) { return (layout.file_flags & kFileWork) != 0; }

// How a file keeps its changes. A work file has no journal and is never
// flushed: it lives for one run of one terminal (see the header).
const char* DurabilityPragmas(const FileDefinition& layout) {
  return IsWorkFile(layout) ? "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;"
                            : "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
}

// How a new file is built under its temporary name: flushed at its commit
// but without a log, whose first flush would flush the folder too and so
// make the temporary name outlive a power cut. The file is the builder's
// alone, and a build that fails is thrown away whole.
const char* BuildPragmas(const FileDefinition& layout) {
  return IsWorkFile(layout) ? DurabilityPragmas(layout)
                            : "PRAGMA journal_mode=OFF; PRAGMA synchronous=FULL;";
}

// The statements that make a data file's tables and indexes, as SQLite
// keeps them in its schema: an open compares the file's schema with them.
constexpr const char* kMetaTable = "CREATE TABLE meta(name TEXT PRIMARY KEY, value BLOB NOT NULL)";
constexpr const char* kSequenceTable = "CREATE TABLE sqlite_sequence(name,seq)";
std::string RecordsTable(size_t keys) {
  std::string sql =
      "CREATE TABLE records(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL";
  for (size_t k = 0; k < keys; ++k) sql += ", k" + std::to_string(k) + " BLOB NOT NULL";
  return sql + ")";
}
std::string KeyIndex(size_t k) {
  return "CREATE UNIQUE INDEX key" + std::to_string(k) + " ON records(k" + std::to_string(k) + ")";
}

// Makes an empty data file of `layout` in the new database `db`, inside a
// transaction that it leaves open for the caller to fill and commit.
int WriteSchema(sqlite3* db, const FileDefinition& layout) {
  std::string schema =
      std::string("BEGIN;") + kMetaTable + ";" + RecordsTable(layout.keys.size()) + ";";
  for (size_t k = 0; k < layout.keys.size(); ++k) schema += KeyIndex(k) + ";";
  schema += "INSERT INTO meta VALUES('format', " + std::to_string(kFormat) + ");";
  int rc = sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* put = nullptr;
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db, "INSERT INTO meta VALUES('definition', ?1)", -1, &put, nullptr);
  }
  if (rc == SQLITE_OK) {
    BindBlob(put, 1, EncodeFileDefinition(layout));
    rc = sqlite3_step(put);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(put);
  return rc;
}

// What a file of the folder shared by a group may make a connection do:
// SQL that damages a file on purpose, a schema's functions, views and
// triggers, other databases and extensions are off, and every text,
// statement and expression is kept to sizes far above what a data file of
// ours needs. A schema that asks for more is refused as it is read.
void Harden(sqlite3* db) {
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  static constexpr struct {
    int limit;
    int value;
  } kLimits[] = {
      {SQLITE_LIMIT_LENGTH, 1 << 20},  // a record, a definition, a key: 64 KB at most
      {SQLITE_LIMIT_SQL_LENGTH, 1 << 16}, {SQLITE_LIMIT_COLUMN, 64},
      {SQLITE_LIMIT_EXPR_DEPTH, 32},      {SQLITE_LIMIT_COMPOUND_SELECT, 2},
      {SQLITE_LIMIT_VDBE_OP, 50000},      {SQLITE_LIMIT_FUNCTION_ARG, 8},
      {SQLITE_LIMIT_ATTACHED, 0},         {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 64},
      {SQLITE_LIMIT_VARIABLE_NUMBER, 64}, {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
      {SQLITE_LIMIT_WORKER_THREADS, 0},
  };
  for (const auto& [limit, value] : kLimits) sqlite3_limit(db, limit, value);
}

// Refuses SQL that could damage the file on purpose. Set once the
// connection's journal is chosen: a new file is built without one.
void Defend(sqlite3* db) { sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr); }

// kOk when the schema of `db` holds what WriteSchema makes and nothing
// else, *keys receiving the number of key columns of its records; else
// kNotADataFile with *why, or the status of a schema that cannot be read.
// The schema is read as rows: nothing of it is run.
int16_t CheckSchema(sqlite3* db, size_t* keys, std::string* why) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema", -1, &stmt,
                              nullptr);
  // A schema that cannot be read (no database at all, or statements that
  // SQLite refuses or that pass the connection's limits) is foreign; a
  // damaged one is ours, damaged.
  const auto unread = [db, why](int error) -> int16_t {
    const int primary = error & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return kFileLocked;
    if ((primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN) &&
        FromDb(db, error) == kPermissionDenied) {
      return kPermissionDenied;
    }
    const std::string message = sqlite3_errmsg(db);
    if ((primary == SQLITE_CORRUPT && !message.starts_with("malformed database schema")) ||
        primary == SQLITE_IOERR || primary == SQLITE_NOMEM || primary == SQLITE_FULL) {
      return FromDb(db, error);
    }
    *why = "its schema cannot be read (" + message + ")";
    return kNotADataFile;
  };
  if (rc != SQLITE_OK) return unread(sqlite3_errcode(db));
  bool meta = false, sequence = false;
  int64_t records = -1;
  std::vector<bool> indexes;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW && why->empty()) {
    const auto text = [stmt](int column) {
      const unsigned char* t = sqlite3_column_text(stmt, column);
      return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t));
    };
    const std::string type = text(0), name = text(1), table = text(2), sql = text(3);
    const bool no_sql = sqlite3_column_type(stmt, 3) == SQLITE_NULL;
    bool ours = false;
    if (type == "table" && name == "meta") {
      ours = !meta && sql == kMetaTable;
      meta = true;
    } else if (type == "index" && name == "sqlite_autoindex_meta_1") {
      ours = table == "meta" && no_sql;
    } else if (type == "table" && name == "sqlite_sequence") {
      ours = !sequence && sql == kSequenceTable;
      sequence = true;
    } else if (type == "table" && (name == "sqlite_stat1" || name == "sqlite_stat4")) {
      // SQLite's own statistics, which an administrator's ANALYZE in the
      // sqlite3 shell leaves: they guide the choice of an index, nothing
      // of them runs.
      ours = sql.starts_with("CREATE TABLE " + name + "(");
    } else if (type == "table" && name == "records") {
      for (size_t n = 0; n <= kMaxKeys && !ours; ++n) {
        if (sql == RecordsTable(n)) {
          ours = records < 0;
          records = static_cast<int64_t>(n);
        }
      }
    } else if (type == "index" && name.starts_with("key") && table == "records") {
      for (size_t k = 0; k < kMaxKeys && !ours; ++k) {
        if (name == "key" + std::to_string(k) && sql == KeyIndex(k)) {
          if (indexes.size() <= k) indexes.resize(k + 1);
          ours = !indexes[k];
          indexes[k] = true;
        }
      }
    }
    if (!ours) *why = "its " + type + " \"" + name + "\" is not one a data file has";
  }
  sqlite3_finalize(stmt);
  if (!why->empty()) return kNotADataFile;
  if (rc != SQLITE_DONE) return unread(rc);
  if (!meta)
    *why = "it has no table \"meta\"";
  else if (records < 0)
    *why = "it has no table \"records\"";
  else if (!sequence)
    *why = "it has no table \"sqlite_sequence\"";
  else if (indexes.size() != static_cast<size_t>(records) ||
           std::find(indexes.begin(), indexes.end(), false) != indexes.end()) {
    *why = "the indexes of its keys are not those of its table \"records\"";
  }
  *keys = static_cast<size_t>(std::max<int64_t>(records, 0));
  return why->empty() ? kOk : kNotADataFile;
}

// Sets the AUTOINCREMENT counter of a database being made, in its open
// transaction, so that no position up to `counter` is ever given.
int SetCounter(sqlite3* db, int64_t counter) {
  if (counter <= 0) return SQLITE_OK;
  const std::string n = std::to_string(counter);
  const std::string sql = "UPDATE sqlite_sequence SET seq = max(seq, " + n +
                          ") WHERE name = 'records'; INSERT INTO sqlite_sequence(name, seq) "
                          "SELECT 'records', " +
                          n +
                          " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = "
                          "'records');";
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string TempName(Env& env, const std::string& host, const char* kind) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%s%08x", kind, static_cast<unsigned>(env.Random()));
  return host + suffix;
}

// Whether `name` is `base` followed by one or more of TempName's suffixes
// ("." + one of `kinds` + 8 hex digits), and then by nothing or by the
// name of a companion (a lock file, SQLite's log, journal or shared memory).
bool IsTempOf(std::string_view name, std::string_view base,
              const std::vector<std::string_view>& kinds) {
  if (!name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  bool any = false;
  for (bool again = true; again;) {
    again = false;
    for (const std::string_view kind : kinds) {
      if (name.size() < 1 + kind.size() + 8 || name[0] != '.' || !name.substr(1).starts_with(kind))
        continue;
      const std::string_view digits = name.substr(1 + kind.size(), 8);
      if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
      name.remove_prefix(1 + kind.size() + 8);
      any = again = true;
      break;
    }
  }
  return any &&
         (name.empty() || name == "-lck" || name == "-wal" || name == "-shm" || name == "-journal");
}

// Removes the temporary files (and their companions) that a stopped run
// left beside `host`; the caller holds the lock that keeps any other run
// from making them meanwhile. `kinds`: "new" for Build's, "fix" and "new"
// for Repair's (whose builder makes ".fixXXXXXXXX.newXXXXXXXX").
void RemoveStale(EnvVfs* vfs, const std::string& host, const std::vector<std::string_view>& kinds) {
  const size_t slash = host.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : host.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? host : host.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTempOf(entry->d_name, base, kinds)) stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) {
    const std::string path = slash == std::string::npos ? name : folder + name;
    if (name.ends_with("-shm") || name.ends_with("-lck")) {
      ::unlink(path.c_str());
    } else {
      Unlink(vfs, path);
    }
  }
}

// The size a database's header announces (its page count times its page
// size), read as SQLite reads it: the count holds only while the header's
// change counter matches its "valid for" number, and otherwise the file's
// own size stands. 0 when the header cannot be read.
int64_t AnnouncedBytes(const std::string& host) {
  unsigned char header[100];
  const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof header)) return 0;
  const auto word = [&](size_t at) {
    return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 |
           uint32_t{header[at + 2]} << 8 | uint32_t{header[at + 3]};
  };
  if (word(24) != word(92)) return 0;
  const uint32_t page_size = (uint32_t{header[16]} << 8 | header[17]) == 1
                                 ? 65536
                                 : uint32_t{header[16]} << 8 | header[17];
  return int64_t{word(28)} * page_size;
}

class SqliteFile : public StoredFile {
 public:
  SqliteFile(Env& env, EnvVfs* vfs, std::string host)
      : env_(env), vfs_(vfs), host_(std::move(host)) {}

  ~SqliteFile() override {
    // A work file's last batch is kept like every change before it.
    CommitBatch();
    EndHeldRead();
    CloseDatabase();
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases every lock of this open file
  }

  int16_t OpenDatabase(bool exclusive, int64_t file_size);
  // The schema's check and the file's definition, at the open.
  int16_t ReadHeader(int64_t file_size);

  int16_t Seek(size_t k, const std::string& bound, bool ascending, int limit,
               std::vector<StoredRow>* rows) override {
    rows->clear();
    sqlite3_stmt* stmt = SeekStatement(k, ascending);
    if (stmt == nullptr) return PrepareFailure();
    BindBlob(stmt, 1, bound);
    sqlite3_bind_int(stmt, 2, limit);
    int rc;
    while ((rc = Step(stmt)) == SQLITE_ROW) {
      // A damaged index can name a row that has no position of ours.
      const int64_t pos = sqlite3_column_int64(stmt, 0);
      if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER || pos <= 0 || pos > 0xFFFFFFFFll) {
        rc = SQLITE_CORRUPT;
        break;
      }
      rows->push_back({static_cast<uint32_t>(pos), ColumnBlob(stmt, 1), ColumnBlob(stmt, 2)});
    }
    sqlite3_reset(stmt);  // ends the statement's read: nothing is held between calls
    return rc == SQLITE_DONE ? kOk : Status(rc);
  }

  int16_t ReadAt(uint32_t pos, std::string* record) override {
    if (pos == 0) return kInvalidPosition;
    if (Prepared(&direct_, "SELECT data FROM records WHERE pos = ?1") == nullptr) {
      return PrepareFailure();
    }
    sqlite3_bind_int64(direct_, 1, pos);
    const int rc = Step(direct_);
    if (rc == SQLITE_ROW) *record = ColumnBlob(direct_, 0);
    sqlite3_reset(direct_);
    if (rc == SQLITE_DONE) return kInvalidPosition;
    return rc == SQLITE_ROW ? kOk : Status(rc);
  }

  int16_t Insert(std::string_view record, uint32_t* pos) override {
    if (InsertStatement() == nullptr || SequenceStatement() == nullptr) {
      return PrepareFailure();
    }
    int16_t status = Begin();
    if (status != kOk) return status;
    // While a work file's batch holds the write lock no other open file
    // can give a position: the counter read at its start is kept here.
    int64_t last = batch_open_ ? batch_counter_ : -1;
    int rc = SQLITE_OK;
    if (last < 0) {
      last = 0;
      rc = Step(sequence_);
      if (rc == SQLITE_ROW) last = sqlite3_column_int64(sequence_, 0);
      sqlite3_reset(sequence_);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Finish(Status(rc));
    }
    if (last < 0 || last >= 0xFFFFFFFFll) return Finish(kFileFull);
    *pos = static_cast<uint32_t>(last + 1);
    BindRow(insert_, layout(), *pos, record);
    rc = Step(insert_);
    sqlite3_reset(insert_);
    // A refused insert gave no position: the counter stays as it was.
    if (batch_open_) batch_counter_ = rc == SQLITE_DONE ? *pos : last;
    return Finish(rc == SQLITE_DONE ? kOk : Status(rc));
  }

  int16_t Update(uint32_t pos, std::string_view record) override {
    if (UpdateStatement() == nullptr) return PrepareFailure();
    int16_t status = Begin();
    if (status != kOk) return status;
    BindRow(update_, layout(), pos, record);
    return Finish(StepChange(update_));
  }

  int16_t Delete(uint32_t pos) override {
    if (Prepared(&remove_, "DELETE FROM records WHERE pos = ?1") == nullptr) {
      return PrepareFailure();
    }
    int16_t status = Begin();
    if (status != kOk) return status;
    sqlite3_bind_int64(remove_, 1, pos);
    return Finish(StepChange(remove_));
  }

  int16_t CountRecords(uint32_t* count) override {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT count(*) FROM records", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = Step(stmt);
    const int64_t records = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) return Status(rc);
    *count = static_cast<uint32_t>(std::min<int64_t>(records, 0xFFFFFFFFll));
    return kOk;
  }

  int16_t LockRecord(uint32_t pos) override {
    if (LockByte(lock_fd_, F_WRLCK, kRecordLockBase + static_cast<off_t>(pos))) return kOk;
    return errno == EAGAIN || errno == EACCES ? kRecordLocked : kIoError;
  }
  void UnlockRecord(uint32_t pos) override {
    LockByte(lock_fd_, F_UNLCK, kRecordLockBase + static_cast<off_t>(pos));
  }

  int16_t BeginTransaction() override {
    if (in_transaction_) return kTransactionActive;
    // The caller's transaction starts after the changes made before it.
    const int16_t committed = CommitBatch();
    if (committed != kOk) return committed;
    const int16_t status = Status(ExecRc("BEGIN IMMEDIATE"));
    in_transaction_ = status == kOk;
    return status;
  }
  int16_t CommitTransaction() override {
    if (!in_transaction_) return kNoTransaction;
    in_transaction_ = false;
    return Finish(kOk);
  }
  int16_t AbortTransaction() override {
    if (!in_transaction_) return kNoTransaction;
    in_transaction_ = false;
    Exec("ROLLBACK");
    return kOk;
  }

  // Plain reads share one SQLite read transaction instead of taking and
  // giving back SQLite's locks at every read. Any other call ends it first,
  // so a change, a locked read or a transaction works on the file as it is.
  void HoldRead(int64_t now) override {
    if (in_transaction_ || batch_open_) return;
    if (read_held_ && now < read_until_) return;
    EndHeldRead();
    if (Exec("BEGIN")) {
      read_held_ = true;
      read_until_ = now + kReadAheadMillis;
    }
  }
  void EndHeldRead() override {
    if (!read_held_) return;
    read_held_ = false;
    Exec("COMMIT");
  }

  int16_t Flush() override { return CommitBatch(); }
  int16_t Broken() const override { return batch_lost_ ? kIoError : kOk; }

  int16_t ForEachRow(const RowVisitor& visit) override {
    const size_t keys = layout().keys.size();
    const std::string sql = "SELECT pos, data" + KeyColumns(keys) + " FROM records ORDER BY pos";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    std::vector<std::string> columns(keys);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      if ((rc = Step(stmt)) != SQLITE_ROW) break;
      const int64_t pos = sqlite3_column_int64(stmt, 0);
      if (pos <= 0 || pos > 0xFFFFFFFFll) {
        rc = SQLITE_CORRUPT;
        break;
      }
      for (size_t k = 0; k < keys; ++k) columns[k] = ColumnBlob(stmt, static_cast<int>(k + 2));
      if (!visit(static_cast<uint32_t>(pos), ColumnBlob(stmt, 1), columns)) {
        rc = SQLITE_DONE;
        break;
      }
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? kOk : Status(rc);
  }

  int16_t PositionCounter(int64_t* counter) override {
    *counter = 0;
    if (SequenceStatement() == nullptr) return PrepareFailure();
    const int rc = Step(sequence_);
    if (rc == SQLITE_ROW) *counter = sqlite3_column_int64(sequence_, 0);
    sqlite3_reset(sequence_);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? kOk : Status(rc);
  }

  void CheckStorage(const std::function<void(const std::string&)>& fault) override {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &stmt, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      // The check's work grows with the file, whose every table and index
      // the open found to be ours: it is not cut short.
      progress_left_ = INT64_MAX;
      if ((rc = sqlite3_step(stmt)) != SQLITE_ROW) break;
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const std::string line = text == nullptr ? "" : text;
      if (line != "ok") fault("storage: " + line);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
      fault("storage: the check itself failed (" + std::string(sqlite3_errstr(rc)) + ")");
  }

  int16_t Repair(std::string* report) override;

 private:
  // Waits on the Env's clock while another connection writes, up to the budget.
  static int BusyHandler(void* arg, int count) {
    auto* file = static_cast<SqliteFile*>(arg);
    Env& clock = file->env_;
    if (count == 0) file->busy_started_ = clock.MonotonicMillis();
    if (clock.MonotonicMillis() - file->busy_started_ >= kBusyBudgetMillis) return 0;
    clock.SleepMillis(count < 20 ? 1 : 5);
    return 1;
  }

  int16_t Status(int rc) const { return FromDb(db_, rc); }
  bool Exec(const char* sql) { return ExecRc(sql) == SQLITE_OK; }
  // Every statement runs through these two, each with a fresh budget.
  int ExecRc(const char* sql) {
    progress_left_ = kStatementProgress;
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  }
  int Step(sqlite3_stmt* stmt) {
    progress_left_ = kStatementProgress;
    return sqlite3_step(stmt);
  }
  // Called every kProgressOps of SQLite's operations: a statement past its
  // budget is interrupted (SQLITE_INTERRUPT) rather than left to run on.
  static int Progress(void* arg) {
    auto* file = static_cast<SqliteFile*>(arg);
    return --file->progress_left_ < 0 ? 1 : 0;
  }

  // Each statement is compiled at its first use: compiling costs SQLite a
  // parse and a plan, and a program that only reads by one key (the
  // listing, before its first form) would otherwise pay for all of them
  // at every open. The open has checked the columns they name.
  sqlite3_stmt* Prepared(sqlite3_stmt** slot, std::string_view sql) {
    if (*slot == nullptr &&
        sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           slot, nullptr) != SQLITE_OK) {
      sqlite3_finalize(*slot);
      *slot = nullptr;
    }
    return *slot;
  }
  // The first rows at or after ?1, or the last ones before it.
  sqlite3_stmt* SeekStatement(size_t k, bool ascending) {
    sqlite3_stmt*& slot = (ascending ? ascending_ : descending_)[k];
    if (slot != nullptr) return slot;  // every read asks: no text is made again
    const std::string c = "k" + std::to_string(k);
    return Prepared(&slot, "SELECT pos, data, " + c + " FROM records WHERE " + c +
                               (ascending ? " >= ?1" : " < ?1") + " ORDER BY " + c +
                               (ascending ? "" : " DESC") + " LIMIT ?2");
  }
  sqlite3_stmt* InsertStatement() {
    if (insert_ != nullptr) return insert_;
    return Prepared(&insert_, InsertSql(layout().keys.size()));
  }
  sqlite3_stmt* UpdateStatement() {
    if (update_ != nullptr) return update_;
    std::string sets;
    for (size_t k = 0; k < layout().keys.size(); ++k)
      sets += ", k" + std::to_string(k) + " = ?" + std::to_string(k + 3);
    return Prepared(&update_, "UPDATE records SET data = ?2" + sets + " WHERE pos = ?1");
  }
  sqlite3_stmt* SequenceStatement() {
    return Prepared(&sequence_, "SELECT seq FROM sqlite_sequence WHERE name = 'records'");
  }
  // A statement that would not compile on a file whose columns were all
  // there at its open: SQLite's own refusal (locked, out of memory), or a
  // file changed under it by another program.
  int16_t PrepareFailure() {
    const int16_t status = Status(sqlite3_errcode(db_));
    return status == kOk ? kIoError : status;
  }
  bool WorkFile() const { return IsWorkFile(layout()); }

  // An update or delete of one position: kNoCurrentRecord when none is there.
  int16_t StepChange(sqlite3_stmt* stmt) {
    const int rc = Step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) return Status(rc);
    return sqlite3_changes(db_) == 0 ? kNoCurrentRecord : kOk;
  }

  // Opens the write transaction of one call, unless the caller holds one or
  // a work file's batch is open.
  int16_t Begin() {
    if (batch_lost_) return kIoError;
    if (in_transaction_ || batch_open_) return kOk;
    const int16_t status = Status(ExecRc("BEGIN IMMEDIATE"));
    batch_open_ = status == kOk && WorkFile();
    batch_changes_ = 0;
    batch_counter_ = -1;
    return status;
  }
  // Commits the call's transaction (on kOk) or rolls it back. In a work
  // file's batch a failed statement undoes only itself (SQLite's statement
  // rollback) and a change is committed with its batch.
  int16_t Finish(int16_t status) {
    if (in_transaction_) return status;
    if (batch_open_) {
      if (sqlite3_get_autocommit(db_)) {
        // SQLite gave up the whole transaction (an I/O error, a full
        // disk): the batch's earlier changes are gone with it.
        batch_open_ = false;
        batch_lost_ = true;
        return status == kOk ? kIoError : status;
      }
      if (status == kOk && ++batch_changes_ >= kWorkBatchChanges) return CommitBatch();
      return status;
    }
    if (status == kOk) {
      const int rc = ExecRc("COMMIT");
      if (rc == SQLITE_OK) return kOk;
      status = Status(rc);
    }
    Exec("ROLLBACK");
    return status;
  }
  // Commits a work file's open batch.
  int16_t CommitBatch() {
    if (!batch_open_) return kOk;
    batch_open_ = false;
    const int rc = ExecRc("COMMIT");
    if (rc == SQLITE_OK) return kOk;
    Exec("ROLLBACK");
    batch_lost_ = true;
    return Status(rc);
  }

  void CloseDatabase() {
    for (sqlite3_stmt* stmt : ascending_) sqlite3_finalize(stmt);
    for (sqlite3_stmt* stmt : descending_) sqlite3_finalize(stmt);
    for (sqlite3_stmt* stmt : {insert_, update_, remove_, direct_, sequence_})
      sqlite3_finalize(stmt);
    ascending_.clear();
    descending_.clear();
    insert_ = update_ = remove_ = direct_ = sequence_ = nullptr;
    if (db_ != nullptr) sqlite3_close_v2(db_);  // rolls back an open transaction
    db_ = nullptr;
  }

  friend class rm::SqliteStorage;

  Env& env_;
  EnvVfs* const vfs_;
  const std::string host_;
  sqlite3* db_ = nullptr;
  int lock_fd_ = -1;
  bool in_transaction_ = false;
  bool read_held_ = false;
  int64_t read_until_ = 0;  // Env clock
  bool batch_open_ = false;
  int batch_changes_ = 0;
  int64_t batch_counter_ = -1;  // the highest position given, while a batch is open; -1 unknown
  // Set when a batch could not be committed: every later call of this open
  // file answers kIoError, so the loss never passes unnoticed.
  bool batch_lost_ = false;
  int64_t busy_started_ = 0;
  int64_t progress_left_ = kStatementProgress;

  std::vector<sqlite3_stmt*> ascending_;   // per key: rows with column >= ?1, ?2 of them
  std::vector<sqlite3_stmt*> descending_;  // per key: rows with column < ?1, nearest first
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* direct_ = nullptr;
  sqlite3_stmt* sequence_ = nullptr;
};

int16_t SqliteFile::OpenDatabase(bool exclusive, int64_t file_size) {
  // The companion is never a planted link: opened through one, it would
  // make or lock another file, wherever the link points.
  lock_fd_ = OpenOrCreateShared(host_ + "-lck", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (lock_fd_ < 0) {
    last_system_error = errno;
    return IsPermissionError(errno) ? kPermissionDenied : kIoError;
  }
  if (!LockByte(lock_fd_, exclusive ? F_WRLCK : F_RDLCK, kOpenLockByte)) {
    return errno == EAGAIN || errno == EACCES ? kFileLocked : kIoError;
  }
  // No SQLITE_OPEN_CREATE: a vanished file must not come back empty.
  int rc = sqlite3_open_v2(host_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           VfsName(vfs_));
  if (rc != SQLITE_OK) {
    if (db_ != nullptr) last_system_error = sqlite3_system_errno(db_);
    const int16_t status = Status(rc);
    if (IsPermissionError(last_system_error)) return kPermissionDenied;
    return status == kNotADataFile || status == kOutOfMemory ? status : kIoError;
  }
  Harden(db_);
  Defend(db_);
  sqlite3_busy_handler(db_, BusyHandler, this);
  sqlite3_progress_handler(db_, kProgressOps, Progress, this);
  const int16_t status = ReadHeader(file_size);
  if (sqlite3_errcode(db_) == SQLITE_INTERRUPT && status != kOk) {
    last_refusal = "reading it takes more work than any data file needs";
    return kNotADataFile;
  }
  return status;
}

int16_t SqliteFile::ReadHeader(int64_t file_size) {
  // Validate before anything is written or any table read: an empty or
  // foreign file must stay exactly as it is, and a table of a foreign
  // schema may be a view that never ends.
  size_t keys = 0;
  progress_left_ = kStatementProgress;
  const int16_t shape = CheckSchema(db_, &keys, &last_refusal);
  if (shape != kOk) return shape;
  std::string definition;
  int64_t format = 0;
  {
    sqlite3_stmt* meta = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT name, value FROM meta", -1, &meta, nullptr);
    if (rc != SQLITE_OK) return PrepareFailure();
    while ((rc = Step(meta)) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(meta, 0));
      if (name == nullptr) continue;
      if (std::strcmp(name, "format") == 0) format = sqlite3_column_int64(meta, 1);
      if (std::strcmp(name, "definition") == 0) definition = ColumnBlob(meta, 1);
    }
    sqlite3_finalize(meta);
    if (rc != SQLITE_DONE) return Status(rc);
  }
  if (format != kFormat) {
    last_refusal = "its format is not that of a data file";
    return kNotADataFile;
  }
  FileDefinition stored;
  if (ParseFileDefinition(definition, &stored) != kOk) return kIoError;
  set_layout(std::move(stored));

  // A column per key of the definition, or the statements, compiled as
  // they are first used, would name columns the table does not have.
  if (keys != layout().keys.size()) {
    last_refusal = "its table \"records\" has " + std::to_string(keys) +
                   " key columns, its definition " + std::to_string(layout().keys.size()) + " keys";
    return kNotADataFile;
  }

  // A database cut short (copied in part, say) announces more pages than the
  // file holds; with no write-ahead log to supply them it is damaged.
  struct stat wal;
  if (::stat((host_ + "-wal").c_str(), &wal) != 0 && AnnouncedBytes(host_) > file_size) {
    return kIoError;
  }

  if (!Exec(DurabilityPragmas(layout())) || !Exec("PRAGMA cache_size=-4096")) {
    return Status(sqlite3_errcode(db_));
  }

  ascending_.assign(keys, nullptr);
  descending_.assign(keys, nullptr);
  return kOk;
}

// A new database built whole under a temporary name and linked into place
// at Commit, so a crash never leaves a half-made data file and two
// creators cannot both succeed.
class SqliteBuilder : public FileBuilder {
 public:
  explicit SqliteBuilder(EnvVfs* vfs) : vfs_(vfs) {}
  ~SqliteBuilder() override {
    sqlite3_finalize(put_);
    if (db_ != nullptr) sqlite3_close(db_);
    if (!temp_.empty()) {
      Unlink(vfs_, temp_);
      RemoveCompanions(vfs_, temp_);
    }
    if (creation_lock_ >= 0) ::close(creation_lock_);
  }

  int16_t Start(Env& env, const std::string& host, const FileDefinition& layout, bool replace) {
    layout_ = layout;
    host_ = host;
    // Creating needs the file closed everywhere: the exclusive open lock is
    // held until the new file stands in its place, so no one opens a file
    // that is being replaced, and any write-ahead log or journal found
    // under the name is stale (a file deleted or a program stopped while in
    // use) and is removed rather than paired with the new file.
    struct stat st;
    exists_ = ::stat(host.c_str(), &st) == 0;
    if (!exists_ && errno != ENOENT) return FromPathError(errno);
    if (!exists_ && !FolderExists(host)) return kDirectoryError;
    if (exists_ && !replace) return kFileExists;
    creation_lock_ =
        OpenOrCreateShared(host + "-lck", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (creation_lock_ < 0) return FromPathError(errno);
    if (!LockByte(creation_lock_, F_WRLCK, kOpenLockByte)) return kFileLocked;
    // Every temporary file of this name can only be left by a creator that
    // was stopped (this one holds the creation lock): it is stale, and goes
    // before it fills the folder or lends the new file its tables or log.
    RemoveStale(vfs_, host, {"new"});
    temp_ = TempName(env, host, "new");
    // SQLite would create the database with its own fixed permissions,
    // ignoring the umask and the folder the group shares; made here, empty,
    // it gets the umask's, and the group's rights in a shared folder
    // (shared_folder.h), and its log and shared-memory files copy them.
    // Through the Env the Env makes it, as it makes every file, by the
    // same rule.
    if (vfs_ == nullptr) {
      const int made =
          ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (made < 0) return FromPathError(errno);
      ShareWhereShared(made, temp_);
      ::close(made);
    }
    int rc = sqlite3_open_v2(temp_.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             VfsName(vfs_));
    if (rc == SQLITE_OK) {
      Harden(db_);
      rc = sqlite3_exec(db_, BuildPragmas(layout), nullptr, nullptr, nullptr);
      Defend(db_);
    }
    if (rc == SQLITE_OK) rc = WriteSchema(db_, layout);
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db_, InsertSql(layout.keys.size()).c_str(), -1, &put_, nullptr);
    if (rc != SQLITE_OK && db_ != nullptr) last_system_error = sqlite3_system_errno(db_);
    return Failed(rc);
  }

  int16_t Add(uint32_t pos, std::string_view record) override {
    if (pos <= last_pos_ || record.size() != layout_.record_length) return kIoError;
    last_pos_ = pos;
    BindRow(put_, layout_, pos, record);
    const int rc = sqlite3_step(put_);
    sqlite3_reset(put_);
    return rc == SQLITE_DONE ? kOk : Status(rc);
  }

  int16_t Commit(int64_t counter) override {
    int rc = SetCounter(db_, std::max<int64_t>(counter, last_pos_));
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // Marked as a file with a write-ahead log, as every open of it expects.
    if (rc == SQLITE_OK && !IsWorkFile(layout_)) {
      rc = sqlite3_exec(db_, DurabilityPragmas(layout_), nullptr, nullptr, nullptr);
    }
    int16_t status = Failed(rc);
    sqlite3_finalize(put_);
    put_ = nullptr;
    if (sqlite3_close(db_) != SQLITE_OK && status == kOk) status = kIoError;
    db_ = nullptr;
    if (status != kOk) return status;
    if (exists_) Unlink(vfs_, host_);
    RemoveCompanions(vfs_, host_);
    if (vfs_ != nullptr) {
      bool taken = false;
      if (!vfs_->LinkNew(temp_, host_, &taken)) return taken ? kFileExists : kIoError;
    } else if (::link(temp_.c_str(), host_.c_str()) != 0) {
      return errno == EEXIST ? kFileExists : kIoError;
    }
    // The temporary name goes before the folder is flushed, or a power cut
    // could bring it back beside the file.
    Unlink(vfs_, temp_);
    RemoveCompanions(vfs_, temp_);
    temp_.clear();
    if (flush_folder_ && !IsWorkFile(layout_)) SyncDirectoryOf(vfs_, host_);
    return kOk;
  }

  // For a file that is renamed into place at once: the folder is flushed
  // after the rename only, so that a power cut never leaves this name.
  void LeaveFolderUnflushed() { flush_folder_ = false; }

 private:
  int16_t Status(int rc) const { return FromDb(db_, rc); }
  int16_t Failed(int rc) const {
    if (rc == SQLITE_OK) return kOk;
    const int16_t status = Status(rc);
    return status == kDiskFull || status == kFileTooLarge || status == kOutOfMemory ? status
                                                                                    : kIoError;
  }

  EnvVfs* const vfs_;
  FileDefinition layout_;
  std::string host_;
  std::string temp_;
  bool exists_ = false;
  bool flush_folder_ = true;
  int creation_lock_ = -1;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  uint32_t last_pos_ = 0;
};

int16_t SqliteFile::Repair(std::string* report) {
  EndHeldRead();
  int64_t counter = 0;
  PositionCounter(&counter);
  // What a repair or a creation stopped on its way left beside the file:
  // this one holds the file to itself, so none of them is still at work.
  RemoveStale(vfs_, host_, {"fix", "new"});
  auto builder = std::make_unique<SqliteBuilder>(vfs_);
  // The new file is made beside the old one; the old one's open lock is
  // kept until the new file stands in its place.
  const std::string temp = TempName(env_, host_, "fix");
  SqliteBuilder* b = builder.get();
  b->LeaveFolderUnflushed();
  int16_t status = b->Start(env_, temp, layout(), false);
  int64_t records = 0;
  if (status == kOk) {
    const int16_t read =
        ForEachRow([&](uint32_t pos, std::string_view record, const std::vector<std::string>&) {
          if (record.size() != layout().record_length) {
            ReportDamagedRecord(report, pos);
            status = kIoError;
            return false;
          }
          const int16_t added = b->Add(pos, record);
          if (added == kDuplicateKey) {
            ReportDuplicateKey(report, pos);
          }
          status = added;
          ++records;
          return added == kOk;
        });
    if (status == kOk && read != kOk) {
      ReportUnreadable(report, read);
      status = kIoError;
    }
  }
  // The rebuilt file replaces the old one: the old one is closed first (its
  // log checkpointed into it and removed) and its companions go before the
  // rename, so the new file is never paired with the old file's log.
  if (status == kOk) status = b->Commit(counter);
  if (status == kOk) {
    CloseDatabase();
    RemoveCompanions(vfs_, host_);
    const bool renamed =
        vfs_ != nullptr ? vfs_->Rename(temp, host_) : ::rename(temp.c_str(), host_.c_str()) == 0;
    if (!renamed) status = kIoError;
  }
  // Every name of the repair goes before the folder's last flush, or a
  // power cut could bring one back beside the file.
  Unlink(vfs_, temp);
  ::unlink((temp + "-lck").c_str());
  RemoveCompanions(vfs_, temp);
  if (status == kOk) SyncDirectoryOf(vfs_, host_);
  if (status == kOk) {
    ReportRebuilt(report, records);
  }
  return status;
}

}  // namespace

SqliteStorage::SqliteStorage(Env& env, bool through_env)
    : env_(env), vfs_(through_env ? std::make_unique<EnvVfs>(env) : nullptr) {}

SqliteStorage::~SqliteStorage() = default;

int16_t SqliteStorage::Open(const std::string& name, bool exclusive,
                            std::unique_ptr<StoredFile>* file) {
  last_system_error = 0;
  const int16_t usable = CheckNameLength(name);
  if (usable != kOk) return usable;
  const std::string host = SqliteName(name);
  last_refusal.clear();
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) {
    if (errno == ENOENT && FolderExists(host)) return kFileNotFound;
    return FromPathError(errno);
  }
  // A data file is reached through a link only when the link is the
  // user's own or root's (an administrator's): one another user planted in
  // the shared folder would hand this user's programs a file of the
  // planter's choice. Links among the folders above are the installation's
  // own layout, and SQLite's own companions (-wal, -shm) are never followed.
  if (S_ISLNK(st.st_mode)) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      last_refusal = "it is a symbolic link of another user";
      return kNotADataFile;
    }
    if (::stat(host.c_str(), &st) != 0) return FromPathError(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    last_refusal = "it is not a regular file";
    return kNotADataFile;
  }
  auto opened = std::make_unique<SqliteFile>(env_, vfs_.get(), host);
  const int16_t status = opened->OpenDatabase(exclusive, st.st_size);
  if (status == kOk) *file = std::move(opened);
  return status;
}

int16_t SqliteStorage::Build(const std::string& name, const FileDefinition& layout, bool replace,
                             std::unique_ptr<FileBuilder>* builder) {
  last_system_error = 0;
  const int16_t usable = CheckNameLength(name);
  if (usable != kOk) return usable;
  auto made = std::make_unique<SqliteBuilder>(vfs_.get());
  const int16_t status = made->Start(env_, SqliteName(name), layout, replace);
  if (status == kOk) *builder = std::move(made);
  return status;
}

int SqliteStorage::LastSystemError() { return last_system_error; }

std::string SqliteStorage::LastRefusal() { return last_refusal; }

int64_t SqliteStorage::ExclusiveHolder(const std::string& name) {
  return WriteLockHolder(name + "-lck", kOpenLockByte);
}

int64_t SqliteStorage::OpenHolder(const std::string& name) {
  return LockHolder(name + "-lck", kOpenLockByte, false);
}

}  // namespace zul::rm
