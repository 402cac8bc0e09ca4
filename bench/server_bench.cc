// The record manager engine on a database server against libpq alone doing
// the same statements on a table of the same shape, both on a file of
// 100,000 records on a loopback server (the tests' private cluster):
//
//   eval "$(scripts/pg-cluster start /tmp/zulpg)"
//   build/bench/server_bench
//   scripts/pg-cluster stop /tmp/zulpg
//
// Every figure is wall-clock time, server round trips and commits
// included: each insertion is committed (and the server's log flushed)
// before it returns, in the engine as in the peer. The peer is what a
// program written on libpq would do: prepared statements, a lookup by
// "key = $1", a read by "pos = $1", and for walks a cursor in a
// transaction fetching 1,000 rows a request, as such a program would walk
// a large table (whatever the engine reads ahead). Records and keys are
// those of db_bench.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_server.h"
#include "core/bytes.h"
#include "platform/os/posix_env.h"
#include "platform/record_manager/record_manager.h"

namespace zul {
namespace {

using bench::Collated;
using bench::Definition;
using bench::Key;
using bench::kRecordLength;
using bench::kRecords;
using bench::Record;

StorageSettings OnServer() {
  StorageSettings settings;
  settings.server = BenchServer();
  return settings;
}

// One open file of the engine.
class Engine {
 public:
  explicit Engine(const std::string& path) : manager_(env_, OnServer()) {
    std::string key = path + '\0', data = "OWNR";
    data.resize(rm::kMaxRecordLength, '\0');
    uint32_t length = 5;
    if (manager_.RecordManagerCall(rm::kOpen, block_, data, &length, key,
                                   static_cast<uint8_t>(key.size()), 0) != 0) {
      std::abort();
    }
  }
  int16_t Insert(uint32_t n) {
    data_ = Record(n);
    uint32_t length = kRecordLength;
    return Call(rm::kInsert, &length, std::string(255, '\0'));
  }
  int16_t Read(int16_t operation, const std::string& key = "") {
    data_.assign(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    std::string k = key;
    k.resize(255, '\0');
    return Call(operation, &length, k);
  }
  int16_t Direct(uint32_t position) {
    data_.assign(rm::kMaxRecordLength, '\0');
    WriteU32(&data_, 0, position);
    uint32_t length = rm::kMaxRecordLength;
    return Call(rm::kGetDirect, &length, std::string(255, '\0'));
  }

 private:
  int16_t Call(int16_t operation, uint32_t* length, std::string key) {
    return manager_.RecordManagerCall(operation, block_, data_, length, key, 255, 0);
  }
  PosixEnv env_;
  RecordManager manager_;
  PositionBlock block_{};
  std::string data_;
};

// libpq alone on the table "raw".
class Raw {
 public:
  // `prepare`: the table exists, its statements are prepared.
  explicit Raw(bool prepare = true) : conn_(PQconnectdb(BenchServer().c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) std::abort();
    if (prepare)
      Exec(
          "PREPARE ins (bytea, bytea) AS INSERT INTO raw (data, k0) VALUES ($1, $2);"
          "PREPARE eq (bytea) AS SELECT pos, data, k0 FROM raw WHERE k0 = $1;"
          "PREPARE at (bigint) AS SELECT data FROM raw WHERE pos = $1;");
  }
  ~Raw() { PQfinish(conn_); }
  void Exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "server_bench: %s: %s", sql.c_str(), PQresultErrorMessage(r));
      std::abort();
    }
    PQclear(r);
  }
  // A prepared statement with binary parameters and results.
  int Run(const char* name, const std::vector<std::string>& params,
          const std::vector<int>& binary) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const std::string& p : params) {
      values.push_back(p.data());
      lengths.push_back(static_cast<int>(p.size()));
    }
    PGresult* r = PQexecPrepared(conn_, name, static_cast<int>(params.size()), values.data(),
                                 lengths.data(), binary.data(), 1);
    const ExecStatusType st = PQresultStatus(r);
    const int rows = st == PGRES_TUPLES_OK ? PQntuples(r) : st == PGRES_COMMAND_OK ? 0 : -1;
    if (rows > 0) benchmark::DoNotOptimize(PQgetvalue(r, 0, 0));
    PQclear(r);
    return rows;
  }
  // One row of a walk: the cursor's next batch when the last one is spent.
  void Cursor(bool ascending) {
    if (row_ >= rows_) {
      if (batch_ != nullptr) PQclear(batch_);
      batch_ =
          PQexecParams(conn_, "FETCH 1000 FROM walk", 0, nullptr, nullptr, nullptr, nullptr, 1);
      rows_ = PQntuples(batch_);
      row_ = 0;
      if (rows_ == 0) {  // the end: the walk starts again
        Exec("CLOSE walk");
        Open(ascending);
        return Cursor(ascending);
      }
    }
    benchmark::DoNotOptimize(PQgetvalue(batch_, row_++, 1));
  }
  void Open(bool ascending) {
    Exec(
        std::string("DECLARE walk NO SCROLL CURSOR FOR SELECT pos, data, k0 FROM raw ORDER BY k0") +
        (ascending ? "" : " DESC"));
  }
  void EndWalk() {
    if (batch_ != nullptr) PQclear(batch_);
    batch_ = nullptr;
  }

 private:
  PGconn* conn_;
  PGresult* batch_ = nullptr;
  int rows_ = 0, row_ = 0;
};

