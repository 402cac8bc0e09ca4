// The guard of an office's database on a shared server: what keeps the
// office's members, who all log in as the office's role, from changing how
// the office's tables answer (office_guard.cc).
//
// The storage makes each data file's table as the office's role, so the
// role owns its tables, and an owner may do to a table much that no
// program of the suite ever does: row security and policies, triggers,
// rules, a view in a table's place, functions that a later session's
// search path finds first. Such a change would let one member hide
// records from another's listing, or act in an administrator's later
// session. No right of the server's own takes these from an owner and
// leaves it CREATE TABLE, DROP TABLE and REINDEX, which the storage needs
// (a file made, imported with --replace, copied, repaired). So a
// superuser's event trigger stands in the database: for the office's role
// it lets through only the statements the storage sends, and only plain,
// logged tables that inherit nothing, and refuses everything else with the
// server's words naming the statement. The role cannot drop, alter or
// disable it: event triggers are a superuser's alone, and the trigger's
// function lives in a schema of the superuser's that the role may not use.
//
// What no event trigger sees: the settings a role gives itself (ALTER ROLE
// ... SET, which every role may do for itself) and statements on the
// cluster's own objects. The database is owned by a role no one logs in
// as, so the office's role cannot ALTER DATABASE; its own settings are
// reset by zulinst server-office --again, which says what it found.
#ifndef ZUL_TOOLS_ZULINST_OFFICE_GUARD_H_
#define ZUL_TOOLS_ZULINST_OFFICE_GUARD_H_

#include <string>

namespace zul::zulinst {

// The schema of the guard's function, the superuser's.
inline constexpr char kGuardSchema[] = "zul_guard";

// The statements the storage sends as the office's role, the only ones
// the guard lets through.
inline constexpr char kStorageStatements[] = "CREATE TABLE, CREATE INDEX, DROP TABLE";

// The statements that make the guard for the office's role `role` (a name
// of lower-case letters, digits and _), or make it again as it is made now, in one transaction; to
// run as a superuser in the office's database, once its schema kGuardSchema is known to be a
// superuser's or absent.
std::string GuardStatements(const std::string& role);

// One row: whether the guard for `role` stands as GuardStatements
// makes it now (both its triggers there, enabled always, on a function of
// a superuser's in kGuardSchema, of the same text); readable by any role.
std::string GuardStandsQuery(const std::string& role);

// One row, or none when the schema kGuardSchema is absent: its owner, and
// whether that owner is a superuser.
std::string GuardSchemaQuery();

}  // namespace zul::zulinst

#endif  // ZUL_TOOLS_ZULINST_OFFICE_GUARD_H_
