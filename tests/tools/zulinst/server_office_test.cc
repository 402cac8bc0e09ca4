// zulinst server-office on a private cluster, as a cluster's administrator
// runs it: two offices, each reaching its own database with the lines the
// command printed and refused at the other's; the refusals that change
// nothing; a step that fails undoing the ones before.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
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
using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;
using testing::WriteFileBytes;
using testing::Zulinst;
using ServerOfficeTest = testing::ServerOfficeTest;

TEST_F(ServerOfficeTest, EachOfficeReachesItsOwnDatabaseWithThePrintedLinesAndNotTheOthers) {
  // Every statement in the server's log, to see what reaches it.
  ASSERT_EQ(Query("ALTER SYSTEM SET log_statement = 'all'"), "");
  ASSERT_EQ(Query("SELECT pg_reload_conf()"), "t");
  const ToolRun nuri =
      Zulinst("server-office nuri --clients 127.0.0.1/32 --connections 12" + Server(), dir_);
  ASSERT_EQ(nuri.code, 0) << nuri.err;
  EXPECT_EQ(nuri.err, "");
  const ToolRun puig = Zulinst("server-office puig" + Server(), dir_);
  ASSERT_EQ(puig.code, 0) << puig.err;

  // The role logs in and nothing more; the server holds a verifier only.
  EXPECT_EQ(Query("SELECT concat_ws(',', rolcanlogin, rolsuper, rolcreatedb, rolcreaterole, "
                  "rolreplication, rolbypassrls, rolconnlimit, rolpassword LIKE 'SCRAM-SHA-256$%') "
                  "FROM pg_authid WHERE rolname = 'nuri'"),
            "t,f,f,f,f,f,12,t");
  EXPECT_EQ(Query("SELECT rolconnlimit FROM pg_roles WHERE rolname = 'puig'"), "40");
  EXPECT_EQ(Query("SELECT concat_ws(',', pg_get_userbyid(datdba), pg_encoding_to_char(encoding)) "
                  "FROM pg_database WHERE datname = 'nuri'"),
            "nuri_owner,UTF8");
  EXPECT_EQ(Query("SELECT concat_ws(',', nspowner::regrole, has_schema_privilege('puig', "
                  "'public', 'USAGE'), has_schema_privilege('nuri', 'public', 'CREATE')) FROM "
                  "pg_namespace WHERE nspname = 'public'",
                  "nuri"),
            "nuri_owner,f,t");
  EXPECT_EQ(Query("SELECT has_database_privilege('puig', 'nuri', 'TEMPORARY')"), "f");

  // The lines to add, as printed.
  EXPECT_EQ(LinesAfter(nuri.out, "# pg_hba.conf"),
            std::vector<std::string>{"host nuri nuri 127.0.0.1/32 scram-sha-256"});
  EXPECT_EQ(LinesAfter(puig.out, "# pg_hba.conf"),
            std::vector<std::string>{"host puig puig samenet scram-sha-256"});
  const std::vector<std::string> servidor = LinesAfter(nuri.out, "# the office's Nuri.ini");
  ASSERT_EQ(servidor.size(), 1u) << nuri.out;
  EXPECT_EQ(servidor[0], "Servidor=host=127.0.0.1 port=" + port_ + " dbname=nuri user=nuri");
  std::string passwords;
  std::vector<std::string> each;
  for (const ToolRun* run : {&nuri, &puig}) {
    const std::vector<std::string> lines = LinesAfter(run->out, "# the password file");
    ASSERT_EQ(lines.size(), 1u) << run->out;
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex("127\\.0\\.0\\.1:" + port_ + ":([a-z]+):\\1:[A-Za-z0-9]{24}")))
        << lines[0];
    passwords += lines[0] + "\n";
    each.push_back(lines[0].substr(lines[0].rfind(':')));
  }
  // A user who has the role's password may offer it to any database.
  for (const std::string& password : each) {
    const std::string role = password == each[0] ? "nuri" : "puig";
    passwords += "127.0.0.1:" + port_ + ":*:" + role + password + "\n";
  }
  EXPECT_NE(each[0], each[1]) << "each office its own password";
  // The server got a verifier, never the password.
  const std::string log =
      Query("SELECT pg_read_file(current_setting('data_directory') || '/../server.log')");
  EXPECT_NE(log.find("CREATE ROLE nuri LOGIN"), std::string::npos) << log;
  EXPECT_NE(log.find("SCRAM-SHA-256$4096:"), std::string::npos);
  for (const std::string& password : each) {
    EXPECT_EQ(log.find(password.substr(1)), std::string::npos) << "a password in the log";
  }

  // With the printed lines in the password file, each role logs in to its
  // own database, through Servidor as printed, and is refused at the
  // other's: every role may try every database here, as pg_hba.conf lets it.
  WriteFileBytes(dir_.Path("pgpass"), passwords);
  ::chmod(dir_.Path("pgpass").c_str(), 0600);
  const std::string cluster_passfile = std::getenv("PGPASSFILE");
  ::setenv("PGPASSFILE", dir_.Path("pgpass").c_str(), 1);
  EXPECT_EQ(QueryServer(servidor[0].substr(9), "SELECT current_user || '@' || current_database()"),
            "nuri@nuri");
  EXPECT_EQ(QueryServer(As("puig", "puig"), "SELECT current_user"), "puig");
  const std::string refused = QueryServer(As("nuri", "puig"), "SELECT 1");
  EXPECT_NE(refused.find("permission denied for database \"puig\""), std::string::npos) << refused;
  EXPECT_NE(QueryServer(As("puig", "nuri"), "SELECT 1").find("permission denied"),
            std::string::npos);

  // Servidor as the suite takes it: the office's files are made in its
  // database, and another office's role finds none of them.
  WriteFileBytes(dir_.Path("owners.ini"),
                 "[Fitxer]\r\nRegistre=40\r\n[Camps]\r\nCamp1=Comunitat,1,2,xifres\r\n"
                 "Camp2=Pis,3,2,text\r\n[Clau0]\r\nCamps=Comunitat,Pis\r\n");
  WriteFileBytes(dir_.Path("owners.csv"), "Comunitat,Pis\r\n12,1A\r\n7,2B\r\n");
  const ToolRun import = RunTool(ZUL_ZULDB,
                                 "--server '" + servidor[0].substr(9) +
                                     "' import owners.ini 'server:DADES\\PropietH' owners.csv",
                                 dir_);
  EXPECT_EQ(import.code, 0) << import.err;
  const ToolRun exported = RunTool(
      ZUL_ZULDB, "--server '" + servidor[0].substr(9) + "' export owners.ini server:DADES/PropietH",
      dir_);
  ASSERT_EQ(RunTool(ZUL_ZULDB, "import owners.ini Local.dat owners.csv", dir_).code, 0);
  EXPECT_EQ(exported.out, RunTool(ZUL_ZULDB, "export owners.ini Local.dat", dir_).out);
  EXPECT_NE(exported.out.find("0012"), std::string::npos) << exported.out;
  ::setenv("PGPASSFILE", cluster_passfile.c_str(), 1);
  EXPECT_EQ(Query("SELECT count(*) FROM public.zul_files", "nuri"), "1");
  EXPECT_EQ(Query("SELECT count(*) FROM pg_tables WHERE tablename = 'zul_files'", "puig"), "0");
}

