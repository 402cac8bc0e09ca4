// zulinst server-office NAME --server CONNINFO: an office's role and
// database on a database server, each step checked and told.
//
// The role logs in and does nothing else: no superuser, no new roles or
// databases, no replication, and a connection limit that an office's
// terminals stay under (each program holds one connection per shared file
// it has open). Its password is 24 random letters and digits (some 143
// bits) that never reach the server: the server is given a SCRAM-SHA-256
// verifier made here, so neither the network nor the server's log ever
// holds the password itself. The database is the role's, made from
// template0 in UTF8 with the C locale, which every cluster can make (the
// suite's server files hold bytes and ASCII names only). No other role may
// connect to it or make temporary tables in it: by default every role of
// a cluster may connect to every database. Its schema public is the
// role's, and no other role may use it.
//
// A role or database of that name that exists already is refused before
// anything is made: it may be another office's, and a new password would
// lock that office out. With --again, an office made before (its role, and
// its database owned by that role) gets its role's rights and its
// database's and schema's grants made so again, its password and its data
// untouched. A step that fails undoes the steps before it (the database
// dropped, the administrator's borrowed membership given back, the role
// dropped); when the undoing fails too, the run names what stays.
//
// At the end it prints what the administrator adds by hand, each after a
// comment line so that it can be picked out of the output with grep: the
// pg_hba.conf line, the password-file line of the office's users, and
// Servidor for the office's Nuri.ini. The password is shown only there.
#include "tools/zulinst/server_office.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/text.h"
#include "platform/os/posix_env.h"
#include "platform/record_manager/server/server_client.h"
#include "platform/record_manager/server/server_connection.h"
#include "platform/record_manager/server/server_setting.h"
#include "platform/record_manager/status.h"

