// The server's catalog of data files (server_catalog.h): what it says of
// one file, read in one exchange.
#include "platform/record_manager/server/server_catalog.h"

#include <charconv>
#include <system_error>

#include "platform/record_manager/status.h"

namespace zul::rm::server {

std::string KeyColumn(size_t k) { return "k" + std::to_string(k); }

std::string LockArgs(uint32_t oid, uint32_t pos) {
  return std::to_string(static_cast<int32_t>(oid)) + ", " +
         std::to_string(static_cast<int32_t>(pos));
}

std::string LookUpStatement(Connection& c, const std::string& name, LookUpLock lock) {
  // The table's oid as the signed 32-bit number LockArgs gives.
  const std::string lock_column =
      lock == LookUpLock::kNone
          ? ""
          : std::string(", CASE WHEN c.oid IS NOT NULL THEN ") +
                (lock == LookUpLock::kExclusive ? "pg_try_advisory_lock("
                                                : "pg_try_advisory_lock_shared(") +
                "(c.oid::bigint - CASE WHEN c.oid::bigint > 2147483647 THEN 4294967296 "
                "ELSE 0 END)::integer, 0) END";
  return "SELECT f.format::text, encode(f.definition, 'hex'), c.oid::text, "
         "  CASE WHEN c.oid IS NOT NULL THEN pg_get_serial_sequence(quote_ident(f.name), 'pos') "
         "END, "
         "  (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 "
         "     AND NOT a.attisdropped)::text, "
         "  (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 "
         "     AND NOT a.attisdropped AND a.atttypid = 'bytea'::regtype)::text" +
         lock_column +
         " FROM zul_files f LEFT JOIN pg_class c ON c.oid = to_regclass(quote_ident(f.name)) "
         "WHERE f.name = " +
         c.Literal(name);
}

namespace {

bool Number(const Result& r, int column, int64_t* value) {
  const std::string text = r.Bytes(0, column);
  const char* end = text.data() + text.size();
  return std::from_chars(text.data(), end, *value).ptr == end && !text.empty();
}

bool Hex(const std::string& text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return false;
    bytes->push_back(static_cast<char>(value));
  }
  return true;
}

}  // namespace

int16_t ReadLookUp(const Result& r, Catalogued* out, bool* locked) {
  *out = Catalogued{};
  if (locked != nullptr) *locked = false;
  if (r.Rows() == 0) return kOk;
  out->found = true;
  int64_t oid = 0;
  if (!Number(r, 0, &out->format) || !Hex(r.Bytes(0, 1), &out->definition)) return kIoError;
  if (!r.Null(0, 2)) {
    if (!Number(r, 2, &oid) || oid <= 0 || oid > 0xFFFFFFFFll) return kIoError;
    out->oid = static_cast<uint32_t>(oid);
  }
  if (!r.Null(0, 3)) out->sequence = r.Bytes(0, 3);
  if (!r.Null(0, 4) && !Number(r, 4, &out->columns)) return kIoError;
  if (!r.Null(0, 5) && !Number(r, 5, &out->bytea_columns)) return kIoError;
  if (locked != nullptr) *locked = !r.Null(0, 6) && r.Bytes(0, 6) == "t";
  return kOk;
}

int16_t LookUp(Connection& c, const std::string& name, Catalogued* out) {
  Result r;
  const int16_t status = c.Exec(LookUpStatement(c, name, LookUpLock::kNone), &r);
  if (status == kNotADataFile) return NoCatalog(c);
  if (status != kOk) return status;
  return ReadLookUp(r, out);
}

int16_t NoCatalog(Connection& c) {
  // The search path as set ("$user", public; each name perhaps quoted),
  // each schema of it that exists and that the role may not use.
  Result r;
  const int16_t status = c.Exec(
      "SELECT n.nspname::text FROM unnest(string_to_array(current_setting('search_path'), ',')) "
      "WITH ORDINALITY AS p (item, at) JOIN pg_namespace n ON n.nspname = CASE WHEN "
      "btrim(p.item, ' \"') = '$user' THEN current_user::text ELSE btrim(p.item, ' \"') END "
      "WHERE NOT has_schema_privilege(n.oid, 'USAGE') ORDER BY p.at LIMIT 1",
      &r);
  // What cannot be asked leaves the file missing, as it seems.
  if (status != kOk || r.Rows() == 0) return kFileNotFound;
  return c.Refused("permission denied for schema " + r.Bytes(0, 0), kServerPrivilege);
}

}  // namespace zul::rm::server
