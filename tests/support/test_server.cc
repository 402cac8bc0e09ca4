#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zul::testing {

std::string QueryServer(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  std::string answer;
  if (PQstatus(conn) != CONNECTION_OK) {
    answer = "ERROR: " + std::string(PQerrorMessage(conn));
  } else {
    PQclear(PQexec(conn, "SET client_min_messages = warning"));
    PGresult* r = PQexec(conn, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      answer = "ERROR: " + std::string(PQresultErrorMessage(r));
    } else if (PQntuples(r) > 0 && PQnfields(r) > 0) {
      answer = PQgetvalue(r, 0, 0);
    }
    PQclear(r);
  }
  PQfinish(conn);
  return answer;
}

namespace {

// Runs a shell command; its standard output, and whether it succeeded.
bool Shell(const std::string& command, std::string* out) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  return ::pclose(pipe) == 0;
}

// The value of "export NAME='VALUE'" in pg-cluster's output.
std::string Exported(const std::string& lines, const std::string& name) {
  const std::string start = "export " + name + "='";
  const size_t at = lines.find(start);
  if (at == std::string::npos) return "";
  const size_t from = at + start.size();
  return lines.substr(from, lines.find('\'', from) - from);
}

// As root the cluster belongs to the user postgres, as pg-cluster makes it.
std::string AsOwner(const std::string& command) {
  return ::geteuid() == 0 ? "runuser -u postgres -- " + command : command;
}

}  // namespace

PrivateCluster::PrivateCluster() {
  const char* shared = std::getenv("ZUL_TEST_PG");
  if (shared == nullptr || *shared == '\0') {
    missing_ = "no test server (ZUL_TEST_PG is not set; scripts/test starts one)";
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "zulprivatepg.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    missing_ = "no temporary folder for a private cluster";
    return;
  }
  dir_ = pattern;
  // The server's own user must reach its folder when the tests run as root.
  ::chmod(dir_.c_str(), 0755);
  std::string out;
  if (!Shell(std::string(ZUL_SOURCE_DIR) + "/scripts/pg-cluster start " + dir_ + "/pg 2>&1",
             &out)) {
    missing_ = "a private cluster cannot be started: " + out;
    return;
  }
  bin_ = Exported(out, "ZUL_TEST_PG_BIN");
  // A server setting names no password file: the cluster's line joins the
  // shared cluster's in a file of the test's own, which the environment
  // names for as long as the cluster runs.
  std::string lines;
  for (const std::string& file :
       {std::string(std::getenv("PGPASSFILE") == nullptr ? "" : std::getenv("PGPASSFILE")),
        Exported(out, "PGPASSFILE")}) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines += line + "\n";
  }
  const std::string combined = dir_ + "/pgpass";
  std::ofstream(combined) << lines;
  ::chmod(combined.c_str(), 0600);
  const char* before = std::getenv("PGPASSFILE");
  if (before != nullptr) passfile_before_ = before;
  had_passfile_ = before != nullptr;
  ::setenv("PGPASSFILE", combined.c_str(), 1);
  conninfo_ = Exported(out, "ZUL_TEST_PG");
}

PrivateCluster::~PrivateCluster() {
  if (dir_.empty()) return;
  std::string ignored;
  Shell(std::string(ZUL_SOURCE_DIR) + "/scripts/pg-cluster stop " + dir_ + "/pg 2>&1", &ignored);
  if (std::filesystem::exists(dir_ + "/standby/postmaster.pid")) {
    Shell(AsOwner(bin_ + "/pg_ctl -D " + dir_ + "/standby -m immediate -w stop") + " 2>&1",
          &ignored);
  }
  std::error_code error;
  std::filesystem::remove_all(dir_, error);
  if (conninfo_.empty()) return;
  if (had_passfile_) {
    ::setenv("PGPASSFILE", passfile_before_.c_str(), 1);
  } else {
    ::unsetenv("PGPASSFILE");
  }
}

int PrivateCluster::PostmasterPid() const {
  std::ifstream in(dir_ + "/pg/data/postmaster.pid");
  int pid = 0;
  return in >> pid ? pid : 0;
}

