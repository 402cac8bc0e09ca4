// A server that restarts or fails over while a program reads: the read that
// finds its connection lost waits for a server to take the file back and
// answers as if nothing happened, so a walk reads every record once; what
// cannot be taken back safely (a change whose commit is unknown, a record
// lock, a transaction, an exclusive open, a file replaced meanwhile) answers
// 91 from then on, and the wait ends at its limit, at a refused login or
// when the program gives it up. Every fault is real, on a cluster of the
// test's own: a fast restart, a stop, a streaming standby promoted.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bytes.h"
#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace zul {
namespace {

using testing::Definition;
using testing::PrivateCluster;
using testing::QueryServer;
using testing::RecordFile;
using testing::TempDir;
using testing::U16;

std::string Small() { return Definition(8, {{{1, 2, rm::kFlagBinary}}}); }
std::string SmallRecord(uint16_t n) { return U16(n) + "......"; }

// Short calls, so that a fault costs little; the wait for the server as a
// program has it.
constexpr rm::ServerLimits kLimits{
    .connect_millis = 2000, .call_millis = 2000, .quiet_millis = 2000, .reconnect_millis = 30000};
constexpr uint16_t kPeople = 300;

class ServerReconnectTest : public ::testing::Test {
 protected:
  ServerReconnectTest() : env_(dir_.path()) {}
  void SetUp() override {
    if (cluster_.conninfo().empty()) {
      if (std::getenv("ZUL_TEST_PG_REQUIRED") != nullptr)
        FAIL() << "the private server is required: " << cluster_.missing();
      GTEST_SKIP() << cluster_.missing();
    }
  }

