// The benchmarks' database server: the one ZUL_TEST_PG names (a private
// cluster: eval "$(scripts/pg-cluster start DIR)"), in a schema of the run
// that is dropped at exit.
#ifndef ZUL_BENCH_BENCH_SERVER_H_
#define ZUL_BENCH_BENCH_SERVER_H_

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zul {

// A libpq connection string into the run's schema; empty without a server.
inline const std::string& BenchServer() {
  static struct Server {
    Server() {
      const char* base = std::getenv("ZUL_TEST_PG");
      if (base == nullptr || *base == '\0') return;
      base_ = base;
      schema_ = "bench" + std::to_string(::getpid());
      if (Exec("CREATE SCHEMA " + schema_)) {
        conninfo = base_ + " options='-csearch_path=" + schema_ + "'";
      }
    }
    ~Server() {
      if (!conninfo.empty()) Exec("DROP SCHEMA " + schema_ + " CASCADE");
    }
    bool Exec(const std::string& sql) const {
      PGconn* conn = PQconnectdb(base_.c_str());
      PGresult* r = PQexec(conn, ("SET client_min_messages = warning; " + sql).c_str());
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      PQfinish(conn);
      return ok;
    }
    std::string base_, schema_, conninfo;
  } server;
  return server.conninfo;
}

inline const char* kNoBenchServer =
    "no database server: run eval \"$(scripts/pg-cluster start DIR)\" first";

}  // namespace zul

#endif  // ZUL_BENCH_BENCH_SERVER_H_