namespace zul::zulinst {

const char kServerOfficeSynopsis[] =
    "       zulinst server-office NAME --server CONNINFO [--clients CIDR]\n"
    "                                  [--host HOST] [--connections N] [--again]\n";
const char kServerOfficeUsage[] =
    "server-office makes an office's role NAME and database NAME on a database\n"
    "    server, run as the cluster's administrator (sudo -u postgres, or a role\n"
    "    with CREATEROLE and CREATEDB): the role logs in and nothing more, with\n"
    "    a random password the server gets only as a SCRAM-SHA-256 verifier;\n"
    "    the database is the role's, and no other role may connect to it or use\n"
    "    its schema public. An existing role or database of that name is\n"
    "    refused; a step that fails undoes the ones before. It prints the\n"
    "    pg_hba.conf line, the password-file line and Servidor to set. NAME:\n"
    "    lower-case letters, digits and _, a letter first, at most 40.\n"
    "      --server CONNINFO     how the administrator reaches the server, as\n"
    "                            Servidor is written (host=/var/run/postgresql)\n"
    "                            (required)\n"
    "      --clients CIDR        the addresses of the office's machines, for\n"
    "                            pg_hba.conf (192.168.1.0/24; samenet when not\n"
    "                            given)\n"
    "      --host HOST           the server's name as the office's machines\n"
    "                            reach it (several between commas); the hosts\n"
    "                            of --server when they are names or addresses,\n"
    "                            else this machine's name\n"
    "      --connections N       the role's connection limit, 1 to 10000 (40)\n"
    "      --again               an office made before: its role's rights and its\n"
    "                            database's grants made so again, its password\n"
    "                            and data untouched\n";

namespace {

using rm::server::Connection;
using rm::server::Result;
using rm::server::ServerParameter;

constexpr size_t kMaxNameLength = 40;
constexpr size_t kPasswordLength = 24;
constexpr int kDefaultConnections = 40;
// Making a database copies template0 and flushes it: longer than any call
// of the programs may take on a busy server, so the administrator's calls
// have a limit of their own.
constexpr int kAdministratorCallMillis = 60000;

struct OfficeOptions {
  std::string name;
  std::string server;
  std::vector<ServerParameter> parameters;  // --server, parsed
  std::string clients = "samenet";
  std::string host;  // --host as given; "" when not given
  int connections = kDefaultConnections;
  bool connections_given = false;
  bool again = false;  // an office made before, its grants mended
};

int BadUsage(const std::string& message) { return CommandLineError("zulinst", message); }

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A name every statement can hold without quotes, the same for the role,
// the database and the password file; "pg_" is the server's own.
bool OfficeName(const std::string& name, std::string* reason) {
  const bool fits = !name.empty() && name.size() <= kMaxNameLength && IsLower(name[0]) &&
                    std::all_of(name.begin(), name.end(),
                                [](char c) { return IsLower(c) || IsDigit(c) || c == '_'; });
  if (!fits) {
    *reason = "\"" + name +
              "\": an office's name is lower-case letters, digits and _, a letter first, at "
              "most " +
              std::to_string(kMaxNameLength) + " characters";
    return false;
  }
  if (name.starts_with("pg_") || name == "public" || name == "none") {
    *reason = "\"" + name + "\": a name the server keeps for itself";
    return false;
  }
  return true;
}

// "samenet", "samehost", or an address with its mask length, as
// pg_hba.conf takes them.
bool Clients(const std::string& text, std::string* reason) {
  if (text == "samenet" || text == "samehost") return true;
  const size_t slash = text.find('/');
  *reason = "--clients \"" + text +
            "\": not an address with its mask length (192.168.1.0/24), samenet or samehost";
  if (slash == std::string::npos || slash + 1 >= text.size() || text.size() - slash > 4) {
    return false;
  }
  const std::string address = text.substr(0, slash), bits = text.substr(slash + 1);
  if (!std::all_of(bits.begin(), bits.end(), IsDigit)) return false;
  unsigned char buffer[16];
  const bool v4 = ::inet_pton(AF_INET, address.c_str(), buffer) == 1;
  const bool v6 = !v4 && ::inet_pton(AF_INET6, address.c_str(), buffer) == 1;
  return (v4 && std::stoi(bits) <= 32) || (v6 && std::stoi(bits) <= 128);
}

// Host names or addresses between commas, as Servidor and the password
// file hold them.
bool Hosts(const std::string& text, std::string* reason) {
  *reason = "--host \"" + text + "\": not a host's name or address (several between commas)";
  if (text.empty() || text.front() == ',' || text.back() == ',' ||
      text.find(",,") != std::string::npos) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return IsLower(c) || IsDigit(c) || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == ':' ||
           c == ',';
  });
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    items.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

std::string Parameter(const OfficeOptions& o, std::string_view keyword) {
  for (const ServerParameter& p : o.parameters) {
    if (p.first == keyword) return p.second;
  }
  return "";
}

// The command line; 0 when it can be used, else the exit status after
// telling why.
int ParseOffice(const std::vector<std::string>& args, OfficeOptions* o) {
  bool has_name = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--again") {
      o->again = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      if (arg != "--server" && arg != "--clients" && arg != "--host" && arg != "--connections") {
        return BadUsage(UnknownArgument(arg) + " for zulinst server-office");
      }
      if (i + 1 >= args.size()) return BadUsage(arg + " needs a value");
      const std::string& value = args[++i];
      std::string reason;
      if (arg == "--server") {
        o->server = value;
        if (!rm::server::ParseServerSetting(value, &o->parameters, &reason)) {
          return BadUsage("--server: " + reason);
        }
      } else if (arg == "--clients") {
        if (!Clients(value, &reason)) return BadUsage(reason);
        o->clients = value;
      } else if (arg == "--host") {
        if (!Hosts(value, &reason)) return BadUsage(reason);
        o->host = value;
      } else {
        const bool digits =
            !value.empty() && value.size() <= 5 && std::all_of(value.begin(), value.end(), IsDigit);
        if (!digits || std::stoi(value) < 1 || std::stoi(value) > 10000) {
          return BadUsage("--connections \"" + value + "\": not a number from 1 to 10000");
        }
        o->connections = std::stoi(value);
        o->connections_given = true;
      }
    } else if (!has_name) {
      std::string reason;
      if (!OfficeName(arg, &reason)) return BadUsage(reason);
      o->name = arg;
      has_name = true;
    } else {
      return BadUsage("\"" + arg + "\": one office only");
    }
  }
  if (!has_name) return BadUsage("zulinst server-office needs the office's name");
  if (o->server.empty()) {
    return BadUsage("zulinst server-office needs --server, how to reach the server");
  }
  return 0;
}

