// A role of an office's on the tests' server that is no superuser, so that
// the server's limits and privileges bind it: it logs in with the tests'
// password (the same verifier) into the test's schema, with every right on
// the schema's files as they stand when it is made, until a test takes one
// away. A role is the whole cluster's: it goes with the object.
#ifndef ZUL_TESTS_SUPPORT_SERVER_ROLE_H_
#define ZUL_TESTS_SUPPORT_SERVER_ROLE_H_

#include <string>

#include "tests/support/test_server.h"

namespace zul::testing {

class ServerRole {
 public:
  explicit ServerRole(const TestServer& server, const std::string& suffix = "clerk")
      : server_(server), name_(server.schema() + "_" + suffix) {
    const std::string schema = server.schema();
    Drop();
    made_ = !server_
                 .Query("DO $$ BEGIN EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', '" + name_ +
                        "', (SELECT rolpassword FROM pg_authid WHERE rolname = current_user)); "
                        "END $$; ALTER ROLE " +
                        name_ + " SET search_path = " + schema + "; GRANT USAGE ON SCHEMA " +
                        schema + " TO " + name_ +
                        "; GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA " + schema +
                        " TO " + name_ + "; GRANT USAGE ON ALL SEQUENCES IN SCHEMA " + schema +
                        " TO " + name_)
                 .starts_with("ERROR");
  }
  ~ServerRole() { Drop(); }
  ServerRole(const ServerRole&) = delete;
  ServerRole& operator=(const ServerRole&) = delete;

  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  // The server's connection string for this role.
  std::string conninfo() const { return server_.conninfo() + " user=" + name_; }
  // Runs `sql` as the tests' own role with every "%r" the role's name.
  std::string Change(std::string sql) const {
    for (size_t at = sql.find("%r"); at != std::string::npos; at = sql.find("%r", at)) {
      sql.replace(at, 2, name_);
    }
    return server_.Query(sql);
  }

 private:
  void Drop() const {
    // Its sessions first: a role that is logged in cannot go.
    server_.Query("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE usename = '" +
                  name_ + "'");
    server_.Query("DROP OWNED BY " + name_);
    server_.Query("DROP ROLE IF EXISTS " + name_);
  }

  const TestServer& server_;
  const std::string name_;
  bool made_ = false;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_SERVER_ROLE_H_
