// server-office's steps inside an office's database (office_steps.h).
#include "tools/zulinst/office_steps.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/record_manager/status.h"
#include "tools/zulinst/office_guard.h"

namespace zul::zulinst {

using rm::server::Result;

// Each line is printed with one newline added, after ShowControls has rendered its control
// characters visibly.
void Told(const std::string& line) { std::printf("%s\n", ShowControls(line).c_str()); }

bool Tell(const std::string& message) {
  std::fprintf(stderr, "zulinst: %s\n", ShowControls(message).c_str());
  return false;
}

// Only rm::kOk counts as connected, and kServerLoginRefused is told as a refused login. Every
// other status is told as a server that cannot be reached, with the error text the connection
// filled in.
bool AdminSession::Connect(const std::string& conninfo, const std::string& which) {
  std::string error;
  const int16_t status = c_.Connect(conninfo, &error);
  if (status == rm::kOk) return true;
  if (status == rm::kServerLoginRefused) {
    return Tell(which + ": the data server refused the login (status 92): " + error);
  }
  return Tell(which + ": the data server cannot be reached (status 91): " + error);
}

// The result is moved into `out` only on success, so on a refusal `out` keeps whatever it held
// before.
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
  // Column 0 is the schema's owner and column 1 a boolean as text. No row means the schema is
  // absent, and the guard statements then make it.
  Result schema;
  if (!in.Exec(GuardSchemaQuery(), "looking up the schema " + std::string(kGuardSchema), &schema)) {
    return false;
  }
  // Only a single row whose flag is anything but "t" stops the run. The message names the owner
  // and how to drop the schema.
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
  // Rows are kept in the query's order, so the values join in the order each scope stored them. An
  // empty result means the scope had no settings; ResetSettings uses this both to choose its RESET
  // statements and to tell them.
  std::string list;
  for (int i = 0; i < r.Rows(); ++i) {
    if (r.Bytes(i, 0) == scope) list += (list.empty() ? "" : "; ") + r.Bytes(i, 1);
  }
  return list;
}

// "nuri 40, puig 40", or `none` when there is no office.
std::string Limits(const std::vector<std::pair<std::string, int>>& offices, const char* none) {
  // Returns `none` only for an empty list. CheckConnections passes "" after appending the office,
  // so that list is never empty there.
  std::string list;
  for (const auto& [name, limit] : offices) {
    list += (list.empty() ? "" : ", ") + name + " " + std::to_string(limit);
  }
  return list.empty() ? none : list;
}

}  // namespace

