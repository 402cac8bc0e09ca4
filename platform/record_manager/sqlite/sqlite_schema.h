// What a local data file is inside: its SQLite schema, its format number,
// the statements and settings every connection to it uses, and what
// SQLite's answers mean as statuses (status.h).
//
// A file is a table `meta` (the file's definition, file_definition.h, and
// its format number) and a table `records`: one row per record with its
// position, its bytes, and one column per key (StoredColumn) with a unique
// index each; positions come from an AUTOINCREMENT counter. It promises:
// WriteSchema makes exactly what CheckSchema accepts, and CheckSchema
// accepts nothing else (it reads the schema as rows, running none of it);
// a work file (kFileWork) is neither journalled on disk nor flushed, every
// other file keeps a write-ahead log flushed at each commit.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_SCHEMA_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_SCHEMA_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/record_manager/file_definition.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zul::rm::sqlite {

// The format number a data file's `meta` table holds.
inline constexpr int64_t kFormat = 1;

int16_t FromSqlite(int rc);

// The status of `rc` from `db`: a write or read the system refused tells
// its own reason where the status would otherwise be a damaged file or a
// full disk. SQLite answers a file grown past the process's size limit
// (ulimit -f, EFBIG) as an I/O error, or as a full disk when the write came
// short, and an allocation the system refused as either.
int16_t FromDb(sqlite3* db, int rc);

std::string ColumnBlob(sqlite3_stmt* stmt, int column);
void BindBlob(sqlite3_stmt* stmt, int index, std::string_view value);

// ", k0, k1, ..." for `keys` key columns.
std::string KeyColumns(size_t keys);

// INSERT INTO records(pos, data, k0, ...) VALUES(?1, ?2, ?3, ...)
std::string InsertSql(size_t keys);

// Binds a record's row (position, bytes, every key's column) to an insert
// or update whose parameters are ?1 pos, ?2 data, ?3... the keys.
void BindRow(sqlite3_stmt* stmt, const FileDefinition& layout, uint32_t pos,
             std::string_view record);

bool IsWorkFile(const FileDefinition& layout);

// How a file keeps its changes. A work file has no journal and is never
// flushed: it lives for one run of one terminal (see sqlite_storage.h).
const char* DurabilityPragmas(const FileDefinition& layout);

// How a new file is built under its temporary name: flushed at its commit
// but without a log, whose first flush would flush the folder too and so
// make the temporary name outlive a power cut. The file is the builder's
// alone, and a build that fails is thrown away whole.
const char* BuildPragmas(const FileDefinition& layout);

// Makes an empty data file of `layout` in the new database `db`, inside a
// transaction that it leaves open for the caller to fill and commit.
int WriteSchema(sqlite3* db, const FileDefinition& layout);

// What a file of the folder shared by a group may make a connection do:
// SQL that damages a file on purpose, a schema's functions, views and
// triggers, other databases and extensions are off, and every text,
// statement and expression is kept to sizes far above what a data file of
// ours needs. A schema that asks for more is refused as it is read.
void Harden(sqlite3* db);

// Refuses SQL that could damage the file on purpose. Set once the
// connection's journal is chosen: a new file is built without one.
void Defend(sqlite3* db);

// kOk when the schema of `db` holds what WriteSchema makes and nothing
// else, *keys receiving the number of key columns of its records; else
// kNotADataFile with *why, or the status of a schema that cannot be read.
// The schema is read as rows: nothing of it is run.
int16_t CheckSchema(sqlite3* db, size_t* keys, std::string* why);

// Sets the AUTOINCREMENT counter of a database being made, in its open
// transaction, so that no position up to `counter` is ever given.
int SetCounter(sqlite3* db, int64_t counter);

}  // namespace zul::rm::sqlite

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_SCHEMA_H_
