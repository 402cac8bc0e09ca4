// The server's catalog of data files: the table `zul_files`, which keeps
// each file's definition and format beside the file's own table, and the
// names every part of the server storage gives to a file's columns and
// locks.
//
// It promises one reading of the catalog for the open file and the
// builder alike: a file is found only with its definition, its format and
// whether its table is still the one its definition made.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CATALOG_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CATALOG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/server/server_connection.h"

namespace zul::rm::server {

// The format of a file's table and catalog row, kept in the catalog.
inline constexpr int kFormat = 1;
inline constexpr char kCatalog[] =
    "CREATE TABLE IF NOT EXISTS zul_files (name text PRIMARY KEY, format integer NOT NULL, "
    "definition bytea NOT NULL)";

// The column of key `k`: "k0", "k1", ...
std::string KeyColumn(size_t k);

// The advisory-lock pair of a file's table and one of its positions (0:
// the open), each as a signed 32-bit number.
std::string LockArgs(uint32_t oid, uint32_t pos);

// One column of a file's table as the server keeps it: its name, its type
// ("bigint", "bytea" or "other") and whether the server computes a value
// for it (a default or a generation expression; an identity is none).
struct TableColumn {
  std::string name;
  std::string type;
  bool computed = false;
};

// What the catalog says of one file, and whether its table is as made.
struct Catalogued {
  bool found = false;
  int64_t format = 0;
  std::string definition;
  uint32_t oid = 0;  // 0: no table
  std::string sequence;
  std::vector<TableColumn> columns;  // in the table's order
  // What the file's table, or the catalog, carries that the storage never
  // gives them (row security, policies, triggers, rules, inheritance, no
  // plain table), in words; empty when nothing.
  std::string altered;
  std::string catalog_altered;
};

// Why a file's table of `keys` keys, with `columns`, is refused, in words
// ("" when it is the storage's): a column the storage never makes, or one
// the server computes, is something added to it (*added true:
// kServerTableAltered); a column of the storage's missing, of another type
// or out of its place makes it no table of its definition (*added false:
// kNotADataFile).
std::string ColumnsRefusal(const std::vector<TableColumn>& columns, size_t keys, bool* added);

// Whether the catalog and the file's table, as `cat` tells them, are the
// storage's as it made them: kFileNotFound for no file, kNotADataFile for
// no table or one that is not its definition's (with `keys` known, >= 0),
// kServerTableAltered for a catalog or table that carries what the
// storage never gives it, by which the server would answer otherwise than
// the records are (rows hidden by a policy, changed by a trigger or a
// rule, added from another table, read through a view): noted as the
// server's refusal on `c`, naming what was found. The file is never read
// through such a table.
int16_t Judge(Connection& c, const std::string& name, const Catalogued& cat, int64_t keys);

// What a look-up takes besides: nothing, or the open's lock on the
// file's table, shared or exclusive, tried without waiting.
enum class LookUpLock { kNone, kShared, kExclusive };

// The statement that reads what the catalog says of the file `name`, and
// judges its table and the catalog itself, as one row of text, sent with
// Connection::Exec so that it can share a request with other statements:
// the open asks nothing more of the server than it did.
std::string LookUpStatement(Connection& c, const std::string& name, LookUpLock lock);
// Reads the answer of LookUpStatement into *out and, given `locked` (for
// a statement that took a lock), whether the lock was had; kIoError for an
// answer that is not one. The statement always answers one row, so that
// a catalog whose row security hides the file's row is still judged.
int16_t ReadLookUp(const Result& r, Catalogued* out, bool* locked = nullptr);

// Reads what the catalog says of the file `name` into *out (found false
// when it has no such file). A database without a catalog answers
// kFileNotFound (the suite never made a file there), or NoCatalog's.
// What the catalog and the table carry is the open's to judge: a file
// made through an altered catalog is refused at every open of it.
int16_t LookUp(Connection& c, const std::string& name, Catalogued* out);

// Why the session sees no catalog. The server passes over, without a
// word, a schema of the search path that the role may not use: a catalog
// there is out of sight, and the file seems missing. kServerPrivilege,
// with the schema named, when such a schema is there; kFileNotFound
// otherwise (no catalog was ever made). Outside a transaction only.
int16_t NoCatalog(Connection& c);

// Every statement of an open file whose table is `table` (quoted) and
// sequence `sequence` (as a literal), to be prepared in one request: the
// walks up and down each key ("up0", "down0", "each0", ...), "ins",
// "upd", "del", "at", and the record locks "lock" and "unlock".
std::string FileStatements(const FileDefinition& layout, const std::string& table,
                           const std::string& sequence);

}  // namespace zul::rm::server

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CATALOG_H_
