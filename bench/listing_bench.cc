// The address listing against programs written directly on SQLite's and
// libpq's C libraries that write the same print work file, byte for byte;
// across a slow link, beside busy processes and many at once; and, in a
// short mode, its round trips against its design.
//
//   build/bench/listing_bench                      local sides only
//   eval "$(scripts/pg-cluster start /tmp/zulpg)"  for the server sides
//   build/bench/listing_bench
//   scripts/pg-cluster stop /tmp/zulpg
//   build/bench/listing_bench --benchmark_filter=Link   the slow links only
//   build/bench/listing_bench --short              counts only (CTest's)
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
//     DELAY_MS milliseconds each way (1, 10 and 20; and 5, the goal's, at
//     10,000), against one query through the same link (query_ms): a libpq
//     program connecting, running the join as one query with binary
//     results, sorting the rows through the collating table and writing
//     the print work file.
//   The server sides count requests: what the listing asked the server
//     from its files open to their close (the most of any run), each one a
//     round trip, beside design_requests, what its design needs
//     (DesignRequests). Across a network the round trips are the time: a
//     read-ahead that goes stale before it is used costs one a record.
//   BM_BusyLocalListing/N, BM_BusyLinkListing/DELAY_MS/N: the same beside
//     two processes spinning on the processor at the run's own priority
//     (a terminal server's other users), each run after a quiet one of the
//     same listing in the same loop (quiet_ms, x_quiet, quiet_requests);
//     the query through the link runs beside them too. The proxy is a
//     thread of this process: the spinners slow the link a little as well.
//   BM_ManyLocalListings/N, BM_ManyServerListings/N: 16 listings started
//     together, each a process of its own (this program again, so that it
//     inherits no data file or connection) with a terminal work folder of
//     its own, on one shared installation of local files or on the
//     loopback server, against the same 16 one after another:
//     total_ms from the first start to the last end, each_ms (median),
//     sequential_ms (summed) and x_ideal = total_ms / (sequential_ms /
//     cores); on the server, requests per listing. A listing that fails or
//     writes another print work file than the local listing fails the run.
//   BM_StartToFirstForm: the whole main sequence up to the selection form
//     on the screen (first_form_ms); the form is then left with Esc.
//
// Before timing, each size checks that every peer writes the print work
// file the listing writes, and the insert log's lines too; the server
// sides check their print work file against the local listing's after
// every run. The temporary folders (and the server's schemas) are removed
// at the end, also when a check fails; no process started beside the run
// outlives it.
//
// The short mode (--short, run by CTest) counts, never times, so that a
// slow shared machine cannot fail it: one listing of 1,000 communities
// (3,000 owners, built in seconds) locally and over links of 1, 10 and 20
// ms each way, quiet and busy. It fails, one line on stderr a case, when a
// listing needs more than twice the requests of its design or writes
// another print work file than the local listing's. Without a server it
// is skipped (exit 77), or fails when ZUL_TEST_PG_REQUIRED is set.
//
// Goals: local, ours within 1.2 times algorithm_ms and 3 times join_ms at
// 10,000 communities, 4 times join_ms at 65,536; on the loopback server
// within 1.5 times local_ms; across a link, 1,000 communities at 10 ms each
// way under 1 s and 10,000 at 5 ms each way under 3 s, in about the
// requests of the design; beside busy processes within 2 times quiet_ms;
// many at once within 2 times the ideal (x_ideal <= 2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
#include "tools/zuldb/data_description.h"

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

// The processes the run started beside it (busy ones, listings of their
// own) and has not yet ended.
std::vector<pid_t>& Children() {
  static std::vector<pid_t> pids;
  return pids;
}

// Ends a process of Children() and reaps it.
void EndChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::vector<pid_t>& pids = Children();
  pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "listing_bench: %s\n", why.c_str());
  // No process of the run outlives it.
  while (!Children().empty()) EndChild(Children().back());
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

