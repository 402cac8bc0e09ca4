// Simulated power cuts at random points of the operations whose results
// must survive one.
//
// Each scenario is a sequence of calls. A run with the power on takes the
// state the disk shows after every call. Then, once per cut, a fresh copy of
// the scenario runs with the power cut at a random operation (from the
// seed), the machine reboots (the FaultInjectionEnv leaves on disk only what
// was made durable, some files torn), and the state found must be the one
// after the last call that returned before the cut, or the one after the
// call the cut interrupted: every completed call there, nothing half done.
//
// ZUL_POWER_CUTS (default 1000) is the number of cuts in all, shared among
// the scenarios; ZUL_POWER_SEED (default 1) the first cut's seed. A failure
// names the seed that reproduces it, and how to replay that one cut.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/run_context.h"
#include "config/settings.h"
#include "console/console.h"
#include "platform/console/headless_backend.h"
#include "platform/record_manager/record_manager.h"
#include "tests/app/installation.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/console_harness.h"
#include "tests/support/fault_injection_env.h"
#include "tests/support/temp_dir.h"
#include "tools/zuldb/data_dictionary.h"

namespace zul::testing {
namespace {

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoll(text, nullptr, 10);
}

// A state as one line: control and non-ASCII bytes as \xNN.
std::string Shown(const std::string& state) {
  std::string out;
  for (const char c : state) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

// FNV-1a of some bytes, to show long contents in short.
std::string Digest(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(hash);
}

constexpr int kScenarioCount = 7;

// The cuts of scenario `index` of `count`: they share ZUL_POWER_CUTS.
int CutsFor(int index, int count) {
  const int64_t all = std::max<int64_t>(EnvNumber("ZUL_POWER_CUTS", 1000), count);
  return static_cast<int>(all / count + (index < all % count ? 1 : 0));
}

// One scenario: fixture files, then calls that each answer true when they
// succeeded; State reads what the disk shows (after a reboot: as the next
// program would find it), or says what is damaged.
class Scenario {
 public:
  virtual ~Scenario() = default;
  virtual void Prepare(const std::string& dir) { (void)dir; }
  virtual void Start(FaultInjectionEnv& env) = 0;
  virtual int Calls() const = 0;
  virtual bool Call(int i) = 0;
  // Closes everything Start opened, as the end of the program would.
  virtual void Stop() = 0;
  virtual std::string State(const std::string& dir) = 0;
};

struct Totals {
  int cuts = 0;
  int lost = 0;            // completed calls missing after the reboot, or state half done
  int torn = 0;            // files the reboot kept in part
  int64_t operations = 0;  // of a run without a cut
};

// Runs `cuts` power cuts of the scenario `make` builds, from seed `first_seed`.
void Campaign(const std::function<std::unique_ptr<Scenario>()>& make, int cuts, uint64_t first_seed,
              Totals* totals) {
  std::vector<std::string> states;
  int64_t operations = 0;
  {
    TempDir dir;
    auto scenario = make();
    scenario->Prepare(dir.path());
    FaultInjectionEnv env(dir.path(), first_seed);
    env.MarkAllDurable(dir.path());
    scenario->Start(env);
    states.push_back(scenario->State(dir.path()));
    for (int i = 0; i < scenario->Calls(); ++i) {
      ASSERT_TRUE(scenario->Call(i)) << "call " << i << " fails with the power on";
      states.push_back(scenario->State(dir.path()));
    }
    scenario->Stop();
    operations = env.Operations();
    totals->operations = operations;
  }
  for (int n = 0; n < cuts; ++n) {
    const uint64_t seed = first_seed + static_cast<uint64_t>(n);
    std::mt19937_64 random(seed);
    // A tenth of the cuts come after the last call: all of it must be there.
    const int64_t cut_at = 1 + static_cast<int64_t>(random() % (operations + operations / 10 + 1));
    TempDir dir;
    auto scenario = make();
    scenario->Prepare(dir.path());
    FaultInjectionEnv env(dir.path(), seed);
    env.MarkAllDurable(dir.path());
    scenario->Start(env);
    env.CutPowerAt(cut_at);
    int completed = 0;
    while (completed < scenario->Calls()) {
      const bool ok = scenario->Call(completed);
      if (env.PowerCut()) break;
      ASSERT_TRUE(ok) << "call " << completed << " fails with the power on; seed " << seed;
      ++completed;
    }
    scenario->Stop();
    env.CutPower();
    totals->torn += env.Reboot();
    ++totals->cuts;
    const std::string found = scenario->State(dir.path());
    const bool as_completed = found == states[completed];
    const bool with_interrupted = completed < scenario->Calls() && found == states[completed + 1];
    if (!as_completed && !with_interrupted) {
      ++totals->lost;
      ADD_FAILURE() << "power cut at operation " << cut_at << " of " << operations << " after "
                    << completed << " completed calls: seed " << seed
                    << " (replay: ZUL_POWER_SEED=" << seed << " ZUL_POWER_CUTS=" << kScenarioCount
                    << " and this test alone)"
                    << "\n  found:    " << Shown(found)
                    << "\n  expected: " << Shown(states[completed])
                    << (completed < scenario->Calls()
                            ? "\n  or:       " + Shown(states[completed + 1])
                            : std::string());
      return;  // one seed to replay is enough
    }
  }
}

// WriteSetting on a settings file that exists and on one it creates.
class SettingsScenario : public Scenario {
 public:
  void Prepare(const std::string& dir) override {
    WriteFileBytes(dir + "/NURI.INI", "[General]\r\nCompany=Old company\r\nLanguage=CAT\r\n");
  }
  void Start(FaultInjectionEnv& env) override { env_ = &env; }
  int Calls() const override { return 5; }
  bool Call(int i) override {
    static const struct {
      const char* file;
      const char* key;
      const char* value;
    } kCalls[] = {
        {"NURI.INI", "Company",
         "Finques Pla\x87"
         "a Major"},
        {"NEW.INI", "Server", "host=db1"},
        {"NURI.INI", "Language", "OCI"},
        {"NURI.INI", "Company", ""},
        {"NEW.INI", "Server", "host=db2 port=5433"},
    };
    return WriteSetting(*env_, kCalls[i].file, "General", kCalls[i].key, kCalls[i].value) ==
           SettingsStatus::kOk;
  }
  void Stop() override {}
  std::string State(const std::string& dir) override {
    return "NURI.INI=" + ReadFileBytes(dir + "/NURI.INI") +
           "|NEW.INI=" + ReadFileBytes(dir + "/NEW.INI");
  }

 private:
  Env* env_ = nullptr;
};

// zuldb describe's write of a data dictionary entry: a new entry, then the
// entry of another layout in its place.
class DescribeScenario : public Scenario {
 public:
  void Start(FaultInjectionEnv& env) override { env_ = &env; }
  int Calls() const override { return 2; }
  bool Call(int i) override {
    rm::FileDefinition layout;
    const std::string definition =
        i == 0 ? NumberedDefinition() : Definition(32, {{{1, 4, rm::kFlagBinary}}});
    std::string error;
    return rm::ParseFileDefinition(definition, &layout) == rm::kOk &&
           WriteDictionaryEntry(*env_, "OWNERS.XDF", layout, &error);
  }
  void Stop() override {}
  std::string State(const std::string& dir) override {
    return "OWNERS.XDF=" + ReadFileBytes(dir + "/OWNERS.XDF");
  }

 private:
  Env* env_ = nullptr;
};

// Walks key `k` of an open file: each record after its 4-byte number.
std::string Walk(RecordFile& file, int8_t k) {
  std::string out;
  std::string key(k == 0 ? 4 : 8, '\0');
  std::string record;
  int16_t op = rm::kGetFirst;
  while (file.Op(op, k, &key, &record) == 0) {
    out += record.substr(4) + ";";
    op = rm::kGetNext;
  }
  return out;
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string answer = "cannot be opened";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
      answer.clear();
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        answer += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return answer;
}

// What the next program finds in a data file of numbered records (SQLite's
// own recovery done): its records by key 0, or what is wrong with it.
std::string DataFileState(const std::string& dir, const std::string& name) {
  if (!FileExists(dir + "/" + name)) return "<no file>";
  const std::string damage = IntegrityCheck(dir + "/" + name);
  if (damage != "ok") return "damaged: " + damage;
  TestEnv env(dir);
  RecordManager manager(env);
  RecordFile file(manager);
  const int16_t opened = file.Open(name);
  if (opened != 0) return "cannot be opened: status " + std::to_string(opened);
  const std::string by_number = Walk(file, 0);
  if (Walk(file, 1).size() != by_number.size()) return "the indexes disagree: " + by_number;
  if (by_number.size() < 400) return by_number;
  return std::to_string(std::count(by_number.begin(), by_number.end(), ';')) + " records, " +
         Digest(by_number);
}

// The names in the folder but SQLite's side files and the lock files, which
// come and go with the programs that have the files open.
std::string Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("-lck") && !name.ends_with("-shm") && !name.ends_with("-wal") &&
        !name.ends_with("-journal")) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + " ";
  return listing;
}

