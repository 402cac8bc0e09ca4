// An office made by zulinst server-office, seen by a hostile member, who
// logs in as the office's role as every member does: what it may no longer
// do to the office's tables and database, while the suite's storage still
// does all it needs there; what --again takes back of what the role could
// still set, and says; and the office's own lines printed again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"
#include "tests/tools/zulinst/server_office_fixture.h"

namespace zul {
namespace {

using testing::LinesAfter;
using testing::QueryServer;
using testing::RunTool;
using testing::ToolRun;
using testing::WriteFileBytes;
using testing::Zulinst;

constexpr char kDescription[] =
    "[Fitxer]\r\nRegistre=40\r\n[Camps]\r\nCamp1=Comunitat,1,2,xifres\r\n"
    "Camp2=Pis,3,2,text\r\n[Clau0]\r\nCamps=Comunitat,Pis\r\n";
constexpr char kOwners[] = "Comunitat,Pis\r\n12,1A\r\n7,2B\r\n3,1C\r\n";

class OfficeGuardTest : public testing::ServerOfficeTest {
 protected:
  // The office nuri made by the cluster's superuser, its role let in, and
  // (`with_file`) a file of its own imported as the office's programs make
  // one.
  void MakeOffice(const std::string& options = "", bool with_file = true) {
    const ToolRun made = Zulinst("server-office nuri" + options + Server(), dir_);
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_EQ(made.err, "");
    LetIn(made);
    const std::vector<std::string> servidor = LinesAfter(made.out, "# the office's Nuri.ini");
    ASSERT_EQ(servidor.size(), 1u) << made.out;
    servidor_ = servidor[0].substr(9);
    if (!with_file) return;
    WriteFileBytes(dir_.Path("owners.ini"), kDescription);
    WriteFileBytes(dir_.Path("owners.csv"), kOwners);
    const ToolRun import = Zuldb("import owners.ini 'server:DADES\\PropietH' owners.csv");
    ASSERT_EQ(import.code, 0) << import.err;
  }
  ToolRun Zuldb(const std::string& args) const {
    return RunTool(ZUL_ZULDB, "--server '" + servidor_ + "' " + args, dir_);
  }
  // As a member: the office's role in its database.
  std::string AsMember(const std::string& sql) const {
    return QueryServer(As("nuri", "nuri"), sql);
  }
  // The office made as an earlier version made it: the database and its
  // schema the office's role's, no owner role, no guard, nothing kept.
  void MakeItOld() const {
    ASSERT_EQ(Query("ALTER DATABASE nuri OWNER TO nuri; COMMENT ON DATABASE nuri IS NULL"), "");
    ASSERT_EQ(Query("ALTER SCHEMA public OWNER TO nuri; DROP SCHEMA zul_guard CASCADE", "nuri"),
              "");
    ASSERT_EQ(Query("DROP ROLE nuri_owner"), "");
  }

