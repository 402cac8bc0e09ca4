// zulinst server-office NAME --server CONNINFO: an office's roles and
// database on a database server, each step checked and told.
//
// The role NAME, which the office's members log in as, logs in and does
// nothing else: no superuser, no new roles or databases, no replication,
// and a connection limit that an office's terminals stay under (each
// program holds one connection per shared file it has open). Its password
// is 24 random letters and digits (some 143 bits) that never reach the
// server: the server is given a SCRAM-SHA-256 verifier made here, so
// neither the network nor the server's log ever holds the password itself.
//
// The database, made from template0 in UTF8 with the C locale, which every
// cluster can make (the suite's server files hold bytes and ASCII names
// only), and its schema public are owned by a second role, NAME_owner,
// that no one logs in as: an owner of a database may set what every later
// session in it takes (ALTER DATABASE ... SET role, search_path), an
// administrator's too, and change its grants. The office's role may
// connect, use the schema and make its tables there; no other role may
// connect or make temporary tables (by default every role of a cluster may
// connect to every database). The tables the storage makes are the office's
// role's, and a superuser's guard (office_guard.h) keeps that role from
// doing to them what the storage never does.
//
// A role or database of those names that exists already is refused before
// anything is made: it may be another office's, and a new password would
// lock that office out. With --again, an office made before (its role, and
// its database owned by the owner role or, made by an earlier version, by
// the office's role) gets its roles' rights, its database's owner, grants
// and guard made so again and the settings its role could have given
// itself or the database reset, its password and its data untouched. A
// step that fails undoes the steps before it (the database dropped, the
// administrator's borrowed memberships given back, the roles dropped);
// when the undoing fails too, the run names what stays.
//
// At the end it prints what the administrator adds by hand, each after a
// comment line so that it can be picked out of the output with grep: the
// pg_hba.conf line, the password-file line of the office's users, and
// Servidor for the office's Nuri.ini. The password is shown only there. The
// clients and hosts of those lines are kept in the database's comment,
// which only its owner may change, so that --again prints the office's own
// lines, never this machine's guess.
#include "tools/zulinst/server_office.h"

#include <sys/random.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/os/posix_env.h"
#include "platform/record_manager/server/server_client.h"
#include "platform/record_manager/server/server_connection.h"
#include "platform/record_manager/status.h"
#include "tools/zulinst/office_options.h"
#include "tools/zulinst/office_steps.h"

namespace zul::zulinst {

const char kServerOfficeSynopsis[] =
    "       zulinst server-office NAME --server CONNINFO [--clients CIDR]\n"
    "                                  [--host HOST] [--connections N] [--again]\n";
const char kServerOfficeUsage[] =
    "server-office makes an office's role NAME and database NAME on a database\n"
    "    server, run as the cluster's administrator (sudo -u postgres, or a role\n"
    "    with CREATEROLE and CREATEDB): the role logs in and nothing more, with\n"
    "    a random password the server gets only as a SCRAM-SHA-256 verifier;\n"
    "    the database and its schema public are NAME_owner's, a role no one\n"
    "    logs in as; no other role may connect to the database, and a\n"
    "    superuser's guard lets NAME send only the statements of the suite's\n"
    "    storage. An existing role or database of those names is refused; a\n"
    "    step that fails undoes the ones before. It prints the pg_hba.conf\n"
    "    line, the password-file line and Servidor to set, and keeps them in\n"
    "    the database. NAME: lower-case letters, digits and _, a letter first,\n"
    "    at most 40.\n"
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
    "      --connections N       the role's connection limit, 1 to 10000 (40);\n"
    "                            the offices' limits together must fit in the\n"
    "                            server's max_connections less its reserved\n"
    "                            slots, checked before anything is made\n"
    "      --again               an office made before: its roles' rights, its\n"
    "                            database's owner, grants and guard made so\n"
    "                            again, the settings its role gave itself or\n"
    "                            the database reset and told, its password and\n"
    "                            data untouched; it prints the lines kept when\n"
    "                            the office was made (--clients and --host\n"
    "                            given replace them)\n";

namespace {

using rm::server::Result;

constexpr size_t kPasswordLength = 24;
// Making a database copies template0 and flushes it: longer than any call
// of the programs may take on a busy server, so the administrator's calls
// have a limit of their own.
constexpr int kAdministratorCallMillis = 60000;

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

// One run: the administrator's session, what was made so far, and its
// undoing.
class OfficeMaker {
 public:
  explicit OfficeMaker(const OfficeOptions& o) : o_(o) {
    shared_->env = &env_;
    shared_->limits.call_millis = kAdministratorCallMillis;
    shared_->notice = [](const std::string& line) {
      std::fprintf(stderr, "zulinst: server: %s\n", ShowControls(line).c_str());
    };
    office_.name = o.name;
    office_.owner = OwnerRole(o.name);
  }