// A durable data file of numbered records 1..count, made with the power on.
void MakeNumberedFile(const std::string& dir, const std::string& name, int count) {
  TestEnv env(dir);
  RecordManager manager(env);
  RecordFile file(manager);
  ASSERT_EQ(file.Create(name, NumberedDefinition()), 0);
  ASSERT_EQ(file.Open(name), 0);
  ASSERT_EQ(file.Simple(rm::kBeginTransaction), 0);
  for (int n = 1; n <= count; ++n) ASSERT_EQ(file.Insert(Numbered(static_cast<uint32_t>(n))), 0);
  ASSERT_EQ(file.Simple(rm::kEndTransaction), 0);
}

// The engine of the program under test; its data files' I/O goes through
// `env`, as a FaultInjectionEnv asks.
std::unique_ptr<RecordManager> ManagerOver(FaultInjectionEnv& env) {
  return std::make_unique<RecordManager>(env);
}

// The record layer on a shared data file: its creation, then inserts,
// updates and a delete, each committed when its call returns.
class RecordsScenario : public Scenario {
 public:
  void Start(FaultInjectionEnv& env) override {
    manager_ = ManagerOver(env);
    file_ = std::make_unique<RecordFile>(*manager_);
  }
  int Calls() const override { return 2 + kRecords + kRecords / 3 + 1; }
  bool Call(int i) override {
    if (i == 0) return file_->Create("SHARED.DAT", NumberedDefinition()) == 0;
    if (i == 1) return file_->Open("SHARED.DAT") == 0;
    i -= 2;
    // Every third record is updated once the next two are in; the last
    // call deletes the first record.
    if (i < kRecords + kRecords / 3) {
      const int group = i / 4;
      const int within = i % 4;
      if (within < 3)
        return file_->Insert(Numbered(static_cast<uint32_t>(group * 3 + within + 1))) == 0;
      return Update(static_cast<uint32_t>(group * 3 + 1));
    }
    return Remove(1);
  }
  void Stop() override {
    file_.reset();
    manager_.reset();
  }
  std::string State(const std::string& dir) override { return DataFileState(dir, "SHARED.DAT"); }