  std::string servidor_;
};

// Every way the role has of changing how a table answers, or what a later
// session in the database does, is refused with the server's words, and
// nothing of it is left: a member can no longer hide records from another
// member's listing.
TEST_F(OfficeGuardTest, AMemberCannotAlterTheOfficesTablesOrDatabase) {
  MakeOffice();
  const std::string table = "\"dades/propieth\"";
  const struct {
    std::string sql;
    std::string said;
  } kAttacks[] = {
      {"ALTER TABLE " + table + " ENABLE ROW LEVEL SECURITY",
       "the office's role nuri may not run ALTER TABLE in its database"},
      {"ALTER TABLE " + table + " FORCE ROW LEVEL SECURITY", "may not run ALTER TABLE"},
      {"CREATE POLICY p ON " + table +
           " USING (current_setting('application_name') NOT LIKE "
           "'%/a/%' OR pos <> 1)",
       "may not run CREATE POLICY"},
      {"CREATE TRIGGER t BEFORE UPDATE ON " + table +
           " FOR EACH ROW EXECUTE FUNCTION suppress_redundant_updates_trigger()",
       "may not run CREATE TRIGGER"},
      {"CREATE RULE r AS ON UPDATE TO " + table + " DO INSTEAD NOTHING", "may not run CREATE RULE"},
      {"CREATE FUNCTION public.lower(varchar) RETURNS text LANGUAGE sql AS 'SELECT ''x'''",
       "may not run CREATE FUNCTION"},
      {"CREATE VIEW v AS SELECT * FROM " + table, "may not run CREATE VIEW"},
      {"GRANT SELECT ON " + table + " TO PUBLIC", "may not run GRANT"},
      {"ALTER SCHEMA public RENAME TO kept", "may not run ALTER SCHEMA"},
      {"DROP FUNCTION zul_guard.office_ddl() CASCADE", "may not run DROP FUNCTION"},
      {"CREATE TABLE child () INHERITS (" + table + ")", "may make only plain tables"},
      {"CREATE UNLOGGED TABLE u (n integer)", "may make only plain tables"},
      {"CREATE TABLE parts (n integer) PARTITION BY RANGE (n)", "may make only plain tables"},
      {"DROP EVENT TRIGGER zul_guard_start", "must be owner of event trigger zul_guard_start"},
      {"ALTER EVENT TRIGGER zul_guard_end DISABLE", "must be owner of event trigger zul_guard_end"},
      {"ALTER DATABASE nuri SET role = nuri", "must be owner of database nuri"},
      {"ALTER DATABASE nuri SET search_path = public, pg_catalog",
       "must be owner of database nuri"},
      {"COMMENT ON DATABASE nuri IS 'zulinst server-office nuri: clients=0.0.0.0/0'",
       "must be owner of database nuri"},
      {"CREATE TEMPORARY TABLE t (n integer)", "permission denied to create temporary tables"},
  };
  for (const auto& attack : kAttacks) {
    const std::string said = AsMember(attack.sql);
    EXPECT_TRUE(said.starts_with("ERROR")) << attack.sql << "\n" << said;
    EXPECT_NE(said.find(attack.said), std::string::npos) << attack.sql << "\n" << said;
  }
  // Nothing of it stands: the table as the storage made it, the database
  // as zulinst left it, a superuser's session in it the superuser's.
  EXPECT_EQ(
      Query("SELECT concat_ws(',', c.relrowsecurity, c.relforcerowsecurity, c.relhastriggers, "
            "c.relhasrules, (SELECT count(*) FROM pg_policy), (SELECT count(*) FROM pg_class "
            "WHERE relname IN ('v', 'child', 'u', 'parts')), (SELECT count(*) FROM pg_proc "
            "WHERE proname = 'lower' AND pronamespace = 'public'::regnamespace)) FROM "
            "pg_class c WHERE c.relname = 'dades/propieth'",
            "nuri"),
      "f,f,f,f,0,0,0");
  EXPECT_EQ(Query("SELECT count(*) FROM pg_db_role_setting"), "0");
  EXPECT_EQ(Query("SELECT current_user || ' ' || current_setting('search_path')", "nuri"),
            "zul \"$user\", public");
  EXPECT_EQ(Query("SELECT count(*) FROM pg_event_trigger WHERE evtenabled = 'A'", "nuri"), "2");
}

// The storage's own work, as the office's role, in an office so made: a
// file made, replaced, listed, checked, repaired, copied both ways and on
// the server, its records deleted.
TEST_F(OfficeGuardTest, TheStorageStillDoesAllItsWorkInTheOffice) {
  MakeOffice();
  WriteFileBytes(dir_.Path("more.csv"), std::string(kOwners) + "40,3D\r\n");
  const struct {
    std::string args;
    std::string said;  // in its output, standard or error
  } kSteps[] = {
      {"import --replace owners.ini 'server:DADES\\PropietH' more.csv", ""},
      {"export owners.ini 'server:DADES\\PropietH'", "0040,3D"},
      {"check 'server:DADES\\PropietH'", "no fault found"},
      {"repair 'server:DADES\\PropietH'", ""},
      {"copy 'server:DADES\\PropietH' 'server:DADES\\Copia'", ""},
      {"copy 'server:DADES\\Copia' Local.dat", ""},
      {"copy Local.dat 'server:DADES\\Tornada'", ""},
      {"delete owners.ini 'server:DADES\\Tornada' Comunitat=40 Pis=3D", ""},
      {"export owners.ini 'server:DADES\\Tornada'", "0012,1A"},
      {"check 'server:DADES\\Tornada'", "no fault found"},
  };
  for (const auto& step : kSteps) {
    const ToolRun run = Zuldb(step.args);
    EXPECT_EQ(run.code, 0) << step.args << "\n" << run.err;
    EXPECT_NE((run.out + run.err).find(step.said), std::string::npos) << step.args << "\n"
                                                                      << run.out << run.err;
  }
  EXPECT_EQ(Zuldb("export owners.ini 'server:DADES\\Tornada'").out.find("0040"), std::string::npos);
  EXPECT_EQ(Query("SELECT string_agg(name, ',' ORDER BY name) FROM zul_files", "nuri"),
            "dades/copia,dades/propieth,dades/tornada");
}

// What the role could still set for its own sessions, and what it set on
// its database while it owned it (an office made by an earlier version),
// is reset by --again and told, its controls shown; the database is then
// the owner role's and guarded, the office's data kept. Nothing is said
// when there was nothing.
TEST_F(OfficeGuardTest, AgainResetsWhatTheRolePlantedAndSaysWhat) {
  MakeOffice();
  MakeItOld();
  const struct {
    std::string sql;
    std::string told;
  } kPlanted[] = {
      {"ALTER DATABASE nuri SET role = nuri",
       "database nuri: its settings reset, which every session in it took: role=nuri; "
       "search_path=public, pg_catalog"},
      {"ALTER DATABASE nuri SET search_path = public, pg_catalog", ""},
      {"ALTER ROLE nuri IN DATABASE nuri SET search_path = pg_catalog, public",
       "role nuri: its settings in the database nuri reset: search_path=pg_catalog, public"},
      {"ALTER ROLE nuri SET application_name = E'zul\\x1b]52;c;SGk=\\x07'",
       "role nuri: its settings for every database reset: application_name=zul^[]52;c;SGk=^G"},
  };
  for (const auto& planted : kPlanted) ASSERT_EQ(AsMember(planted.sql), "") << planted.sql;
  ASSERT_EQ(Query("SELECT current_user", "nuri"), "nuri") << "the database's role taken";

  const ToolRun again = Zulinst("server-office nuri --again" + Server(), dir_);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out.find('\x1b'), std::string::npos);
  for (const auto& planted : kPlanted) {
    if (!planted.told.empty()) {
      EXPECT_NE(again.out.find("\n" + planted.told + "\n"), std::string::npos)
          << planted.told << "\n"
          << again.out;
    }
  }
  EXPECT_EQ(Query("SELECT count(*) FROM pg_db_role_setting"), "0");
  EXPECT_EQ(Query("SELECT current_user || ' ' || current_setting('search_path')", "nuri"),
            "zul \"$user\", public");
  EXPECT_EQ(Query("SELECT concat_ws(',', pg_get_userbyid(datdba), (SELECT rolcanlogin FROM "
                  "pg_roles WHERE rolname = 'nuri_owner')) FROM pg_database WHERE datname = "
                  "'nuri'"),
            "nuri_owner,f");
  EXPECT_NE(again.out.find("database nuri given to nuri_owner"), std::string::npos) << again.out;
  EXPECT_NE(AsMember("ALTER TABLE \"dades/propieth\" ENABLE ROW LEVEL SECURITY")
                .find("may not run ALTER TABLE"),
            std::string::npos);
  EXPECT_NE(Zuldb("export owners.ini 'server:DADES\\PropietH'").out.find("0012,1A"),
            std::string::npos);

