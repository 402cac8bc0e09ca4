// A server that stops answering or goes away while a program uses it: each
// call gives up at its limit, that call and every later one of the open
// file answer 91 (never "not found" or "end of file"), the program never
// hangs, and the server's warnings reach the notice sink, never the
// terminal. The faults are real: a stopped server process (SIGSTOP), an
// ended session, an immediate shutdown.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace zul {
namespace {

using testing::Definition;
using testing::PrivateCluster;
using testing::RecordFile;
using testing::Storage;
using testing::TempDir;
using testing::TestServer;
using testing::U16;

std::string Small() { return Definition(8, {{{1, 2, rm::kFlagBinary}}}); }
std::string SmallRecord(uint16_t n) { return U16(n) + "......"; }

// Short, so that a fault costs little, yet long enough for a sound call on
// a loaded machine. These are the faults of a call itself: a read never
// waits here for its server to come back (server_reconnect_test.cc).
constexpr rm::ServerLimits kShort{
    .connect_millis = 2000, .call_millis = 2000, .quiet_millis = 2000, .reconnect_millis = 0};
// What a call may take beyond its limit: closing the connection, the
// scheduling of a busy machine.
constexpr int64_t kMarginMillis = 3000;

// Keeps a call that hangs from hanging the test run: after `seconds` it
// lets the server processes the test stopped go on, so that the call ends
// and fails its time check (and the clusters can be stopped); should that
// not end it, it ends the test program.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; }))
            return;
          ContinueAll();
          if (done_changed_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; }))
            return;
          ContinueAll();
          static const char kSaid[] = "watchdog: a call to the server hung\n";
          [[maybe_unused]] const ssize_t n = ::write(2, kSaid, sizeof kSaid - 1);
          ::_exit(3);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      ContinueAll();
    }
    done_changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Stop(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_.push_back(pid);
    EXPECT_EQ(::kill(pid, SIGSTOP), 0) << pid;
  }
  void Continue(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    ::kill(pid, SIGCONT);
    std::erase(stopped_, pid);
  }

 private:
  void ContinueAll() {
    for (const pid_t pid : stopped_) ::kill(pid, SIGCONT);
    stopped_.clear();
  }

  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::vector<pid_t> stopped_;
  std::thread thread_;  // last: started once the rest is there
};

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Runs `call`; its answer, and *millis how long it took.
int16_t Timed(const std::function<int16_t()>& call, int64_t* millis) {
  const auto start = std::chrono::steady_clock::now();
  const int16_t status = call();
  *millis = MillisSince(start);
  return status;
}

// The one session a test's own program has on the server (`query` runs on
// a connection of its own, which it leaves out); 0 when not exactly one.
pid_t OnlySession(const std::function<std::string(const std::string&)>& query,
                  const std::string& application) {
  const std::string pids =
      query("SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE application_name = '" +
            application + "' AND pid <> pg_backend_pid()");
  if (pids.empty() || pids.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::atol(pids.c_str()));
}