// The owners of every installation of the run: the full benchmarks' many,
// or the short mode's few (the listing reads one owner a community
// whatever their number; fewer make the installation in seconds).
int& Owners() {
  static int owners = kOwners;
  return owners;
}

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
  if (!MakeLargeSite(env, ZUL_SOURCE_DIR, base, communities, Owners(), &site, &error)) Fail(error);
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

// One run of our listing: its wall-clock time from opening its files to
// closing them, when it started and ended (the steady clock is the
// machine's, so runs in other processes compare), and the requests it
// sent the server while reading.
struct Run {
  double ms = 0;
  Clock::time_point start, end;
  int64_t requests = 0;
  bool stopped = false;  // by the user, at `stop_above` requests
};

// The screen of a listing that is stopped as a user stops it (Esc, then
// "S" to the question) once `over` says so: a listing whose count of
// requests has failed already need not run on for minutes.
class StoppingScreen : public HeadlessBackend {
 public:
  explicit StoppingScreen(Env& env) : HeadlessBackend(env) {}
  std::function<bool()> over;
  bool PollInput(InputEvent* event) override {
    if (keys_ < 2 && over && over()) {
      *event = InputEvent::Key(keys_++ == 0 ? kKeyEsc : 'S');
      return true;
    }
    return HeadlessBackend::PollInput(event);
  }
  bool Stopped() const { return keys_ == 2; }

 private:
  int keys_ = 0;
};