bool CheckConnections(AdminSession& admin, const OfficeOptions& o) {
  // The office's name is quoted as an SQL literal before both queries splice it in.
  const std::string name = admin.Literal(o.name);
  Result server, offices;
  // reserved_connections is read with missing_ok, giving NULL where the server lacks it, and
  // coalesce turns that into 0. The fourth column is NULL when no role has the office's name.
  if (!admin.Exec("SELECT current_setting('max_connections')::int, "
                  "current_setting('superuser_reserved_connections')::int, "
                  "coalesce(current_setting('reserved_connections', true)::int, 0), "
                  "(SELECT rolconnlimit FROM pg_roles WHERE rolname = " +
                      name + ")",
                  "looking up the server's connections", &server) ||
      !admin.Exec("SELECT r.rolname, r.rolconnlimit FROM pg_roles r JOIN pg_database d ON "
                  "d.datname = r.rolname WHERE r.rolcanlogin AND NOT r.rolsuper AND r.rolname <> " +
                      name +
                      " AND (pg_get_userbyid(d.datdba) = r.rolname || '_owner' OR "
                      "starts_with(coalesce(shobj_description(d.oid, 'pg_database'), ''), "
                      "'zulinst server-office ' || r.rolname || ':')) ORDER BY r.rolname",
                  "looking up the offices' connection limits", &offices)) {
    return false;
  }
  if (server.Rows() != 1) return Tell("the server does not tell its connections");
  const int most = std::stoi(server.Bytes(0, 0));
  const int superusers = std::stoi(server.Bytes(0, 1)), reserved = std::stoi(server.Bytes(0, 2));
  // With max_connections 100, superuser_reserved_connections 3 and no reserved_connections, 97
  // connections are available to offices.
  const int available = most - superusers - reserved;
  // The office's limit before the run (none for a new office) and after.
  const int before = !o.again || server.Null(0, 3) ? 0 : std::stoi(server.Bytes(0, 3));
  // A new office always takes --connections. On --again the old limit is kept unless --connections
  // was given: with 40 before and none given, after is 40.
  const int after = !o.again || o.connections_given ? o.connections : before;
  std::vector<std::pair<std::string, int>> limited;
  int held = 0;
  for (int i = 0; i < offices.Rows(); ++i) {
    const int limit = std::stoi(offices.Bytes(i, 1));
    // An office without a limit is warned about and left out of both `held` and the listed limits.
    if (limit < 0) {
      Tell("connections: the office " + offices.Bytes(i, 0) +
           " has no connection limit: it may take every connection the others leave; give it "
           "one (zulinst server-office " +
           offices.Bytes(i, 0) + " --again --connections N)");
      continue;
    }
    limited.emplace_back(offices.Bytes(i, 0), limit);
    held += limit;
  }
  const std::string server_text =
      "the server takes " + std::to_string(available) + " besides the " +
      std::to_string(superusers) + " kept for superusers" +
      (reserved > 0 ? " and the " + std::to_string(reserved) + " kept for reserved roles" : "") +
      " (max_connections " + std::to_string(most) + ")";
  // A requested limit of -1 skips the overcommit arithmetic altogether and the run goes on.
  if (after < 0) {
    Tell("connections: the role " + o.name +
         " has no connection limit: it may take every connection the other offices leave (" +
         std::to_string(available - held) + ": " + server_text +
         "); give it one with --connections");
    return true;
  }
  const int left = available - held;
  const int total = held + after;
  // A new limit, or one raised, must fit in what the others leave; one
  // kept or lowered never stops the office's mending.
  const bool raising = !o.again || (before >= 0 && after > before);
  // With 97 available, 60 held and 40 asked, the total is 100. A new office is refused with "37
  // left". An office kept at 40 on --again is not refused and is warned at the check below,
  // overcommitted by 3.
  if (total > available && raising) {
    return Tell("connections: a limit of " + std::to_string(after) + " for " + o.name +
                " would overcommit the server: " + server_text +
                ", and the other offices' limits hold " + std::to_string(held) + " of them (" +
                Limits(limited, "none") + "): " +
                (left > 0 ? std::to_string(left) + " left; give --connections " +
                                std::to_string(left) + " or less, "
                          : "none left; ") +
                "lower another office's limit (zulinst server-office NAME --again --connections "
                "N) or raise max_connections; " +
                (o.again ? "nothing was changed" : "nothing was made"));
  }
  // The office is appended only after the refusal check, so that message lists only the other
  // offices.
  limited.emplace_back(o.name, after);
  const std::string told = "connections: the offices' limits (" + Limits(limited, "") +
                           ") add up to " + std::to_string(total) + ": " + server_text;
  if (total > available) {
    Tell(told + ", overcommitted by " + std::to_string(total - available) +
         ": an office may be refused connections while it is under its own limit; lower the "
         "limits (zulinst server-office NAME --again --connections N) or raise max_connections");
  } else {
    Told(told + ", " + std::to_string(available - total) + " left");
  }
  return true;
}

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
  // A superuser's result is MakeGuard's, and the guard lookup below is skipped.
  if (office.superuser) return MakeGuard(in, office);
  Result stands;
  if (!in.Exec(GuardStandsQuery(office.name), "looking up the guard of " + office.name, &stands)) {
    return false;
  }
  // Without a superuser, a missing guard is only told on standard error, and the function still
  // returns true.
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
  // Reading and resetting happen inside one transaction, so the resets cover exactly the settings
  // that were read and told.
  if (!admin.Exec("BEGIN", "resetting the settings of " + office.name) ||
      !admin.Exec("SELECT CASE WHEN s.setdatabase = 0 THEN 'role' WHEN s.setrole = 0 THEN "
                  "'database' ELSE 'role in database' END, c.setting FROM pg_db_role_setting s "
                  "CROSS JOIN LATERAL unnest(s.setconfig) WITH ORDINALITY AS c (setting, n) "
                  "WHERE (s.setdatabase = " +
                      database + " AND s.setrole IN (0, " + role + ")) OR (s.setdatabase = 0 " +
                      "AND s.setrole = " + role + ") ORDER BY s.setdatabase, s.setrole, c.n",
                  "looking up the settings of " + office.name, &r)) {
    // ROLLBACK goes through the raw connection with its result ignored, so the failure already
    // told is not joined by a second message. It ends the open transaction.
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
    // Only scopes that had settings get RESET ALL. When there were none, only COMMIT is sent.
    if (!Settings(r, scope.scope).empty()) resets += scope.reset + "; ";
  }
  if (!admin.Exec(resets + "COMMIT", "resetting the settings of " + office.name)) {
    admin.connection().Exec("ROLLBACK");
    return false;
  }
  // Each scope is told only after the commit succeeded, with the settings it held.
  for (const auto& scope : kScopes) {
    const std::string found = Settings(r, scope.scope);
    if (!found.empty()) Told(scope.told + found);
  }
  return true;
}

}  // namespace zul::zulinst