// Whether session `pid` ended within 20 s.
bool SessionEnds(const std::function<std::string(const std::string&)>& query, pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (query("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid)) == "0")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Everything written to standard error (fd 2) while alive.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { Release(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string Release() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    return testing::ReadFileBytes(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// The test's own program on the server, with the short limits; its notices
// kept in order.
class ServerFaultTest : public ::testing::Test {
 protected:
  ServerFaultTest() : env_(dir_.path()) {}
  void SetUp() override { ZUL_REQUIRE_SERVER(server_); }

  StorageSettings Settings(const std::string& conninfo) {
    StorageSettings settings;
    settings.server = conninfo;
    settings.root = dir_.path();
    settings.server_limits = kShort;
    settings.notice = [this](const std::string& line) { notices_.push_back(line); };
    return settings;
  }
  // PEOPLE, records 1 to `n`.
  void MakePeople(const StorageSettings& settings, uint16_t n) {
    RecordManager manager(env_, settings);
    RecordFile file(manager);
    ASSERT_EQ(file.Create("PEOPLE", Small()), 0);
    ASSERT_EQ(file.Open("PEOPLE"), 0);
    for (uint16_t i = 1; i <= n; ++i) ASSERT_EQ(file.Insert(SmallRecord(i)), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  std::function<std::string(const std::string&)> Query() {
    return [this](const std::string& sql) { return server_.Query(sql); };
  }

  TempDir dir_;
  TestServer server_;
  TestEnv env_;
  std::vector<std::string> notices_;
};

struct Call {
  const char* what;
  std::function<int16_t(RecordFile&)> run;
};

int16_t ReadThree(RecordFile& file) {
  std::string key = U16(3), record;
  return file.Op(rm::kGetEqual, 0, &key, &record);
}
int16_t WalkOn(RecordFile& file) {
  std::string key, record;
  return file.Op(rm::kGetNext, 0, &key, &record);
}
int16_t InsertNinetyNine(RecordFile& file) { return file.Insert(SmallRecord(99)); }
int16_t CloseIt(RecordFile& file) { return file.Close(); }

TEST_F(ServerFaultTest, AStoppedSessionIsLeftAtTheCallsLimitAndEveryLaterCallAnswers91) {
  MakePeople(Settings(server_.conninfo()), 40);
  const Call calls[] = {{"a read", ReadThree},
                        {"an insert", InsertNinetyNine},
                        {"a walk step", WalkOn},
                        {"a close", CloseIt}};
  for (const Call& call : calls) {
    Watchdog watchdog(30);
    RecordManager manager(env_, Settings(server_.conninfo()));
    RecordFile file(manager);
    ASSERT_EQ(file.Open("PEOPLE"), 0) << call.what;
    std::string key, record;
    ASSERT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), 0) << call.what;
    const pid_t session = OnlySession(Query(), server_.schema());
    ASSERT_GT(session, 0) << call.what;
    watchdog.Stop(session);

    int64_t millis = 0;
    EXPECT_EQ(Timed([&] { return call.run(file); }, &millis), rm::kServerUnavailable) << call.what;
    EXPECT_LT(millis, kShort.call_millis + kMarginMillis) << call.what;
    if (std::string(call.what) != "a close") {
      // Every later call answers at once, without a new wait.
      const Call later[] = {{"a read", ReadThree}, {"a walk step", WalkOn}, {"a close", CloseIt}};
      for (const Call& next : later) {
        EXPECT_EQ(Timed([&] { return next.run(file); }, &millis), rm::kServerUnavailable)
            << call.what << ", then " << next.what;
        EXPECT_LT(millis, kShort.call_millis) << call.what << ", then " << next.what;
      }
    }
    EXPECT_TRUE(manager.ServerError().find("did not answer") != std::string::npos)
        << manager.ServerError();
    watchdog.Continue(session);
    // Once the server runs again, the closed connection ends the session
    // and its locks.
    EXPECT_TRUE(SessionEnds(Query(), session)) << call.what;
  }
  RecordManager manager(env_, server_.Settings(Storage::kServer, dir_.path()));
  RecordFile file(manager);
  EXPECT_EQ(file.Open("PEOPLE", rm::kOpenExclusive), 0) << "no lock was left behind";
  EXPECT_EQ(file.Insert(SmallRecord(100)), 0);
}

// A walk whose session is ended goes on, on a new one: a read sent again
// answers what it would have once. A transaction's changes are gone with
// its session: from the next call on, every call answers 91.
TEST_F(ServerFaultTest, AnEndedSessionMidWalkGoesOnAndMidTransactionAnswers91FromThenOn) {
  MakePeople(Settings(server_.conninfo()), 40);
  const struct {
    const char* what;
    std::function<void(RecordFile&)> before;
    Call cut;
  } cases[] = {
      {"mid-transaction",
       [](RecordFile& file) {
         ASSERT_EQ(file.Simple(rm::kBeginTransaction), 0);
         ASSERT_EQ(file.Insert(SmallRecord(50)), 0);
       },
       {"the next insert", InsertNinetyNine}},
  };
  // Reads wait for the server as a program's do.
  StorageSettings riding = Settings(server_.conninfo());
  riding.server_limits.reconnect_millis = 30000;
  {
    RecordManager manager(env_, riding);
    RecordFile file(manager);
    ASSERT_EQ(file.Open("PEOPLE"), 0);
    std::string key, record;
    ASSERT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), 0);
    ASSERT_EQ(file.Op(rm::kGetNext, 0, &key, &record), 0) << "a batch read ahead";
    ASSERT_EQ(server_.Query("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                            "WHERE application_name = '" +
                            server_.schema() + "' AND pid <> pg_backend_pid()"),
              "1");
    // The rows read ahead are stale by now: the walk asks the server.
    env_.AdvanceClock(rm::kReadAheadMillis);
    for (uint16_t n = 3; n <= 40; ++n) {
      ASSERT_EQ(file.Op(rm::kGetNext, 0, &key, &record), 0) << n;
      EXPECT_EQ(record, SmallRecord(n)) << "each record once, in order";
    }
    EXPECT_EQ(WalkOn(file), rm::kEndOfFile);
    key = U16(50);
    EXPECT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), rm::kKeyNotFound);
    EXPECT_EQ(file.Close(), 0);
  }
  for (const auto& c : cases) {
    RecordManager manager(env_, riding);
    RecordFile file(manager);
    ASSERT_EQ(file.Open("PEOPLE"), 0) << c.what;
    c.before(file);
    ASSERT_EQ(server_.Query("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                            "WHERE application_name = '" +
                            server_.schema() + "' AND pid <> pg_backend_pid()"),
              "1")
        << c.what;
    // The rows read ahead are stale by now: the walk asks the server.
    env_.AdvanceClock(rm::kReadAheadMillis);
    EXPECT_EQ(c.cut.run(file), rm::kServerUnavailable) << c.what << ": " << c.cut.what;
    std::string key = U16(1), record;
    for (const int16_t op :
         {rm::kGetNext, rm::kGetPrevious, rm::kGetEqual, rm::kGetFirst, rm::kEndTransaction}) {
      EXPECT_EQ(file.Op(op, 0, &key, &record), rm::kServerUnavailable)
          << c.what << ", then operation " << op;
    }
    EXPECT_EQ(file.Insert(SmallRecord(98)), rm::kServerUnavailable) << c.what;
    EXPECT_EQ(file.Close(), rm::kServerUnavailable) << c.what;
  }
  RecordManager manager(env_, server_.Settings(Storage::kServer, dir_.path()));
  RecordFile file(manager);
  ASSERT_EQ(file.Open("PEOPLE"), 0);
  std::string key = U16(50), record;
  EXPECT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), rm::kKeyNotFound)
      << "the cut transaction left nothing";
}