// Our listing, one copy. `peak`: the peak resident size during it.
// `stop_above`: when positive, the listing is stopped once it has sent
// more requests.
Run RunListing(const Site& site, long* peak = nullptr, long* growth = nullptr,
               int64_t stop_above = 0) {
  BenchEnv env;
  env.ChangeDirectory(site.root);  // as the main sequence does: "db.log" goes there
  StoppingScreen screen(env);
  Console console(env, screen);
  RunContext context(env, console, Session(SpanishSession(site)));
  WriteAll("/proc/self/clear_refs", "5");  // the peak counts from here
  const long before = StatusKb("VmRSS:");
  Run run;
  run.start = Clock::now();
  if (!context.listing().OpenReportFiles()) Fail("the listing cannot open its files");
  context.listing().SetCopies(1);
  // Opening a file costs requests of its own; the listing's reading is
  // what its design counts.
  const int64_t opened = context.engine().ServerExchanges();
  if (stop_above > 0) {
    screen.over = [&] { return context.engine().ServerExchanges() - opened > stop_above; };
  }
  context.listing().ProduceListing();
  run.requests = context.engine().ServerExchanges() - opened;
  run.stopped = screen.Stopped();
  context.listing().CloseReportFiles();
  run.end = Clock::now();
  run.ms = Ms(run.end - run.start);
  if (peak != nullptr) *peak = std::max(*peak, StatusKb("VmHWM:"));
  if (growth != nullptr) *growth = std::max(*growth, StatusKb("VmHWM:") - before);
  return run;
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
    ours.push_back(RunListing(site, &peak, &growth).ms);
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

// The requests the listing is designed to send the server for
// `communities` and `copies`, reckoned from the constants that shape them,
// never fitted to a measurement:
//   1  the community count, for the progress bar;
//   the walk of the community file that fills the sort file: 1 for its
//      first row (Get Greater or Equal), then 1 for each batch read ahead
//      by Get Next, rm::kReadAhead rows growing four times a request up to
//      rm::kWalkBatchCap, until the batches hold the other communities,
//      and 1 that finds no more;
//   2 for every kListingBatch sort records of every copy: their
//      communities in one request, their presidents in another.
// Opening and closing the files are not counted (RunListing counts around
// ProduceListing alone). Each request is one round trip.
int64_t DesignRequests(int64_t communities, int64_t copies) {
  int64_t walk = 1;
  int64_t batch = rm::kReadAhead;
  for (int64_t left = communities - 1; left > 0;) {
    ++walk;
    left -= batch;
    batch = std::min<int64_t>(batch * 4, rm::kWalkBatchCap);
  }
  if (communities == 0) return 1 + walk;  // nothing sorted, nothing printed
  ++walk;
  const int64_t batches = (communities + int64_t{kListingBatch} - 1) / int64_t{kListingBatch};
  return 1 + walk + copies * 2 * batches;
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
  int64_t requests = 0;
  for (auto _ : state) {
    const Run run = RunListing(site);
    ours.push_back(run.ms);
    requests = std::max(requests, run.requests);
    state.SetIterationTime(ours.back() / 1000);
    CheckSamePrintFile(site, checked, "the listing on the server");
    on_local.push_back(RunListing(local).ms);
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["local_ms"] = Median(on_local);
  state.counters["x_local"] = Median(ours) / Median(on_local);
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["design_requests"] = static_cast<double>(DesignRequests(communities, 1));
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

// The installation of `communities` with its shared files on the server
// behind the proxy of `delay_ms`; null without a server.
const Site* LinkSiteOf(int delay_ms, int communities) {
  const std::string& direct = ServerFiles(communities);
  if (direct.empty()) return nullptr;
  const std::string conninfo = testing::ThroughPort(direct, ProxyOf(delay_ms).port());
  // A link that does not reach the server fails here, with libpq's words,
  // rather than in the listing's message box.
  PGconn* probe = PQconnectdb(conninfo.c_str());
  if (PQstatus(probe) != CONNECTION_OK) Fail(PQerrorMessage(probe));
  PQfinish(probe);
  return &ServerSiteOf(communities, conninfo);
}

// The server's connection string in a site's settings.
std::string ConninfoOf(const Site& site) {
  const std::string settings = ReadAll(site.root + "Nuri.ini");
  const size_t at = settings.find("Servidor=") + 9;
  return settings.substr(at, settings.find('\r', at) - at);
}

// ---------------------------------------------------------------------------
// Processes beside the run.

// In a process just forked from the run (only calls safe between a fork
// and an exec): it dies with the run, however the run ends, so none is
// ever left behind. `parent`: the run's id, read before the fork.
void DieWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);  // the run was gone before the line above
}

// `count` processes spinning on the processor at the run's own priority
// while the object lives: the other users of a busy terminal server.
class Spinners {
 public:
  explicit Spinners(int count) {
    const pid_t parent = ::getpid();
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid < 0) Fail("cannot start a busy process");
      if (pid == 0) {
        DieWithParent(parent);
        volatile uint64_t n = 0;
        for (;;) n = n + 1;
      }
      pids_.push_back(pid);
      Children().push_back(pid);
    }
  }
  ~Spinners() {
    for (pid_t pid : pids_) EndChild(pid);
  }
  Spinners(const Spinners&) = delete;
  Spinners& operator=(const Spinners&) = delete;

 private:
  std::vector<pid_t> pids_;
};

constexpr int kBusyProcesses = 2;

// ---------------------------------------------------------------------------
// Over a slow link, quiet and busy.

