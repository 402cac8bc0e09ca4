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

// What the catalog says of one file, and whether its table is as made.
struct Catalogued {
  bool found = false;
  int64_t format = 0;
  std::string definition;
  uint32_t oid = 0;  // 0: no table
  std::string sequence;
  int64_t columns = 0;
  int64_t bytea_columns = 0;
};

// What a look-up takes besides: nothing, or the open's lock on the
// file's table, shared or exclusive, tried without waiting.
enum class LookUpLock { kNone, kShared, kExclusive };

// The statement that reads what the catalog says of the file `name`, as
// one row of text (none when the catalog has no such file), sent with
// Connection::Exec so that it can share a request with other statements.
std::string LookUpStatement(Connection& c, const std::string& name, LookUpLock lock);
// Reads the answer of LookUpStatement into *out and, given `locked` (for
// a statement that took a lock), whether the lock was had; kIoError for an
// answer that is not one.
int16_t ReadLookUp(const Result& r, Catalogued* out, bool* locked = nullptr);

// Reads what the catalog says of the file `name` into *out (found false
// when it has no such file). A database without a catalog answers
// kFileNotFound (the suite never made a file there), or NoCatalog's.
int16_t LookUp(Connection& c, const std::string& name, Catalogued* out);

// Why the session sees no catalog. The server passes over, without a
// word, a schema of the search path that the role may not use: a catalog
// there is out of sight, and the file seems missing. kServerPrivilege,
// with the schema named, when such a schema is there; kFileNotFound
// otherwise (no catalog was ever made). Outside a transaction only.
int16_t NoCatalog(Connection& c);

}  // namespace zul::rm::server

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SERVER_SERVER_CATALOG_H_
