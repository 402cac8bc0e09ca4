// What the tests of zulinst server-office share: a private cluster with its
// administrator, zul; sessions as any role the cluster's password file or
// an office's printed password line lets in; and the printed lines read
// back from the command's output.
#ifndef ZUL_TESTS_TOOLS_ZULINST_SERVER_OFFICE_FIXTURE_H_
#define ZUL_TESTS_TOOLS_ZULINST_SERVER_OFFICE_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace zul::testing {

inline ToolRun Zulinst(const std::string& args, const TempDir& dir) {
  return RunTool(ZUL_ZULINST, args, dir);
}

// The value of `keyword` in a connection string of plain words.
inline std::string Keyword(const std::string& conninfo, const std::string& keyword) {
  std::istringstream words(conninfo);
  for (std::string word; words >> word;) {
    if (word.starts_with(keyword + "=")) return word.substr(keyword.size() + 1);
  }
  return "";
}

// The lines after the comment line that starts with `comment`.
inline std::vector<std::string> LinesAfter(const std::string& out, const std::string& comment) {
  std::istringstream in(out);
  std::vector<std::string> lines;
  bool after = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) {
      after = line.starts_with(comment);
    } else if (after) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The cluster, with the password file of its administrator, zul, and a
// role's connection string made from the administrator's.
class ServerOfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZUL_REQUIRE_SERVER(cluster_);
    admin_ = cluster_.conninfo();
    port_ = Keyword(admin_, "port");
    cluster_passfile_ = std::getenv("PGPASSFILE");
    // The cluster's own line, for every role with zul's password.
    std::ifstream in(cluster_passfile_);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("127.0.0.1:" + port_ + ":")) cluster_line_ = line;
    }
    ASSERT_FALSE(cluster_line_.empty());
  }
  void TearDown() override {
    if (!cluster_passfile_.empty()) ::setenv("PGPASSFILE", cluster_passfile_.c_str(), 1);
  }
  std::string As(const std::string& user, const std::string& database) const {
    return "host=127.0.0.1 port=" + port_ + " dbname=" + database + " user=" + user;
  }
  std::string Query(const std::string& sql, const std::string& database = "zul") const {
    return QueryServer(As("zul", database), sql);
  }
  // A role that logs in with the administrator's password.
  void MakeRole(const std::string& name, const std::string& rights) const {
    const std::string password = cluster_line_.substr(cluster_line_.rfind(':') + 1);
    ASSERT_EQ(Query("CREATE ROLE " + name + " LOGIN " + rights + " PASSWORD '" + password + "'"),
              "");
  }
  std::string Server(const std::string& user = "zul") const {
    return " --server '" + As(user, "zul") + "'";
  }
  // Lets the office's role of `made` (a first run's output) log in from
  // now on, here, with its printed password, before the cluster's line.
  void LetIn(const ToolRun& made) {
    for (const std::string& line : LinesAfter(made.out, "# the password file")) {
      const size_t port_end = line.find(':', line.find(':') + 1);
      office_lines_ += "127.0.0.1:" + port_ + line.substr(port_end) + "\n";
    }
    const std::string passfile = dir_.Path("office.pgpass");
    WriteFileBytes(passfile, office_lines_ + cluster_line_ + "\n");
    ::chmod(passfile.c_str(), 0600);
    ::setenv("PGPASSFILE", passfile.c_str(), 1);
  }

  PrivateCluster cluster_;
  TempDir dir_;
  std::string admin_, port_, cluster_line_, cluster_passfile_, office_lines_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_TOOLS_ZULINST_SERVER_OFFICE_FIXTURE_H_