bool PrivateCluster::StopImmediately() const {
  std::string ignored;
  return Shell(AsOwner(bin_ + "/pg_ctl -D " + dir_ + "/pg/data -m immediate -w stop") + " 2>&1",
               &ignored);
}

bool PrivateCluster::StopFast() const {
  std::string ignored;
  return Shell(AsOwner(bin_ + "/pg_ctl -D " + dir_ + "/pg/data -m fast -w stop") + " 2>&1",
               &ignored);
}

bool PrivateCluster::Restart() const {
  // Not running, pg_ctl restart starts it with postmaster.opts, the options
  // it last ran with: its port and socket folder.
  std::string ignored;
  return Shell(AsOwner(bin_ + "/pg_ctl -D " + dir_ + "/pg/data -l " + dir_ +
                       "/pg/server.log -m fast -w -t 60 restart") +
                   " 2>&1",
               &ignored);
}

std::string PrivateCluster::Password() const {
  // "127.0.0.1:PORT:*:*:PASSWORD", the cluster's line of its own file.
  std::ifstream in(dir_ + "/pg/pgpass");
  std::string line;
  std::getline(in, line);
  const size_t at = line.rfind(':');
  return at == std::string::npos ? "" : line.substr(at + 1);
}

bool PrivateCluster::SetAccessRules(const std::string& lines) const {
  const std::string file = dir_ + "/pg/data/pg_hba.conf";
  {
    std::ofstream out(file, std::ios::trunc);
    out << lines;
    if (!out.flush()) return false;
  }
  std::string ignored;
  return Shell("chown postgres '" + file + "' 2>/dev/null; true", &ignored) &&
         Shell(AsOwner(bin_ + "/pg_ctl -D " + dir_ + "/pg/data reload") + " 2>&1", &ignored);
}

bool PrivateCluster::TurnTlsOn() const {
  const std::string data = dir_ + "/pg/data";
  std::string out;
  if (!Shell("openssl req -new -x509 -days 2 -nodes -subj /CN=127.0.0.1 -keyout '" + data +
                 "/server.key' -out '" + data + "/server.crt' 2>&1 && chmod 600 '" + data +
                 "/server.key' && (chown postgres '" + data + "/server.key' '" + data +
                 "/server.crt' 2>/dev/null; true)",
             &out)) {
    return false;
  }
  return QueryServer(conninfo_, "ALTER SYSTEM SET ssl = on") == "" &&
         QueryServer(conninfo_, "SELECT pg_reload_conf()") == "t" &&
         QueryServer(conninfo_ + " sslmode=require", "SHOW ssl") == "on";
}

bool PrivateCluster::BeginSmartStop() const {
  std::string ignored;
  return Shell(AsOwner(bin_ + "/pg_ctl -D " + dir_ + "/pg/data -m smart -W stop") + " 2>&1",
               &ignored);
}

int PrivateCluster::Port() const {
  const std::string key = "port=";
  const size_t at = conninfo_.find(key);
  return at == std::string::npos ? 0 : std::atoi(conninfo_.c_str() + at + key.size());
}

