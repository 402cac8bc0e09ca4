#include "platform/record_manager/sqlite/sqlite_schema.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/record_manager/sqlite/sqlite_files.h"
#include "platform/record_manager/status.h"
#include "platform/record_manager/storage.h"

namespace zul::rm::sqlite {
namespace {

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

}  // namespace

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

std::string KeyColumns(size_t keys) {
  std::string columns;
  for (size_t k = 0; k < keys; ++k) columns += ", k" + std::to_string(k);
  return columns;
}

std::string InsertSql(size_t keys) {
  std::string values;
  for (size_t k = 0; k < keys; ++k) values += ", ?" + std::to_string(k + 3);
  return "INSERT INTO records(pos, data" + KeyColumns(keys) + ") VALUES(?1, ?2" + values + ")";
}

void BindRow(sqlite3_stmt* stmt, const FileDefinition& layout, uint32_t pos,
             std::string_view record) {
  sqlite3_bind_int64(stmt, 1, pos);
  BindBlob(stmt, 2, record);
  for (size_t k = 0; k < layout.keys.size(); ++k) {
    BindBlob(stmt, static_cast<int>(k + 3), StoredColumn(layout, k, record, pos));
  }
}

bool IsWorkFile(const FileDefinition& layout) { return (layout.file_flags & kFileWork) != 0; }

const char* DurabilityPragmas(const FileDefinition& layout) {
  return IsWorkFile(layout) ? "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;"
                            : "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
}

const char* BuildPragmas(const FileDefinition& layout) {
  return IsWorkFile(layout) ? DurabilityPragmas(layout)
                            : "PRAGMA journal_mode=OFF; PRAGMA synchronous=FULL;";
}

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

void Defend(sqlite3* db) { sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr); }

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

}  // namespace zul::rm::sqlite
