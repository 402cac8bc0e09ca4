// The address listing against SQLite's C library producing the same rows.
//
//   build/bench/listing_bench
//
// On a large installation (bench/large_installation.h: 10,000 communities
// with real codes, and 65,536, every code the 2-byte key allows; 100,000
// owners each time), in a Spanish session:
//   BM_Listing: from the confirmation to the print work file closed (the
//     sort work file emptied and filled, one copy written), wall-clock,
//     disk flushes included; peak_rss_kb is the process's peak during the
//     listing, rss_growth_kb its rise above the resident size before it.
//   BM_SqlQuery: SQLite's C library opening the same data files with the
//     same pragmas and producing the same rows (address, president, code)
//     in the same order, through the same collating table.
//   BM_ListingOnServer: BM_Listing with the community and owner files on a
//     database server (ZUL_TEST_PG: eval "$(scripts/pg-cluster start DIR)"),
//     copied there from the same installation; its print work file must be
//     the local listing's, byte for byte.
//   BM_StartToFirstForm: the whole main sequence up to the selection form
//     on the screen (first_form_ms); the form is then left with Esc.
// Before timing, each size checks that both sides give the same rows.
// Goal: BM_Listing within 2 times BM_SqlQuery.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "app/run_context.h"
#include "bench/bench_server.h"
#include "bench/large_installation.h"
#include "console/key_codes.h"
#include "core/packed_digits.h"
#include "core/text.h"
#include "platform/headless_backend.h"
#include "platform/posix_env.h"
#include "tools/data_description.h"

namespace zul {
namespace {

constexpr int kOwners = 100000;
constexpr char kMissing[] = "*** piso inexistente ***";

// The real Env, except that the print program is not started: the
// measurement ends with the print work file closed.
class BenchEnv : public PosixEnv {
 public:
  int RunProcess(const std::vector<std::string>&) override { return 0; }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

// One installation per size, built once, removed at exit.
struct Site {
  std::string root;  // ends in "/"
  std::string work;  // ends in "/"
};

const Site& SiteOf(int communities) {
  static std::map<int, Site> sites;
  static struct Cleanup {
    ~Cleanup() {
      for (const auto& [n, site] : sites) std::filesystem::remove_all(site.root + "..");
    }
  } cleanup;
  auto it = sites.find(communities);
  if (it != sites.end()) return it->second;
  char base[] = "/tmp/listing_bench.XXXXXX";
  if (::mkdtemp(base) == nullptr) std::abort();
  Site site{std::string(base) + "/NURI/", std::string(base) + "/T3/"};
  std::filesystem::create_directories(site.root + "LOCALE");
  std::filesystem::create_directories(site.root + "FORMS");
  std::filesystem::create_directories(site.work);
  const std::string source = ZUL_SOURCE_DIR;
  WriteAll(site.root + "LOCALE/QORVENTA.LNG",
           ReadAll(source + "/demo/template/NURI/LOCALE/QORVENTA.LNG"));
  WriteAll(site.root + "FORMS/QORVENTA.QFM",
           ReadAll(source + "/demo/template/NURI/FORMS/QORVENTA.QFM"));
  WriteAll(site.root + "Nuri.ini", "[Usuari]\r\nIdioma=SPA\r\n[Empresa]\r\nNom=Finques Nuri\r\n");
  BenchEnv env;
  std::string error;
  if (!BuildLargeInstallation(env, source, site.root, communities, kOwners, &error)) {
    std::fprintf(stderr, "listing_bench: %s\n", error.c_str());
    std::abort();
  }
  return sites.emplace(communities, site).first->second;
}

SessionValues SpanishSession(const Site& site) {
  SessionValues v;
  v.root_dir = site.root;
  v.exe_dir = site.root + "BIN/";
  v.work_dir = site.work;
  v.terminal_dir = site.work;
  v.screen_colours = {{{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}}};
  v.language_code = "SPA";
  v.module_name = kModuleName;
  return v;
}

using Row = std::string;  // address (30) + president (30) + the code's last two digits

// The rows of a print work file: each community's three text items.
std::vector<Row> RowsOfPrintFile(const std::string& file, const std::string& heading) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < file.size();) {
    const size_t end = file.find("\r\n", at);
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  auto text = [](const std::string& line, const char* start) {
    return line.rfind(start, 0) == 0
               ? line.substr(std::strlen(start), line.size() - std::strlen(start) - 4)
               : std::string("\x01");
  };
  std::vector<Row> rows;
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    const std::string a = text(lines[i], " 1 ,"), p = text(lines[i + 1], " 47 ,"),
                      c = text(lines[i + 2], " 93 ,");
    if (a == "\x01" || p == "\x01" || c == "\x01" || a == heading) continue;
    rows.push_back(a + p + c);
    i += 2;
  }
  return rows;
}

// Runs the listing on an opened context; the print work file's rows.
void ProduceOnce(RunContext& context) {
  context.listing().SetCopies(1);
  context.listing().ProduceListing();
}

// SQLite's C library on the same files.
class SqlPeer {
 public:
  explicit SqlPeer(const Site& site) {
    DataDescription sort;
    std::string error;
    BenchEnv env;
    if (!ReadDataDescription(env, std::string(ZUL_SOURCE_DIR) + "/demo/data/Mivel.ini", &sort,
                             &error)) {
      std::abort();
    }
    table_ = sort.layout.collating_table;
    if (sqlite3_open_v2((site.root + "DADES/FinquesH.dat").c_str(), &db_, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK) {
      std::abort();
    }
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-4096;");
    Exec(("ATTACH '" + site.root + "DADES/PropietH.dat' AS owners;").c_str());
    Exec("PRAGMA owners.journal_mode=WAL; PRAGMA owners.synchronous=FULL;");
    sqlite3_create_collation(db_, "CATALA", SQLITE_UTF8, &table_, &Compare);
    if (sqlite3_prepare_v2(db_,
                           "SELECT substr(f.data, 7, 30), substr(p.data, 9, 30), "
                           "substr(f.data, 1, 2) FROM records f LEFT JOIN owners.records p "
                           "ON p.k0 = CAST(substr(f.data, 1, 2) || substr(f.data, 159, 2) AS BLOB) "
                           "ORDER BY CAST(substr(f.data, 7, 30) AS TEXT) COLLATE CATALA, f.k0",
                           -1, &query_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db_));
      std::abort();
    }
  }
  ~SqlPeer() {
    sqlite3_finalize(query_);
    sqlite3_close(db_);
  }

