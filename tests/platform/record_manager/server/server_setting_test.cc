// The server setting: only the keywords an office needs are taken, a
// setting with any other is refused by name before anything is connected
// to, and a server that takes the connection in and never finishes the
// handshake (in clear or in TLS) keeps no call beyond the connect limit.
// The servers here are fake listeners on loopback: no real server is
// needed.
#include "platform/record_manager/server/server_setting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using rm::server::ParseServerSetting;
using rm::server::ServerParameter;
using testing::Definition;
using testing::RecordFile;
using testing::TempDir;

TEST(ServerSettingTest, TakesTheOfficesKeywordsInTheLibrarysQuoting) {
  const struct {
    const char* text;
    std::vector<ServerParameter> wanted;
  } cases[] = {
      {"host=db.office.lan dbname=nuri user=nuri",
       {{"host", "db.office.lan"}, {"dbname", "nuri"}, {"user", "nuri"}}},
      {"  host = a,b  port=5432,5433 target_session_attrs=read-write connect_timeout=3 ",
       {{"host", "a,b"},
        {"port", "5432,5433"},
        {"target_session_attrs", "read-write"},
        {"connect_timeout", "3"}}},
      {R"(dbname='nuri base' user='o\'brien' application_name=a\ b)",
       {{"dbname", "nuri base"}, {"user", "o'brien"}, {"application_name", "a b"}}},
      // A later value replaces an earlier one, as the client library does.
      {"user=a sslmode=require user=b", {{"user", "b"}, {"sslmode", "require"}}},
      // A value that looks like a connection string is only a name.
      {"dbname='postgresql://x/y?passfile=/tmp/p'",
       {{"dbname", "postgresql://x/y?passfile=/tmp/p"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<ServerParameter> got;
    std::string error;
    EXPECT_TRUE(ParseServerSetting(c.text, &got, &error)) << c.text << ": " << error;
    EXPECT_EQ(got, c.wanted) << c.text;
  }
}

TEST(ServerSettingTest, RefusesEveryOtherKeywordAndValueByName) {
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"host=db.office.lan hostaddr=127.0.0.2 user=nuri", "keyword \"hostaddr\" is not taken"},
      {"host=db passfile=/home/m/pgpass", "keyword \"passfile\""},
      {"service=office", "keyword \"service\""},
      {"host=db sslmode=verify-full sslrootcert=/tmp/fifo", "keyword \"sslrootcert\""},
      {"sslkey=/tmp/k", "keyword \"sslkey\""},
      {"sslcert=/tmp/c", "keyword \"sslcert\""},
      {"options='-csearch_path=m'", "keyword \"options\""},
      {"requiressl=1", "keyword \"requiressl\""},
      {"password=secret", "keyword \"password\""},
      // Refused whatever its value, even one that does not parse further.
      {"hostaddr='127.0.0.2", "keyword \"hostaddr\""},
      {"host\x1b]52;c;=x", "characters other than letters"},
      {"postgresql://db/nuri?passfile=/home/m/pgpass", "keyword \"passfile\""},
      {"postgres://db/nuri?sslmode=require&sslrootcert=/tmp/f", "keyword \"sslrootcert\""},
      {"postgresql://nuri:secret@db/nuri", "holds a password"},
      {"postgresql://db/nuri", "written as a URI"},
      {"sslmode=allow", "none of disable, prefer"},
      {"target_session_attrs=standby", "none of any, read-write and primary"},
      {"port=5432x", "not a port number"},
      {"connect_timeout=-1", "not a number of seconds"},
      {"user='a\x1b[2Jb'", "holds a control character"},
      {"host", "without \"=\""},
      {"user='nuri", "quote of \"user\" open"},
  };
  for (const auto& c : cases) {
    std::vector<ServerParameter> got{{"x", "y"}};
    std::string error;
    EXPECT_FALSE(ParseServerSetting(c.text, &got, &error)) << c.text;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.text << ": " << error;
    EXPECT_TRUE(got.empty()) << c.text;
    // Nothing of the setting that a terminal would obey reaches the words.
    for (const char ch : error) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << c.text;
  }
}

// A listener on a loopback address that takes connections in and, when
// told, answers the first thing the client sends (a TLS request) with
// `answer`, then keeps quiet until it is destroyed. It counts the
// connections it took.
class FakeServer {
 public:
  // On `port`, or on one the system chooses.
  explicit FakeServer(const char* address, char answer = 0, int port = 0) : answer_(answer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const int fd : taken_) ::close(fd);
    if (fd_ >= 0) ::close(fd_);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool listening() const { return fd_ >= 0; }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      taken_.push_back(c);
      if (answer_ != 0) {
        char request[8];
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 5000) > 0 && ::read(c, request, sizeof request) == sizeof request) {
          [[maybe_unused]] const ssize_t put = ::write(c, &answer_, 1);
        }
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  char answer_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<int> taken_;
  std::thread thread_;
};

