// server-office's steps inside an office's database (office_steps.h).
#include "tools/zulinst/office_steps.h"

#include <cstdio>

#include "core/text.h"
#include "platform/record_manager/status.h"
#include "tools/zulinst/office_guard.h"

namespace zul::zulinst {

using rm::server::Result;

void Told(const std::string& line) { std::printf("%s\n", ShowControls(line).c_str()); }

bool Tell(const std::string& message) {
  std::fprintf(stderr, "zulinst: %s\n", ShowControls(message).c_str());
  return false;
}

bool AdminSession::Connect(const std::string& conninfo, const std::string& which) {
  std::string error;
  const int16_t status = c_.Connect(conninfo, &error);
  if (status == rm::kOk) return true;
  if (status == rm::kServerLoginRefused) {
    return Tell(which + ": the data server refused the login (status 92): " + error);
  }
  return Tell(which + ": the data server cannot be reached (status 91): " + error);
}

bool AdminSession::Exec(const std::string& sql, const std::string& step, Result* out) {
  Result result;
  if (c_.Exec(sql, &result) == rm::kOk) {
    if (out != nullptr) *out = std::move(result);
    return true;
  }
  // The server's words, without their severity.
  const char* said =
      result.get() == nullptr ? nullptr : PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
  return Tell(step + ": the server refused: " +
              (said != nullptr && *said != '\0' ? std::string(said)
               : shared_->error.empty()         ? std::string("the server gave no reason")
                                                : shared_->error));
}

namespace {

// The guard made by a superuser: in a schema that no one else owns, which
// would let its owner drop the guard's function (a schema of that name made
// by the office's role while it owned the database, say).
bool MakeGuard(AdminSession& in, const Office& office) {
  Result schema;
  if (!in.Exec(GuardSchemaQuery(), "looking up the schema " + std::string(kGuardSchema), &schema)) {
    return false;
  }
  if (schema.Rows() == 1 && schema.Bytes(0, 1) != "t") {
    return Tell("database " + office.name + ": the schema " + kGuardSchema + " is " +
                schema.Bytes(0, 0) +
                "'s, not made by zulinst: the guard was not made; look at what it holds, drop it "
                "(DROP SCHEMA " +
                kGuardSchema + " CASCADE, in the database " + office.name +
                ") and run zulinst server-office " + office.name + " --again");
  }
  if (!in.Exec(GuardStatements(office.name), "making the guard of the database " + office.name)) {
    return false;
  }
  Told("database " + office.name + ": guarded: the role " + office.name +
       " may send only the statements of the suite's storage (" + kStorageStatements +
       ") and make only plain tables; it cannot alter its tables or make policies, triggers, "
       "rules, views or functions");
  return true;
}

// A scope's settings as told: "name=value; name=value".
std::string Settings(const Result& r, const std::string& scope) {
  std::string list;
  for (int i = 0; i < r.Rows(); ++i) {
    if (r.Bytes(i, 0) == scope) list += (list.empty() ? "" : "; ") + r.Bytes(i, 1);
  }
  return list;
}

}  // namespace

bool ShutOfficeDatabase(const std::shared_ptr<rm::server::Shared>& shared,
                        const std::string& conninfo, const Office& office) {
  // Its own session in the office's database, closed before anything could
  // drop the database again.
  AdminSession in(shared);
  if (!in.Connect(conninfo,
                  (office.made_now ? "the new database " : "the database ") + office.name) ||
      !in.Exec("ALTER SCHEMA public OWNER TO " + office.owner +
                   "; REVOKE ALL ON SCHEMA public FROM PUBLIC, " + office.name +
                   "; GRANT USAGE, CREATE ON SCHEMA public TO " + office.name,
               "giving the schema public of " + office.name + " to " + office.owner)) {
    return false;
  }
  Told("database " + office.name + ": schema public owned by " + office.owner + "; " + office.name +
       " may use it and make tables in it, every other role nothing");
  if (office.superuser) return MakeGuard(in, office);
  Result stands;
  if (!in.Exec(GuardStandsQuery(office.name), "looking up the guard of " + office.name, &stands)) {
    return false;
  }
  if (stands.Bytes(0, 0) == "t") {
    Told("database " + office.name + ": guard kept, as a superuser made it");
  } else {
    Tell("database " + office.name +
         ": not guarded: only a superuser makes the guard that keeps the role " + office.name +
         " from altering its tables (an event trigger); run zulinst server-office " + office.name +
         " --again as the cluster's superuser (sudo -u postgres)");
  }
  return true;
}

bool ResetSettings(AdminSession& admin, const Office& office) {
  const std::string name = admin.Literal(office.name);
  const std::string role = "(SELECT oid FROM pg_roles WHERE rolname = " + name + ")";
  const std::string database = "(SELECT oid FROM pg_database WHERE datname = " + name + ")";
  Result r;
  if (!admin.Exec("BEGIN", "resetting the settings of " + office.name) ||
      !admin.Exec("SELECT CASE WHEN s.setdatabase = 0 THEN 'role' WHEN s.setrole = 0 THEN "
                  "'database' ELSE 'role in database' END, c.setting FROM pg_db_role_setting s "
                  "CROSS JOIN LATERAL unnest(s.setconfig) WITH ORDINALITY AS c (setting, n) "
                  "WHERE (s.setdatabase = " +
                      database + " AND s.setrole IN (0, " + role + ")) OR (s.setdatabase = 0 " +
                      "AND s.setrole = " + role + ") ORDER BY s.setdatabase, s.setrole, c.n",
                  "looking up the settings of " + office.name, &r)) {
    admin.connection().Exec("ROLLBACK");
    return false;
  }
  const struct {
    const char* scope;
    std::string reset;
    std::string told;
  } kScopes[] = {
      {"database", "ALTER DATABASE " + office.name + " RESET ALL",
       "database " + office.name + ": its settings reset, which every session in it took: "},
      {"role in database",
       "ALTER ROLE " + office.name + " IN DATABASE " + office.name + " RESET ALL",
       "role " + office.name + ": its settings in the database " + office.name + " reset: "},
      {"role", "ALTER ROLE " + office.name + " RESET ALL",
       "role " + office.name + ": its settings for every database reset: "},
  };
  std::string resets;
  for (const auto& scope : kScopes) {
    if (!Settings(r, scope.scope).empty()) resets += scope.reset + "; ";
  }
  if (!admin.Exec(resets + "COMMIT", "resetting the settings of " + office.name)) {
    admin.connection().Exec("ROLLBACK");
    return false;
  }
  for (const auto& scope : kScopes) {
    const std::string found = Settings(r, scope.scope);
    if (!found.empty()) Told(scope.told + found);
  }
  return true;
}

}  // namespace zul::zulinst
