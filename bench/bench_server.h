// The benchmarks' database server: the one ZUL_TEST_PG names (a private
// cluster: eval "$(scripts/pg-cluster start DIR)"), in schemas of the run
// that are dropped at exit.
#ifndef ZUL_BENCH_BENCH_SERVER_H_
#define ZUL_BENCH_BENCH_SERVER_H_

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace zul {

namespace bench_detail {

struct Server {
  // The connection that makes and drops the schemas is opened here, before
  // this object counts as made: the TLS library that libpq starts then
  // registers its own clean-up first, so that it runs after ours at exit.
  Server() {
    const char* base = std::getenv("ZUL_TEST_PG");
    if (base == nullptr || *base == '\0') return;
    conn_ = PQconnectdb(base);
    if (PQstatus(conn_) == CONNECTION_OK) base_ = base;
  }
  ~Server() {
    for (const auto& [name, conninfo] : schemas) {
      Exec("DROP SCHEMA " + name + " CASCADE");
      Exec("DROP ROLE " + name);
    }
    if (conn_ != nullptr) PQfinish(conn_);
  }
  bool Exec(const std::string& sql) const {
    PGresult* r = PQexec(conn_, ("SET client_min_messages = warning; " + sql).c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }
  // A libpq connection string into the schema named after the run and
  // `suffix`, made at the first call; empty without a server.
  const std::string& In(const std::string& suffix) {
    static const std::string none;
    if (base_.empty()) return none;
    const std::string name = "bench" + std::to_string(::getpid()) + suffix;
    auto it = schemas.find(name);
    if (it != schemas.end()) return it->second;
    // A role of the run's own, whose sessions start in its schema: the
    // programs' server setting names no server options. It logs in with
    // the base role's password (the same verifier) and may do what it may.
    if (!Exec("DO $$ BEGIN EXECUTE format('CREATE ROLE %I SUPERUSER LOGIN PASSWORD %L', '" + name +
              "', (SELECT rolpassword FROM pg_authid WHERE rolname = current_user)); END $$; "
              "CREATE SCHEMA " +
              name + " AUTHORIZATION " + name + "; ALTER ROLE " + name +
              " SET search_path = " + name)) {
      return none;
    }
    return schemas.emplace(name, base_ + " user=" + name).first->second;
  }
  PGconn* conn_ = nullptr;
  std::string base_;
  std::map<std::string, std::string> schemas;
};

inline Server& TheServer() {
  static Server server;
  return server;
}

}  // namespace bench_detail

// A libpq connection string into the run's schema; empty without a server.
inline const std::string& BenchServer() { return bench_detail::TheServer().In(""); }

// Another schema of the run, for files that must not meet those of the
// run's main schema (the same file names at another size).
inline const std::string& BenchServerSchema(const std::string& suffix) {
  return bench_detail::TheServer().In("_" + suffix);
}

inline const char* kNoBenchServer =
    "no database server: run eval \"$(scripts/pg-cluster start DIR)\" first";

}  // namespace zul

#endif  // ZUL_BENCH_BENCH_SERVER_H_
