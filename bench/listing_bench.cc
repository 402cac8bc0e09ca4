// The address listing against programs written directly on SQLite's and
// libpq's C libraries that write the same print work file, byte for byte.
//
//   build/bench/listing_bench                      local sides only
//   eval "$(scripts/pg-cluster start /tmp/zulpg)"  for the server sides
//   build/bench/listing_bench
//   scripts/pg-cluster stop /tmp/zulpg
//   build/bench/listing_bench --benchmark_filter=Link   the slow links only
//
// On a large installation (bench/large_installation.h: 1,000 and 10,000
// communities with real codes, and 65,536, every code the 2-byte key
// allows; 100,000 owners each time), in a Spanish session. Every side is
// timed wall-clock from opening its data files to its print work file
// closed, and runs in the same loop as its peers, in turn (ours, peer,
// ours, peer...), so that a machine that slows down slows every side
// alike; each side's figure is its median (the *_ms counters; the
// benchmark's own time is ours). Nobody flushes the print work file to
// disk, ours as the peers.
//
//   BM_LocalListing/N: the listing (the sort work file emptied and filled,
//     one copy written) against
//     join_ms: one SQL join on SQLite's C library, with the same pragmas,
//       the same collating table (as an SQLite collation) and a left join
//       for a president's flat nobody owns;
//     algorithm_ms: the listing's own algorithm written on SQLite's C
//       library: a sort table in a work file of its own (no journal, no
//       flushes, filled in one transaction), prepared keyed reads of the
//       community and its president's flat for each sorted row, and the
//       insert log's lines appended to "db.log" as the listing appends them.
//     peak_rss_kb is the process's peak during ours, rss_growth_kb its rise
//     above the resident size before it.
//   BM_ServerListing/10000: the listing with the community and owner files
//     on the loopback server (ZUL_TEST_PG) against the same listing on the
//     local files (local_ms).
//   BM_LinkListing/DELAY_MS/N: the listing with its shared files on the
//     server behind tests/support/latency_proxy.h, which holds every chunk
//     DELAY_MS milliseconds each way, against one query through the same
//     link (query_ms): a libpq program connecting, running the join as one
//     query with binary results, sorting the rows through the collating
//     table and writing the print work file.
//   BM_StartToFirstForm: the whole main sequence up to the selection form
//     on the screen (first_form_ms); the form is then left with Esc.
//
// Before timing, each size checks that every peer writes the print work
// file the listing writes, and the insert log's lines too; the server
// sides check their print work file against the local listing's after
// every run. The temporary folders (and the server's schemas) are removed
// at the end, also when a check fails.
//
// Goals: local, ours within 1.2 times algorithm_ms and 3 times join_ms at
// 10,000 communities, 4 times join_ms at 65,536; on the loopback server
// within 1.5 times local_ms; 10 ms away, under 1 s for 1,000 communities
// and under 3 s for 10,000.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/address_listing.h"
#include "app/main_sequence.h"
#include "app/run_context.h"
#include "bench/bench_server.h"
#include "bench/large_installation.h"
#include "bench/temporary_folder.h"
#include "console/key_codes.h"
#include "core/packed_digits.h"
#include "core/text.h"
#include "db/insert_log.h"
#include "platform/console/headless_backend.h"
#include "platform/os/posix_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/support/latency_proxy.h"
#include "tools/data_description.h"

namespace zul {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOwners = 100000;
constexpr char kMissing[] = "*** piso inexistente ***";

// The real Env, except that the print program is not started: the
// measurement ends with the print work file closed.
class BenchEnv : public PosixEnv {
 public:
  int RunProcess(const std::vector<std::string>&) override { return 0; }
};

// Every temporary folder of the run; removed by the static destructors,
// which Fail() runs too.
struct Temporaries {
  std::vector<std::string> dirs;
  ~Temporaries() {
    for (const std::string& dir : dirs) std::filesystem::remove_all(dir);
  }
};
Temporaries& TheTemporaries() {
  static Temporaries temporaries;
  return temporaries;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "listing_bench: %s\n", why.c_str());
  std::exit(1);  // not abort: the folders and schemas go with the statics
}

