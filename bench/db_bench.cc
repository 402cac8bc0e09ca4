// The record manager engine against raw SQLite doing the equivalent
// statements on a table of the same shape, on files of 100,000 records
// with a two-segment key (a 20-byte text and a 4-byte binary number).
//
//   build/bench/db_bench
//
// Every figure is wall-clock time (what the user waits for), disk flushes
// included: an insertion is committed and flushed before it returns, in
// the engine as in raw SQLite with synchronous=FULL. Insertions go into a
// file that already holds 100,000 records, in key order (/0) and in random
// key order (/1); reads run on files filled in key order (/0) and in random
// order (/1), where the rows of neighbouring keys lie apart on disk. The
// raw peer of Get Next and Get Previous is what a program on SQLite would
// write: one cursor stepped row after row.
//
// BM_SortFileInsert/N: the listing's sort work file (demo/data/Mivel.ini: a
// work file, 168-byte records, an 80-byte key through the collating table,
// duplicates allowed) made anew, N records inserted one call at a time in
// the order of a community file, and closed, as the listing uses it; no
// side flushes anything, as the file need not survive a crash. Against it,
// in the same loop by turns (ours_ms, peer_ms: medians), SQLite as a
// program would keep such a scratch file: a new database without a journal
// and with synchronous=OFF, the collated key computed by the program, an
// indexed table filled by one prepared statement in one transaction.
//
// Goals: each operation within 2 times raw SQLite; at least 200,000 Get
// Next per second; memory flat as the file grows (rss_growth_kb of the
// whole-file walks at 10,000 and 100,000 records).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "bench/temporary_folder.h"
#include "core/bytes.h"
#include "platform/os/posix_env.h"
#include "platform/record_manager/record_manager.h"
#include "tools/zuldb/data_description.h"