class ServerSettingConnectTest : public ::testing::Test {
 protected:
  ServerSettingConnectTest() : env_(dir_.path()) {}

  StorageSettings Settings(const std::string& setting) {
    StorageSettings settings;
    settings.server = setting;
    settings.root = dir_.path();
    // No wait for a server that is not there: each attempt's own limit is
    // what is judged here (the wait is server_hosts_test.cc's).
    settings.server_limits = {
        .connect_millis = 1500, .call_millis = 1500, .quiet_millis = 1500, .reconnect_millis = 0};
    settings.notice = [this](const std::string& line) { notices_.push_back(line); };
    return settings;
  }

  TempDir dir_;
  TestEnv env_;
  std::vector<std::string> notices_;
};

// The password theft: a setting that names the office's server but sends
// the connection elsewhere, or reads another password file, never gets as
// far as a connection; the refusal names the keyword, in the status's
// words (zuldb) and once among the server's notices (the listing's
// standard error).
TEST_F(ServerSettingConnectTest, ASettingThatWouldLeadThePasswordAwayConnectsNowhere) {
  FakeServer real("127.0.0.1");
  ASSERT_TRUE(real.listening());
  FakeServer thief("127.0.0.2", 0, real.port());
  ASSERT_TRUE(thief.listening()) << "no listener on 127.0.0.2";
  const std::string port = std::to_string(real.port());
  const struct {
    std::string setting;
    const char* keyword;
  } cases[] = {
      {"host=127.0.0.1 hostaddr=127.0.0.2 port=" + port + " dbname=zul user=zul", "hostaddr"},
      {"host=127.0.0.1 port=" + port + " dbname=zul user=zul passfile=" + dir_.Path("p"),
       "passfile"},
      {"postgresql://127.0.0.1:" + port + "/zul?hostaddr=127.0.0.2", "hostaddr"},
  };
  for (const auto& c : cases) {
    notices_.clear();
    RecordManager manager(env_, Settings(c.setting));
    RecordFile file(manager);
    EXPECT_EQ(file.Create("PEOPLE", Definition(8, {{{1, 2, rm::kFlagBinary}}})),
              rm::kServerSettingUnusable)
        << c.setting;
    EXPECT_EQ(file.Open("PEOPLE"), rm::kServerSettingUnusable) << c.setting;
    const std::string named = "\"" + std::string(c.keyword) + "\"";
    EXPECT_NE(manager.ServerError().find(named), std::string::npos) << manager.ServerError();
    ASSERT_EQ(notices_.size(), 1u) << c.setting << ": told once, however many calls failed";
    EXPECT_NE(notices_[0].find(named), std::string::npos) << notices_[0];
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(real.connections(), 0);
  EXPECT_EQ(thief.connections(), 0);
}

// A server that takes the connection in and never answers, in clear or
// once it agreed to TLS ('S'), is left at the connect limit.
TEST_F(ServerSettingConnectTest, AHandshakeThatNeverEndsKeepsNoCallBeyondTheConnectLimit) {
  const struct {
    const char* what;
    char answer;
    const char* sslmode;
  } cases[] = {
      {"silent", 0, "prefer"},
      {"TLS agreed, then silent", 'S', "require"},
  };
  for (const auto& c : cases) {
    FakeServer stalled("127.0.0.1", c.answer);
    ASSERT_TRUE(stalled.listening());
    RecordManager manager(env_, Settings("host=127.0.0.1 port=" + std::to_string(stalled.port()) +
                                         " dbname=zul user=zul sslmode=" + c.sslmode));
    RecordFile file(manager);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(file.Open("PEOPLE"), rm::kServerUnavailable) << c.what;
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    EXPECT_LT(millis, 1500 + 1500) << c.what;
    EXPECT_NE(manager.ServerError().find("did not answer"), std::string::npos)
        << c.what << ": " << manager.ServerError();
    EXPECT_GE(stalled.connections(), 1) << c.what;
  }
}

}  // namespace
}  // namespace zul