 private:
  static constexpr int kRecords = 12;

  bool Update(uint32_t number) {
    std::string key = U32(number);
    std::string record;
    if (file_->Op(rm::kGetEqual, 0, &key, &record) != 0) return false;
    record.replace(12, 8, "updated.");
    return file_->Op(rm::kUpdate, 0, &key, &record) == 0;
  }
  bool Remove(uint32_t number) {
    std::string key = U32(number);
    std::string record;
    if (file_->Op(rm::kGetEqual, 0, &key, &record) != 0) return false;
    return file_->Op(rm::kDelete, 0, &key, &record) == 0;
  }

  std::unique_ptr<RecordManager> manager_;
  std::unique_ptr<RecordFile> file_;
};

// An import into a shared file that holds records already: one transaction
// of many inserts, then a second one, as two runs of the import would do.
class ImportScenario : public Scenario {
 public:
  void Prepare(const std::string& dir) override { MakeNumberedFile(dir, "IMPORT.DAT", 5); }
  void Start(FaultInjectionEnv& env) override {
    manager_ = ManagerOver(env);
    file_ = std::make_unique<RecordFile>(*manager_);
  }
  int Calls() const override { return 3; }
  bool Call(int i) override {
    if (i == 0) return file_->Open("IMPORT.DAT") == 0;
    if (file_->Simple(rm::kBeginTransaction) != 0) return false;
    const uint32_t first = i == 1 ? 100 : 1000;
    for (uint32_t n = first; n < first + kRows; ++n) {
      if (file_->Insert(Numbered(n)) != 0) {
        file_->Simple(rm::kAbortTransaction);
        return false;
      }
    }
    return file_->Simple(rm::kEndTransaction) == 0;
  }
  void Stop() override {
    file_.reset();
    manager_.reset();
  }
  std::string State(const std::string& dir) override { return DataFileState(dir, "IMPORT.DAT"); }

 private:
  static constexpr uint32_t kRows = 300;
  std::unique_ptr<RecordManager> manager_;
  std::unique_ptr<RecordFile> file_;
};