  int Run();

 private:
  bool CheckAdministrator();
  bool Again() const;
  bool MakeRole(const std::string& password);
  bool MakeOwner();
  bool MendRole(const std::string& role, bool login);
  bool BorrowMembership();
  bool MakeDatabase();
  bool GiveDatabase();
  bool ShutDatabase();
  bool KeepLines();
  bool GiveBackMembership();
  void Undo();
  void PrintLines(const std::string& password) const;

  const OfficeOptions& o_;
  PosixEnv env_;
  std::shared_ptr<rm::server::Shared> shared_ = std::make_shared<rm::server::Shared>();
  AdminSession admin_{shared_};
  Office office_;
  std::string administrator_;  // the role the administrator logged in as
  std::string port_;           // the port the administrator reached
  // What the server holds before the run.
  bool role_ = false, database_ = false;
  bool owner_role_ = false, owner_logs_in_ = false;
  bool was_member_ = false, was_owner_member_ = false;  // of the office's roles
  std::string database_owner_;                          // when the database exists
  std::string comment_;                                 // the database's
  OfficeLines lines_;                                   // the office's lines, as printed and kept
  // What stands on the server so far, undone in the reverse order.
  bool role_made_ = false, owner_made_ = false, database_made_ = false;
  bool member_ = false, owner_member_ = false;  // memberships borrowed
};

// The administrator may make roles and databases, and none of the
// office's names is taken (or, with --again, they are an office's).
// Nothing is made before this.
bool OfficeMaker::CheckAdministrator() {
  Result r;
  const std::string name = admin_.Literal(o_.name), owner = admin_.Literal(office_.owner);
  const auto member = [](const std::string& role) {
    return "EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles o ON o.oid = m.roleid WHERE "
           "o.rolname = " +
           role + " AND m.member = r.oid)";
  };
  if (!admin_.Exec(
          "SELECT current_user, r.rolsuper, r.rolcreaterole, r.rolcreatedb, EXISTS (SELECT 1 FROM "
          "pg_roles WHERE rolname = " +
              name + "), EXISTS (SELECT 1 FROM pg_database WHERE datname = " + name +
              "), (SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = " + name +
              "), " + member(name) + ", EXISTS (SELECT 1 FROM pg_roles WHERE rolname = " + owner +
              "), EXISTS (SELECT 1 FROM pg_roles WHERE rolname = " + owner + " AND rolcanlogin), " +
              member(owner) +
              ", (SELECT shobj_description(oid, 'pg_database') FROM pg_database WHERE datname = " +
              name + ") FROM pg_roles r WHERE r.rolname = current_user",
          "looking up the administrator's rights", &r)) {
    return false;
  }
  if (r.Rows() != 1) return Tell("the server does not tell the administrator's rights");
  administrator_ = r.Bytes(0, 0);
  office_.superuser = r.Bytes(0, 1) == "t";
  const bool create_role = r.Bytes(0, 2) == "t", create_database = r.Bytes(0, 3) == "t";
  if (!office_.superuser && (!create_role || !create_database)) {
    return Tell("the role " + administrator_ + " may not make " +
                (create_role       ? "databases (it lacks CREATEDB)"
                 : create_database ? "roles (it lacks CREATEROLE)"
                                   : "roles or databases (it lacks CREATEROLE and "
                                     "CREATEDB)") +
                ": run it as the cluster's administrator (sudo -u postgres zulinst "
                "server-office ...) or as a role with CREATEROLE and CREATEDB; nothing was made");
  }
  role_ = r.Bytes(0, 4) == "t";
  database_ = r.Bytes(0, 5) == "t";
  database_owner_ = r.Null(0, 6) ? "" : r.Bytes(0, 6);
  was_member_ = r.Bytes(0, 7) == "t";
  owner_role_ = r.Bytes(0, 8) == "t";
  owner_logs_in_ = r.Bytes(0, 9) == "t";
  was_owner_member_ = r.Bytes(0, 10) == "t";
  comment_ = r.Null(0, 11) ? "" : r.Bytes(0, 11);
  if (o_.again) {
    if (Again()) return true;
    return Tell((!role_           ? "no role named " + o_.name
                 : !database_     ? "no database named " + o_.name
                 : owner_logs_in_ ? "the role " + office_.owner + " logs in, maybe another office's"
                                  : "the database " + o_.name + " belongs to " + database_owner_ +
                                        ", not to the role " + o_.name + " or " + office_.owner) +
                " on the server: --again mends an office made before; nothing was changed");
  }
  std::vector<std::string> taken;
  if (role_) taken.push_back("a role named " + o_.name);
  if (database_) taken.push_back("a database named " + o_.name);
  if (owner_role_) taken.push_back("a role named " + office_.owner);
  if (taken.empty()) return true;
  std::string list;
  for (size_t i = 0; i < taken.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == taken.size() ? " and " : ", ") + taken[i];
  }
  return Tell(list + (taken.size() == 1 ? " exists" : " exist") +
              " already on the server, maybe another office's: nothing was changed; choose "
              "another name, --again to mend an office made before, or drop what is there "
              "first");
}

// An office made before: its role and its database, the database the
// owner role's (or, made by an earlier version, the office's role's), and
// an owner role, where there is one, that no one logs in as.
bool OfficeMaker::Again() const {
  return role_ && database_ && !owner_logs_in_ &&
         (database_owner_ == o_.name || (owner_role_ && database_owner_ == office_.owner));
}

bool OfficeMaker::MakeRole(const std::string& password) {
  // The verifier is made here, so that the password never travels.
  char* verifier = PQencryptPasswordConn(admin_.connection().get(), password.c_str(),
                                         o_.name.c_str(), "scram-sha-256");
  if (verifier == nullptr) {
    return Tell("the password's verifier cannot be made: " +
                std::string(PQerrorMessage(admin_.connection().get())) + "; nothing was made");
  }
  const std::string literal = admin_.Literal(verifier);
  PQfreemem(verifier);
  if (!admin_.Exec("CREATE ROLE " + o_.name +
                       " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS "
                       "INHERIT CONNECTION LIMIT " +
                       std::to_string(o_.connections) + " PASSWORD " + literal,
                   "making the role " + o_.name)) {
    return false;
  }
  role_made_ = true;
  Told("role " + o_.name + " made: it logs in and nothing more, at most " +
       std::to_string(o_.connections) +
       " connections at once, its password set as a SCRAM-SHA-256 verifier");
  return true;
}

// The role that owns the office's database and schema, so that the role
// the office's members log in as does not: an owner may change the
// database's settings, which every later session in it takes (an
// administrator's too), and its grants.
bool OfficeMaker::MakeOwner() {
  if (owner_role_) return MendRole(office_.owner, false);
  if (!admin_.Exec("CREATE ROLE " + office_.owner +
                       " NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS",
                   "making the role " + office_.owner)) {
    return false;
  }
  owner_made_ = true;
  Told("role " + office_.owner + " made: no one logs in as it; it owns the database " + o_.name +
       " and its schema public");
  return true;
}

// The rights of a role of the office's made again; its password kept.
// Only what differs is changed: the server lets only a superuser name some
// of them at all (SUPERUSER, REPLICATION, BYPASSRLS), even unchanged.
bool OfficeMaker::MendRole(const std::string& role, bool login) {
  Result r;
  if (!admin_.Exec("SELECT rolcanlogin, rolsuper, rolcreatedb, rolcreaterole, rolreplication, "
                   "rolbypassrls, rolconnlimit FROM pg_roles WHERE rolname = " +
                       admin_.Literal(role),
                   "looking up the role " + role, &r)) {
    return false;
  }
  if (r.Rows() != 1) return Tell("the server no longer has the role " + role);
  const struct {
    int column;
    bool wanted;
    const char* clause;
  } kRights[] = {{0, login, login ? " LOGIN" : " NOLOGIN"},
                 {1, false, " NOSUPERUSER"},
                 {2, false, " NOCREATEDB"},
                 {3, false, " NOCREATEROLE"},
                 {4, false, " NOREPLICATION"},
                 {5, false, " NOBYPASSRLS"}};
  std::string clauses;
  for (const auto& right : kRights) {
    if ((r.Bytes(0, right.column) == "t") != right.wanted) clauses += right.clause;
  }
  const std::string limit = std::to_string(o_.connections);
  if (login && o_.connections_given && r.Bytes(0, 6) != limit) {
    clauses += " CONNECTION LIMIT " + limit;
  }
  if (!clauses.empty() &&
      !admin_.Exec("ALTER ROLE " + role + clauses, "mending the role " + role)) {
    return false;
  }
  Told(
      "role " + role + " kept" +
      (login ? ", its password unchanged: it logs in and nothing more" : ": no one logs in as it") +
      (clauses.empty() ? " (as it was)" : " (mended:" + clauses + ")"));
  return true;
}

// A database is given to a role, and its grants and schema changed, only
// by a member of the role that owns it: an administrator who is no
// superuser, nor a member already, borrows the memberships until the end
// (the office's role's too, which owns the database of an office made by
// an earlier version).
bool OfficeMaker::BorrowMembership() {
  if (office_.superuser) return true;
  const std::string to = " TO " + admin_.connection().Identifier(administrator_);
  const std::string step = "making " + administrator_ + " a member of ";
  if (!was_member_) {
    if (!admin_.Exec("GRANT " + o_.name + to, step + o_.name + " for the run")) return false;
    member_ = true;
  }
  if (!was_owner_member_) {
    if (!admin_.Exec("GRANT " + office_.owner + to, step + office_.owner + " for the run")) {
      return false;
    }
    owner_member_ = true;
  }
  return true;
}

bool OfficeMaker::MakeDatabase() {
  if (!admin_.Exec("CREATE DATABASE " + o_.name + " OWNER " + office_.owner +
                       " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'",
                   "making the database " + o_.name)) {
    return false;
  }
  database_made_ = office_.made_now = true;
  Told("database " + o_.name + " made, owned by " + office_.owner + " (UTF8, from template0)");
  return true;
}

// The database of an office made by an earlier version, the office's
// role's, given to the owner role.
bool OfficeMaker::GiveDatabase() {
  if (database_owner_ == office_.owner) return true;
  if (!admin_.Exec("ALTER DATABASE " + o_.name + " OWNER TO " + office_.owner,
                   "giving the database " + o_.name + " to " + office_.owner)) {
    return false;
  }
  Told("database " + o_.name + " given to " + office_.owner + ": the role " + o_.name +
       " no longer owns it, nor may change its settings or its grants");
  return true;
}

bool OfficeMaker::ShutDatabase() {
  if (!admin_.Exec("REVOKE ALL ON DATABASE " + o_.name + " FROM PUBLIC, " + o_.name +
                       "; GRANT CONNECT ON DATABASE " + o_.name + " TO " + o_.name,
                   "taking the database " + o_.name + " from the other roles")) {
    return false;
  }
  Told("database " + o_.name +
       ": CONNECT and TEMPORARY taken from every other role, CONNECT "
       "granted to " +
       o_.name);
  return true;
}

// The office's lines, kept in the database's comment: only its owner, or a
// superuser, may change that, never the office's role. With --again, what
// the database kept, and what the command line gives over it; a comment
// the office's role could have written (it owned the database) is never
// read.
bool OfficeMaker::KeepLines() {
  const bool trusted = !o_.again || database_owner_ == office_.owner;
  if (o_.again) {
    OfficeLines kept;
    if (trusted) ReadKept(o_.name, comment_, &kept);
    lines_ = GivenOver(kept, o_, port_);
  } else {
    lines_ = FirstLines(o_, port_);
  }
  const bool known = !lines_.clients.empty() || !lines_.hosts.empty();
  const std::string text = known ? KeptText(o_.name, lines_) : "";
  // An administrator's own comment stays, unless the role could have
  // written it.
  if (text == comment_ || (!known && trusted)) return true;
  if (!admin_.Exec("COMMENT ON DATABASE " + o_.name + " IS " +
                       (known ? admin_.Literal(text) : std::string("NULL")),
                   "keeping the office's lines in the database " + o_.name)) {
    return false;
  }
  if (!known) {
    Told("database " + o_.name + ": its comment, which the role " + o_.name +
         " could write, removed: " + comment_);
  }
  return true;
}

bool OfficeMaker::GiveBackMembership() {
  const std::string from = " FROM " + admin_.connection().Identifier(administrator_);
  const std::string step = "giving back " + administrator_ + "'s membership of ";
  if (owner_member_) {
    if (!admin_.Exec("REVOKE " + office_.owner + from, step + office_.owner)) return false;
    owner_member_ = false;
  }
  if (member_) {
    if (!admin_.Exec("REVOKE " + o_.name + from, step + o_.name)) return false;
    member_ = false;
  }
  return true;
}

// Undoes what was made, the last first; names what stays when the server
// refuses or is gone.
void OfficeMaker::Undo() {
  std::vector<std::string> stays;
  if (database_made_ &&
      !admin_.Exec("DROP DATABASE " + o_.name, "dropping the database " + o_.name + " again")) {
    stays.push_back("the database " + o_.name + " (DROP DATABASE " + o_.name + ")");
  }
  if ((member_ || owner_member_) && !GiveBackMembership()) {
    stays.push_back(administrator_ + "'s membership of " + o_.name + " or " + office_.owner +
                    " (REVOKE " + o_.name + ", " + office_.owner + " FROM " + administrator_ + ")");
  }
  for (const auto& [made, role] :
       {std::pair{owner_made_ && !o_.again, office_.owner}, std::pair{role_made_, o_.name}}) {
    if (made && !admin_.Exec("DROP ROLE " + role, "dropping the role " + role + " again")) {
      stays.push_back("the role " + role + " (DROP ROLE " + role + ")");
    }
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

// The lines to add. Each is the office's own: what its first run printed,
// or what --again was given; one that is not known is said to be so,
// never guessed.
void OfficeMaker::PrintLines(const std::string& password) const {
  const std::string pg_hba =
      "# pg_hba.conf of the server, before any line that matches all (then reload the server)";
  if (lines_.clients.empty()) {
    Told(pg_hba +
         ": the office's line was not kept when it was made; give --clients to --again "
         "to have it printed and kept");
  } else {
    Told(pg_hba + ":");
    Told("host " + o_.name + " " + o_.name + " " + lines_.clients + " scram-sha-256");
  }
  if (password.empty()) {
    Told(
        "# the password file ~/.pgpass of each of the office's users: its line stays, the "
        "password is unchanged");
  } else {
    Told(
        "# the password file ~/.pgpass (mode 600) of each of the office's users; the password is "
        "shown only now:");
    for (size_t i = 0; i < lines_.hosts.size(); ++i) {
      Told(PassFileField(lines_.hosts[i]) + ":" + lines_.ports[i] + ":" + o_.name + ":" + o_.name +
           ":" + password);
    }
  }
  if (lines_.hosts.empty()) {
    Told(
        "# the office's Nuri.ini, section [Dades]: its Servidor was not kept when the office was "
        "made; give --host to --again to have it printed and kept");
    return;
  }
  Told("# the office's Nuri.ini, section [Dades]:");
  std::string host_list, port_list;
  for (size_t i = 0; i < lines_.hosts.size(); ++i) {
    host_list += (i == 0 ? "" : ",") + lines_.hosts[i];
    port_list += (i == 0 ? "" : ",") + lines_.ports[i];
  }
  Told("Servidor=host=" + host_list + " port=" + port_list + " dbname=" + o_.name +
       " user=" + o_.name + (lines_.hosts.size() > 1 ? " target_session_attrs=read-write" : ""));
}

int OfficeMaker::Run() {
  std::string password;
  if (!RandomPassword(&password)) {
    Tell("the system's random source cannot be read; nothing was made");
    return 1;
  }
  if (!admin_.Connect(o_.server, "--server")) {
    Tell("nothing was made");
    return 1;
  }
  if (const char* port = PQport(admin_.connection().get()); port != nullptr) port_ = port;
  if (!CheckAdministrator() || !CheckConnections(admin_, o_)) return 1;
  const bool made = o_.again
                        ? MendRole(o_.name, true) && MakeOwner() && BorrowMembership() &&
                              GiveDatabase() && ResetSettings(admin_, office_)
                        : MakeRole(password) && MakeOwner() && BorrowMembership() && MakeDatabase();
  if (!made || !ShutDatabase() ||
      !ShutOfficeDatabase(shared_, o_.server + " dbname=" + o_.name, office_) || !KeepLines() ||
      !GiveBackMembership()) {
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