// A call's limit is kept on the clock of the Env the engine is given, so
// that a test can move it: a warning of the server in the middle of a
// change inside a transaction (three exchanges: a savepoint, the insert,
// its release) moves the test's clock, and the rest of the call has what
// the limit leaves of it on that clock.
TEST_F(ServerFaultTest, ACallsLimitIsKeptOnTheEnvsClock) {
  MakePeople(Settings(server_.conninfo()), 3);
  server_.Query(
      "CREATE FUNCTION slow_insert() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE WARNING 'slow insert'; RETURN NEW; END $$");
  const struct {
    const char* what;
    int64_t advance;
    int16_t insert;
  } cases[] = {
      {"half the limit passes: the call goes on", kShort.call_millis / 2, rm::kOk},
      {"the whole limit passes: the call gives up", kShort.call_millis, rm::kServerUnavailable},
  };
  for (const auto& c : cases) {
    StorageSettings settings = Settings(server_.conninfo());
    settings.notice = [&](const std::string& line) {
      if (line == "WARNING: slow insert") env_.AdvanceClock(c.advance);
    };
    RecordManager manager(env_, settings);
    RecordFile file(manager);
    // The trigger is put on the table once it is open: a table with a
    // trigger is not opened.
    server_.Query("DROP TRIGGER IF EXISTS slow ON people");
    ASSERT_EQ(file.Open("PEOPLE"), 0) << c.what;
    server_.Query(
        "CREATE TRIGGER slow BEFORE INSERT ON people FOR EACH ROW EXECUTE FUNCTION slow_insert()");
    ASSERT_EQ(file.Simple(rm::kBeginTransaction), 0) << c.what;
    EXPECT_EQ(file.Insert(SmallRecord(10)), c.insert) << c.what;
    if (c.insert == rm::kOk) {
      EXPECT_EQ(file.Simple(rm::kEndTransaction), 0) << c.what;
      EXPECT_EQ(file.Close(), 0) << c.what;
    } else {
      EXPECT_NE(manager.ServerError().find("did not answer"), std::string::npos)
          << c.what << ": " << manager.ServerError();
      EXPECT_EQ(file.Close(), rm::kServerUnavailable) << c.what;
    }
  }
}

