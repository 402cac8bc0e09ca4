// zuldb against a data server that refuses: a server that accepts no
// writes, one that takes no more connections, a role without the right to
// a file or its schema, a file's table or the catalog altered by a role
// that may alter them, and an error the server raises. Each is told as
// the server's refusal, with the server's words and what to do; none as
// damage, and none sends the user to "zuldb check" or "zuldb repair".
#include <gtest/gtest.h>

#include <string>

#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/server_role.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace zul {
namespace {

using testing::RunTool;
using testing::ServerRole;
using testing::TempDir;
using testing::TestServer;
using testing::ToolRun;
using testing::WriteFileBytes;

constexpr char kOwners[] =
    "[Fitxer]\r\nRegistre=40\r\n"
    "[Camps]\r\nCamp1=Comunitat,1,2,xifres\r\nCamp2=Pis,3,2,text\r\nCamp3=Nom,5,30,text\r\n"
    "Camp4=Quota,35,2,enter\r\n"
    "[Clau0]\r\nCamps=Comunitat,Pis\r\n";

constexpr char kCsv[] =
    "Comunitat,Pis,Nom,Quota\r\n"
    "12,1A,Oscar Puig,250\r\n"
    "7,BA,Anna Sole,1000\r\n";

class ZuldbServerRefusalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZUL_REQUIRE_SERVER(server_);
    WriteFileBytes(dir_.Path("owners.ini"), kOwners);
    WriteFileBytes(dir_.Path("owners.csv"), kCsv);
    ASSERT_EQ(Zuldb("", "describe owners.ini owners.xdf").code, 0);
    ASSERT_EQ(Zuldb("", "create owners.xdf Propiet.dat").code, 0);
    ASSERT_EQ(Zuldb("", "import owners.ini Propiet.dat owners.csv").code, 0);
    // The office's file on the server, made by the schema's owner.
    const ToolRun copied = Zuldb(server_.conninfo(), "copy Propiet.dat server:dades/PropietH");
    ASSERT_EQ(copied.code, 0) << copied.err;
  }
  // zuldb, on the server `conninfo` names when not empty.
  ToolRun Zuldb(const std::string& conninfo, const std::string& args) const {
    return RunTool(ZUL_ZULDB, (conninfo.empty() ? "" : "--server '" + conninfo + "' ") + args,
                   dir_);
  }

  TestServer server_;
  TempDir dir_;
};

