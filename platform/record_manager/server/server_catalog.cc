// The server's catalog of data files (server_catalog.h): what it says of
// one file, read in one exchange.
#include "platform/record_manager/server/server_catalog.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/record_manager/status.h"

namespace zul::rm::server {

std::string KeyColumn(size_t k) { return "k" + std::to_string(k); }

std::string LockArgs(uint32_t oid, uint32_t pos) {
  return std::to_string(static_cast<int32_t>(oid)) + ", " +
         std::to_string(static_cast<int32_t>(pos));
}

namespace {

// What the relation whose oid `oid` gives carries that the storage never
// gives a table of its own, in words joined with "; ", or NULL when
// nothing: each is a way for the server to answer, or to change, other
// rows than the programs asked for, unseen by them. The names are the
// server's, quoted as in SQL; a name may hold any character, which the
// programs show escaped.
std::string Judged(const std::string& oid) {
  return "(SELECT NULLIF(concat_ws('; ', "
         "CASE WHEN r.relkind <> 'r' THEN 'it is ' || CASE r.relkind WHEN 'v' THEN 'a view' "
         "WHEN 'm' THEN 'a materialized view' WHEN 'p' THEN 'a partitioned table' "
         "WHEN 'f' THEN 'a foreign table' ELSE 'of another kind' END || ', not a plain table' "
         "END, "
         "CASE WHEN r.relrowsecurity THEN 'row-level security is enabled on it' END, "
         "CASE WHEN r.relforcerowsecurity THEN 'row-level security is forced on it' END, "
         "(SELECT 'it has the policy ' || string_agg(quote_ident(p.polname), ', ' "
         "ORDER BY p.polname) FROM pg_policy p WHERE p.polrelid = r.oid HAVING count(*) > 0), "
         // A foreign key's triggers are the server's own, named after
         // nothing a user chose: the constraint is named instead.
         "(SELECT 'it has ' || string_agg(DISTINCT CASE WHEN t.tgisinternal THEN "
         "'the triggers of the constraint ' || quote_ident(coalesce(k.conname, t.tgname)) || "
         "coalesce(' of ' || k.conrelid::regclass::text, '') "
         "ELSE 'the trigger ' || quote_ident(t.tgname) END, ', ') "
         "FROM pg_trigger t LEFT JOIN pg_constraint k ON k.oid = t.tgconstraint "
         "WHERE t.tgrelid = r.oid HAVING count(*) > 0), "
         "(SELECT 'it has the rule ' || string_agg(quote_ident(w.rulename), ', ' "
         "ORDER BY w.rulename) FROM pg_rewrite w WHERE w.ev_class = r.oid "
         "AND w.rulename <> '_RETURN' HAVING count(*) > 0), "
         "(SELECT 'it inherits from ' || string_agg(i.inhparent::regclass::text, ', ' "
         "ORDER BY i.inhseqno) FROM pg_inherits i WHERE i.inhrelid = r.oid HAVING count(*) > 0), "
         "(SELECT 'the rows of ' || string_agg(i.inhrelid::regclass::text, ', ' "
         "ORDER BY i.inhrelid::regclass::text) || ' are inherited into it' FROM pg_inherits i "
         "WHERE i.inhparent = r.oid HAVING count(*) > 0)"
         "), '') FROM pg_class r WHERE r.oid = " +
         oid + ")";
}

}  // namespace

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
  // Every column of the table: its name in hex (a name may hold any
  // character), its type, and whether the server computes its value.
  return "SELECT f.format::text, encode(f.definition, 'hex'), c.oid::text, "
         "  CASE WHEN c.relkind = 'r' AND EXISTS (SELECT FROM pg_attribute a WHERE a.attrelid = "
         "c.oid AND a.attname = 'pos' AND a.attnum > 0 AND NOT a.attisdropped) "
         "THEN pg_get_serial_sequence(quote_ident(f.name), 'pos') END, "
         "  (SELECT string_agg(encode(convert_to(a.attname::text, 'UTF8'), 'hex') || ':' || "
         "CASE WHEN a.atttypid = 'int8'::regtype THEN 'bigint' WHEN a.atttypid = "
         "'bytea'::regtype THEN 'bytea' ELSE 'other' END || CASE WHEN a.atthasdef OR "
         "a.attgenerated <> '' THEN ':computed' ELSE '' END, ',' ORDER BY a.attnum) "
         "FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), " +
         Judged("c.oid") + ", " + Judged("catalog.oid") + lock_column +
         " FROM (SELECT to_regclass('zul_files') AS oid) catalog "
         "LEFT JOIN zul_files f ON f.name = " +
         c.Literal(name) + " LEFT JOIN pg_class c ON c.oid = to_regclass(quote_ident(f.name))";
}

std::string ColumnsRefusal(const std::vector<TableColumn>& columns, size_t keys, bool* added) {
  std::vector<TableColumn> made = {{"pos", "bigint"}, {"data", "bytea"}};
  for (size_t k = 0; k < keys; ++k) made.push_back({KeyColumn(k), "bytea"});
  *added = true;
  for (const TableColumn& column : columns) {
    const bool ours = std::any_of(made.begin(), made.end(),
                                  [&](const TableColumn& m) { return m.name == column.name; });
    if (!ours) return "it has the column \"" + column.name + "\", which no data file's table has";
    if (column.computed) {
      return "the server computes its column \"" + column.name +
             "\" (a default or a generation expression)";
    }
  }
  *added = false;
  for (size_t i = 0; i < made.size(); ++i) {
    if (i >= columns.size()) return "it has no column \"" + made[i].name + "\"";
    if (columns[i].name != made[i].name) {
      return "its column \"" + columns[i].name + "\" stands where \"" + made[i].name + "\" belongs";
    }
    if (columns[i].type != made[i].type) {
      return "its column \"" + made[i].name + "\" is not of type " + made[i].type;
    }
  }
  return "";
}