// The faults that take the whole server: on a cluster of the test's own.
class PrivateServerFaultTest : public ServerFaultTest {
 protected:
  void SetUp() override {
    if (private_.conninfo().empty()) {
      if (std::getenv("ZUL_TEST_PG_REQUIRED") != nullptr)
        FAIL() << "the private server is required: " << private_.missing();
      GTEST_SKIP() << private_.missing();
    }
  }
  std::function<std::string(const std::string&)> PrivateQuery() {
    return
        [this](const std::string& sql) { return testing::QueryServer(private_.conninfo(), sql); };
  }
  // A connection string whose sessions this test can tell.
  std::string Named() const { return private_.conninfo() + " application_name=faulty"; }
  PrivateCluster private_;
};

TEST_F(PrivateServerFaultTest, AStoppedPostmasterKeepsNoConnectBeyondItsLimit) {
  const int postmaster = private_.PostmasterPid();
  ASSERT_GT(postmaster, 0);
  RecordManager manager(env_, Settings(Named()));
  {
    Watchdog watchdog(30);
    watchdog.Stop(postmaster);
    RecordFile file(manager);
    int64_t millis = 0;
    EXPECT_EQ(Timed([&] { return file.Open("PEOPLE"); }, &millis), rm::kServerUnavailable);
    EXPECT_LT(millis, kShort.connect_millis + kMarginMillis);
    EXPECT_EQ(Timed([&] { return file.Create("PEOPLE", Small()); }, &millis),
              rm::kServerUnavailable);
    EXPECT_LT(millis, kShort.connect_millis + kMarginMillis);
    EXPECT_NE(manager.ServerError().find("did not answer"), std::string::npos)
        << manager.ServerError();
  }
  // Running again, the server is there for the next open.
  RecordFile file(manager);
  EXPECT_EQ(file.Create("PEOPLE", Small()), 0);
  EXPECT_EQ(file.Open("PEOPLE"), 0);
}

TEST_F(PrivateServerFaultTest, AStoppedServerIsLeftAtTheLimitThoughItCannotBeToldToCancel) {
  MakePeople(Settings(Named()), 5);
  RecordManager manager(env_, Settings(Named()));
  RecordFile file(manager);
  ASSERT_EQ(file.Open("PEOPLE", rm::kOpenExclusive), 0);
  const pid_t session = OnlySession(PrivateQuery(), "faulty");
  ASSERT_GT(session, 0);
  {
    // A cancel request would be taken in by the stopped postmaster's
    // socket and never answered.
    Watchdog watchdog(30);
    watchdog.Stop(private_.PostmasterPid());
    watchdog.Stop(session);
    int64_t millis = 0;
    EXPECT_EQ(Timed([&] { return ReadThree(file); }, &millis), rm::kServerUnavailable);
    EXPECT_LT(millis, kShort.call_millis + kMarginMillis);
    EXPECT_EQ(file.Close(), rm::kServerUnavailable);
  }
  EXPECT_TRUE(SessionEnds(PrivateQuery(), session));
  RecordFile again(manager);
  EXPECT_EQ(again.Open("PEOPLE", rm::kOpenExclusive), 0) << "the exclusive open died with it";
}