// What the office's machines name the server: --host, else the hosts of
// --server when each is a name or an address (not a socket's folder),
// else this machine's name.
std::vector<std::string> OfficeHosts(const OfficeOptions& o) {
  if (!o.host.empty()) return Split(o.host);
  const std::string hosts = Parameter(o, "host");
  if (!hosts.empty()) {
    const std::vector<std::string> list = Split(hosts);
    std::string ignored;
    if (std::all_of(list.begin(), list.end(),
                    [&](const std::string& h) { return !h.empty() && Hosts(h, &ignored); })) {
      return list;
    }
  }
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {"localhost"};
  return {name};
}

// The port of each host: one per host, or one for all, as Servidor takes
// them; when --server names none, the port the administrator reached the
// server on (the environment's PGPORT, or 5432).
std::vector<std::string> OfficePorts(const OfficeOptions& o, size_t hosts,
                                     const std::string& connected) {
  const std::string ports = Parameter(o, "port");
  std::vector<std::string> list =
      !ports.empty() ? Split(ports)
                     : std::vector<std::string>{connected.empty() ? "5432" : connected};
  if (list.size() != hosts) list.assign(hosts, list.front());
  return list;
}

// A password-file field: ":" and "\" are escaped there.
std::string PassFileField(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Letters and digits from the system's random source, each equally likely;
// false when the source cannot be read.
bool RandomPassword(std::string* password) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kSize = sizeof kAlphabet - 1;
  password->clear();
  while (password->size() < kPasswordLength) {
    unsigned char bytes[64];
    const ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n && password->size() < kPasswordLength; ++i) {
      // Bytes beyond the last whole round of the alphabet would favour its
      // first letters.
      if (bytes[i] < 256 / kSize * kSize) *password += kAlphabet[bytes[i] % kSize];
    }
  }
  return true;
}

void Told(const std::string& line) { std::printf("%s\n", ShowControls(line).c_str()); }

bool Tell(const std::string& message) {
  std::fprintf(stderr, "zulinst: %s\n", ShowControls(message).c_str());
  return false;
}

// The server's words for a statement it refused, without their severity.
std::string Refusal(const Result& result, const std::shared_ptr<rm::server::Shared>& shared) {
  const char* said =
      result.get() == nullptr ? nullptr : PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
  if (said != nullptr && *said != '\0') return said;
  return shared->error.empty() ? "the server gave no reason" : shared->error;
}

// One run: the connections, what was made so far, and its undoing.
class OfficeMaker {
 public:
  explicit OfficeMaker(const OfficeOptions& o) : o_(o) {
    shared_->env = &env_;
    shared_->limits.call_millis = kAdministratorCallMillis;
    shared_->notice = [](const std::string& line) {
      std::fprintf(stderr, "zulinst: server: %s\n", ShowControls(line).c_str());
    };
  }

  int Run();

 private:
  bool Connect(Connection& c, const std::string& conninfo, const std::string& which);
  bool Exec(Connection& c, const std::string& sql, const std::string& step, Result* out = nullptr);
  bool CheckAdministrator();
  bool MakeRole(const std::string& password);
  bool MendRole();
  bool BorrowMembership();
  bool MakeDatabase();
  bool ShutDatabase();
  bool ShutSchema();
  bool GiveBackMembership();
  void Undo();
  void PrintLines(const std::string& password) const;

  const OfficeOptions& o_;
  PosixEnv env_;
  std::shared_ptr<rm::server::Shared> shared_ = std::make_shared<rm::server::Shared>();
  Connection admin_{shared_};
  std::string administrator_;  // the role the administrator logged in as
  std::string port_;           // the port the administrator reached
  bool superuser_ = false;
  bool was_member_ = false;  // a member of the office's role before the run
  std::string owner_;        // the database's owner, when it exists
  // What stands on the server so far, undone in the reverse order.
  bool role_made_ = false;
  bool member_ = false;  // the administrator was made a member of the role
  bool database_made_ = false;
};