  StorageSettings Settings(const std::string& conninfo,
                           const rm::ServerLimits& limits = kLimits) const {
    StorageSettings settings;
    settings.server = conninfo;
    settings.root = dir_.path();
    settings.server_limits = limits;
    return settings;
  }
  // PEOPLE, records 1 to kPeople.
  void MakePeople() {
    RecordManager manager(env_, Settings(cluster_.conninfo()));
    RecordFile file(manager);
    ASSERT_EQ(file.Create("PEOPLE", Small()), 0);
    ASSERT_EQ(file.Open("PEOPLE"), 0);
    for (uint16_t i = 1; i <= kPeople; ++i) ASSERT_EQ(file.Insert(SmallRecord(i)), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  std::string Query(const std::string& sql) const { return QueryServer(cluster_.conninfo(), sql); }

  TempDir dir_;
  PrivateCluster cluster_;
  TestEnv env_;
};

// The number each record of a walk carries, in the order read.
uint16_t NumberOf(const std::string& record) {
  uint16_t n = 0;
  ReadU16(record, 0, &n);
  return n;
}

TEST_F(ServerReconnectTest, AWalkGoesOnAcrossARestartOrAFailoverAndReadsEveryRecordOnce) {
  MakePeople();
  std::string why;
  const int standby = cluster_.StartStandby(&why);
  ASSERT_GT(standby, 0) << why;
  const std::string primary = std::to_string(cluster_.Port());
  // Either host, whichever takes writes: the office's setting for a
  // primary with its standby.
  const std::string both = "host=127.0.0.1,127.0.0.1 port=" + primary + "," +
                           std::to_string(standby) +
                           " dbname=zul user=zul target_session_attrs=read-write";
  const struct {
    const char* what;
    std::string conninfo;
    // Done mid-walk, between two steps.
    std::function<bool()> fault;
    // Done at the first call of the wait hook: what brings a server back.
    std::function<bool()> back;
  } cases[] = {
      {"a fast restart", cluster_.conninfo(), [&] { return cluster_.Restart(); }, nullptr},
      {"a stop, started again while the read waits", cluster_.conninfo(),
       [&] { return cluster_.StopFast(); }, [&] { return cluster_.Restart(); }},
      // Last: the primary stays down, the standby is the primary from then on.
      {"the primary stopped, its standby promoted while the read waits", both,
       [&] { return cluster_.StopFast(); }, [&] { return cluster_.PromoteStandby(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordManager manager(env_, Settings(c.conninfo));
    int waits = 0;
    manager.SetServerWait([&](int64_t) {
      if (waits++ == 0 && c.back) {
        EXPECT_TRUE(c.back());
      }
      return true;
    });
    RecordFile file(manager);
    ASSERT_EQ(file.Open("PEOPLE"), 0);
    std::vector<uint16_t> read;
    std::string key, record;
    ASSERT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), 0);
    read.push_back(NumberOf(record));
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(file.Op(rm::kGetNext, 0, &key, &record), 0);
      read.push_back(NumberOf(record));
    }
    ASSERT_TRUE(c.fault());
    // What the walk read ahead is stale: the next step asks the server.
    env_.AdvanceClock(rm::kReadAheadMillis);
    int16_t status = 0;
    while ((status = file.Op(rm::kGetNext, 0, &key, &record)) == 0)
      read.push_back(NumberOf(record));
    EXPECT_EQ(status, rm::kEndOfFile) << manager.ServerError();
    std::vector<uint16_t> every(kPeople);
    for (uint16_t i = 0; i < kPeople; ++i) every[i] = static_cast<uint16_t>(i + 1);
    EXPECT_EQ(read, every) << "each record once, in order";
    EXPECT_EQ(waits > 0, c.back != nullptr) << waits;
    EXPECT_EQ(file.Close(), 0);
  }
}

// A session that stops answering (its server process stopped, a network
// that swallows everything) is given up at the call's limit; a read then
// takes the file back on a new session and answers.
TEST_F(ServerReconnectTest, AReadWhoseSessionStopsAnsweringIsAnsweredOnANewOneAfterItsLimit) {
  MakePeople();
  RecordManager manager(env_, Settings(cluster_.conninfo() + " application_name=stalled"));
  RecordFile file(manager);
  ASSERT_EQ(file.Open("PEOPLE"), 0);
  const std::string pid = Query(
      "SELECT pid FROM pg_stat_activity WHERE application_name = 'stalled' AND pid <> "
      "pg_backend_pid()");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(::kill(std::atoi(pid.c_str()), SIGSTOP), 0);
  std::string key = U16(5), record;
  const auto start = std::chrono::steady_clock::now();
  const int16_t status = file.Op(rm::kGetEqual, 0, &key, &record);
  const auto took = std::chrono::steady_clock::now() - start;
  ::kill(std::atoi(pid.c_str()), SIGCONT);
  EXPECT_EQ(status, 0) << manager.ServerError();
  EXPECT_EQ(record, SmallRecord(5));
  EXPECT_GE(took, std::chrono::milliseconds(kLimits.call_millis)) << "the old session's limit";
  EXPECT_LT(took, std::chrono::milliseconds(kLimits.call_millis + 5000));
  EXPECT_EQ(file.Close(), 0);
}

// A change is never sent again on a new connection: the server may have
// committed it already. Here the server is down when the change is sent,
// and comes back at once should anything wait for it: the change answers
// 91, the server holds what it held, and the file stays given up.
TEST_F(ServerReconnectTest, AChangeWhoseConnectionIsLostAnswers91AndIsNeverSentAgain) {
  MakePeople();
  const struct {
    const char* what;
    std::function<int16_t(RecordFile&)> change;
  } cases[] = {
      {"an insert", [](RecordFile& file) { return file.Insert(SmallRecord(kPeople + 1)); }},
      {"a delete",
       [](RecordFile& file) {
         std::string key, record;
         return file.Op(rm::kDelete, 0, &key, &record);
       }},
      {"a transaction's end", [](RecordFile& file) { return file.Simple(rm::kEndTransaction); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordManager manager(env_, Settings(cluster_.conninfo()));
    int waits = 0;
    manager.SetServerWait([&](int64_t) {
      if (waits++ == 0) {
        EXPECT_TRUE(cluster_.Restart());
      }
      return true;
    });
    RecordFile file(manager);
    ASSERT_EQ(file.Open("PEOPLE"), 0);
    std::string key = U16(7), record;
    ASSERT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), 0);
    if (std::string(c.what) == "a transaction's end") {
      ASSERT_EQ(file.Simple(rm::kBeginTransaction), 0);
      ASSERT_EQ(file.Insert(SmallRecord(kPeople + 2)), 0);
    }
    ASSERT_TRUE(cluster_.StopFast());
    EXPECT_EQ(c.change(file), rm::kServerUnavailable);
    EXPECT_EQ(waits, 0) << "a change never waits to be sent again";
    ASSERT_TRUE(cluster_.Restart());
    EXPECT_EQ(Query("SELECT count(*) FROM people"), std::to_string(kPeople));
    key = U16(7);
    EXPECT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), rm::kServerUnavailable)
        << "given up from then on";
    EXPECT_EQ(file.Close(), rm::kServerUnavailable);
  }
}

// What was held on the lost connection is gone with it: a record lock, the
// caller's transaction, the exclusive open. Such a file never reconnects,
// not even for a read.
TEST_F(ServerReconnectTest, AFileThatHeldALockOrATransactionAnswers91AfterARestart) {
  MakePeople();
  const struct {
    const char* what;
    int8_t open_mode;
    std::function<void(RecordFile&)> hold;
  } cases[] = {
      {"a record lock", 0,
       [](RecordFile& file) {
         std::string key = U16(3), record;
         ASSERT_EQ(file.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), 0);
       }},
      {"a transaction", 0,
       [](RecordFile& file) { ASSERT_EQ(file.Simple(rm::kBeginTransaction), 0); }},
      {"the exclusive open", rm::kOpenExclusive, [](RecordFile&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordManager manager(env_, Settings(cluster_.conninfo()));
    int waits = 0;
    manager.SetServerWait([&](int64_t) {
      ++waits;
      return true;
    });
    RecordFile file(manager);
    ASSERT_EQ(file.Open("PEOPLE", c.open_mode), 0);
    c.hold(file);
    ASSERT_TRUE(cluster_.Restart());
    std::string key = U16(5), record;
    EXPECT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), rm::kServerUnavailable);
    EXPECT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), rm::kServerUnavailable);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(file.Close(), rm::kServerUnavailable);
  }
}

