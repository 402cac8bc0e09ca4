// The engine between real processes: record locks held by another program,
// locks dying with their process, concurrent inserters, and a program
// killed at random moments while it inserts and deletes.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/posix_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace zul {
namespace {

using testing::Numbered;
using testing::NumberedDefinition;
using testing::RecordFile;
using testing::Storage;
using testing::TempDir;
using testing::TestServer;
using testing::U32;

// A running record_child with a pipe to its input and one from its output.
struct Child {
  pid_t pid = -1;
  int to_child = -1;
  int from_child = -1;

  // `server`: the connection string the child's "server:" files are on.
  static Child Start(const std::vector<std::string>& args, const std::string& server = "") {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
      if (!server.empty()) ::setenv("ZUL_CHILD_SERVER", server.c_str(), 1);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<std::string> copy = args;
      std::vector<char*> argv;
      std::string program = ZUL_RECORD_CHILD;
      argv.push_back(program.data());
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    child.to_child = in[1];
    child.from_child = out[0];
    return child;
  }

  // One line of the child's output, without its line end ("" at its end).
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(from_child, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  std::string ReadAll() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(from_child, buffer, sizeof buffer)) > 0) all.append(buffer, n);
    return all;
  }
  int Wait() {
    if (to_child >= 0) ::close(to_child);
    to_child = -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (from_child >= 0) ::close(from_child);
    from_child = -1;
    return status;
  }
  void Kill() {
    ::kill(pid, SIGKILL);
    Wait();
  }
};

// Each test runs on a local file and on the server, the other programs on
// connections of their own.
class RecordManagerProcessesTest : public ::testing::TestWithParam<Storage> {
 protected:
  RecordManagerProcessesTest()
      : server_(GetParam() == Storage::kServer),
        manager_(env_, Settings()),
        file_(manager_),
        path_(FileName("NUMBERS")) {}
  void SetUp() override {
    if (GetParam() == Storage::kServer) ZUL_REQUIRE_SERVER(server_);
    ASSERT_EQ(file_.Create(path_, NumberedDefinition()), 0);
    ASSERT_EQ(file_.Open(path_), 0);
  }

  StorageSettings Settings() const {
    StorageSettings settings;
    settings.server = server_.conninfo();
    return settings;
  }
  std::string FileName(const std::string& base) const {
    return GetParam() == Storage::kServer ? "server:" + base : dir_.Path(base + ".DAT");
  }
  Child Start(const std::vector<std::string>& args) const {
    return Child::Start(args, server_.conninfo());
  }

  // Counts the records along key `k`.
  int Count(int8_t k) {
    int count = 0;
    std::string key, record;
    for (int16_t op = rm::kGetFirst; file_.Op(op, k, &key, &record) == 0; op = rm::kGetNext)
      ++count;
    return count;
  }

  TempDir dir_;
  TestServer server_;
  PosixEnv env_;
  RecordManager manager_;
  RecordFile file_;
  std::string path_;
};

INSTANTIATE_TEST_SUITE_P(Storages, RecordManagerProcessesTest,
                         ::testing::Values(Storage::kLocal, Storage::kServer),
                         testing::StorageName);

TEST_P(RecordManagerProcessesTest, AnotherProgramsLockAnswers84AtOnceAndDiesWithIt) {
  for (uint32_t n = 1; n <= 3; ++n) ASSERT_EQ(file_.Insert(Numbered(n)), 0);
  Child child = Start({"lock", path_, "2"});
  ASSERT_EQ(child.ReadLine(), "locked 0");
  std::string key = U32(2), record;
  EXPECT_EQ(file_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), rm::kRecordLocked);
  key = U32(2);
  ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0) << "reads without a lock pass";
  EXPECT_EQ(file_.Simple(rm::kDelete), rm::kRecordLocked);
  key = U32(3);
  EXPECT_EQ(file_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), 0)
      << "only that record is locked";

  child.Kill();  // no Close, no Reset: the lock must go with the process
  // A server lets go of it once it sees the connection gone: at once, but
  // not within the kill's own return.
  int16_t status = rm::kRecordLocked;
  for (int attempt = 0; attempt < 500 && status == rm::kRecordLocked; ++attempt) {
    if (attempt > 0) ::usleep(10000);
    key = U32(2);
    status = file_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(file_.Simple(rm::kDelete), 0);
}

TEST_P(RecordManagerProcessesTest, TwoProgramsInsertingAtOnceLoseNothing) {
  const int kEach = 150;
  Child a = Start({"insert", path_, "0", std::to_string(kEach)});
  Child b = Start({"insert", path_, "100000", std::to_string(kEach)});
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(Count(0), 2 * kEach);
  EXPECT_EQ(Count(1), 2 * kEach);
  for (uint32_t n : {0u, 77u, 149u, 100000u, 100149u}) {
    std::string key = U32(n), record;
    EXPECT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0) << n;
    EXPECT_EQ(record.substr(0, 20), Numbered(n));
  }
}