  std::vector<Row> Rows() {
    std::vector<Row> rows;
    const std::string missing = FitText(kMissing, 30);
    while (sqlite3_step(query_) == SQLITE_ROW) {
      Row row = Blob(0);
      row += sqlite3_column_type(query_, 1) == SQLITE_NULL ? missing : Blob(1);
      row += UnpackDigits(Blob(2)).substr(2, 2);
      rows.push_back(std::move(row));
    }
    sqlite3_reset(query_);
    return rows;
  }

 private:
  std::string Blob(int column) {
    return std::string(static_cast<const char*>(sqlite3_column_blob(query_, column)),
                       sqlite3_column_bytes(query_, column));
  }
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  // Byte by byte through the collating table, a prefix first: the sort
  // work file's key order.
  static int Compare(void* table, int na, const void* a, int nb, const void* b) {
    const auto& t = *static_cast<std::array<uint8_t, 256>*>(table);
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (int i = 0; i < na && i < nb; ++i) {
      if (t[x[i]] != t[y[i]]) return t[x[i]] < t[y[i]] ? -1 : 1;
    }
    return na - nb;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
  std::array<uint8_t, 256> table_{};
};

// Checks once per size that the listing and the query agree.
void CheckSameRows(int communities) {
  static std::map<int, bool> checked;
  if (checked[communities]) return;
  const Site& site = SiteOf(communities);
  BenchEnv env;
  env.ChangeDirectory(site.root);  // as the main sequence does: "db.log" goes there
  HeadlessBackend screen(env);
  Console console(env, screen);
  RunContext context(env, console, Session(SpanishSession(site)));
  if (!context.listing().OpenReportFiles()) std::abort();
  ProduceOnce(context);
  context.listing().CloseReportFiles();
  const std::vector<Row> ours =
      RowsOfPrintFile(ReadAll(site.work + "zulprint.tmp"), context.translator().Translate("ADRE\x80"
                                                                                          "A"));
  const std::vector<Row> theirs = SqlPeer(site).Rows();
  if (ours != theirs || ours.size() != static_cast<size_t>(communities)) {
    std::fprintf(stderr, "listing_bench: the listing (%zu rows) and the query (%zu rows) differ\n",
                 ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
      if (ours[i] != theirs[i]) {
        std::fprintf(stderr, "first difference, row %zu:\n  [%s]\n  [%s]\n", i, ours[i].c_str(),
                     theirs[i].c_str());
        break;
      }
    }
    std::abort();
  }
  checked[communities] = true;
}

void BM_Listing(benchmark::State& state) {
  const int communities = static_cast<int>(state.range(0));
  CheckSameRows(communities);
  const Site& site = SiteOf(communities);
  long peak = 0, growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BenchEnv env;
    env.ChangeDirectory(site.root);
    HeadlessBackend screen(env);
    Console console(env, screen);
    RunContext context(env, console, Session(SpanishSession(site)));
    if (!context.listing().OpenReportFiles()) std::abort();
    WriteAll("/proc/self/clear_refs", "5");  // the peak counts from here
    const long before = StatusKb("VmRSS:");
    state.ResumeTiming();
    ProduceOnce(context);
    state.PauseTiming();
    peak = std::max(peak, StatusKb("VmHWM:"));
    growth = std::max(growth, StatusKb("VmHWM:") - before);
    context.listing().CloseReportFiles();
    state.ResumeTiming();
  }
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
}

// The installation of `communities` with its shared files on the server:
// a root of its own whose "Nuri.ini" names the server, made once.
const Site* ServerSiteOf(int communities) {
  static std::map<int, Site> sites;
  if (BenchServer().empty()) return nullptr;
  auto it = sites.find(communities);
  if (it != sites.end()) return &it->second;
  const Site& local = SiteOf(communities);
  Site site{local.root + "../NURI_SERVER/", local.work};
  namespace fs = std::filesystem;
  fs::create_directories(site.root);
  for (const char* dir : {"LOCALE", "FORMS", "ddf"}) {
    fs::copy(local.root + dir, site.root + dir, fs::copy_options::recursive);
  }
  WriteAll(site.root + "Nuri.ini",
           ReadAll(local.root + "Nuri.ini") + "[Dades]\r\nServidor=" + BenchServer() + "\r\n");
  BenchEnv env;
  StorageSettings settings;
  settings.server = BenchServer();
  RecordManager manager(env, settings);
  // One size on the server: the files are named as every installation's.
  if (!sites.empty()) std::abort();
  for (const char* name : {"FinquesH", "PropietH"}) {
    int64_t copied = 0;
    if (manager.CopyFile(local.root + "DADES/" + name + ".dat",
                         std::string("server:DADES\\") + name, &copied) != 0) {
      std::abort();
    }
  }
  return &sites.emplace(communities, site).first->second;
}

void BM_ListingOnServer(benchmark::State& state) {
  const int communities = static_cast<int>(state.range(0));
  const Site* site = ServerSiteOf(communities);
  if (site == nullptr) {
    state.SkipWithError(kNoBenchServer);
    return;
  }
  CheckSameRows(communities);
  const std::string local_file = ReadAll(SiteOf(communities).work + "zulprint.tmp");
  for (auto _ : state) {
    state.PauseTiming();
    BenchEnv env;
    env.ChangeDirectory(site->root);
    HeadlessBackend screen(env);
    Console console(env, screen);
    RunContext context(env, console, Session(SpanishSession(*site)));
    if (!context.listing().OpenReportFiles()) std::abort();
    state.ResumeTiming();
    ProduceOnce(context);
    state.PauseTiming();
    context.listing().CloseReportFiles();
    if (ReadAll(site->work + "zulprint.tmp") != local_file) {
      state.SkipWithError("the print work file differs from the local listing's");
      break;
    }
    state.ResumeTiming();
  }
}

void BM_SqlQuery(benchmark::State& state) {
  const int communities = static_cast<int>(state.range(0));
  CheckSameRows(communities);
  const Site& site = SiteOf(communities);
  for (auto _ : state) {
    SqlPeer peer(site);
    benchmark::DoNotOptimize(peer.Rows());
  }
}

void BM_StartToFirstForm(benchmark::State& state) {
  const Site& site = SiteOf(static_cast<int>(state.range(0)));
  ::setenv("ZULROOT", site.root.c_str(), 1);
  ::setenv("ZULEXE", (site.root + "BIN/").c_str(), 1);
  ::setenv("ZULTMP", site.work.c_str(), 1);
  double first_form_ms = 0;
  for (auto _ : state) {
    BenchEnv env;
    HeadlessBackend screen(env);
    Console console(env, screen);
    const auto start = std::chrono::steady_clock::now();
    screen.Then([&] {
      first_form_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    });
    screen.Key(kKeyEsc);
    Session session;
    std::string error;
    if (RunMainSequence(env, console, &session, &error) != 0) {
      std::fprintf(stderr, "listing_bench: %s\n", error.c_str());
      std::abort();
    }
  }
  state.counters["first_form_ms"] = first_form_ms;
}

BENCHMARK(BM_Listing)
    ->Arg(10000)
    ->Arg(kMaxCommunities)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingOnServer)
    ->Arg(10000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlQuery)
    ->Arg(10000)
    ->Arg(kMaxCommunities)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstForm)
    ->Arg(kMaxCommunities)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zul