// The listing over the link of state.range(0) ms each way, at
// state.range(1) communities, against the query through the same link;
// `busy`: both beside kBusyProcesses spinning processes, each run after a
// quiet run of the listing (quiet_ms) in the same loop.
void LinkListing(benchmark::State& state, bool busy) {
  const int delay_ms = static_cast<int>(state.range(0));
  const int communities = static_cast<int>(state.range(1));
  const Site* site = LinkSiteOf(delay_ms, communities);
  if (site == nullptr) {
    state.SkipWithError(kNoBenchServer);
    return;
  }
  const Checked& checked = CheckLocal(communities);
  const std::string conninfo = ConninfoOf(*site);
  std::vector<double> ours, quiet, query;
  int64_t requests = 0, quiet_requests = 0;
  for (auto _ : state) {
    if (busy) {
      const Run run = RunListing(*site);
      quiet.push_back(run.ms);
      quiet_requests = std::max(quiet_requests, run.requests);
      CheckSamePrintFile(*site, checked, "the listing over the link");
    }
    std::optional<Spinners> spinners;
    if (busy) spinners.emplace(kBusyProcesses);
    const Run run = RunListing(*site);
    ours.push_back(run.ms);
    requests = std::max(requests, run.requests);
    state.SetIterationTime(ours.back() / 1000);
    CheckSamePrintFile(*site, checked, "the listing over the link");
    query.push_back(RunQueryPeer(conninfo, *site, checked.heading));
    CheckSamePrintFile(*site, checked, "the query over the link");
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["query_ms"] = Median(query);
  state.counters["x_query"] = Median(ours) / Median(query);
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["design_requests"] = static_cast<double>(DesignRequests(communities, 1));
  if (busy) {
    state.counters["quiet_ms"] = Median(quiet);
    state.counters["x_quiet"] = Median(ours) / Median(quiet);
    state.counters["quiet_requests"] = static_cast<double>(quiet_requests);
  }
}

void BM_LinkListing(benchmark::State& state) { LinkListing(state, false); }
void BM_BusyLinkListing(benchmark::State& state) { LinkListing(state, true); }

// The local listing beside kBusyProcesses spinning processes, each run
// after a quiet one (quiet_ms) in the same loop.
void BM_BusyLocalListing(benchmark::State& state) {
  const int communities = static_cast<int>(state.range(0));
  const Checked& checked = CheckLocal(communities);
  const Site& site = SiteOf(communities);
  std::vector<double> ours, quiet;
  for (auto _ : state) {
    quiet.push_back(RunListing(site).ms);
    {
      Spinners spinners(kBusyProcesses);
      ours.push_back(RunListing(site).ms);
    }
    state.SetIterationTime(ours.back() / 1000);
    CheckSamePrintFile(site, checked, "the listing beside busy processes");
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["quiet_ms"] = Median(quiet);
  state.counters["x_quiet"] = Median(ours) / Median(quiet);
}

// ---------------------------------------------------------------------------
// Many listings at once, each a process of its own as on the terminals of
// one office.

constexpr int kAtOnce = 16;

// A listing in a process of its own: "listing_bench --one-listing ROOT
// WORK". It waits for its standard input to end, so that several start
// together, and then writes on its standard output when it started and
// ended (nanoseconds of the machine's steady clock) and its requests.
int RunOneListing(const char* root, const char* work) {
  for (char byte;;) {
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  const Run run = RunListing(Site{root, work});
  auto ns = [](Clock::time_point t) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  };
  std::printf("%lld %lld %lld\n", ns(run.start), ns(run.end), static_cast<long long>(run.requests));
  return std::fflush(stdout) == 0 ? 0 : 1;
}

struct Listing {
  pid_t pid = 0;
  int out = -1;  // its standard output
  std::string work;
};

// Starts the listing of `root` in the terminal work folder `work` in a
// process of its own (this program again, so that it inherits no open
// file, database or connection of the run), waiting for `gate` to end.
Listing StartListing(const std::string& root, const std::string& work, int gate) {
  static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) Fail("cannot make a pipe");
  std::string args[] = {self, "--one-listing", root, work};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) Fail("cannot start a listing's process");
  if (pid == 0) {
    DieWithParent(parent);
    if (::dup2(gate, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(126);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(out[1]);
  Children().push_back(pid);
  return {pid, out[0], work};
}

// Waits for a listing, which must end well (nobody refused it) and write
// the local listing's print work file; its run.
Run FinishListing(Listing& listing, const Checked& checked, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(listing.pid, &status, WNOHANG);
    if (done == listing.pid) break;
    if (done < 0 && errno != EINTR) Fail("lost a listing's process");
    // A listing that failed may wait for a key in its message box.
    if (Clock::now() > deadline) Fail("a listing in a process of its own did not end in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto& children = Children();
  children.erase(std::remove(children.begin(), children.end(), listing.pid), children.end());
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(listing.out, buffer, sizeof buffer)) != 0;) {
    if (n > 0) out.append(buffer, n);
    if (n < 0 && errno != EINTR) break;
  }
  ::close(listing.out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail("a listing in a process of its own failed (wait status " + std::to_string(status) + ")");
  }
  long long start = 0, end = 0, requests = 0;
  if (std::sscanf(out.c_str(), "%lld %lld %lld", &start, &end, &requests) != 3) {
    Fail("a listing in a process of its own told nothing of its run");
  }
  if (ReadAll(listing.work + kPrintWorkFileName) != checked.print_file) {
    Fail("a listing in a process of its own wrote another print work file than the local one");
  }
  Run run;
  run.start = Clock::time_point(std::chrono::nanoseconds(start));
  run.end = Clock::time_point(std::chrono::nanoseconds(end));
  run.ms = Ms(run.end - run.start);
  run.requests = requests;
  return run;
}

// A terminal work folder for each of kAtOnce listings, beside the site's.
const std::vector<std::string>& TerminalFolders(const Site& site) {
  static std::vector<std::string> folders = [&] {
    std::vector<std::string> made;
    for (int i = 1; i <= kAtOnce; ++i) {
      made.push_back(site.work + "../TERM" + std::to_string(i) + "/");
      std::filesystem::create_directories(made.back());
    }
    return made;
  }();
  return folders;
}

// The kAtOnce listings of `root`, all started together or one after
// another; each one's run.
std::vector<Run> Listings(const std::string& root, const std::vector<std::string>& folders,
                          const Checked& checked, bool together) {
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(15);
  std::vector<Run> runs;
  std::vector<Listing> listings;
  int gate[2] = {-1, -1};
  for (const std::string& work : folders) {
    if (gate[1] < 0 && ::pipe2(gate, O_CLOEXEC) != 0) Fail("cannot make a pipe");
    listings.push_back(StartListing(root, work, gate[0]));
    if (!together) {
      ::close(gate[0]);
      ::close(gate[1]);
      gate[1] = -1;
      runs.push_back(FinishListing(listings.back(), checked, deadline));
    }
  }
  if (together) {
    ::close(gate[0]);
    ::close(gate[1]);  // they start
    for (Listing& listing : listings) runs.push_back(FinishListing(listing, checked, deadline));
  }
  return runs;
}

// kAtOnce listings of state.range(0) communities started together, on the
// loopback server (`on_server`) or on one shared installation of local
// files, against the same listings one after another.
void ManyListings(benchmark::State& state, bool on_server) {
  const int communities = static_cast<int>(state.range(0));
  std::string root = SiteOf(communities).root;
  if (on_server) {
    const std::string& conninfo = ServerFiles(communities);
    if (conninfo.empty()) {
      state.SkipWithError(kNoBenchServer);
      return;
    }
    root = ServerSiteOf(communities, conninfo).root;
  }
  const Checked& checked = CheckLocal(communities);
  const std::vector<std::string>& folders = TerminalFolders(SiteOf(communities));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<double> total, each, sequential;
  std::vector<double> requests;
  for (auto _ : state) {
    double summed = 0;
    for (const Run& run : Listings(root, folders, checked, false)) summed += run.ms;
    sequential.push_back(summed);
    const std::vector<Run> runs = Listings(root, folders, checked, true);
    Clock::time_point first = runs.front().start, last = runs.front().end;
    for (const Run& run : runs) {
      first = std::min(first, run.start);
      last = std::max(last, run.end);
      each.push_back(run.ms);
      requests.push_back(static_cast<double>(run.requests));
    }
    total.push_back(Ms(last - first));
    state.SetIterationTime(total.back() / 1000);
  }
  state.counters["total_ms"] = Median(total);
  state.counters["each_ms"] = Median(each);
  state.counters["sequential_ms"] = Median(sequential);
  state.counters["x_ideal"] = Median(total) / (Median(sequential) / cores);
  state.counters["cores"] = cores;
  if (on_server) {
    state.counters["requests"] = Median(requests);
    state.counters["max_requests"] = *std::max_element(requests.begin(), requests.end());
    state.counters["design_requests"] = static_cast<double>(DesignRequests(communities, 1));
  }
}

void BM_ManyLocalListings(benchmark::State& state) { ManyListings(state, false); }
void BM_ManyServerListings(benchmark::State& state) { ManyListings(state, true); }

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
    ->Args({20, 1000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkListing)
    ->Args({1, 10000})
    ->Args({5, 10000})
    ->Args({10, 10000})
    ->Args({20, 10000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyLocalListing)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyLinkListing)
    ->Args({1, 1000})
    ->Args({10, 1000})
    ->Args({20, 1000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyLinkListing)
    ->Args({1, 10000})
    ->Args({5, 10000})
    ->Args({10, 10000})
    ->Args({20, 10000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyLocalListings)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyServerListings)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstForm)
    ->Arg(kMaxCommunities)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The short mode, run by CTest: counts, never times.

constexpr int kShortCommunities = 1000;
constexpr int kShortOwners = 3000;
constexpr int kSkipped = 77;  // CTest's SKIP_RETURN_CODE

// One listing of kShortCommunities each: local and over the links of 1,
// 10 and 20 ms each way, quiet and beside kBusyProcesses busy ones. A case
// fails when its print work file is not the local listing's, or when it
// needs more than twice the requests of its design. Its figures go to the
// standard output, one line a case; each failure to the standard error.
int RunShort() {
  Owners() = kShortOwners;
  if (ServerFiles(kShortCommunities).empty()) {
    const bool required = std::getenv("ZUL_TEST_PG_REQUIRED") != nullptr;
    std::fprintf(stderr, "listing_bench --short: %s%s\n",
                 required ? "" : "skipped: ", kNoBenchServer);
    return required ? 1 : kSkipped;
  }
  const Checked& checked = CheckLocal(kShortCommunities);
  const int64_t design = DesignRequests(kShortCommunities, 1);
  int failures = 0;
  for (const int delay_ms : {0, 1, 10, 20}) {
    for (const bool busy : {false, true}) {
      const Site& site =
          delay_ms == 0 ? SiteOf(kShortCommunities) : *LinkSiteOf(delay_ms, kShortCommunities);
      std::string name =
          delay_ms == 0 ? "local files" : "link " + std::to_string(delay_ms) + " ms each way";
      name += busy ? ", busy" : ", quiet";
      // A listing past twice its design has failed: it is stopped at the
      // progress window's next look at the keyboard (its count still shows
      // how far past), not waited for.
      const int64_t budget = 2 * design;
      Run run;
      {
        std::optional<Spinners> spinners;
        if (busy) spinners.emplace(kBusyProcesses);
        run = RunListing(site, nullptr, nullptr, delay_ms == 0 ? 0 : budget);
      }
      if (run.stopped) {
        std::printf("%-30s  stopped %6lld requests (design %lld)\n", name.c_str(),
                    static_cast<long long>(run.requests), static_cast<long long>(design));
      } else {
        std::printf("%-30s %8.2f s %6lld requests (design %lld)\n", name.c_str(), run.ms / 1000,
                    static_cast<long long>(run.requests),
                    static_cast<long long>(delay_ms == 0 ? 0 : design));
      }
      std::fflush(stdout);
      if (run.requests > budget) {
        std::fprintf(stderr,
                     "listing_bench --short: %s: %s%lld requests, more than twice the design's "
                     "%lld\n",
                     name.c_str(), run.stopped ? "stopped at " : "",
                     static_cast<long long>(run.requests), static_cast<long long>(design));
        ++failures;
      } else if (ReadAll(site.work + kPrintWorkFileName) != checked.print_file) {
        std::fprintf(stderr,
                     "listing_bench --short: %s: the print work file differs from the local "
                     "listing's\n",
                     name.c_str());
        ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace zul

// "--short": the short mode; "--one-listing ROOT WORK": one listing of
// the many at once; anything else goes to the benchmark library.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--short") == 0) return zul::RunShort();
  if (argc == 4 && std::strcmp(argv[1], "--one-listing") == 0) {
    return zul::RunOneListing(argv[2], argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