// An exception nobody catches ends the run through Fail() too.
const bool kFailOnTerminate = [] {
  std::set_terminate([] { Fail("stopped by an uncaught exception"); });
  return true;
}();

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

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One installation per size, built once.
using Site = LargeSite;

const Site& SiteOf(int communities) {
  static std::map<int, Site> sites;
  auto it = sites.find(communities);
  if (it != sites.end()) return it->second;
  const std::string base = bench::MakeTemporaryFolder("listing_bench");
  if (base.empty()) Fail("cannot make a temporary folder");
  TheTemporaries().dirs.push_back(base);
  BenchEnv env;
  Site site;
  std::string error;
  if (!MakeLargeSite(env, ZUL_SOURCE_DIR, base, communities, kOwners, &site, &error)) Fail(error);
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

// Our listing, from opening its files to closing them; its wall-clock time.
// `peak`: the peak resident size during it.
double RunListing(const Site& site, long* peak = nullptr, long* growth = nullptr) {
  BenchEnv env;
  env.ChangeDirectory(site.root);  // as the main sequence does: "db.log" goes there
  HeadlessBackend screen(env);
  Console console(env, screen);
  RunContext context(env, console, Session(SpanishSession(site)));
  WriteAll("/proc/self/clear_refs", "5");  // the peak counts from here
  const long before = StatusKb("VmRSS:");
  const Clock::time_point start = Clock::now();
  if (!context.listing().OpenReportFiles()) Fail("the listing cannot open its files");
  context.listing().SetCopies(1);
  context.listing().ProduceListing();
  context.listing().CloseReportFiles();
  const double ms = Ms(Clock::now() - start);
  if (peak != nullptr) *peak = std::max(*peak, StatusKb("VmHWM:"));
  if (growth != nullptr) *growth = std::max(*growth, StatusKb("VmHWM:") - before);
  return ms;
}

// ---------------------------------------------------------------------------
// What every peer shares: the sort order and the print work file's bytes.

using CollatingTable = std::array<uint8_t, 256>;

const CollatingTable& SortTable() {
  static const CollatingTable table = [] {
    DataDescription sort;
    std::string error;
    BenchEnv env;
    if (!ReadDataDescription(env, std::string(ZUL_SOURCE_DIR) + "/demo/data/Mivel.ini", &sort,
                             &error)) {
      Fail(error);
    }
    return sort.layout.collating_table;
  }();
  return table;
}

// The sort text through the collating table: bytes that compare as the
// sort work file's key does.
std::string Collated(std::string_view text, const CollatingTable& table) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
  return out;
}

// The page heading, taken once from the listing's own print work file: the
// company's name and the translated titles are constants to a peer.
struct Heading {
  std::string device;  // the first record, CR LF included
  std::string before;  // the records of a page up to its number
  std::string after;   // from after the number to the heading's last record
  std::string missing;
};

Heading HeadingOf(const std::string& file) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < file.size();) {
    const size_t end = file.find("\r\n", at);
    if (end == std::string::npos) Fail("the print work file has no line end");
    lines.push_back(file.substr(at, end - at + 2));
    at = end + 2;
  }
  Heading h;
  h.device = lines.at(0);
  size_t i = 1;
  for (; i < lines.size() && lines[i].rfind(" 85 ,", 0) != 0; ++i) h.before += lines[i];
  if (i == lines.size()) Fail("no page number in the print work file");
  // " 85 ,<label><number in 4>, 2 \r\n"
  const std::string& number = lines[i];
  h.before += number.substr(0, number.size() - 10);
  h.after = number.substr(number.size() - 6);
  for (++i; i < lines.size() && lines[i].rfind(" 1 ,---", 0) != 0; ++i) h.after += lines[i];
  if (i == lines.size()) Fail("no rule under the heading in the print work file");
  h.after += lines[i];
  h.missing = FitText(kMissing, 30);
  return h;
}