// The Env whose clock is the real one, as a program's: the wait for a
// server that never answers is then counted in the time it really takes.
class RealClockEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  int64_t MonotonicMillis() override { return PosixEnv::MonotonicMillis(); }
  void SleepMillis(int64_t milliseconds) override { PosixEnv::SleepMillis(milliseconds); }
};

// The processes whose parent is `pid` (a postmaster's children), from
// each process's stat line: "PID (NAME) STATE PPID ...".
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testing::ReadFileBytes("/proc/" + name + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // ") S PPID"
    if (std::atol(stat.c_str() + std::min(close + 4, stat.size())) == pid) {
      children.push_back(static_cast<pid_t>(std::atol(name.c_str())));
    }
  }
  ::closedir(proc);
  return children;
}

// A whole server frozen (its postmaster and every child stopped) under a
// program holding three files: the read that meets it, and the closes of
// every file after it, end within one bound, the sum the manual page
// states: a call's limit, the wait, and one connection's limit (the last
// attempt, begun before the wait ended). No close waits a call's limit
// again for a server that did not come back within the wait.
TEST_F(PrivateServerFaultTest, AFrozenServerEndsAReadAndEveryCloseWithinOneBound) {
  MakePeople(Settings(Named()), 5);
  constexpr rm::ServerLimits kLimits{
      .connect_millis = 1000, .call_millis = 3000, .quiet_millis = 3000, .reconnect_millis = 2000};
  constexpr int64_t kBound =
      kLimits.call_millis + kLimits.reconnect_millis + kLimits.connect_millis;
  RealClockEnv real(dir_.path());
  StorageSettings settings = Settings(Named());
  settings.server_limits = kLimits;
  RecordManager manager(real, settings);
  int waits = 0;
  manager.SetServerWait([&](int64_t) {
    ++waits;
    return true;
  });
  RecordFile read(manager), second(manager), third(manager);
  ASSERT_EQ(read.Open("PEOPLE"), 0);
  ASSERT_EQ(second.Open("PEOPLE"), 0);
  ASSERT_EQ(third.Open("PEOPLE"), 0);
  const pid_t postmaster = private_.PostmasterPid();
  ASSERT_GT(postmaster, 0);
  int64_t millis = 0;
  {
    Watchdog watchdog(60);
    watchdog.Stop(postmaster);
    for (const pid_t child : ChildrenOf(postmaster)) watchdog.Stop(child);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadThree(read), rm::kServerUnavailable);
    EXPECT_EQ(second.Close(), rm::kServerUnavailable);
    EXPECT_EQ(third.Close(), rm::kServerUnavailable);
    EXPECT_EQ(read.Close(), rm::kServerUnavailable);
    millis = MillisSince(start);
  }
  EXPECT_GT(waits, 0) << "the read waited for the server";
  EXPECT_GE(millis, kLimits.call_millis + kLimits.reconnect_millis);
  EXPECT_LE(millis, kBound + 1500) << "beyond " << kBound << " ms and its margin";
  EXPECT_EQ(manager.ServerRefusal(), rm::kServerUnavailable) << manager.ServerError();
}

TEST_F(PrivateServerFaultTest, AnImmediateShutdownWarnsTheNoticeSinkAndNeverTheTerminal) {
  MakePeople(Settings(Named()), 5);
  RecordManager manager(env_, Settings(Named()));
  RecordFile file(manager);
  ASSERT_EQ(file.Open("PEOPLE"), 0);
  notices_.clear();
  StderrCapture capture(dir_.Path("stderr"));
  ASSERT_TRUE(private_.StopImmediately());
  const int16_t read = ReadThree(file);
  const int16_t insert = InsertNinetyNine(file);
  const int16_t close = file.Close();
  const std::string written = capture.Release();
  EXPECT_EQ(read, rm::kServerUnavailable);
  EXPECT_EQ(insert, rm::kServerUnavailable);
  EXPECT_EQ(close, rm::kServerUnavailable);
  EXPECT_EQ(written, "") << "nothing on the terminal";
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "WARNING: terminating connection due to immediate shutdown command");
}

}  // namespace
}  // namespace zul
