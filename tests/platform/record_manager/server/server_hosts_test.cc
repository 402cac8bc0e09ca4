// A setting that names several hosts, on clusters of the test's own: every
// host is tried in the setting's order, the next one whenever a connection
// opened and then failed (a forwarder whose server is dead takes the
// connection in and closes it; a standby where a primary is asked for),
// both when a file is opened and when a read waits for its server; after
// the last host, the wait starts over from the first. And the wait covers
// the opening of a file: a stop or a failover while a file is opened is
// waited for as a read's is, and a stop longer than the wait answers 91
// with words that say the same.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/bytes.h"
#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/latency_proxy.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace zul {
namespace {

using testing::Definition;
using testing::LatencyProxy;
using testing::PrivateCluster;
using testing::RecordFile;
using testing::TempDir;
using testing::U16;

std::string Small() { return Definition(8, {{{1, 2, rm::kFlagBinary}}}); }
std::string SmallRecord(uint16_t n) { return U16(n) + "......"; }

constexpr rm::ServerLimits kLimits{
    .connect_millis = 2000, .call_millis = 2000, .quiet_millis = 2000, .reconnect_millis = 30000};

// A port of the loopback where every connection is taken in and closed at
// once, as a forwarder does whose server is dead.
class Closer {
 public:
  Closer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (done_) break;
        if (client >= 0) {
          ++taken_;
          ::close(client);
        }
      }
    });
  }
  ~Closer() {
    done_ = true;
    if (thread_.joinable()) {
      // One connection of its own wakes the accept.
      const int wake = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port_));
      ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
      thread_.join();
      ::close(wake);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  int port() const { return port_; }
  int taken() const { return taken_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_ = false;
  std::atomic<int> taken_ = 0;
  std::thread thread_;
};

// The password file's line of the cluster's port, given to `port` too: a
// forwarder's address logs in as the server behind it does.
bool LetThrough(int cluster_port, int port) {
  const char* passfile = std::getenv("PGPASSFILE");
  if (passfile == nullptr) return false;
  std::ifstream in(passfile);
  const std::string own = "127.0.0.1:" + std::to_string(cluster_port) + ":";
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(own)) continue;
    std::ofstream(passfile, std::ios::app)
        << "127.0.0.1:" << port << ":" << line.substr(own.size()) << "\n";
    return true;
  }
  return false;
}

// Two hosts: their ports in the setting's order.
std::string TwoHosts(int first, int second, const std::string& more = "") {
  return "host=127.0.0.1,127.0.0.1 port=" + std::to_string(first) + "," + std::to_string(second) +
         " dbname=zul user=zul" + more;
}

class ServerHostsTest : public ::testing::Test {
 protected:
  ServerHostsTest() : env_(dir_.path()) {}

  // A cluster of the test's own with PEOPLE, records 1 to 20, in it.
  std::unique_ptr<PrivateCluster> Cluster() {
    auto cluster = std::make_unique<PrivateCluster>();
    if (cluster->conninfo().empty()) {
      ADD_FAILURE() << "no private server: " << cluster->missing();
      return nullptr;
    }
    RecordManager manager(env_, Settings(cluster->conninfo()));
    RecordFile file(manager);
    if (file.Create("PEOPLE", Small()) != 0 || file.Open("PEOPLE") != 0) return nullptr;
    for (uint16_t i = 1; i <= 20; ++i) {
      if (file.Insert(SmallRecord(i)) != 0) return nullptr;
    }
    return file.Close() == 0 ? std::move(cluster) : nullptr;
  }
  StorageSettings Settings(const std::string& conninfo,
                           const rm::ServerLimits& limits = kLimits) const {
    StorageSettings settings;
    settings.server = conninfo;
    settings.root = dir_.path();
    settings.server_limits = limits;
    return settings;
  }
  void SetUp() override {
    if (std::getenv("ZUL_TEST_PG") == nullptr) {
      if (std::getenv("ZUL_TEST_PG_REQUIRED") != nullptr) FAIL() << "the server is required";
      GTEST_SKIP() << "no server (ZUL_TEST_PG)";
    }
  }

  TempDir dir_;
  TestEnv env_;
};

int16_t ReadFive(RecordFile& file, std::string* record) {
  std::string key = U16(5);
  return file.Op(rm::kGetEqual, 0, &key, record);
}

