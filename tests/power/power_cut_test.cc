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
// names the seed that reproduces it: ZUL_POWER_SEED=that ZUL_POWER_CUTS=1
// for each scenario, with --gtest_filter for the scenario.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_file.h"
#include "tests/support/fault_injection_env.h"
#include "tests/support/temp_dir.h"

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

// The cuts of one scenario: the scenarios share ZUL_POWER_CUTS by weight.
int CutsFor(int weight, int total_weight) {
  const int64_t all = EnvNumber("ZUL_POWER_CUTS", 1000);
  return static_cast<int>(std::max<int64_t>(1, all * weight / total_weight));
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
  int lost = 0;  // completed calls missing after the reboot, or state half done
  int torn = 0;  // files the reboot kept in part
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

// The record layer on a shared data file: its creation, then inserts,
// updates and a delete, each committed when its call returns.
class RecordsScenario : public Scenario {
 public:
  void Start(FaultInjectionEnv& env) override {
    StorageSettings settings;
    settings.local_through_env = true;
    manager_ = std::make_unique<RecordManager>(env, settings);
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
  std::string State(const std::string& dir) override {
    if (!FileExists(dir + "/SHARED.DAT")) return "<no file>";
    std::string damage = IntegrityCheck(dir + "/SHARED.DAT");
    if (damage != "ok") return "damaged: " + damage;
    TestEnv env(dir);
    RecordManager manager(env);
    RecordFile file(manager);
    const int16_t opened = file.Open("SHARED.DAT");
    if (opened != 0) return "cannot be opened: status " + std::to_string(opened);
    std::string by_number = Walk(file, 0);
    std::string by_group = Walk(file, 1);
    if (by_group.size() != by_number.size()) return "the indexes disagree: " + by_number;
    return by_number;
  }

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
  static std::string Walk(RecordFile& file, int8_t k) {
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
  static std::string IntegrityCheck(const std::string& path) {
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

  std::unique_ptr<RecordManager> manager_;
  std::unique_ptr<RecordFile> file_;
};

constexpr int kTotalWeight = 2;

TEST(PowerCutTest, WriteSettingLeavesTheOldOrTheNewFile) {
  Totals totals;
  Campaign([] { return std::make_unique<SettingsScenario>(); }, CutsFor(1, kTotalWeight),
           static_cast<uint64_t>(EnvNumber("ZUL_POWER_SEED", 1)), &totals);
  std::printf("settings: %d cuts, %d lost or half done, %d files torn\n", totals.cuts, totals.lost,
              totals.torn);
}

TEST(PowerCutTest, RecordInsertsAndUpdatesThatReturnedAreThereAndNothingHalfDone) {
  Totals totals;
  Campaign([] { return std::make_unique<RecordsScenario>(); }, CutsFor(1, kTotalWeight),
           static_cast<uint64_t>(EnvNumber("ZUL_POWER_SEED", 1)), &totals);
  std::printf("records: %d cuts, %d lost or half done, %d files torn\n", totals.cuts, totals.lost,
              totals.torn);
}

}  // namespace
}  // namespace zul::testing