// A standby, or a database or role whose transactions are read-only: every
// command that writes says the server accepts no writes, in its words, and
// where to write instead; the file on the server is left as it was.
TEST_F(ZuldbServerRefusalsTest, AServerThatAcceptsNoWritesIsNeverToldAsDamage) {
  ServerRole clerk(server_);
  ASSERT_TRUE(clerk.made());
  ASSERT_EQ(clerk.Change("ALTER ROLE %r SET default_transaction_read_only = on"), "");
  // Reading is what a standby is for.
  const ToolRun read = Zuldb(clerk.conninfo(), "export owners.ini server:dades/PropietH");
  EXPECT_EQ(read.code, 0) << read.err;
  const struct {
    const char* command;
    const char* args;
  } cases[] = {
      {"import", "import --replace owners.ini server:dades/PropietH owners.csv"},
      {"delete", "delete owners.ini server:dades/PropietH Comunitat=12 Pis=1A"},
      {"copy", "copy Propiet.dat server:dades/Other"},
      {"repair", "repair server:dades/PropietH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    if (std::string(c.command) == "repair") {
      // A key's column out of step with its record, which the repair must
      // write (an index rebuild alone is allowed a read-only transaction).
      ASSERT_EQ(server_.Query("UPDATE \"dades/propieth\" SET k0 = '\\x00'::bytea WHERE pos = 2"),
                "");
    }
    const ToolRun run = Zuldb(clerk.conninfo(), c.args);
    EXPECT_EQ(run.code, 13);
    EXPECT_NE(run.err.find("the data server accepts no writes (a standby, or a read-only "
                           "database) (status 95): cannot execute "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" in a read-only transaction; write on the primary server"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("zuldb check"), std::string::npos) << run.err;
  }
  EXPECT_EQ(server_.Query("SELECT count(*) FROM \"dades/propieth\""), "2");
  EXPECT_EQ(server_.Query("SELECT count(*) FROM zul_files"), "1");
}

// A role refused its file's table, or the schema that holds it, is told
// by its name, with the server's words and the grant that lets it in; a
// name with a letter beyond ASCII as the server gives it.
TEST_F(ZuldbServerRefusalsTest, APrivilegeTheServerRefusesNamesTheRoleAndTheGrant) {
  const std::string schema = server_.schema();
  const struct {
    const char* what;
    std::string change;
    std::string said;
    std::string grant;
  } cases[] = {
      {"the table", "REVOKE ALL ON \"dades/propieth\" FROM %r",
       "permission denied for table dades/propieth",
       "GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE \"dades/propieth\" TO "},
      {"the schema", "REVOKE USAGE ON SCHEMA " + schema + " FROM %r",
       "permission denied for schema " + schema, "GRANT USAGE ON SCHEMA " + schema + " TO "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRole clerk(server_, "cl\xC3\xA8rk");
    ASSERT_TRUE(clerk.made());
    ASSERT_EQ(clerk.Change(c.change), "");
    for (const char* args :
         {"export owners.ini server:dades/PropietH", "show server:dades/PropietH"}) {
      const ToolRun run = Zuldb(clerk.conninfo(), args);
      EXPECT_EQ(run.code, 23) << args;
      EXPECT_EQ(run.err, "zuldb: server:dades/PropietH: the server's role \"" + clerk.name() +
                             "\" has no right to read or change \"dades/propieth\" (status 97): " +
                             c.said + "; a server administrator grants it (" + c.grant + "\"" +
                             clerk.name() + "\")\n")
          << args;
    }
  }
}

// A member who may alter the office's tables (every member logs in as the
// role that owns them) hid a record from the others with row security, or
// put on the catalog a policy that raises an error for them. The others' check never says
// "no fault found" of what they cannot see, nor sends anyone to a repair:
// each command says what the server has, or said, and who takes it away.
TEST_F(ZuldbServerRefusalsTest, AnAlteredTableOrARaisedErrorIsTheServersNeverDamage) {
  ServerRole member(server_, "a");
  ASSERT_TRUE(member.made());
  const struct {
    const char* what;
    const char* change;
    std::string said;
  } cases[] = {
      {"a record hidden by row security",
       "ALTER TABLE \"dades/propieth\" ENABLE ROW LEVEL SECURITY; ALTER TABLE \"dades/propieth\" "
       "FORCE ROW LEVEL SECURITY; CREATE POLICY p ON \"dades/propieth\" USING "
       "(current_setting('application_name') NOT LIKE '%/a/%' OR pos <> 1)",
       "the file's table on the data server carries what no data file's table has (status 98): "
       "its table \"dades/propieth\": row-level security is enabled on it; row-level security "
       "is forced on it; it has the policy p; the file is not read until the server's "
       "administrator takes that away"},
      {"a policy on the catalog (one that would raise an error)",
       "ALTER TABLE \"dades/propieth\" DISABLE ROW LEVEL SECURITY, NO FORCE ROW LEVEL SECURITY; "
       "DROP POLICY p ON \"dades/propieth\"; "
       "CREATE FUNCTION refuse() RETURNS boolean LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION "
       "E'not for you\\x1b[2J'; END$$; ALTER TABLE zul_files ENABLE ROW LEVEL SECURITY; "
       "CREATE POLICY q ON zul_files USING (refuse())",
       "the file's table on the data server carries what no data file's table has (status 98): "
       "query would be affected by row-level security policy for table \"zul_files\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(server_.Query(c.change), "");
    for (const char* args :
         {"check server:dades/PropietH", "export owners.ini server:dades/PropietH",
          "show server:dades/PropietH", "repair server:dades/PropietH"}) {
      SCOPED_TRACE(args);
      const ToolRun run = Zuldb(member.conninfo(), args);
      EXPECT_EQ(run.code, 24);
      EXPECT_EQ(run.out.find("no fault found"), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("Oscar"), std::string::npos) << run.out;
      EXPECT_NE(run.err.find("zuldb: server:dades/PropietH: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("zuldb check"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("zuldb repair"), std::string::npos) << run.err;
    }
  }
  // Nothing was repaired, or otherwise changed, through what was there.
  EXPECT_EQ(server_.Query("SELECT count(*) FROM \"dades/propieth\""), "2");
}

// Every connection the role may have taken: told as the server's refusal
// for now, in its words, not as a server out of reach.
TEST_F(ZuldbServerRefusalsTest, AServerAtItsConnectionLimitIsToldAsSuch) {
  ServerRole clerk(server_);
  ASSERT_TRUE(clerk.made());
  ASSERT_EQ(clerk.Change("ALTER ROLE %r CONNECTION LIMIT 1"), "");
  // Another program of the role's holds the one connection it may have.
  TestEnv env(dir_.path());
  StorageSettings settings;
  settings.server = clerk.conninfo();
  settings.root = dir_.path();
  RecordManager other(env, settings);
  testing::RecordFile held(other);
  ASSERT_EQ(held.Open("server:dades/PropietH"), 0);
  const ToolRun run = Zuldb(clerk.conninfo(), "show server:dades/PropietH");
  EXPECT_EQ(run.code, 12);
  EXPECT_NE(run.err.find("zuldb: server:dades/PropietH: the data server takes no more "
                         "connections now (status 93): "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("too many connections for role \"" + clerk.name() + "\""),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("run the command again later"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("53300"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace zul