  const ToolRun quiet = Zulinst("server-office nuri --again" + Server(), dir_);
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find("settings"), std::string::npos) << quiet.out;
  EXPECT_EQ(quiet.out.find("given to"), std::string::npos) << quiet.out;
}

// --again prints the office's own lines: those it was made with, or given
// since, never what this run's --server or this machine would suggest;
// for an office whose lines were never kept, or whose role could have
// written what the database holds, it says they are not known.
TEST_F(OfficeGuardTest, AgainPrintsTheOfficesOwnLines) {
  MakeOffice(" --clients 10.1.0.0/16 --host db1.lan,db2.lan", false);
  const std::string pg_hba = "# pg_hba.conf", servidor = "# the office's Nuri.ini";
  const std::string both = "Servidor=host=db1.lan,db2.lan port=" + port_ + "," + port_ +
                           " dbname=nuri user=nuri target_session_attrs=read-write";
  const struct {
    std::string options;
    bool old;  // made as an earlier version made it, its role's comment on it
    std::vector<std::string> hba, servidor;
  } kCases[] = {
      {"", false, {"host nuri nuri 10.1.0.0/16 scram-sha-256"}, {both}},
      {" --clients 10.2.0.0/16", false, {"host nuri nuri 10.2.0.0/16 scram-sha-256"}, {both}},
      {"", false, {"host nuri nuri 10.2.0.0/16 scram-sha-256"}, {both}},
      {"", true, {}, {}},
      {" --host db3.lan",
       false,
       {},
       {"Servidor=host=db3.lan port=" + port_ + " dbname=nuri user=nuri"}},
      {"", false, {}, {"Servidor=host=db3.lan port=" + port_ + " dbname=nuri user=nuri"}},
  };
  for (const auto& c : kCases) {
    if (c.old) {
      MakeItOld();
      ASSERT_EQ(AsMember("COMMENT ON DATABASE nuri IS 'zulinst server-office nuri: "
                         "clients=0.0.0.0/0 hosts=elsewhere.example ports=5432'"),
                "");
    }
    const ToolRun run = Zulinst("server-office nuri --again" + c.options + Server(), dir_);
    ASSERT_EQ(run.code, 0) << c.options << "\n" << run.err;
    EXPECT_EQ(LinesAfter(run.out, pg_hba), c.hba) << c.options << "\n" << run.out;
    EXPECT_EQ(LinesAfter(run.out, servidor), c.servidor) << c.options << "\n" << run.out;
    if (c.hba.empty()) {
      EXPECT_NE(run.out.find("was not kept when it was made; give --clients"), std::string::npos)
          << run.out;
    }
    // What the role wrote is never printed as the office's, and goes.
    EXPECT_EQ(run.out.find("database nuri: its comment, which the role nuri could write, removed"),
              c.old ? run.out.find("database nuri: its comment") : std::string::npos)
        << run.out;
  }
}

