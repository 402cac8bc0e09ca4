#include "tests/support/test_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace zul::testing {
namespace {

std::string Run(const std::string& conninfo, const std::string& sql) {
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

}  // namespace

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
  const std::string made =
      Run(base_, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; CREATE SCHEMA " + schema_);
  if (made.starts_with("ERROR")) {
    missing_ = "the test server cannot be used: " + made;
    return;
  }
  // Named after the schema too, so a test finds its own connections.
  conninfo_ = base_ + " application_name=" + schema_ + " options='-csearch_path=" + schema_ + "'";
}

TestServer::~TestServer() {
  if (!conninfo_.empty()) Run(base_, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
}

std::string TestServer::Query(const std::string& sql) const { return Run(conninfo_, sql); }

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