namespace zul {
namespace {

using bench::Collated;
using bench::Definition;
using bench::Key;
using bench::kRecordLength;
using bench::kRecords;
using bench::Record;

long RssKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class Engine {
 public:
  explicit Engine(const std::string& path) : manager_(env_) {
    std::string key = path;
    key.resize(255, '\0');
    std::string data = "OWNR";
    data.resize(rm::kMaxRecordLength, '\0');
    uint32_t length = 5;
    if (Call(rm::kOpen, &data, &length, key, 0) != 0) std::abort();
  }
  ~Engine() {
    std::string data(1, '\0'), key(255, '\0');
    uint32_t length = 0;
    Call(rm::kReset, &data, &length, key, 0);
  }
  static void Create(const std::string& path) {
    PosixEnv env;
    RecordManager manager(env);
    PositionBlock block{};
    std::string data = Definition();
    data.resize(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    std::string key = path + '\0';
    if (manager.RecordManagerCall(rm::kCreate, block, data, &length, key,
                                  static_cast<uint8_t>(key.size()), rm::kCreateNoReplace) != 0) {
      std::abort();
    }
  }
  int16_t Call(int16_t operation, std::string* data, uint32_t* length, std::string& key,
               int8_t key_number) {
    return manager_.RecordManagerCall(operation, block_, *data, length, key, 255, key_number);
  }
  int16_t Insert(uint32_t n) {
    data_ = Record(n);
    uint32_t length = kRecordLength;
    key_.assign(255, '\0');
    return Call(rm::kInsert, &data_, &length, key_, 0);
  }
  int16_t Read(int16_t operation, const std::string& key = "") {
    data_.assign(rm::kMaxRecordLength, '\0');
    uint32_t length = rm::kMaxRecordLength;
    key_ = key;
    key_.resize(255, '\0');
    return Call(operation, &data_, &length, key_, 0);
  }
  int16_t Direct(uint32_t position) {
    data_.assign(rm::kMaxRecordLength, '\0');
    WriteU32(&data_, 0, position);
    uint32_t length = rm::kMaxRecordLength;
    key_.assign(255, '\0');
    return Call(rm::kGetDirect, &data_, &length, key_, 0);
  }
  int16_t Simple(int16_t operation) {
    std::string data(1, '\0'), key(255, '\0');
    uint32_t length = 0;
    return Call(operation, &data, &length, key, 0);
  }

 private:
  PosixEnv env_;
  RecordManager manager_;
  PositionBlock block_{};
  std::string data_;
  std::string key_;
};

// Raw SQLite on the same table shape, with the same pragmas.
class Raw {
 public:
  explicit Raw(const std::string& path, bool create) {
    sqlite3_open(path.c_str(), &db_);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-4096;",
                 nullptr, nullptr, nullptr);
    if (create) {
      sqlite3_exec(
          db_,
          "CREATE TABLE records(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL, "
          "k0 BLOB NOT NULL); CREATE UNIQUE INDEX key0 ON records(k0);",
          nullptr, nullptr, nullptr);
    }
    Prepare("INSERT INTO records(data, k0) VALUES(?1, ?2)", &insert_);
    Prepare("SELECT pos, data, k0 FROM records WHERE k0 >= ?1 ORDER BY k0 LIMIT 1", &ascending_);
    Prepare("SELECT pos, data, k0 FROM records WHERE k0 < ?1 ORDER BY k0 DESC LIMIT 1",
            &descending_);
    Prepare("SELECT data FROM records WHERE pos = ?1", &direct_);
    Prepare("SELECT pos, data, k0 FROM records ORDER BY k0", &cursor_up_);
    Prepare("SELECT pos, data, k0 FROM records ORDER BY k0 DESC", &cursor_down_);
  }
  // A reading program on SQLite keeps one read transaction, as the engine
  // shares one between its plain reads.
  void HoldRead() { Exec("BEGIN"); }
  ~Raw() {
    for (sqlite3_stmt* s : {insert_, ascending_, descending_, direct_, cursor_up_, cursor_down_})
      sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  void Insert(uint32_t n) {
    const std::string r = Record(n), k = Collated(n);
    sqlite3_bind_blob(insert_, 1, r.data(), static_cast<int>(r.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 2, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    if (sqlite3_step(insert_) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert_);
  }
  // One indexed step: the row at or after (or before) `bound`; its column comes back.
  std::string Step(bool ascending, const std::string& bound) {
    sqlite3_stmt* s = ascending ? ascending_ : descending_;
    sqlite3_bind_blob(s, 1, bound.data(), static_cast<int>(bound.size()), SQLITE_TRANSIENT);
    std::string column;
    if (sqlite3_step(s) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
      column.assign(static_cast<const char*>(sqlite3_column_blob(s, 2)),
                    sqlite3_column_bytes(s, 2));
    }
    sqlite3_reset(s);
    return column;
  }
  // One step of a cursor along the key; at the end it starts again.
  void Cursor(bool ascending) {
    sqlite3_stmt* s = ascending ? cursor_up_ : cursor_down_;
    if (sqlite3_step(s) != SQLITE_ROW) {
      sqlite3_reset(s);
      if (sqlite3_step(s) != SQLITE_ROW) std::abort();
    }
    benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
  }
  void Direct(int64_t pos) {
    sqlite3_bind_int64(direct_, 1, pos);
    if (sqlite3_step(direct_) == SQLITE_ROW)
      benchmark::DoNotOptimize(sqlite3_column_blob(direct_, 0));
    sqlite3_reset(direct_);
  }

 private:
  void Prepare(const char* sql, sqlite3_stmt** s) { sqlite3_prepare_v2(db_, sql, -1, s, nullptr); }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* ascending_ = nullptr;
  sqlite3_stmt* descending_ = nullptr;
  sqlite3_stmt* direct_ = nullptr;
  sqlite3_stmt* cursor_up_ = nullptr;
  sqlite3_stmt* cursor_down_ = nullptr;
};

// The i-th number of a fixed permutation of 0 .. kPermutation - 1 (a
// multiplication modulo a prime): keys in random order, never twice.
constexpr uint32_t kPermutation = 1000003;
uint32_t Shuffled(uint32_t i) {
  return static_cast<uint32_t>((uint64_t{i} * 2654435761u) % kPermutation);
}
// The records of a file filled in key order (random = false) or in random
// order: the same numbers 0 .. count - 1 either way.
std::vector<uint32_t> FillOrder(uint32_t count, bool random) {
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  if (random) std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

// The files of the run, made once: engine and raw at 100,000 records, and
// an engine file of 10,000 for the memory comparison.
struct Files {
  Files() {
    dir = bench::MakeTemporaryFolder("zulbench");
    if (dir.empty()) std::abort();
    for (const bool random : {false, true}) {
      Fill(Big(random), kRecords, random);
      Raw raw(RawBig(random), true);
      raw.Exec("BEGIN");
      for (uint32_t n : FillOrder(kRecords, random)) raw.Insert(n);
      raw.Exec("COMMIT");
    }
    Fill(dir + "/small.dat", kRecords / 10, false);
  }
  ~Files() { std::filesystem::remove_all(dir); }
  std::string Big(bool random) const { return dir + (random ? "/big_random.dat" : "/big.dat"); }
  std::string RawBig(bool random) const { return dir + (random ? "/raw_random.db" : "/raw.db"); }
  static void Fill(const std::string& path, uint32_t count, bool random) {
    Engine::Create(path);
    Engine engine(path);
    engine.Simple(rm::kBeginTransaction);
    for (uint32_t n : FillOrder(count, random)) engine.Insert(n);
    engine.Simple(rm::kEndTransaction);
  }
  std::string dir;
};

Files& TheFiles() {
  static Files files;
  return files;
}

// Insertions into a copy of a 100,000-record file, keys beyond those it
// holds: in key order (range 0) or in random order (range 1).
uint32_t InsertKey(uint32_t i, bool random) { return kRecords + (random ? Shuffled(i) : i); }
void BM_EngineInsert(benchmark::State& state) {
  const bool random = state.range(0) == 1;
  const std::string path = TheFiles().dir + "/insert.dat";
  std::filesystem::remove(path);
  std::filesystem::copy_file(TheFiles().Big(false), path);
  Engine engine(path);
  uint32_t i = 0;
  for (auto _ : state) {
    if (engine.Insert(InsertKey(i++, random)) != 0) state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_RawInsert(benchmark::State& state) {
  const bool random = state.range(0) == 1;
  const std::string path = TheFiles().dir + "/rawinsert.db";
  std::filesystem::remove(path);
  std::filesystem::copy_file(TheFiles().RawBig(false), path);
  Raw raw(path, false);
  uint32_t i = 0;
  for (auto _ : state) raw.Insert(InsertKey(i++, random));
  state.SetItemsProcessed(state.iterations());
}

void BM_EngineGetEqual(benchmark::State& state) {
  Engine engine(TheFiles().Big(state.range(0) == 1));
  std::mt19937 random(1);
  for (auto _ : state) {
    if (engine.Read(rm::kGetEqual, Key(random() % kRecords)) != 0) state.SkipWithError("not found");
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_RawGetEqual(benchmark::State& state) {
  Raw raw(TheFiles().RawBig(state.range(0) == 1), false);
  raw.HoldRead();
  std::mt19937 random(1);
  for (auto _ : state) benchmark::DoNotOptimize(raw.Step(true, Collated(random() % kRecords)));
  state.SetItemsProcessed(state.iterations());
}

void BM_EngineGetNext(benchmark::State& state) {
  Engine engine(TheFiles().Big(state.range(0) == 1));
  engine.Read(rm::kGetFirst);
  for (auto _ : state) {
    if (engine.Read(rm::kGetNext) != 0) engine.Read(rm::kGetFirst);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_RawGetNext(benchmark::State& state) {
  Raw raw(TheFiles().RawBig(state.range(0) == 1), false);
  raw.HoldRead();
  for (auto _ : state) raw.Cursor(true);
  state.SetItemsProcessed(state.iterations());
}

void BM_EngineGetPrevious(benchmark::State& state) {
  Engine engine(TheFiles().Big(state.range(0) == 1));
  engine.Read(rm::kGetLast);
  for (auto _ : state) {
    if (engine.Read(rm::kGetPrevious) != 0) engine.Read(rm::kGetLast);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_RawGetPrevious(benchmark::State& state) {
  Raw raw(TheFiles().RawBig(state.range(0) == 1), false);
  raw.HoldRead();
  for (auto _ : state) raw.Cursor(false);
  state.SetItemsProcessed(state.iterations());
}

void BM_EngineGetDirect(benchmark::State& state) {
  Engine engine(TheFiles().Big(state.range(0) == 1));
  std::mt19937 random(2);
  for (auto _ : state) {
    if (engine.Direct(1 + random() % kRecords) != 0) state.SkipWithError("no record");
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_RawGetDirect(benchmark::State& state) {
  Raw raw(TheFiles().RawBig(state.range(0) == 1), false);
  raw.HoldRead();
  std::mt19937 random(2);
  for (auto _ : state) raw.Direct(1 + random() % kRecords);
  state.SetItemsProcessed(state.iterations());
}

// Walks a whole file with Get Next; the resident memory it adds must not
// grow with the file (the page cache is bounded).
void BM_EngineWalkWholeFile(benchmark::State& state) {
  const bool big = state.range(0) == kRecords;
  const std::string path = big ? TheFiles().Big(false) : TheFiles().dir + "/small.dat";
  long growth = 0;
  for (auto _ : state) {
    const long before = RssKb();
    Engine engine(path);
    int16_t op = rm::kGetFirst;
    while (engine.Read(op) == 0) op = rm::kGetNext;
    growth = std::max(growth, RssKb() - before);
  }
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The sort work file's definition and its collating table.
const DataDescription& SortFile() {
  static const DataDescription sort = [] {
    DataDescription d;
    std::string error;
    PosixEnv env;
    if (!ReadDataDescription(env, std::string(ZUL_SOURCE_DIR) + "/demo/data/Mivel.ini", &d,
                             &error)) {
      std::fprintf(stderr, "db_bench: %s\n", error.c_str());
      std::abort();
    }
    return d;
  }();
  return sort;
}

// The listing's sort records for `count` communities in the order of their
// code: an address (with the accented letters the collating table folds)
// padded to 80 bytes, the code's key, the community file's id.
std::vector<std::string> SortRecords(int count) {
  static const char* const kStreets[] = {"Carrer de l'\x80",
                                         "Pla\x87"
                                         "a de Sant ",
                                         "Avinguda ", "Passeig de l'\xB5", "Travessera "};
  std::vector<std::string> out;
  std::mt19937 random(7);
  for (int i = 0; i < count; ++i) {
    std::string r = kStreets[random() % 5] + std::to_string(random() % 100000);
    r.resize(80, ' ');
    r.resize(160, '\0');
    r += static_cast<char>(i & 0xFF);
    r += static_cast<char>(i >> 8);
    r.resize(166, ' ');
    r += "\xFF\x01";
    out.push_back(r);
  }
  return out;
}

double Millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double EngineSortFile(const std::string& path, const std::vector<std::string>& records) {
  const auto start = std::chrono::steady_clock::now();
  std::filesystem::remove(path);
  PosixEnv env;
  RecordManager manager(env);
  PositionBlock block{};
  std::string key = path + '\0';
  std::string data = EncodeFileDefinition(SortFile().layout);
  data.resize(rm::kMaxRecordLength, '\0');
  uint32_t length = rm::kMaxRecordLength;
  if (manager.RecordManagerCall(rm::kCreate, block, data, &length, key,
                                static_cast<uint8_t>(key.size()), 0) != 0) {
    std::abort();
  }
  data.assign(rm::kMaxRecordLength, '\0');
  length = 0;
  if (manager.RecordManagerCall(rm::kOpen, block, data, &length, key,
                                static_cast<uint8_t>(key.size()), 0) != 0) {
    std::abort();
  }
  std::string k(255, '\0');
  for (const std::string& r : records) {
    std::copy(r.begin(), r.end(), data.begin());
    length = static_cast<uint32_t>(r.size());
    if (manager.RecordManagerCall(rm::kInsert, block, data, &length, k, 255, 0) != 0) {
      std::abort();
    }
  }
  length = 0;
  if (manager.RecordManagerCall(rm::kClose, block, data, &length, k, 255, 0) != 0) std::abort();
  return Millis(std::chrono::steady_clock::now() - start);
}

double RawSortFile(const std::string& path, const std::vector<std::string>& records) {
  const auto& table = SortFile().layout.collating_table;
  const auto start = std::chrono::steady_clock::now();
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db,
                   "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                   "CREATE TABLE s (data BLOB NOT NULL, k0 BLOB NOT NULL); "
                   "CREATE INDEX s_k0 ON s (k0); BEGIN",
                   nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "INSERT INTO s (data, k0) VALUES (?, ?)", -1, &insert, nullptr) !=
          SQLITE_OK) {
    std::abort();
  }
  std::string k0(80, '\0');
  for (const std::string& r : records) {
    for (size_t i = 0; i < 80; ++i) k0[i] = static_cast<char>(table[static_cast<uint8_t>(r[i])]);
    sqlite3_bind_blob(insert, 1, r.data(), static_cast<int>(r.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, k0.data(), 80, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(db);
  return Millis(std::chrono::steady_clock::now() - start);
}

void BM_SortFileInsert(benchmark::State& state) {
  const std::vector<std::string> records = SortRecords(static_cast<int>(state.range(0)));
  const std::string dir = bench::MakeTemporaryFolder("db_bench_sort");
  if (dir.empty()) std::abort();
  std::vector<double> ours, peer;
  for (auto _ : state) {
    ours.push_back(EngineSortFile(dir + "/Mivel.dat", records));
    state.SetIterationTime(ours.back() / 1000);
    peer.push_back(RawSortFile(dir + "/peer.db", records));
  }
  std::filesystem::remove_all(dir);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["ours_ms"] = median(ours);
  state.counters["peer_ms"] = median(peer);
  state.counters["x_peer"] = median(ours) / median(peer);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_EngineInsert)->Arg(0)->Arg(1)->Iterations(300)->UseRealTime();
BENCHMARK(BM_RawInsert)->Arg(0)->Arg(1)->Iterations(300)->UseRealTime();
BENCHMARK(BM_EngineGetEqual)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_RawGetEqual)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_EngineGetNext)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_RawGetNext)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_EngineGetPrevious)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_RawGetPrevious)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_EngineGetDirect)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_RawGetDirect)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_EngineWalkWholeFile)
    ->Arg(kRecords / 10)
    ->Arg(kRecords)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortFileInsert)
    ->Arg(10000)
    ->Arg(65536)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zul