// An administrator who is no superuser cannot make the guard: the office
// is made, and the run says it is not guarded and who can guard it; a
// superuser's --again guards it, and the deputy's next --again keeps it.
TEST_F(OfficeGuardTest, OnlyASuperuserGuardsAndTheDeputySaysSo) {
  MakeRole("deputy", "CREATEROLE CREATEDB");
  ToolRun run = Zulinst("server-office nuri" + Server("deputy"), dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("database nuri: not guarded: only a superuser makes the guard"),
            std::string::npos)
      << run.err;
  LetIn(run);
  EXPECT_EQ(AsMember("CREATE TABLE t (n integer); ALTER TABLE t ENABLE ROW LEVEL SECURITY"), "");
  ASSERT_EQ(AsMember("DROP TABLE t"), "");
  run = Zulinst("server-office nuri --again" + Server(), dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  run = Zulinst("server-office nuri --again" + Server("deputy"), dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("database nuri: guard kept, as a superuser made it"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(AsMember("CREATE TABLE t (n integer); ALTER TABLE t ENABLE ROW LEVEL SECURITY")
                .find("may not run ALTER TABLE"),
            std::string::npos);
  EXPECT_EQ(Query("SELECT count(*) FROM pg_auth_members WHERE member = 'deputy'::regrole"), "0");
}

}  // namespace
}  // namespace zul