// The engine's whole-file calls: a copy into a new file, and a repair that
// rebuilds a file in place.
class WholeFileScenario : public Scenario {
 public:
  explicit WholeFileScenario(bool repair) : repair_(repair) {}
  void Prepare(const std::string& dir) override { MakeNumberedFile(dir, "FROM.DAT", 200); }
  void Start(FaultInjectionEnv& env) override { manager_ = ManagerOver(env); }
  int Calls() const override { return 1; }
  bool Call(int) override {
    if (repair_) {
      std::string report;
      return manager_->RepairFile("FROM.DAT", &report) == 0;
    }
    int64_t records = 0;
    return manager_->CopyFile("FROM.DAT", "TO.DAT", &records) == 0;
  }
  void Stop() override { manager_.reset(); }
  std::string State(const std::string& dir) override {
    return Names(dir) + "FROM.DAT: " + DataFileState(dir, "FROM.DAT") +
           (repair_ ? "" : " TO.DAT: " + DataFileState(dir, "TO.DAT"));
  }

 private:
  const bool repair_;
  std::unique_ptr<RecordManager> manager_;
};

// The address listing of a terminal: it reads the shared community and
// owner files, rebuilds its sort work file and writes the print work file.
// The shared files must come out of any cut untouched, and the next run's
// listing must be the same, byte for byte.
class ListingScenario : public Scenario {
 public:
  // The installation is made once and copied for each run.
  void Prepare(const std::string& dir) override {
    static TempDir made;
    static const bool built = (MakeInstallation(made.path()), true);
    (void)built;
    std::filesystem::copy(made.path(), dir, std::filesystem::copy_options::recursive);
  }
  void Start(FaultInjectionEnv& env) override {
    env_ = &env;
    dir_ = env.CurrentDirectory();
    backend_ = std::make_unique<HeadlessBackend>(env);
    console_ = std::make_unique<Console>(env, *backend_);
    context_ = std::make_unique<RunContext>(env, *console_, Session(Values(dir_)));
  }
  int Calls() const override { return 2; }
  bool Call(int i) override {
    if (i == 0) return context_->listing().OpenReportFiles();
    context_->listing().SetCopies(1);
    context_->listing().ProduceListing();
    return testing::FileExists(dir_ + "/zulprint.tmp");
  }
  void Stop() override {
    context_.reset();
    console_.reset();
    backend_.reset();
  }
  std::string State(const std::string& dir) override {
    std::string state = "FinquesH " + Digest(ReadFileBytes(dir + "/NURI/DADES/FinquesH.dat")) +
                        ", PropietH " + Digest(ReadFileBytes(dir + "/NURI/DADES/PropietH.dat"));
    // The next run, on a copy of what the disk holds now.
    TempDir next;
    std::filesystem::copy(dir, next.path(), std::filesystem::copy_options::recursive);
    std::filesystem::remove(next.path() + "/zulprint.tmp");
    TestEnv env(next.path());
    HeadlessBackend backend(env);
    Console console(env, backend);
    {
      RunContext context(env, console, Session(Values(next.path())));
      if (!context.listing().OpenReportFiles())
        return state + ", the next run cannot open its files";
      context.listing().SetCopies(1);
      context.listing().ProduceListing();
    }
    return state + ", next listing " + Digest(ReadFileBytes(next.path() + "/zulprint.tmp"));
  }

 private:
  static SessionValues Values(const std::string& dir) {
    SessionValues v = TestSessionValues(dir);
    v.root_dir = dir + "/NURI/";
    v.exe_dir = "BIN\\";
    v.output_device = "LPT1";
    v.language_code = "CAT";
    v.module_name = "QORVENTA";
    return v;
  }
  static void MakeInstallation(const std::string& dir) {
    TestEnv env(dir);
    Installation installation(env, dir + "/NURI/");
    for (int n = 1; n <= 150; ++n) {
      char code[5], address[31], name[31];
      std::snprintf(code, sizeof code, "%04d", n);
      std::snprintf(address, sizeof address, "Carrer %04d", n * 7919 % 10007);
      std::snprintf(name, sizeof name, "Propietari %d", n);
      installation.Community(code, address, "1A");
      if (n % 7 != 0) installation.Owner(code, "1A", name);
    }
    installation.Build();
    WriteFileBytes(dir + "/NURI/Nuri.ini", "[Empresa]\r\nNom=Finques Nuri, S.L.\r\n");
    std::filesystem::create_directories(dir + "/NURI/LOCALE");
    WriteFileBytes(dir + "/NURI/LOCALE/QORVENTA.LNG",
                   ReadFileBytes(std::string(ZUL_SOURCE_DIR) + "/tests/app/listing/QORVENTA.LNG"));
  }