// The wait has an end: its limit on the Env's clock, the program giving it
// up, a login the server refuses once it is back, or a file that is not
// the one opened any more. Each answers at once, and the file answers 91
// from then on though the server is back.
TEST_F(ServerReconnectTest, TheWaitEndsAtItsLimitAtARefusedLoginOrWhenGivenUp) {
  MakePeople();
  // A role of its own whose password can change under the program.
  ASSERT_EQ(Query("DO $$ BEGIN EXECUTE format('CREATE ROLE reader SUPERUSER LOGIN PASSWORD %L', "
                  "(SELECT rolpassword FROM pg_authid WHERE rolname = current_user)); END $$"),
            "");
  const std::string reader = cluster_.conninfo() + " user=reader";
  rm::ServerLimits never = kLimits;
  never.reconnect_millis = 0;
  rm::ServerLimits three_seconds = kLimits;
  three_seconds.reconnect_millis = 3000;
  const struct {
    const char* what;
    std::string conninfo;
    rm::ServerLimits limits;
    // At each call of the wait hook; its answer goes on or gives up.
    std::function<bool(int calls)> on_wait;
    int16_t answer;
    int64_t waited_at_least;  // on the Env's clock
    int waits;                // calls of the hook
  } cases[] = {
      {"the limit passes, no server back", cluster_.conninfo(), three_seconds,
       [](int) { return true; }, rm::kServerUnavailable, 3000, 3000 / rm::kServerRetryPauseMillis},
      {"the setting says never", cluster_.conninfo(), never, [](int) { return true; },
       rm::kServerUnavailable, 0, 0},
      {"the program gives up", cluster_.conninfo(), kLimits, [](int) { return false; },
       rm::kServerUnavailable, 0, 1},
      {"the login is refused once the server is back", reader, kLimits,
       [&](int) {
         return cluster_.Restart() && Query("ALTER ROLE reader PASSWORD 'another one'").empty();
       },
       rm::kServerLoginRefused, 0, 1},
      {"the file was made anew meanwhile", cluster_.conninfo(), kLimits,
       [&](int) {
         // As an import with --replace makes it: another table, its
         // positions given anew.
         if (!cluster_.Restart()) return false;
         RecordManager other(env_, Settings(cluster_.conninfo()));
         RecordFile anew(other);
         return anew.Create("PEOPLE", Small(), 0) == 0 && anew.Open("PEOPLE") == 0 &&
                anew.Insert(SmallRecord(5)) == 0 && anew.Close() == 0;
       },
       rm::kServerUnavailable, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (cluster_.PostmasterPid() == 0) {
      ASSERT_TRUE(cluster_.Restart());
    }
    RecordManager manager(env_, Settings(c.conninfo, c.limits));
    int waits = 0;
    manager.SetServerWait([&](int64_t) { return c.on_wait(++waits); });
    RecordFile file(manager);
    ASSERT_EQ(file.Open("PEOPLE"), 0);
    ASSERT_TRUE(cluster_.StopFast());
    const int64_t start = env_.MonotonicMillis();
    std::string key = U16(5), record;
    EXPECT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), c.answer);
    EXPECT_GE(env_.MonotonicMillis() - start, c.waited_at_least);
    EXPECT_EQ(waits, c.waits);
    if (cluster_.PostmasterPid() == 0) {
      ASSERT_TRUE(cluster_.Restart());
    }
    EXPECT_EQ(file.Op(rm::kGetEqual, 0, &key, &record), rm::kServerUnavailable)
        << "given up from then on, the server back or not";
    EXPECT_EQ(waits, c.waits);
  }
}

}  // namespace
}  // namespace zul