// The files of the run, made once: the engine's "big" on the server
// (copied there from a local file as an installer would) and the peer's
// "raw" with the same rows.
struct Files {
  Files() {
    dir = (std::filesystem::temp_directory_path() / ("server_bench." + std::to_string(::getpid())))
              .string();
    std::filesystem::create_directories(dir);
    PosixEnv env;
    RecordManager manager(env, OnServer());
    PositionBlock block{};
    std::string data = Definition(), key = dir + "/big.dat" + '\0';
    data.resize(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    const int16_t made =
        manager.RecordManagerCall(rm::kCreate, block, data, &length, key,
                                  static_cast<uint8_t>(key.size()), rm::kCreateNoReplace);
    if (made != 0) {
      std::fprintf(stderr, "server_bench: %s: status %d\n", dir.c_str(), made);
      std::abort();
    }
    {
      PosixEnv local_env;
      RecordManager local(local_env);
      PositionBlock b{};
      std::string owner = "OWNR", k = dir + "/big.dat" + '\0';
      owner.resize(rm::kMaxRecordLength, '\0');
      uint32_t n5 = 5;
      if (local.RecordManagerCall(rm::kOpen, b, owner, &n5, k, static_cast<uint8_t>(k.size()), 0))
        std::abort();
      auto simple = [&](int16_t op) {
        std::string d(1, '\0'), kk(255, '\0');
        uint32_t l = 0;
        return local.RecordManagerCall(op, b, d, &l, kk, 255, 0);
      };
      simple(rm::kBeginTransaction);
      for (uint32_t n = 0; n < kRecords; ++n) {
        std::string r = Record(n), kk(255, '\0');
        uint32_t l = kRecordLength;
        if (local.RecordManagerCall(rm::kInsert, b, r, &l, kk, 255, 0) != 0) std::abort();
      }
      simple(rm::kEndTransaction);
    }
    int64_t copied = 0;
    const int16_t status = manager.CopyFile(dir + "/big.dat", "server:big", &copied);
    if (status != 0 || copied != kRecords) {
      std::fprintf(stderr,
                   "server_bench: the copy to the server failed: status %d, %lld copied %s\n",
                   status, static_cast<long long>(copied), manager.ServerError().c_str());
      std::abort();
    }
    Raw raw(false);
    raw.Exec(
        "CREATE TABLE raw (pos bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
        "data bytea NOT NULL, k0 bytea NOT NULL); CREATE UNIQUE INDEX ON raw (k0);"
        "INSERT INTO raw (pos, data, k0) OVERRIDING SYSTEM VALUE SELECT pos, data, k0 "
        "FROM big ORDER BY pos; SELECT setval(pg_get_serial_sequence('raw', 'pos'), "
        "(SELECT max(pos) FROM raw))");
    // Both tables as a server that has settled them: statistics made.
    raw.Exec("VACUUM ANALYZE raw");
    raw.Exec("VACUUM ANALYZE big");
  }
  ~Files() { std::filesystem::remove_all(dir); }
  std::string dir;
};

bool Ready(benchmark::State& state) {
  if (BenchServer().empty()) {
    state.SkipWithError(kNoBenchServer);
    return false;
  }
  static Files files;
  return true;
}

uint32_t InsertKey(uint32_t i) { return kRecords + i; }

void BM_EngineInsert(benchmark::State& state) {
  if (!Ready(state)) return;
  static uint32_t next = 0;
  Engine engine("server:big");
  for (auto _ : state) {
    if (engine.Insert(InsertKey(next++)) != 0) state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_RawInsert(benchmark::State& state) {
  if (!Ready(state)) return;
  static uint32_t next = 0;
  Raw raw;
  for (auto _ : state) {
    const uint32_t n = InsertKey(next++);
    if (raw.Run("ins", {Record(n), Collated(n)}, {1, 1}) < 0) state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EngineGetEqual(benchmark::State& state) {
  if (!Ready(state)) return;
  Engine engine("server:big");
  std::mt19937 random(1);
  for (auto _ : state) {
    if (engine.Read(rm::kGetEqual, Key(random() % kRecords)) != 0) state.SkipWithError("not found");
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_RawGetEqual(benchmark::State& state) {
  if (!Ready(state)) return;
  Raw raw;
  std::mt19937 random(1);
  for (auto _ : state) {
    if (raw.Run("eq", {Collated(random() % kRecords)}, {1}) != 1) state.SkipWithError("not found");
  }
  state.SetItemsProcessed(state.iterations());
}

void Walk(benchmark::State& state, bool forward) {
  if (!Ready(state)) return;
  Engine engine("server:big");
  const int16_t first = forward ? rm::kGetFirst : rm::kGetLast;
  const int16_t next = forward ? rm::kGetNext : rm::kGetPrevious;
  engine.Read(first);
  for (auto _ : state) {
    if (engine.Read(next) != 0) engine.Read(first);
  }
  state.SetItemsProcessed(state.iterations());
}
void RawWalk(benchmark::State& state, bool forward) {
  if (!Ready(state)) return;
  Raw raw;
  raw.Exec("BEGIN");
  raw.Open(forward);
  for (auto _ : state) raw.Cursor(forward);
  raw.EndWalk();
  raw.Exec("COMMIT");
  state.SetItemsProcessed(state.iterations());
}
void BM_EngineGetNext(benchmark::State& state) { Walk(state, true); }
void BM_RawGetNext(benchmark::State& state) { RawWalk(state, true); }
void BM_EngineGetPrevious(benchmark::State& state) { Walk(state, false); }
void BM_RawGetPrevious(benchmark::State& state) { RawWalk(state, false); }

void BM_EngineGetDirect(benchmark::State& state) {
  if (!Ready(state)) return;
  Engine engine("server:big");
  std::mt19937 random(2);
  for (auto _ : state) {
    if (engine.Direct(1 + random() % kRecords) != 0) state.SkipWithError("no record");
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_RawGetDirect(benchmark::State& state) {
  if (!Ready(state)) return;
  Raw raw;
  std::mt19937 random(2);
  for (auto _ : state) {
    if (raw.Run("at", {std::to_string(1 + random() % kRecords)}, {0}) != 1)
      state.SkipWithError("no record");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EngineInsert)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_RawInsert)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_EngineGetEqual)->UseRealTime();
BENCHMARK(BM_RawGetEqual)->UseRealTime();
BENCHMARK(BM_EngineGetNext)->UseRealTime();
BENCHMARK(BM_RawGetNext)->UseRealTime();
BENCHMARK(BM_EngineGetPrevious)->UseRealTime();
BENCHMARK(BM_RawGetPrevious)->UseRealTime();
BENCHMARK(BM_EngineGetDirect)->UseRealTime();
BENCHMARK(BM_RawGetDirect)->UseRealTime();

}  // namespace
}  // namespace zul
