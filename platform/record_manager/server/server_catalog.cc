// The server's catalog of data files (server_catalog.h): what it says of
// one file, read in one exchange.
#include "platform/record_manager/server/server_catalog.h"

#include "platform/record_manager/status.h"

namespace zul::rm::server {

std::string KeyColumn(size_t k) { return "k" + std::to_string(k); }

std::string LockArgs(uint32_t oid, uint32_t pos) {
  return std::to_string(static_cast<int32_t>(oid)) + ", " +
         std::to_string(static_cast<int32_t>(pos));
}

int16_t LookUp(Connection& c, const std::string& name, Catalogued* out) {
  Result r;
  const int16_t status = c.Run(
      "", Params().Text(name), &r,
      "SELECT f.format, f.definition, c.oid, "
      "  CASE WHEN c.oid IS NOT NULL THEN pg_get_serial_sequence(quote_ident(f.name), 'pos') END, "
      "  (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 "
      "     AND NOT a.attisdropped), "
      "  (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 "
      "     AND NOT a.attisdropped AND a.atttypid = 'bytea'::regtype) "
      "FROM zul_files f LEFT JOIN pg_class c ON c.oid = to_regclass(quote_ident(f.name)) "
      "WHERE f.name = $1");
  // No catalog at all: a database the suite never used holds no file.
  if (status == kNotADataFile) return kFileNotFound;
  if (status != kOk) return status;
  *out = Catalogued{};
  if (r.Rows() == 0) return kOk;
  out->found = true;
  out->format = r.Integer(0, 0);
  out->definition = r.Bytes(0, 1);
  if (!r.Null(0, 2)) out->oid = static_cast<uint32_t>(r.Integer(0, 2));
  if (!r.Null(0, 3)) out->sequence = r.Bytes(0, 3);
  if (!r.Null(0, 4)) out->columns = r.Integer(0, 4);
  if (!r.Null(0, 5)) out->bytea_columns = r.Integer(0, 5);
  return kOk;
}

}  // namespace zul::rm::server