namespace {

// A port of the loopback nothing listens on now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace

int PrivateCluster::StartStandby(std::string* why) {
  const std::string standby = dir_ + "/standby";
  // The server's own user makes the copy and runs it: the folder is its,
  // and so is the password file the standby streams with.
  const std::string passfile = dir_ + "/standby.pgpass";
  std::string lines;
  {
    std::ifstream in(std::getenv("PGPASSFILE") == nullptr ? "" : std::getenv("PGPASSFILE"));
    for (std::string line; std::getline(in, line);) lines += line + "\n";
  }
  std::ofstream(passfile) << lines;
  ::chmod(passfile.c_str(), 0600);
  ::mkdir(standby.c_str(), 0700);
  if (::geteuid() == 0) {
    std::string ignored;
    Shell("chown postgres '" + passfile + "' '" + standby + "'", &ignored);
  }
  const int port = FreePort();
  // The standby's logins take the same password: the password file the
  // environment names gets its line beside the cluster's.
  const std::string own = "127.0.0.1:" + std::to_string(Port()) + ":";
  for (size_t at = lines.find(own); at != std::string::npos && port != 0;
       at = lines.find(own, at + 1)) {
    if (at != 0 && lines[at - 1] != '\n') continue;
    std::ofstream(std::getenv("PGPASSFILE"), std::ios::app)
        << "127.0.0.1:" << port << ":"
        << lines.substr(at + own.size(), lines.find('\n', at) - at - own.size()) << "\n";
    break;
  }
  std::string out;
  if (port == 0 ||
      !Shell(AsOwner("env PGPASSFILE=" + passfile + " " + bin_ + "/pg_basebackup -h 127.0.0.1 -p " +
                     std::to_string(Port()) + " -U zul -D " + standby +
                     " -R -X stream -c fast --no-sync") +
                 " 2>&1",
             &out) ||
      !Shell(AsOwner(bin_ + "/pg_ctl -D " + standby + " -l " + dir_ +
                     "/pg/standby.log -w -t 60 -o \"-c listen_addresses=127.0.0.1 -p " +
                     std::to_string(port) + " -k " + dir_ +
                     "/pg/socket -c max_connections=200\" start") +
                 " 2>&1",
             &out)) {
    *why = "no standby: " + out;
    return 0;
  }
  return port;
}

bool PrivateCluster::StandbyTakesNoSessions() const {
  std::ofstream(dir_ + "/standby/postgresql.auto.conf", std::ios::app) << "hot_standby = off\n";
  std::string ignored;
  return Shell(AsOwner(bin_ + "/pg_ctl -D " + dir_ + "/standby -l " + dir_ +
                       "/pg/standby.log -m fast -w -t 60 restart") +
                   " 2>&1",
               &ignored);
}

bool PrivateCluster::PromoteStandby() const {
  std::string ignored;
  return Shell(AsOwner(bin_ + "/pg_ctl -D " + dir_ + "/standby -w -t 60 promote") + " 2>&1",
               &ignored);
}

TestServer::TestServer(bool wanted) {
  if (!wanted) return;
  const char* base = std::getenv("ZUL_TEST_PG");
  if (base == nullptr || *base == '\0') {
    missing_ = "no test server (ZUL_TEST_PG is not set; scripts/test starts one)";
    return;
  }
  static std::atomic<int> counter{0};
  base_ = base;
  schema_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  // A role of the test's own, whose sessions start in the test's schema: a
  // server setting names no server options, so the role says where its
  // tables are. It logs in with zul's password (the same verifier) and may
  // do what zul may.
  const std::string made = QueryServer(
      base_, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; DROP ROLE IF EXISTS " + schema_ +
                 "; DO $$ BEGIN EXECUTE format('CREATE ROLE %I SUPERUSER LOGIN PASSWORD %L', '" +
                 schema_ +
                 "', (SELECT rolpassword FROM pg_authid WHERE rolname = current_user)); END $$; "
                 "CREATE SCHEMA " +
                 schema_ + " AUTHORIZATION " + schema_ + "; ALTER ROLE " + schema_ +
                 " SET search_path = " + schema_);
  if (made.starts_with("ERROR")) {
    missing_ = "the test server cannot be used: " + made;
    return;
  }
  // Named after the schema too, so a test finds its own connections.
  conninfo_ = base_ + " user=" + schema_ + " application_name=" + schema_;
}

TestServer::~TestServer() {
  if (!conninfo_.empty()) {
    QueryServer(base_,
                "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; DROP ROLE IF EXISTS " + schema_);
  }
}

std::string TestServer::Query(const std::string& sql) const { return QueryServer(conninfo_, sql); }

StorageSettings TestServer::Settings(Storage storage, const std::string& root,
                                     const std::string& work) const {
  StorageSettings settings;
  if (storage == Storage::kServer) {
    settings.server = conninfo_;
    settings.root = root;
    settings.work = work;
  }
  return settings;
}

}  // namespace zul::testing