// The host that answers first is not the one that takes the file: the
// next is tried at the open, and while a read waits, until one does.
TEST_F(ServerHostsTest, EveryHostIsTriedInOrderUntilOneTakesTheFile) {
  Closer closer;
  ASSERT_GT(closer.port(), 0);
  std::unique_ptr<LatencyProxy> proxy;  // forwards to the primary, without delay
  const struct {
    const char* what;
    // The setting, from the cluster (its primary's port) and the standby's.
    std::function<std::string(PrivateCluster&, int standby)> setting;
    // Done once the file is open, before the read.
    std::function<bool(PrivateCluster&)> fault;
    // Done at the first call of the wait hook: what brings a server back.
    std::function<bool(PrivateCluster&)> back;
  } cases[] = {
      {"the first host takes the connection in and closes it",
       [&](PrivateCluster& c, int) { return TwoHosts(closer.port(), c.Port()); }, nullptr, nullptr},
      {"a forwarder first, its primary stopped, the standby behind it promoted",
       [&](PrivateCluster& c, int standby) {
         proxy =
             std::make_unique<LatencyProxy>("127.0.0.1", c.Port(), std::chrono::microseconds(0));
         std::string why;
         if (!proxy->Start(&why) || !LetThrough(c.Port(), proxy->port())) return std::string();
         return TwoHosts(proxy->port(), standby, " target_session_attrs=read-write");
       },
       [](PrivateCluster& c) { return c.StopFast(); },
       [](PrivateCluster& c) { return c.PromoteStandby(); }},
      {"a standby first, the primary after it stopped, the standby promoted",
       [](PrivateCluster& c, int standby) {
         return TwoHosts(standby, c.Port(), " target_session_attrs=read-write");
       },
       [](PrivateCluster& c) { return c.StopFast(); },
       [](PrivateCluster& c) { return c.PromoteStandby(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PrivateCluster> cluster = Cluster();
    ASSERT_TRUE(cluster);
    int standby = 0;
    if (c.back) {
      std::string why;
      standby = cluster->StartStandby(&why);
      ASSERT_GT(standby, 0) << why;
    }
    const std::string setting = c.setting(*cluster, standby);
    ASSERT_FALSE(setting.empty());
    RecordManager manager(env_, Settings(setting));
    int waits = 0;
    manager.SetServerWait([&](int64_t) {
      if (waits++ == 0 && c.back) {
        EXPECT_TRUE(c.back(*cluster));
      }
      return true;
    });
    RecordFile file(manager);
    const int16_t opened = file.Open("PEOPLE");
    EXPECT_EQ(opened, 0) << manager.ServerError();
    if (opened != 0) continue;
    if (c.fault) {
      ASSERT_TRUE(c.fault(*cluster));
    }
    std::string record;
    EXPECT_EQ(ReadFive(file, &record), 0) << manager.ServerError();
    EXPECT_EQ(record.substr(0, 8), SmallRecord(5));
    EXPECT_EQ(waits > 0, c.back != nullptr) << waits;
    EXPECT_EQ(file.Insert(SmallRecord(21)), 0) << "the file is on a primary";
    EXPECT_EQ(file.Close(), 0);
  }
  EXPECT_GT(closer.taken(), 0) << "the first host was tried";
}

// A file opened while its server is away: the open waits for it within
// the same wait a read has (the program's hook asked between attempts),
// and answers as its last attempt did when the wait runs out or is given
// up, the words of the refusal saying the same status.
TEST_F(ServerHostsTest, AnOpenWaitsForTheServerWithinTheWait) {
  rm::ServerLimits three_seconds = kLimits;
  three_seconds.reconnect_millis = 3000;
  const struct {
    const char* what;
    bool standby;
    rm::ServerLimits limits;
    // At each call of the wait hook; its answer goes on or gives up.
    std::function<bool(PrivateCluster&, int calls)> on_wait;
    int16_t answer;
    int64_t waited_at_least;  // on the Env's clock
  } cases[] = {
      {"a stop, started again while the open waits", false, kLimits,
       [](PrivateCluster& c, int calls) { return calls > 1 || c.Restart(); }, rm::kOk, 0},
      {"the primary stopped, its standby promoted while the open waits", true, kLimits,
       [](PrivateCluster& c, int calls) { return calls > 1 || c.PromoteStandby(); }, rm::kOk, 0},
      {"a stop longer than the wait", false, three_seconds,
       [](PrivateCluster&, int) { return true; }, rm::kServerUnavailable, 3000},
      {"the program gives the wait up", false, kLimits, [](PrivateCluster&, int) { return false; },
       rm::kServerUnavailable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PrivateCluster> cluster = Cluster();
    ASSERT_TRUE(cluster);
    std::string setting = cluster->conninfo();
    if (c.standby) {
      std::string why;
      const int standby = cluster->StartStandby(&why);
      ASSERT_GT(standby, 0) << why;
      setting = TwoHosts(cluster->Port(), standby, " target_session_attrs=read-write");
    }
    RecordManager manager(env_, Settings(setting, c.limits));
    int waits = 0;
    manager.SetServerWait([&](int64_t) { return c.on_wait(*cluster, ++waits); });
    // A file the program holds already, as the listing holds the first
    // of its files when it opens the next.
    RecordFile held(manager);
    ASSERT_EQ(held.Open("PEOPLE"), 0);
    ASSERT_TRUE(cluster->StopFast());
    const int64_t start = env_.MonotonicMillis();
    RecordFile file(manager);
    EXPECT_EQ(file.Open("PEOPLE"), c.answer) << manager.ServerError();
    EXPECT_GE(env_.MonotonicMillis() - start, c.waited_at_least);
    EXPECT_GT(waits, 0) << "the program was told of the wait";
    if (c.answer == rm::kOk) {
      std::string record;
      EXPECT_EQ(ReadFive(file, &record), 0) << manager.ServerError();
      EXPECT_EQ(record.substr(0, 8), SmallRecord(5));
      EXPECT_EQ(file.Close(), 0);
      continue;
    }
    EXPECT_EQ(manager.ServerRefusal(), c.answer) << manager.ServerError();
    // The file held before is closed as the program ends: the refusal
    // told stays the one the open answered.
    EXPECT_EQ(held.Close(), rm::kServerUnavailable);
    EXPECT_EQ(manager.ServerRefusal(), c.answer) << manager.ServerError();
    EXPECT_FALSE(manager.ServerError().empty());
  }
}

// The refusal that ended an open is the one the program tells, whatever
// the closes after it meet: here a role allowed one connection, taken by a
// file held before, whose session the server then ends. The open waits,
// answers as its last attempt did, and that status and its words stay the
// storage's refusal once the held file has closed on its lost connection.
TEST_F(ServerHostsTest, TheRefusalThatEndedAnOpenIsTheOneToldAfterTheCloses) {
  std::unique_ptr<PrivateCluster> cluster = Cluster();
  ASSERT_TRUE(cluster);
  const std::string conninfo = cluster->conninfo();
  ASSERT_EQ(testing::QueryServer(
                conninfo,
                "DO $$ BEGIN EXECUTE format('CREATE ROLE clerk LOGIN CONNECTION LIMIT 1 PASSWORD "
                "%L', (SELECT rolpassword FROM pg_authid WHERE rolname = current_user)); END $$; "
                "GRANT USAGE ON SCHEMA public TO clerk; GRANT SELECT, INSERT, UPDATE, DELETE ON "
                "ALL TABLES IN SCHEMA public TO clerk; GRANT USAGE ON ALL SEQUENCES IN SCHEMA "
                "public TO clerk"),
            "");
  rm::ServerLimits one_second = kLimits;
  one_second.reconnect_millis = 1000;
  RecordManager manager(env_, Settings(conninfo + " user=clerk", one_second));
  int waits = 0;
  manager.SetServerWait([&](int64_t) {
    ++waits;
    return true;
  });
  RecordFile held(manager), file(manager);
  ASSERT_EQ(held.Open("PEOPLE"), 0) << manager.ServerError();
  const int16_t refused = file.Open("PEOPLE");
  EXPECT_NE(refused, rm::kOk);
  EXPECT_NE(refused, rm::kServerUnavailable) << "the server answered: its own reason";
  EXPECT_GT(waits, 0) << "a server that takes no connection now is waited for";
  EXPECT_EQ(manager.ServerRefusal(), refused);
  EXPECT_NE(manager.ServerError().find("too many connections for role"), std::string::npos)
      << manager.ServerError();
  ASSERT_EQ(testing::QueryServer(conninfo,
                                 "SELECT count(pg_terminate_backend(pid, 5000)) FROM "
                                 "pg_stat_activity WHERE usename = 'clerk'"),
            "1");
  EXPECT_EQ(held.Close(), rm::kServerUnavailable);
  EXPECT_EQ(manager.ServerRefusal(), refused) << manager.ServerError();
  EXPECT_NE(manager.ServerError().find("too many connections for role"), std::string::npos)
      << manager.ServerError();
}

}  // namespace
}  // namespace zul
