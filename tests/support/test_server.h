// The tests' database server: the private cluster that scripts/test starts
// (its connection string in ZUL_TEST_PG), with a schema of its own for
// every test, so tests running at once never meet.
//
// Without ZUL_TEST_PG the server's tests are skipped, or fail when
// ZUL_TEST_PG_REQUIRED is set (scripts/test sets both).
#ifndef ZUL_TESTS_SUPPORT_TEST_SERVER_H_
#define ZUL_TESTS_SUPPORT_TEST_SERVER_H_

#include <gtest/gtest.h>

#include <string>

#include "platform/record_manager/record_manager.h"

namespace zul::testing {

enum class Storage { kLocal, kServer };

inline std::string StorageName(const ::testing::TestParamInfo<Storage>& info) {
  return info.param == Storage::kLocal ? "Local" : "Server";
}

// Runs SQL on a connection of its own to `conninfo`: the first value of
// the first row, "" when it answers none, "ERROR: ..." when it fails.
std::string QueryServer(const std::string& conninfo, const std::string& sql);

// A fresh schema on the tests' server, dropped with the object.
class TestServer {
 public:
  // Makes the schema only when `wanted`.
  explicit TestServer(bool wanted = true);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Empty when there is no server (or it was not wanted).
  const std::string& conninfo() const { return conninfo_; }
  // Why there is none, for GTEST_SKIP.
  const std::string& missing() const { return missing_; }
  // The schema's name.
  const std::string& schema() const { return schema_; }

  // Runs SQL in the schema; the first value of the first row, "" when it
  // answers none; "ERROR: ..." when it fails.
  std::string Query(const std::string& sql) const;

  // The settings of a program whose installation root is `root`: on this
  // server when `storage` says so.
  StorageSettings Settings(Storage storage, const std::string& root,
                           const std::string& work = "") const;

 private:
  std::string base_;
  std::string conninfo_;
  std::string schema_;
  std::string missing_;
};

// A cluster of the test's own (scripts/pg-cluster), for the faults that
// would spoil the shared one for the tests running beside: a stopped
// postmaster, an immediate shutdown. Started by the constructor, stopped and
// removed by the destructor. Needs the same as TestServer (ZUL_TEST_PG set
// says the machine can run a server).
class PrivateCluster {
 public:
  PrivateCluster();
  ~PrivateCluster();
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;

  // A connection string of the cluster, whose password the environment's
  // PGPASSFILE holds while the object lives; empty when the cluster could
  // not be started, and missing() says why.
  const std::string& conninfo() const { return conninfo_; }
  const std::string& missing() const { return missing_; }
  // The postmaster's process id; 0 when it is not running.
  int PostmasterPid() const;
  // Stops the cluster at once: every session is ended without a word but
  // the server's warning.
  bool StopImmediately() const;
  // Stops the cluster as an administrator does (pg_ctl -m fast): every
  // session is ended, the server's shutdown written; false when it was
  // not running.
  bool StopFast() const;
  // Starts the stopped cluster again with the options it last ran with,
  // or restarts a running one as an administrator does (pg_ctl restart
  // -m fast); true once it takes connections.
  bool Restart() const;

  // A streaming standby of the cluster (pg_basebackup -R) on a loopback
  // port of its own, taking read-only sessions: its port, or 0 when it
  // could not be made (*why says why). Stopped and removed with the object.
  int StartStandby(std::string* why);
  // Makes the standby a primary (pg_ctl promote); true once it takes
  // writes.
  bool PromoteStandby() const;
  // Restarts the standby without hot standby: it recovers and takes no
  // session, refusing every one as not accepting connections; true once
  // it runs so.
  bool StandbyTakesNoSessions() const;
  // The cluster's own port.
  int Port() const;
  // The password of the cluster's roles: the one its password file holds
  // for every role, for the test's roles to be given.
  std::string Password() const;

  // Replaces the access rules (pg_hba.conf) with `lines` and makes the
  // server read them again; true once it did.
  bool SetAccessRules(const std::string& lines) const;
  // Turns TLS on, with a self-signed certificate made for 127.0.0.1; true
  // once the server takes encrypted connections.
  bool TurnTlsOn() const;
  // Begins a shutdown that waits for the sessions open (pg_ctl -m smart)
  // and returns at once: until the last session ends, every new
  // connection is refused as the server shutting down.
  bool BeginSmartStop() const;

 private:
  std::string dir_;  // holds the cluster's folder "pg" (and "standby")
  std::string bin_;
  std::string conninfo_;
  std::string missing_;
  std::string passfile_before_;
  bool had_passfile_ = false;
};

// In a test or SetUp: skips (or fails, see above) without a server.
#define ZUL_REQUIRE_SERVER(server)                                       \
  do {                                                                   \
    if ((server).conninfo().empty()) {                                   \
      if (std::getenv("ZUL_TEST_PG_REQUIRED") != nullptr) {              \
        FAIL() << "the test server is required: " << (server).missing(); \
      }                                                                  \
      GTEST_SKIP() << (server).missing();                                \
    }                                                                    \
  } while (false)

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_TEST_SERVER_H_