int16_t Judge(Connection& c, const std::string& name, const Catalogued& cat, int64_t keys) {
  if (!cat.catalog_altered.empty()) {
    return c.Refused("the catalog zul_files: " + cat.catalog_altered, kServerTableAltered);
  }
  if (!cat.found) return kFileNotFound;
  if (cat.oid == 0) return kNotADataFile;
  if (!cat.altered.empty()) {
    return c.Refused("its table \"" + name + "\": " + cat.altered, kServerTableAltered);
  }
  if (cat.sequence.empty()) return kNotADataFile;
  if (keys < 0) return kOk;
  bool added = false;
  const std::string why = ColumnsRefusal(cat.columns, static_cast<size_t>(keys), &added);
  if (why.empty()) return kOk;
  if (added) return c.Refused("its table \"" + name + "\": " + why, kServerTableAltered);
  return kNotADataFile;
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

// The table's columns as LookUpStatement gives them: "HEXNAME:TYPE" or
// "HEXNAME:TYPE:computed", between commas, in the table's order.
bool Columns(const std::string& text, std::vector<TableColumn>* columns) {
  columns->clear();
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    const size_t colon = item.find(':');
    if (colon == std::string::npos) return false;
    TableColumn column;
    if (!Hex(item.substr(0, colon), &column.name)) return false;
    column.type = item.substr(colon + 1);
    if (column.type.ends_with(":computed")) {
      column.computed = true;
      column.type.resize(column.type.size() - 9);
    }
    columns->push_back(std::move(column));
  }
  return true;
}

}  // namespace

int16_t ReadLookUp(const Result& r, Catalogued* out, bool* locked) {
  *out = Catalogued{};
  if (locked != nullptr) *locked = false;
  if (r.Rows() != 1) return kIoError;
  if (!r.Null(0, 6)) out->catalog_altered = r.Bytes(0, 6);
  if (r.Null(0, 0)) return kOk;  // no such file
  out->found = true;
  int64_t oid = 0;
  if (!Number(r, 0, &out->format) || !Hex(r.Bytes(0, 1), &out->definition)) return kIoError;
  if (!r.Null(0, 2)) {
    if (!Number(r, 2, &oid) || oid <= 0 || oid > 0xFFFFFFFFll) return kIoError;
    out->oid = static_cast<uint32_t>(oid);
  }
  if (!r.Null(0, 3)) out->sequence = r.Bytes(0, 3);
  if (!r.Null(0, 4) && !Columns(r.Bytes(0, 4), &out->columns)) return kIoError;
  if (!r.Null(0, 5)) out->altered = r.Bytes(0, 5);
  if (locked != nullptr) *locked = !r.Null(0, 7) && r.Bytes(0, 7) == "t";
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

// Every statement of a file, to be prepared in one request (see
// server_catalog.h).
std::string FileStatements(const FileDefinition& layout, const std::string& table,
                           const std::string& sequence) {
  const size_t keys = layout.keys.size();
  std::string prepare;
  std::string parameter_types = "bytea";
  std::string computed;
  std::string sets;
  std::string columns;
  for (size_t k = 0; k < keys; ++k) {
    const std::string c = KeyColumn(k);
    for (const bool up : {true, false}) {
      prepare += "PREPARE " + std::string(up ? "up" : "down") + std::to_string(k) +
                 " (bytea, integer) AS SELECT pos, data, " + c + " FROM " + table + " WHERE " + c +
                 (up ? " >= $1" : " < $1") + " ORDER BY " + c + (up ? "" : " DESC") + " LIMIT $2;";
    }
    // "up" of one row from each bound of an array, in the array's order.
    prepare += "PREPARE each" + std::to_string(k) + " (bytea[]) AS SELECT b.i, t.pos, t.data, t." +
               c +
               " FROM unnest($1) WITH ORDINALITY AS b (v, i) CROSS JOIN LATERAL (SELECT pos, "
               "data, " +
               c + " FROM " + table + " WHERE " + c + " >= b.v ORDER BY " + c +
               " LIMIT 1) t ORDER BY b.i;";
    parameter_types += ", bytea";
    columns += ", " + c;
    computed += ", $" + std::to_string(k + 2);
    if (layout.keys[k].Duplicates()) {
      computed += " || decode(lpad(to_hex(n.p), 8, '0'), 'hex')";
    }
    sets += ", " + c + " = $" + std::to_string(k + 3);
  }
  prepare += "PREPARE ins (" + parameter_types + ") AS INSERT INTO " + table + " (pos, data" +
             columns + ") SELECT n.p, $1" + computed + " FROM (SELECT nextval(" + sequence +
             "::regclass) AS p) n RETURNING pos;";
  prepare += "PREPARE upd (bigint, " + parameter_types + ") AS UPDATE " + table + " SET data = $2" +
             sets + " WHERE pos = $1;";
  prepare += "PREPARE del (bigint) AS DELETE FROM " + table + " WHERE pos = $1;";
  prepare += "PREPARE at (bigint) AS SELECT data FROM " + table + " WHERE pos = $1;";
  prepare += "PREPARE lock (integer, integer) AS SELECT pg_try_advisory_lock($1, $2);";
  prepare += "PREPARE unlock (integer, integer) AS SELECT pg_advisory_unlock($1, $2);";
  return prepare;
}

}  // namespace zul::rm::server