// A server with a stand-by: every host of --server (or of --host) gets its
// password line, and Servidor names them all and asks for the one that
// takes changes, as the suite's programs take it.
TEST_F(ServerOfficeTest, SeveralHostsEachGetAPasswordLineAndServidorAsksForTheWritableOne) {
  const std::string hosts =
      " --server 'host=127.0.0.1,localhost port=" + port_ + "," + port_ + " dbname=zul user=zul'";
  const ToolRun run = Zulinst("server-office twin" + hosts, dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> lines = LinesAfter(run.out, "# the password file");
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_TRUE(lines[0].starts_with("127.0.0.1:" + port_ + ":twin:twin:")) << lines[0];
  EXPECT_EQ(lines[1], "localhost" + lines[0].substr(9));
  const std::string servidor = "host=127.0.0.1,localhost port=" + port_ + "," + port_ +
                               " dbname=twin user=twin target_session_attrs=read-write";
  EXPECT_EQ(LinesAfter(run.out, "# the office's Nuri.ini"),
            std::vector<std::string>{"Servidor=" + servidor});
  EXPECT_EQ(LinesAfter(Zulinst("server-office solo --host db1.lan,db2.lan" + Server(), dir_).out,
                       "# the office's Nuri.ini"),
            std::vector<std::string>{"Servidor=host=db1.lan,db2.lan port=" + port_ + "," + port_ +
                                     " dbname=solo user=solo target_session_attrs=read-write"});

  WriteFileBytes(dir_.Path("pgpass"), lines[0] + "\n" + lines[1] + "\n");
  ::chmod(dir_.Path("pgpass").c_str(), 0600);
  const std::string cluster_passfile = std::getenv("PGPASSFILE");
  ::setenv("PGPASSFILE", dir_.Path("pgpass").c_str(), 1);
  WriteFileBytes(dir_.Path("owners.ini"),
                 "[Fitxer]\r\nRegistre=40\r\n[Camps]\r\nCamp1=Comunitat,1,2,xifres\r\n"
                 "Camp2=Pis,3,2,text\r\n[Clau0]\r\nCamps=Comunitat,Pis\r\n");
  WriteFileBytes(dir_.Path("owners.csv"), "Comunitat,Pis\r\n12,1A\r\n");
  const ToolRun import = RunTool(
      ZUL_ZULDB, "--server '" + servidor + "' import owners.ini server:DADES/PropietH owners.csv",
      dir_);
  ::setenv("PGPASSFILE", cluster_passfile.c_str(), 1);
  EXPECT_EQ(import.code, 0) << import.err;
  EXPECT_EQ(Query("SELECT count(*) FROM public.zul_files", "twin"), "1");
}

// Nothing is made when the command line, the administrator's rights or the
// server say no, and the reason is told.
TEST_F(ServerOfficeTest, ARefusalChangesNothingAndSaysWhy) {
  MakeRole("clerk", "CREATEDB");
  MakeRole("taken", "");
  ASSERT_EQ(Query("CREATE DATABASE held"), "");
  const std::string roles = "SELECT count(*) FROM pg_roles";
  const std::string databases = "SELECT count(*) FROM pg_database";
  const std::string roles_before = Query(roles), databases_before = Query(databases);
  const struct {
    std::string args;
    int code;
    std::string said;
  } kCases[] = {
      {"server-office Nuri" + Server(), 2, "lower-case letters, digits and _, a letter first"},
      {"server-office 1nuri" + Server(), 2, "a letter first"},
      {"server-office nu-ri" + Server(), 2, "lower-case letters"},
      {"server-office " + std::string(41, 'n') + Server(), 2, "at most 40 characters"},
      {"server-office pg_nuri" + Server(), 2, "a name the server keeps for itself"},
      {"server-office nuri", 2, "needs --server"},
      {"server-office nuri --clients 192.168.1.0 " + Server(), 2, "its mask length"},
      {"server-office nuri --server 'host=h passfile=/x'", 2, "\"passfile\" is not taken"},
      {"server-office taken" + Server(), 1,
       "a role named taken exists already on the server, maybe another office's: nothing was "
       "changed"},
      {"server-office held" + Server(), 1, "a database named held exists already"},
      {"server-office nuri" + Server("clerk"), 1,
       "the role clerk may not make roles (it lacks CREATEROLE)"},
      {"server-office nuri --server 'host=127.0.0.1 port=1'", 1,
       "--server: the data server cannot be reached (status 91): "},
      {"server-office nuri" + Server("nobody"), 1,
       "--server: the data server refused the login (status 92): "},
  };
  for (const auto& c : kCases) {
    const ToolRun run = Zulinst(c.args, dir_);
    EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
  EXPECT_EQ(Query(roles), roles_before);
  EXPECT_EQ(Query(databases), databases_before);
}

// An administrator who is no superuser borrows the office role's
// membership for the run and gives it back; when a step fails (here its
// second session, beyond its connection limit), what was made is undone.
TEST_F(ServerOfficeTest, AStepThatFailsUndoesTheOnesBeforeAndADeputyKeepsNoMembership) {
  MakeRole("deputy", "CREATEROLE CREATEDB CONNECTION LIMIT 1");
  const std::string office =
      "SELECT concat_ws(',', (SELECT count(*) FROM pg_roles WHERE rolname = "
      "'branch'), (SELECT count(*) FROM pg_database WHERE datname = "
      "'branch'), (SELECT count(*) FROM pg_auth_members WHERE member = "
      "'deputy'::regrole))";
  ToolRun run = Zulinst("server-office branch" + Server("deputy"), dir_);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("the new database branch: the data server cannot be reached (status "
                         "91): "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("too many connections for role \"deputy\""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("what was made is undone: the server holds no role or database branch"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Query(office), "0,0,0");

  ASSERT_EQ(Query("ALTER ROLE deputy CONNECTION LIMIT -1"), "");
  run = Zulinst("server-office branch" + Server("deputy"), dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Query(office), "1,1,0");
  EXPECT_EQ(Query("SELECT nspowner::regrole FROM pg_namespace WHERE nspname = 'public'", "branch"),
            "branch_owner");
  EXPECT_EQ(Query("SELECT has_database_privilege('deputy', 'branch', 'CONNECT')"), "f");
  // Mended by the deputy too, who again keeps no membership.
  ASSERT_EQ(Query("GRANT CONNECT ON DATABASE branch TO PUBLIC"), "");
  run = Zulinst("server-office branch --again" + Server("deputy"), dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Query(office), "1,1,0");
  EXPECT_EQ(Query("SELECT has_database_privilege('deputy', 'branch', 'CONNECT')"), "f");
}

// --again mends an office made before whose rights someone loosened: the
// role's and the grants are made so again, its password and data kept.
TEST_F(ServerOfficeTest, AgainMendsAnOfficesRightsAndKeepsItsPasswordAndData) {
  ASSERT_EQ(Zulinst("server-office nuri" + Server(), dir_).code, 0);
  MakeRole("other", "");
  ASSERT_EQ(Query("CREATE ROLE lone"), "");
  ASSERT_EQ(Query("CREATE DATABASE lone"), "");
  const std::string password = "SELECT rolpassword FROM pg_authid WHERE rolname = 'nuri'";
  const std::string verifier = Query(password);
  ASSERT_EQ(Query("GRANT CONNECT, TEMPORARY ON DATABASE nuri TO PUBLIC; ALTER ROLE nuri CREATEDB "
                  "CREATEROLE"),
            "");
  ASSERT_EQ(Query("GRANT ALL ON SCHEMA public TO PUBLIC; CREATE TABLE public.kept AS SELECT 7 AS n",
                  "nuri"),
            "");
  const std::string rights =
      "SELECT concat_ws(',', rolcreatedb, rolcreaterole, rolconnlimit, "
      "has_database_privilege('other', 'nuri', 'CONNECT'), "
      "has_database_privilege('other', 'nuri', 'TEMPORARY')) FROM pg_roles WHERE rolname = 'nuri'";
  ASSERT_EQ(Query(rights), "t,t,40,t,t");

  const ToolRun run = Zulinst("server-office nuri --again --connections 9" + Server(), dir_);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Query(rights), "f,f,9,f,f");
  EXPECT_EQ(Query("SELECT has_schema_privilege('other', 'public', 'USAGE')", "nuri"), "f");
  EXPECT_EQ(Query(password), verifier);
  EXPECT_EQ(Query("SELECT n FROM public.kept", "nuri"), "7");
  EXPECT_EQ(run.out.find(":nuri:nuri:"), std::string::npos) << "no password line\n" << run.out;
  EXPECT_EQ(
      LinesAfter(run.out, "# the office's Nuri.ini"),
      std::vector<std::string>{"Servidor=host=127.0.0.1 port=" + port_ + " dbname=nuri user=nuri"});

  // Only an office made before is mended; anything else is left alone.
  for (const auto& [name, said] : std::vector<std::pair<std::string, std::string>>{
           {"ghost",
            "no role named ghost on the server: --again mends an office made before; "
            "nothing was changed"},
           {"other", "no database named other"},
           {"lone", "the database lone belongs to zul, not to the role lone"}}) {
    const ToolRun refused = Zulinst("server-office " + name + " --again" + Server(), dir_);
    EXPECT_EQ(refused.code, 1) << name;
    EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
  }
  EXPECT_EQ(Query("SELECT has_database_privilege('other', 'lone', 'CONNECT')"), "t");
}

// The offices' connection limits against what the server takes (here 97:
// max_connections 200 less 103 kept for superusers), counted before
// anything is made: a limit that fits, one that fits exactly, one that
// would overcommit (refused, nothing made, the other offices' limits and
// what is left told) and --again raising a limit past the rest; a role
// that is no office's is not counted, and an office's own old limit is
// not counted twice.
TEST_F(ServerOfficeTest, TheOfficesLimitsMustFitInTheServersConnections) {
  ASSERT_EQ(Query("ALTER SYSTEM SET superuser_reserved_connections = 103"), "");
  ASSERT_TRUE(cluster_.Restart());
  MakeRole("clerk", "CONNECTION LIMIT 50");
  const std::string offices =
      "SELECT concat_ws(',', (SELECT count(*) FROM pg_roles), (SELECT count(*) FROM pg_database), "
      "(SELECT string_agg(rolname || ' ' || rolconnlimit, ', ' ORDER BY rolname) FROM pg_roles "
      "WHERE rolname IN ('nuri', 'puig', 'taxa')))";
  const std::string server =
      "the server takes 97 besides the 103 kept for superusers "
      "(max_connections 200)";
  const struct {
    std::string args;
    int code;
    std::string said;  // on standard output when made, on standard error when refused
  } kCases[] = {
      {"nuri --connections 40", 0,
       "connections: the offices' limits (nuri 40) add up to 40: " + server + ", 57 left\n"},
      {"puig", 0,
       "connections: the offices' limits (nuri 40, puig 40) add up to 80: " + server +
           ", 17 left\n"},
      {"taxa --connections 60", 1,
       "zulinst: connections: a limit of 60 for taxa would overcommit the server: " + server +
           ", and the other offices' limits hold 80 of them (nuri 40, puig 40): 17 left; give "
           "--connections 17 or less, lower another office's limit (zulinst server-office NAME "
           "--again --connections N) or raise max_connections; nothing was made\n"},
      {"taxa --connections 17", 0,
       "connections: the offices' limits (nuri 40, puig 40, taxa 17) add up to 97: " + server +
           ", 0 left\n"},
      {"nuri --again --connections 41", 1,
       "a limit of 41 for nuri would overcommit the server: " + server +
           ", and the other offices' limits hold 57 of them (puig 40, taxa 17): 40 left; give "
           "--connections 40 or less, "},
      {"nuri --again --connections 40", 0,
       "connections: the offices' limits (puig 40, taxa 17, nuri 40) add up to 97"},
      {"puig --again --connections 30", 0, "(nuri 40, taxa 17, puig 30) add up to 87"},
      {"taxa --again --connections 27", 0, "(nuri 40, puig 30, taxa 27) add up to 97"},
      {"taxa --again --connections 28", 1, "would overcommit the server"},
  };
  for (const auto& c : kCases) {
    const std::string before = Query(offices);
    const ToolRun run = Zulinst("server-office " + c.args + Server(), dir_);
    EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.err;
    if (c.code == 0) {
      EXPECT_EQ(run.err, "") << c.args;
      EXPECT_NE(run.out.find(c.said), std::string::npos) << c.args << "\n" << run.out;
      // Told before the first step.
      EXPECT_TRUE(run.out.starts_with("connections: ")) << c.args << "\n" << run.out;
    } else {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args << "\n" << run.err;
      EXPECT_EQ(run.out, "") << c.args;
      EXPECT_EQ(Query(offices), before) << c.args;
    }
  }
  EXPECT_EQ(Query("SELECT string_agg(rolname || ' ' || rolconnlimit, ', ' ORDER BY rolname) FROM "
                  "pg_roles WHERE rolname IN ('nuri', 'puig', 'taxa')"),
            "nuri 40, puig 30, taxa 27");

  // Limits raised by hand past the server's: mending an office that does
  // not raise its limit goes on and says so; a new office is refused.
  ASSERT_EQ(Query("ALTER ROLE puig CONNECTION LIMIT 45"), "");
  const ToolRun mended = Zulinst("server-office nuri --again" + Server(), dir_);
  EXPECT_EQ(mended.code, 0) << mended.err;
  EXPECT_NE(mended.err.find("zulinst: connections: the offices' limits (puig 45, taxa 27, nuri "
                            "40) add up to 112: " +
                            server + ", overcommitted by 15: "),
            std::string::npos)
      << mended.err;
  const ToolRun refused = Zulinst("server-office more --connections 1" + Server(), dir_);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("hold 112 of them (nuri 40, puig 45, taxa 27): none left; lower "
                             "another office's limit"),
            std::string::npos)
      << refused.err;
  // An office whose limit was taken away is told as such.
  ASSERT_EQ(Query("ALTER ROLE taxa CONNECTION LIMIT -1"), "");
  const ToolRun unlimited = Zulinst("server-office puig --again --connections 20" + Server(), dir_);
  EXPECT_EQ(unlimited.code, 0) << unlimited.err;
  EXPECT_NE(unlimited.err.find("connections: the office taxa has no connection limit: it may take "
                               "every connection the others leave; give it one (zulinst "
                               "server-office taxa --again --connections N)"),
            std::string::npos)
      << unlimited.err;
  EXPECT_NE(unlimited.out.find("(nuri 40, puig 20) add up to 60: "), std::string::npos)
      << unlimited.out;
}

}  // namespace
}  // namespace zul