TEST_P(RecordManagerProcessesTest, AProgramKilledAtAnyMomentLeavesEveryCompletedCallInPlace) {
  ASSERT_EQ(file_.Close(), 0);
  std::mt19937 random(20260105);
  std::map<uint32_t, char> state;  // 'I' inserted, 'd' delete under way, 'D' deleted
  uint32_t offset = 0;
  for (int round = 0; round < 25; ++round) {
    // Every round's child works on a fresh file of its own.
    const std::string path = FileName("CHURN" + std::to_string(round));
    RecordFile maker(manager_);
    ASSERT_EQ(maker.Create(path, NumberedDefinition()), 0);
    Child child = Start({"churn", path});
    // The kill lands at a random moment of the child's work, counted from its
    // first completed call, however slowly the child starts (sanitizers).
    const std::string first = child.ReadLine();
    ::usleep(std::uniform_int_distribution<int>(0, 60000)(random));
    ::kill(child.pid, SIGKILL);
    std::istringstream lines(first + "\n" + child.ReadAll());
    child.Wait();
    state.clear();
    std::string what;
    uint32_t n;
    while (lines >> what >> n) state[n] = what[0];

    RecordFile file(manager_);
    ASSERT_EQ(file.Open(path), 0) << "round " << round;
    int count0 = 0, count1 = 0;
    std::string key, record;
    for (int16_t op = rm::kGetFirst; file.Op(op, 0, &key, &record) == 0; op = rm::kGetNext)
      ++count0;
    for (int16_t op = rm::kGetFirst; file.Op(op, 1, &key, &record) == 0; op = rm::kGetNext)
      ++count1;
    EXPECT_EQ(count0, count1) << "round " << round << ": the keys disagree";
    for (const auto& [number, s] : state) {
      if (s == 'd') continue;
      key = U32(number);
      EXPECT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), s == 'I' ? 0 : rm::kKeyNotFound)
          << "round " << round << ", record " << number << " (" << s << ")";
    }
    ASSERT_EQ(file.Close(), 0);
    offset += static_cast<uint32_t>(state.size());
    if (GetParam() == Storage::kServer) continue;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
  }
  EXPECT_GT(offset, 25u) << "the child hardly ever got to work";
}

TEST_P(RecordManagerProcessesTest, AProgramKilledInTheMiddleOfAnImportLeavesNothingOfIt) {
  ASSERT_EQ(file_.Insert(Numbered(1000000)), 0);
  Child child = Start({"import", path_, "500"});
  ASSERT_EQ(child.ReadLine(), "inserted 500");
  EXPECT_EQ(Count(0), 1) << "nothing of an import is seen before it commits";
  child.Kill();
  EXPECT_EQ(Count(0), 1);
  EXPECT_EQ(Count(1), 1);
  // The file goes on: a record the killed import held comes in, and a
  // whole import commits.
  ASSERT_EQ(file_.Insert(Numbered(7)), 0);
  Child whole = Start({"import", path_, "5"});
  ASSERT_EQ(whole.ReadLine(), "inserted 5");
  EXPECT_EQ(whole.Wait(), 0);
  EXPECT_EQ(Count(0), 7);
}

// A program that keeps a file to itself (an import, a repair) is named by
// its process where the storage can tell it: on this machine's files, not
// across a server. A program that only shares the file, even holding a
// record lock, is not the one awaited.
TEST_P(RecordManagerProcessesTest, TheProgramKeepingAFileToItselfIsNamedWhereTheStorageCanTell) {
  for (uint32_t n = 1; n <= 3; ++n) ASSERT_EQ(file_.Insert(Numbered(n)), 0);
  ASSERT_EQ(file_.Close(), 0);
  Child sharer = Start({"lock", path_, "2"});
  ASSERT_EQ(sharer.ReadLine(), "locked 0");
  EXPECT_EQ(manager_.ExclusiveHolder(path_), 0);
  sharer.Wait();

  Child holder = Start({"hold", path_});
  ASSERT_EQ(holder.ReadLine(), "held");
  EXPECT_EQ(file_.Open(path_), rm::kFileLocked);
  EXPECT_EQ(manager_.ExclusiveHolder(path_), GetParam() == Storage::kLocal ? holder.pid : 0);
  holder.Wait();
  EXPECT_EQ(manager_.ExclusiveHolder(path_), 0);
  EXPECT_EQ(file_.Open(path_), 0);
}