  Env* env_ = nullptr;
  std::string dir_;
  std::unique_ptr<HeadlessBackend> backend_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<RunContext> context_;
};

constexpr int kScenarios = kScenarioCount;

TEST(PowerCutTest, WriteSettingLeavesTheOldOrTheNewFile) {
  Totals totals;
  Campaign([] { return std::make_unique<SettingsScenario>(); }, CutsFor(0, kScenarios),
           static_cast<uint64_t>(EnvNumber("ZUL_POWER_SEED", 1)), &totals);
  std::printf(
      "settings: %d cuts among %lld operations, %d lost or damaged, %d files torn by the cut\n",
      totals.cuts, static_cast<long long>(totals.operations), totals.lost, totals.torn);
}

TEST(PowerCutTest, RecordInsertsAndUpdatesThatReturnedAreThereAndNothingHalfDone) {
  Totals totals;
  Campaign([] { return std::make_unique<RecordsScenario>(); }, CutsFor(1, kScenarios),
           static_cast<uint64_t>(EnvNumber("ZUL_POWER_SEED", 1)), &totals);
  std::printf(
      "records: %d cuts among %lld operations, %d lost or damaged, %d files torn by the cut\n",
      totals.cuts, static_cast<long long>(totals.operations), totals.lost, totals.torn);
}

TEST(PowerCutTest, AnImportLeavesAllItsRowsOrNone) {
  Totals totals;
  Campaign([] { return std::make_unique<ImportScenario>(); }, CutsFor(2, kScenarios),
           static_cast<uint64_t>(EnvNumber("ZUL_POWER_SEED", 1)), &totals);
  std::printf(
      "import: %d cuts among %lld operations, %d lost or damaged, %d files torn by the cut\n",
      totals.cuts, static_cast<long long>(totals.operations), totals.lost, totals.torn);
}

TEST(PowerCutTest, ACopyIsWholeOrAbsentAndItsSourceUntouched) {
  Totals totals;
  Campaign([] { return std::make_unique<WholeFileScenario>(false); }, CutsFor(3, kScenarios),
           static_cast<uint64_t>(EnvNumber("ZUL_POWER_SEED", 1)), &totals);
  std::printf("copy: %d cuts among %lld operations, %d lost or damaged, %d files torn by the cut\n",
              totals.cuts, static_cast<long long>(totals.operations), totals.lost, totals.torn);
}

TEST(PowerCutTest, AListingLeavesTheSharedFilesUntouchedAndTheNextRunTheSame) {
  Totals totals;
  Campaign([] { return std::make_unique<ListingScenario>(); }, CutsFor(4, kScenarios),
           static_cast<uint64_t>(EnvNumber("ZUL_POWER_SEED", 1)), &totals);
  std::printf(
      "listing: %d cuts among %lld operations, %d lost or damaged, %d files torn by the cut\n",
      totals.cuts, static_cast<long long>(totals.operations), totals.lost, totals.torn);
}

TEST(PowerCutTest, ARepairLeavesTheFileSoundWithEveryRecord) {
  Totals totals;
  Campaign([] { return std::make_unique<WholeFileScenario>(true); }, CutsFor(5, kScenarios),
           static_cast<uint64_t>(EnvNumber("ZUL_POWER_SEED", 1)), &totals);
  std::printf(
      "repair: %d cuts among %lld operations, %d lost or damaged, %d files torn by the cut\n",
      totals.cuts, static_cast<long long>(totals.operations), totals.lost, totals.torn);
}

TEST(PowerCutTest, ADescribedEntryIsOldOrNewAndStaysOnceWritten) {
  Totals totals;
  Campaign([] { return std::make_unique<DescribeScenario>(); }, CutsFor(6, kScenarios),
           static_cast<uint64_t>(EnvNumber("ZUL_POWER_SEED", 1)), &totals);
  std::printf(
      "describe: %d cuts among %lld operations, %d lost or damaged, %d files torn by the cut\n",
      totals.cuts, static_cast<long long>(totals.operations), totals.lost, totals.torn);
}

}  // namespace
}  // namespace zul::testing