bool OfficeMaker::Connect(Connection& c, const std::string& conninfo, const std::string& which) {
  std::string error;
  const int16_t status = c.Connect(conninfo, &error);
  if (status == rm::kOk) return true;
  if (status == rm::kServerLoginRefused) {
    return Tell(which + ": the data server refused the login (status 92): " + error);
  }
  return Tell(which + ": the data server cannot be reached (status 91): " + error);
}

bool OfficeMaker::Exec(Connection& c, const std::string& sql, const std::string& step,
                       Result* out) {
  Result result;
  if (c.Exec(sql, &result) == rm::kOk) {
    if (out != nullptr) *out = std::move(result);
    return true;
  }
  return Tell(step + ": the server refused: " + Refusal(result, shared_));
}

// The administrator may make roles and databases, and neither of the
// office's names is taken. Nothing is made before this.
bool OfficeMaker::CheckAdministrator() {
  Result r;
  const std::string name = admin_.Literal(o_.name);
  if (!Exec(admin_,
            "SELECT current_user, r.rolsuper, r.rolcreaterole, r.rolcreatedb, "
            "EXISTS (SELECT 1 FROM pg_roles WHERE rolname = " +
                name + "), EXISTS (SELECT 1 FROM pg_database WHERE datname = " + name +
                "), (SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = " + name +
                "), EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles o ON o.oid = m.roleid "
                "WHERE o.rolname = " +
                name + " AND m.member = r.oid) FROM pg_roles r WHERE r.rolname = current_user",
            "looking up the administrator's rights", &r)) {
    return false;
  }
  if (r.Rows() != 1) return Tell("the server does not tell the administrator's rights");
  administrator_ = r.Bytes(0, 0);
  superuser_ = r.Bytes(0, 1) == "t";
  const bool create_role = r.Bytes(0, 2) == "t", create_database = r.Bytes(0, 3) == "t";
  if (!superuser_ && (!create_role || !create_database)) {
    return Tell("the role " + administrator_ + " may not make " +
                (create_role       ? "databases (it lacks CREATEDB)"
                 : create_database ? "roles (it lacks CREATEROLE)"
                                   : "roles or databases (it lacks CREATEROLE and "
                                     "CREATEDB)") +
                ": run it as the cluster's administrator (sudo -u postgres zulinst "
                "server-office ...) or as a role with CREATEROLE and CREATEDB; nothing was made");
  }
  const bool role = r.Bytes(0, 4) == "t", database = r.Bytes(0, 5) == "t";
  owner_ = r.Null(0, 6) ? "" : r.Bytes(0, 6);
  was_member_ = r.Bytes(0, 7) == "t";
  if (o_.again) {
    if (role && database && owner_ == o_.name) return true;
    return Tell((!role       ? "no role named " + o_.name
                 : !database ? "no database named " + o_.name
                             : "the database " + o_.name + " belongs to " + owner_ +
                                   ", not to the role " + o_.name) +
                " on the server: --again mends an office made before; nothing was changed");
  }
  if (role || database) {
    return Tell(std::string(role && database ? "a role and a database"
                            : role           ? "a role"
                                             : "a database") +
                " named " + o_.name + " exist" + (role && database ? "" : "s") +
                " already on the server, maybe another office's: nothing was changed; choose "
                "another name, --again to mend an office made before, or drop what is there "
                "first");
  }
  return true;
}

bool OfficeMaker::MakeRole(const std::string& password) {
  // The verifier is made here, so that the password never travels.
  char* verifier =
      PQencryptPasswordConn(admin_.get(), password.c_str(), o_.name.c_str(), "scram-sha-256");
  if (verifier == nullptr) {
    return Tell("the password's verifier cannot be made: " +
                std::string(PQerrorMessage(admin_.get())) + "; nothing was made");
  }
  const std::string literal = admin_.Literal(verifier);
  PQfreemem(verifier);
  if (!Exec(admin_,
            "CREATE ROLE " + o_.name +
                " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS INHERIT "
                "CONNECTION LIMIT " +
                std::to_string(o_.connections) + " PASSWORD " + literal,
            "making the role " + o_.name)) {
    return false;
  }
  role_made_ = true;
  Told("role " + o_.name + " made: it logs in and nothing more, at most " +
       std::to_string(o_.connections) +
       " connections at once, its password set as a SCRAM-SHA-256 verifier");
  return BorrowMembership();
}