// The print work file as a program would write it: records gathered in
// blocks of 64 KiB, each written at once; no flush, as ours.
class PeerPrintFile {
 public:
  PeerPrintFile(const std::string& path, const Heading& heading) : heading_(heading) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("the peer cannot write " + path);
    out_ = heading_.device;
  }
  ~PeerPrintFile() {
    Drain();
    ::close(fd_);
  }
  void Community(std::string_view address, std::string_view president, std::string_view code) {
    // 55 communities a page: the heading takes 6 lines, the body ends at 60.
    if (page_ == 0 || line_ > 60) {
      ++page_;
      char number[16];
      std::snprintf(number, sizeof number, "%4d", page_);
      out_ += heading_.before;
      out_ += number;
      out_ += heading_.after;
      line_ = 6;
    }
    Item(" 1 ,", address, ", 0 \r\n");
    Item(" 47 ,", president, ", 0 \r\n");
    out_ += " 93 ,";
    out_ += code;
    out_ += ", 1 \r\n";
    ++line_;
    if (out_.size() >= 64 * 1024) Drain();
  }

 private:
  void Item(const char* start, std::string_view text, const char* end) {
    out_ += start;
    for (char c : text) {
      const auto b = static_cast<uint8_t>(c);
      out_.push_back(b < 32 || b == 127 || b == 255 ? ' ' : c);
    }
    out_ += end;
  }
  void Drain() {
    if (!out_.empty() && ::write(fd_, out_.data(), out_.size()) != ssize_t(out_.size())) {
      Fail("the peer's print work file cannot be written");
    }
    out_.clear();
  }

  const Heading& heading_;
  int fd_ = -1;
  std::string out_;
  int page_ = 0, line_ = 0;
};

// The last two digits of a 2-byte packed community code.
std::string CodeDigits(std::string_view code) { return UnpackDigits(code).substr(2, 2); }

// ---------------------------------------------------------------------------
// The peers on SQLite's C library.

class Sqlite {
 public:
  Sqlite(const std::string& path, int flags) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      Fail(path + ": " + sqlite3_errmsg(db_));
    }
  }
  ~Sqlite() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string why = sql + ": " + (error != nullptr ? error : "");
      sqlite3_free(error);
      Fail(why);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
      Fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
    }
    statements_.push_back(s);
    return s;
  }
  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

std::string_view Blob(sqlite3_stmt* s, int column) {
  return {static_cast<const char*>(sqlite3_column_blob(s, column)),
          static_cast<size_t>(sqlite3_column_bytes(s, column))};
}

// The shared data files' settings, as the engine opens them.
constexpr char kDataPragmas[] =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-4096;";

// Byte by byte through the collating table, a prefix first: the sort
// work file's key order.
int CompareCollated(void* table, int na, const void* a, int nb, const void* b) {
  const auto& t = *static_cast<const CollatingTable*>(table);
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (int i = 0; i < na && i < nb; ++i) {
    if (t[x[i]] != t[y[i]]) return t[x[i]] < t[y[i]] ? -1 : 1;
  }
  return na - nb;
}

// One SQL join.
double RunJoinPeer(const Site& site, const Heading& heading) {
  const Clock::time_point start = Clock::now();
  {
    Sqlite db(site.root + "DADES/FinquesH.dat", SQLITE_OPEN_READWRITE);
    db.Exec(kDataPragmas);
    db.Exec("ATTACH '" + site.root + "DADES/PropietH.dat' AS owners;");
    db.Exec("PRAGMA owners.journal_mode=WAL; PRAGMA owners.synchronous=FULL;");
    sqlite3_create_collation(db.db(), "CATALA", SQLITE_UTF8,
                             const_cast<CollatingTable*>(&SortTable()), &CompareCollated);
    sqlite3_stmt* query = db.Prepare(
        "SELECT substr(f.data, 7, 30), substr(p.data, 9, 30), substr(f.data, 1, 2) "
        "FROM records f LEFT JOIN owners.records p "
        "ON p.k0 = CAST(substr(f.data, 1, 2) || substr(f.data, 159, 2) AS BLOB) "
        "ORDER BY CAST(substr(f.data, 7, 30) AS TEXT) COLLATE CATALA, f.k0");
    PeerPrintFile print(site.work + kPrintWorkFileName, heading);
    while (sqlite3_step(query) == SQLITE_ROW) {
      print.Community(
          Blob(query, 0),
          sqlite3_column_type(query, 1) == SQLITE_NULL ? heading.missing : Blob(query, 1),
          CodeDigits(Blob(query, 2)));
    }
  }
  return Ms(Clock::now() - start);
}