// Every program that has a file open is named to whoever it keeps out,
// with its process, program and user, on this machine's files (its lock
// file's record, with its terminal folder) and on the server (its
// connection's name, which every role of the server reads: never a path)
// alike; a program killed, or one that let go, is not.
TEST_P(RecordManagerProcessesTest, EveryProgramThatHasAFileOpenIsNamed) {
  ASSERT_EQ(file_.Close(), 0);
  // The children's connections take the name the programs give them: the
  // test server's own, which a connection string sets, would replace it.
  std::string conninfo = server_.conninfo();
  if (const size_t named = conninfo.find(" application_name="); named != std::string::npos) {
    conninfo.resize(named);
  }
  const auto start = [&](const std::vector<std::string>& args) {
    return Child::Start(args, conninfo);
  };
  ::setenv("ZULTMP", "/srv/t3/", 1);  // the children's terminal folder
  Child killed = start({"share", path_});
  ASSERT_EQ(killed.ReadLine(), "opened");
  Child reader = start({"share", path_});
  ASSERT_EQ(reader.ReadLine(), "opened");
  ::unsetenv("ZULTMP");
  killed.Kill();
  std::vector<rm::Holder> holders;
  // A server ends a killed program's session once it sees the link gone.
  for (int wait = 0; wait < 100; ++wait) {
    holders = manager_.Holders(path_);
    if (holders.size() == 1) break;
    ::usleep(50 * 1000);
  }
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, reader.pid);
  EXPECT_EQ(holders[0].program, "record_child");
  if (GetParam() == Storage::kLocal) {
    EXPECT_EQ(holders[0].terminal_folder, "/srv/t3/");
  } else {
    EXPECT_EQ(holders[0].terminal_folder, "");
    EXPECT_EQ(server_.Query("SELECT string_agg(application_name, ', ') FROM pg_stat_activity "
                            "WHERE application_name LIKE 'zul %'"),
              "zul record_child " + std::to_string(reader.pid));
  }
  EXPECT_FALSE(holders[0].user.empty());
  EXPECT_FALSE(holders[0].exclusive);
  EXPECT_EQ(file_.Open(path_, rm::kOpenExclusive), rm::kFileLocked);
  reader.Wait();

  Child holder = start({"hold", path_});
  ASSERT_EQ(holder.ReadLine(), "held");
  holders = manager_.Holders(path_);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, holder.pid);
  EXPECT_TRUE(holders[0].exclusive);
  EXPECT_EQ(holders[0].terminal_folder, "");
  holder.Wait();
  for (int wait = 0; wait < 100 && !manager_.Holders(path_).empty(); ++wait) ::usleep(50 * 1000);
  EXPECT_TRUE(manager_.Holders(path_).empty());
}

// The temporary files of a repair or a copy in `dir`: their names hold
// ".fix" or ".new".
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".fix") != std::string::npos || name.find(".new") != std::string::npos) {
      names.push_back(name);
    }
  }
  return names;
}

// A repair or a copy killed while it fills its new file leaves it, as big
// as the file it is made from, where the next repair of the same file or
// copy to the same name removes it, with every other name it left.
TEST_P(RecordManagerProcessesTest, ARepairOrCopyKilledAtWorkLeavesNothingAfterTheNextOne) {
  if (GetParam() == Storage::kServer) GTEST_SKIP() << "a server's files have no files beside them";
  ASSERT_EQ(file_.Simple(rm::kBeginTransaction), 0);
  for (uint32_t n = 1; n <= 20000; ++n) ASSERT_EQ(file_.Insert(Numbered(n)), 0);
  ASSERT_EQ(file_.Simple(rm::kEndTransaction), 0);
  ASSERT_EQ(file_.Close(), 0);
  const std::string copy = dir_.Path("COPY.DAT");
  for (const bool repair : {true, false}) {
    Child child = Start(repair ? std::vector<std::string>{"repair", path_}
                               : std::vector<std::string>{"copy", path_, copy});
    ASSERT_EQ(child.ReadLine(), repair ? "repairing" : "copying");
    const auto filling = [&] {
      for (const std::string& name : Temporaries(dir_.path())) {
        if (name.find(".new") != std::string::npos) return true;
      }
      return false;
    };
    bool ended = false;
    while (!filling() && !ended) ended = ::waitpid(child.pid, nullptr, WNOHANG) == child.pid;
    ASSERT_FALSE(ended) << "the child ended before its new file was seen";
    child.Kill();
    ASSERT_FALSE(Temporaries(dir_.path()).empty());

    std::string report;
    int64_t records = 0;
    EXPECT_EQ(
        repair ? manager_.RepairFile(path_, &report) : manager_.CopyFile(path_, copy, &records), 0);
    EXPECT_EQ(Temporaries(dir_.path()), std::vector<std::string>{}) << (repair ? "repair" : "copy");
  }
}

}  // namespace
}  // namespace zul