// A database is given to a role, and its grants and schema changed, only
// by a member of the role: an administrator who is no superuser, nor a
// member already, borrows the membership until the end.
bool OfficeMaker::BorrowMembership() {
  if (superuser_ || was_member_) return true;
  if (!Exec(admin_, "GRANT " + o_.name + " TO " + admin_.Identifier(administrator_),
            "making " + administrator_ + " a member of " + o_.name + " for the run")) {
    return false;
  }
  member_ = true;
  return true;
}

// The rights of an office's role made again; its password kept. Only
// what differs is changed: the server lets only a superuser name some of
// them at all (SUPERUSER, REPLICATION, BYPASSRLS), even unchanged.
bool OfficeMaker::MendRole() {
  Result r;
  if (!Exec(admin_,
            "SELECT rolcanlogin, rolsuper, rolcreatedb, rolcreaterole, rolreplication, "
            "rolbypassrls, rolconnlimit FROM pg_roles WHERE rolname = " +
                admin_.Literal(o_.name),
            "looking up the role " + o_.name, &r)) {
    return false;
  }
  if (r.Rows() != 1) return Tell("the server no longer has the role " + o_.name);
  const struct {
    int column;
    bool wanted;
    const char* clause;
  } kRights[] = {{0, true, " LOGIN"},          {1, false, " NOSUPERUSER"},
                 {2, false, " NOCREATEDB"},    {3, false, " NOCREATEROLE"},
                 {4, false, " NOREPLICATION"}, {5, false, " NOBYPASSRLS"}};
  std::string clauses;
  for (const auto& right : kRights) {
    if ((r.Bytes(0, right.column) == "t") != right.wanted) clauses += right.clause;
  }
  const std::string limit = std::to_string(o_.connections);
  if (o_.connections_given && r.Bytes(0, 6) != limit) clauses += " CONNECTION LIMIT " + limit;
  if (!clauses.empty() &&
      !Exec(admin_, "ALTER ROLE " + o_.name + clauses, "mending the role " + o_.name)) {
    return false;
  }
  Told("role " + o_.name + " kept, its password unchanged: it logs in and nothing more" +
       (clauses.empty() ? " (as it was)" : " (mended:" + clauses + ")"));
  return true;
}

bool OfficeMaker::MakeDatabase() {
  if (!Exec(admin_,
            "CREATE DATABASE " + o_.name + " OWNER " + o_.name +
                " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'",
            "making the database " + o_.name)) {
    return false;
  }
  database_made_ = true;
  Told("database " + o_.name + " made, owned by " + o_.name + " (UTF8, from template0)");
  return true;
}

bool OfficeMaker::ShutDatabase() {
  if (!Exec(admin_,
            "REVOKE CONNECT, TEMPORARY ON DATABASE " + o_.name +
                " FROM PUBLIC; GRANT CONNECT ON "
                "DATABASE " +
                o_.name + " TO " + o_.name,
            "taking the database " + o_.name + " from the other roles")) {
    return false;
  }
  Told("database " + o_.name +
       ": CONNECT and TEMPORARY taken from every other role, CONNECT "
       "granted to " +
       o_.name);
  return true;
}

bool OfficeMaker::ShutSchema() {
  // Its own session in the new database, closed before anything could
  // drop the database again.
  Connection office(shared_);
  if (!Connect(office, o_.server + " dbname=" + o_.name, "the new database " + o_.name) ||
      !Exec(office,
            "ALTER SCHEMA public OWNER TO " + o_.name + "; REVOKE ALL ON SCHEMA public FROM PUBLIC",
            "giving the schema public of " + o_.name + " to " + o_.name)) {
    return false;
  }
  Told("database " + o_.name + ": schema public owned by " + o_.name +
       ", every right on it taken from the other roles");
  return true;
}