// The insert log's line for one insertion into the sort work file.
const std::string& SortInsertLogLine() {
  static const std::string line = InsertLogLine(kSortFileId, rm::kInsert, 0);
  return line;
}

// Appends to the installation's "db.log" under its lock, as the suite's
// programs share it; a block of lines at a time.
void AppendLog(const std::string& path, const std::string& lines) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0 ||
      ::write(fd, lines.data(), lines.size()) != ssize_t(lines.size())) {
    Fail("the peer cannot append to " + path);
  }
  ::close(fd);
}

// The listing's own algorithm.
double RunAlgorithmPeer(const Site& site, const Heading& heading) {
  const CollatingTable& table = SortTable();
  const Clock::time_point start = Clock::now();
  {
    Sqlite communities(site.root + "DADES/FinquesH.dat", SQLITE_OPEN_READWRITE);
    communities.Exec(kDataPragmas);
    Sqlite owners(site.root + "DADES/PropietH.dat", SQLITE_OPEN_READWRITE);
    owners.Exec(kDataPragmas);
    // The terminal's own work file, made anew: nothing in it must survive
    // a crash, so it has no journal and is never flushed.
    const std::string sort_path = site.work + "MivelPeer.dat";
    ::unlink(sort_path.c_str());
    Sqlite sort(sort_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sort.Exec(
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
        "CREATE TABLE s (k BLOB NOT NULL, code BLOB NOT NULL); CREATE INDEX s_k ON s (k); BEGIN;");
    sqlite3_stmt* insert = sort.Prepare("INSERT INTO s (k, code) VALUES (?, ?)");
    sqlite3_stmt* walk = communities.Prepare("SELECT data FROM records ORDER BY k0");
    std::string log;
    const std::string log_path = site.root + "db.log";
    while (sqlite3_step(walk) == SQLITE_ROW) {
      const std::string_view record = Blob(walk, 0);
      const std::string key = Collated(FitText(record.substr(6, 30), 80), table);
      sqlite3_bind_blob(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, record.data(), 2, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail("the peer's sort table refuses a row");
      sqlite3_reset(insert);
      log += SortInsertLogLine();
      if (log.size() >= 64 * 1024) {
        AppendLog(log_path, log);
        log.clear();
      }
    }
    if (!log.empty()) AppendLog(log_path, log);
    sort.Exec("COMMIT");

    // One read transaction a file for the whole walk, as the listing holds
    // its reads until it hands over: not one for every statement.
    communities.Exec("BEGIN");
    owners.Exec("BEGIN");
    sort.Exec("BEGIN");
    sqlite3_stmt* sorted = sort.Prepare("SELECT code FROM s ORDER BY k, rowid");
    sqlite3_stmt* community = communities.Prepare("SELECT data FROM records WHERE k0 = ?");
    sqlite3_stmt* owner = owners.Prepare("SELECT data FROM records WHERE k0 = ?");
    PeerPrintFile print(site.work + kPrintWorkFileName, heading);
    while (sqlite3_step(sorted) == SQLITE_ROW) {
      const std::string_view code = Blob(sorted, 0);
      sqlite3_bind_blob(community, 1, code.data(), 2, SQLITE_STATIC);
      if (sqlite3_step(community) != SQLITE_ROW) Fail("the peer misses a community");
      const std::string_view record = Blob(community, 0);
      std::string owner_key(record.substr(0, 2));
      owner_key += record.substr(158, 2);
      sqlite3_bind_blob(owner, 1, owner_key.data(), 4, SQLITE_STATIC);
      const bool found = sqlite3_step(owner) == SQLITE_ROW;
      print.Community(record.substr(6, 30), found ? Blob(owner, 0).substr(8, 30) : heading.missing,
                      CodeDigits(code));
      sqlite3_reset(owner);
      sqlite3_reset(community);
    }
    sort.Exec("COMMIT");
    owners.Exec("COMMIT");
    communities.Exec("COMMIT");
  }
  return Ms(Clock::now() - start);
}

// ---------------------------------------------------------------------------
// Checks, once per size: every peer writes the listing's print work file
// and the listing's insert log lines.

struct Checked {
  std::string print_file;  // the local listing's
  Heading heading;
};

int64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<int64_t>(size);
}

const Checked& CheckLocal(int communities) {
  static std::map<int, Checked> checked;
  auto it = checked.find(communities);
  if (it != checked.end()) return it->second;
  const Site& site = SiteOf(communities);
  const std::string print_path = site.work + kPrintWorkFileName;
  const std::string log_path = site.root + "db.log";

  int64_t log_before = FileSize(log_path);
  RunListing(site);
  Checked c;
  c.print_file = ReadAll(print_path);
  const std::string our_log = ReadAll(log_path).substr(log_before);
  c.heading = HeadingOf(c.print_file);
  if (our_log.size() != communities * SortInsertLogLine().size()) {
    Fail("the listing's insert log lines are not one a community");
  }

  auto differ = [&](const char* who) {
    const std::string theirs = ReadAll(print_path);
    size_t at = 0;
    while (at < theirs.size() && at < c.print_file.size() && theirs[at] == c.print_file[at]) ++at;
    Fail(std::string(who) + "'s print work file differs from the listing's at byte " +
         std::to_string(at) + " of " + std::to_string(c.print_file.size()) + ": [" +
         theirs.substr(at > 40 ? at - 40 : 0, 80) + "] against [" +
         c.print_file.substr(at > 40 ? at - 40 : 0, 80) + "]");
  };
  RunJoinPeer(site, c.heading);
  if (ReadAll(print_path) != c.print_file) differ("the join");
  log_before = FileSize(log_path);
  RunAlgorithmPeer(site, c.heading);
  if (ReadAll(print_path) != c.print_file) differ("the algorithm peer");
  if (ReadAll(log_path).substr(log_before) != our_log) {
    Fail("the algorithm peer's insert log lines differ from the listing's");
  }
  return checked.emplace(communities, std::move(c)).first->second;
}

void BM_LocalListing(benchmark::State& state) {
  const int communities = static_cast<int>(state.range(0));
  const Checked& checked = CheckLocal(communities);
  const Site& site = SiteOf(communities);
  std::vector<double> ours, join, algorithm;
  long peak = 0, growth = 0;
  for (auto _ : state) {
    ours.push_back(RunListing(site, &peak, &growth));
    state.SetIterationTime(ours.back() / 1000);
    join.push_back(RunJoinPeer(site, checked.heading));
    algorithm.push_back(RunAlgorithmPeer(site, checked.heading));
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["join_ms"] = Median(join);
  state.counters["algorithm_ms"] = Median(algorithm);
  state.counters["x_join"] = Median(ours) / Median(join);
  state.counters["x_algorithm"] = Median(ours) / Median(algorithm);
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
}

// ---------------------------------------------------------------------------
// The shared files on the server.

// The installation of `communities` with its shared files on the server in
// a schema of their own, reached through `conninfo`; its "Nuri.ini" names
// that server. One per size and connection string.
const Site& ServerSiteOf(int communities, const std::string& conninfo) {
  static std::map<std::string, Site> sites;
  const std::string name = std::to_string(communities) + " " + conninfo;
  auto it = sites.find(name);
  if (it != sites.end()) return it->second;
  const Site& local = SiteOf(communities);
  Site site{local.root + "../NURI_SERVER" + std::to_string(sites.size()) + "/", local.work};
  namespace fs = std::filesystem;
  fs::create_directories(site.root);
  for (const char* dir : {"LOCALE", "FORMS", "ddf"}) {
    fs::copy(local.root + dir, site.root + dir, fs::copy_options::recursive);
  }
  WriteAll(site.root + "Nuri.ini",
           ReadAll(local.root + "Nuri.ini") + "[Dades]\r\nServidor=" + conninfo + "\r\n");
  return sites.emplace(name, site).first->second;
}

// The schema holding the files of `communities` on the server, copied there
// once; empty without a server.
const std::string& ServerFiles(int communities) {
  static std::map<int, std::string> copied;
  auto it = copied.find(communities);
  if (it != copied.end()) return it->second;
  const std::string& conninfo = BenchServerSchema(std::to_string(communities));
  if (conninfo.empty()) return conninfo;
  const Site& local = SiteOf(communities);
  BenchEnv env;
  StorageSettings settings;
  settings.server = conninfo;
  RecordManager manager(env, settings);
  for (const char* name : {"FinquesH", "PropietH"}) {
    int64_t rows = 0;
    if (manager.CopyFile(local.root + "DADES/" + name + ".dat",
                         std::string("server:DADES\\") + name, &rows) != 0) {
      Fail(std::string("cannot copy ") + name + " to the server: " + manager.ServerError());
    }
  }
  return copied.emplace(communities, conninfo).first->second;
}

void CheckSamePrintFile(const Site& site, const Checked& checked, const char* who) {
  if (ReadAll(site.work + kPrintWorkFileName) != checked.print_file) {
    Fail(std::string(who) + ": the print work file differs from the local listing's");
  }
}

void BM_ServerListing(benchmark::State& state) {
  const int communities = static_cast<int>(state.range(0));
  const std::string& conninfo = ServerFiles(communities);
  if (conninfo.empty()) {
    state.SkipWithError(kNoBenchServer);
    return;
  }
  const Checked& checked = CheckLocal(communities);
  const Site& site = ServerSiteOf(communities, conninfo);
  const Site& local = SiteOf(communities);
  std::vector<double> ours, on_local;
  for (auto _ : state) {
    ours.push_back(RunListing(site));
    state.SetIterationTime(ours.back() / 1000);
    CheckSamePrintFile(site, checked, "the listing on the server");
    on_local.push_back(RunListing(local));
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["local_ms"] = Median(on_local);
  state.counters["x_local"] = Median(ours) / Median(on_local);
}

// A latency proxy per delay to the server, kept for the run.
testing::LatencyProxy& ProxyOf(int delay_ms) {
  static std::map<int, std::unique_ptr<testing::LatencyProxy>> proxies;
  auto& proxy = proxies[delay_ms];
  if (proxy == nullptr) {
    // The server's address and port as ZUL_TEST_PG gives them.
    std::string host = "127.0.0.1";
    int port = 5432;
    const std::string base = std::getenv("ZUL_TEST_PG");
    for (const char* word : {"host=", "port="}) {
      const size_t at = base.find(word);
      if (at == std::string::npos) continue;
      const std::string value = base.substr(at + 5, base.find(' ', at) - at - 5);
      if (word[0] == 'h')
        host = value;
      else
        port = std::atoi(value.c_str());
    }
    // The proxy's port is not the server's: the password file's lines are
    // made to hold for any port, in a copy of the run's.
    if (const char* passwords = std::getenv("PGPASSFILE"); passwords != nullptr) {
      const std::string dir = bench::MakeTemporaryFolder("listing_bench_pass");
      if (dir.empty()) Fail("cannot make a temporary folder");
      TheTemporaries().dirs.push_back(dir);
      std::ifstream in(passwords);
      std::string copy, line;
      while (std::getline(in, line)) {
        const size_t host_end = line.find(':'), port_end = line.find(':', host_end + 1);
        if (port_end == std::string::npos) continue;
        copy += line.substr(0, host_end + 1) + "*" + line.substr(port_end) + "\n";
      }
      const std::string path = std::string(dir) + "/pgpass";
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::write(fd, copy.data(), copy.size()) != ssize_t(copy.size())) {
        Fail("cannot write " + path);
      }
      ::close(fd);
      ::setenv("PGPASSFILE", path.c_str(), 1);
    }
    proxy =
        std::make_unique<testing::LatencyProxy>(host, port, std::chrono::milliseconds(delay_ms));
    std::string error;
    if (!proxy->Start(&error)) Fail(error);
  }
  return *proxy;
}

// One query through the link: the join on the server, the rows sorted
// through the collating table (the server knows no such order), the print
// work file written.
double RunQueryPeer(const std::string& conninfo, const Site& site, const Heading& heading) {
  const CollatingTable& table = SortTable();
  const Clock::time_point start = Clock::now();
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) Fail(PQerrorMessage(conn));
  PGresult* r = PQexecParams(conn,
                             "SELECT substr(f.data, 7, 30), substr(p.data, 9, 30), "
                             "substr(f.data, 1, 2) FROM \"dades/finquesh\" f "
                             "LEFT JOIN \"dades/propieth\" p "
                             "ON p.k0 = substr(f.data, 1, 2) || substr(f.data, 159, 2) "
                             "ORDER BY f.k0",
                             0, nullptr, nullptr, nullptr, nullptr, 1);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) Fail(PQresultErrorMessage(r));
  struct Row {
    std::string key;
    int row;
  };
  const int rows = PQntuples(r);
  std::vector<Row> order(rows);
  for (int i = 0; i < rows; ++i) {
    order[i] = {Collated(FitText({PQgetvalue(r, i, 0), 30}, 80), table), i};
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Row& a, const Row& b) { return a.key < b.key; });
  {
    PeerPrintFile print(site.work + kPrintWorkFileName, heading);
    for (const Row& row : order) {
      print.Community({PQgetvalue(r, row.row, 0), 30},
                      PQgetisnull(r, row.row, 1) ? std::string_view(heading.missing)
                                                 : std::string_view(PQgetvalue(r, row.row, 1), 30),
                      CodeDigits({PQgetvalue(r, row.row, 2), 2}));
    }
  }
  PQclear(r);
  PQfinish(conn);
  return Ms(Clock::now() - start);
}

void BM_LinkListing(benchmark::State& state) {
  const int delay_ms = static_cast<int>(state.range(0));
  const int communities = static_cast<int>(state.range(1));
  const std::string& direct = ServerFiles(communities);
  if (direct.empty()) {
    state.SkipWithError(kNoBenchServer);
    return;
  }
  const Checked& checked = CheckLocal(communities);
  const std::string conninfo = testing::ThroughPort(direct, ProxyOf(delay_ms).port());
  // A link that does not reach the server fails here, with libpq's words,
  // rather than in the listing's message box.
  PGconn* probe = PQconnectdb(conninfo.c_str());
  if (PQstatus(probe) != CONNECTION_OK) Fail(PQerrorMessage(probe));
  PQfinish(probe);
  const Site& site = ServerSiteOf(communities, conninfo);
  std::vector<double> ours, query;
  for (auto _ : state) {
    ours.push_back(RunListing(site));
    state.SetIterationTime(ours.back() / 1000);
    CheckSamePrintFile(site, checked, "the listing over the link");
    query.push_back(RunQueryPeer(conninfo, site, checked.heading));
    CheckSamePrintFile(site, checked, "the query over the link");
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["query_ms"] = Median(query);
  state.counters["x_query"] = Median(ours) / Median(query);
}

void BM_StartToFirstForm(benchmark::State& state) {
  const Site& site = SiteOf(static_cast<int>(state.range(0)));
  ::setenv("ZULROOT", site.root.c_str(), 1);
  ::setenv("ZULEXE", (site.root + "BIN/").c_str(), 1);
  ::setenv("ZULTMP", site.work.c_str(), 1);
  std::vector<double> first_form;
  for (auto _ : state) {
    BenchEnv env;
    HeadlessBackend screen(env);
    Console console(env, screen);
    const auto start = Clock::now();
    screen.Then([&] { first_form.push_back(Ms(Clock::now() - start)); });
    screen.Key(kKeyEsc);
    Session session;
    std::string error;
    if (RunMainSequence(env, console, &session, &error) != 0) Fail(error);
  }
  state.counters["first_form_ms"] = Median(first_form);
}

BENCHMARK(BM_LocalListing)
    ->Arg(10000)
    ->Arg(kMaxCommunities)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerListing)
    ->Arg(10000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkListing)
    ->Args({1, 1000})
    ->Args({10, 1000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkListing)
    ->Args({1, 10000})
    ->Args({10, 10000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstForm)
    ->Arg(kMaxCommunities)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zul