bool OfficeMaker::GiveBackMembership() {
  if (!member_) return true;
  if (!Exec(admin_, "REVOKE " + o_.name + " FROM " + admin_.Identifier(administrator_),
            "giving back " + administrator_ + "'s membership of " + o_.name)) {
    return false;
  }
  member_ = false;
  return true;
}

// Undoes what was made, the last first; names what stays when the server
// refuses or is gone.
void OfficeMaker::Undo() {
  std::vector<std::string> stays;
  if (database_made_ &&
      !Exec(admin_, "DROP DATABASE " + o_.name, "dropping the database " + o_.name + " again")) {
    stays.push_back("the database " + o_.name + " (DROP DATABASE " + o_.name + ")");
  }
  if (member_ && !GiveBackMembership()) {
    stays.push_back(administrator_ + "'s membership of " + o_.name + " (REVOKE " + o_.name +
                    " FROM " + administrator_ + ")");
  }
  if (role_made_ &&
      !Exec(admin_, "DROP ROLE " + o_.name, "dropping the role " + o_.name + " again")) {
    stays.push_back("the role " + o_.name + " (DROP ROLE " + o_.name + ")");
  }
  if (!role_made_) {
    Tell(o_.again ? "the office's password and data are as they were; its rights may be mended "
                    "in part: run it again once the cause is mended"
                  : "nothing was made");
    return;
  }
  if (stays.empty()) {
    Tell("what was made is undone: the server holds no role or database " + o_.name);
    return;
  }
  std::string list;
  for (size_t i = 0; i < stays.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == stays.size() ? " and " : ", ") + stays[i];
  }
  Tell("left on the server, to remove by hand: " + list);
}

void OfficeMaker::PrintLines(const std::string& password) const {
  const std::vector<std::string> hosts = OfficeHosts(o_);
  const std::vector<std::string> ports = OfficePorts(o_, hosts.size(), port_);
  Told("# pg_hba.conf of the server, before any line that matches all (then reload the server):");
  Told("host " + o_.name + " " + o_.name + " " + o_.clients + " scram-sha-256");
  if (password.empty()) {
    Told(
        "# the password file ~/.pgpass of each of the office's users: its line stays, the "
        "password is unchanged");
  } else {
    Told(
        "# the password file ~/.pgpass (mode 600) of each of the office's users; the password is "
        "shown only now:");
  }
  for (size_t i = 0; i < hosts.size() && !password.empty(); ++i) {
    Told(PassFileField(hosts[i]) + ":" + ports[i] + ":" + o_.name + ":" + o_.name + ":" + password);
  }
  Told("# the office's Nuri.ini, section [Dades]:");
  std::string host_list, port_list;
  for (size_t i = 0; i < hosts.size(); ++i) {
    host_list += (i == 0 ? "" : ",") + hosts[i];
    port_list += (i == 0 ? "" : ",") + ports[i];
  }
  Told("Servidor=host=" + host_list + " port=" + port_list + " dbname=" + o_.name +
       " user=" + o_.name + (hosts.size() > 1 ? " target_session_attrs=read-write" : ""));
}

int OfficeMaker::Run() {
  std::string password;
  if (!RandomPassword(&password)) {
    Tell("the system's random source cannot be read; nothing was made");
    return 1;
  }
  if (!Connect(admin_, o_.server, "--server")) {
    Tell("nothing was made");
    return 1;
  }
  if (const char* port = PQport(admin_.get()); port != nullptr) port_ = port;
  if (!CheckAdministrator()) return 1;
  const bool made =
      o_.again ? MendRole() && BorrowMembership() : MakeRole(password) && MakeDatabase();
  if (!made || !ShutDatabase() || !ShutSchema() || !GiveBackMembership()) {
    Undo();
    return 1;
  }
  PrintLines(o_.again ? "" : password);
  return 0;
}

}  // namespace

int ServerOffice(const std::vector<std::string>& args) {
  OfficeOptions options;
  if (const int refused = ParseOffice(args, &options)) return refused;
  std::string error;
  if (!rm::LoadServerClient(&error)) {
    Tell(error + "; nothing was made");
    return 1;
  }
  return OfficeMaker(options).Run();
}

}  // namespace zul::zulinst
