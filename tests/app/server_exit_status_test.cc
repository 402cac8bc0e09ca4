// What a script sees when the data server refuses: for each cause (a lost
// server, one shutting down, TLS the server lacks or cannot prove, no
// access rule, a wrong password, a full server, no writes, a missing
// privilege, an altered table, an error the server raises), made on
// private clusters of the test's own, both qorventa --batch and zuldb end
// with the exit status their manual pages' EXIT STATUS tables give that
// refusal, tell it with its own status, words and remedy, and put it in
// the group ("later" or "fix") a database administrator expects. The
// manual pages are read as shipped, so that they and the programs cannot
// drift apart.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/record_manager/status.h"
#include "tests/app/demo_installation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::PrivateCluster;
using testing::QueryServer;
using testing::ReadFileBytes;
using testing::Shell;
using testing::TempDir;

// A manual page's EXIT STATUS section: the statuses its list names, and
// its table of the data server's refusals (status -> exit status, group).
struct ExitTable {
  std::set<int> listed;
  std::map<int, int> server;         // the refusal's status -> exit status
  std::map<int, std::string> group;  // the refusal's status -> "later" or "fix"
  std::string problem;               // why the page could not be read
};

ExitTable ReadExitTable(const std::string& page) {
  ExitTable table;
  std::ifstream in(std::string(ZUL_SOURCE_DIR) + "/man/" + page);
  if (!in) {
    table.problem = "no man/" + page;
    return table;
  }
  const std::regex row(R"(^(\d+);(\d+);(later|fix);.*)");
  const std::regex item(R"(^\.B (\d+)$)");
  bool inside = false;
  bool after_tp = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) {
      inside = line == ".SH \"EXIT STATUS\"";
      continue;
    }
    if (!inside) continue;
    std::smatch m;
    if (after_tp && std::regex_match(line, m, item)) table.listed.insert(std::stoi(m[1]));
    after_tp = line == ".TP";
    if (std::regex_match(line, m, row)) {
      const int status = std::stoi(m[2]);
      if (!table.server.emplace(status, std::stoi(m[1])).second) {
        table.problem = "status " + std::to_string(status) + " has two rows";
      }
      table.group[status] = m[3];
    }
  }
  if (table.server.empty() && table.problem.empty()) table.problem = "no table of refusals";
  return table;
}

// The two pages' tables agree with each other and with every status the
// record manager answers: a refusal of the server's has one row, and a
// status that is none has none; "later" rows are 10 to 19, "fix" rows 20
// to 29. Each page lists the statuses the program kept before (0 to 2,
// qorventa's 3 too).
TEST(ServerExitStatusTest, TheManualPagesTablesAgreeAndCoverEveryRefusal) {
  const ExitTable qorventa = ReadExitTable("qorventa.1");
  const ExitTable zuldb = ReadExitTable("zuldb.1");
  ASSERT_EQ(qorventa.problem, "");
  ASSERT_EQ(zuldb.problem, "");
  EXPECT_EQ(qorventa.server, zuldb.server);
  EXPECT_EQ(qorventa.group, zuldb.group);
  EXPECT_EQ(qorventa.listed, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(zuldb.listed, (std::set<int>{0, 1, 2}));
  std::set<int> exits;
  for (int status = 0; status < 256; ++status) {
    SCOPED_TRACE(status);
    const int code = rm::ServerExitStatus(static_cast<int16_t>(status));
    const auto row = zuldb.server.find(status);
    if (code == 0) {
      EXPECT_EQ(row, zuldb.server.end()) << "a row for a status that is no refusal";
      continue;
    }
    ASSERT_NE(row, zuldb.server.end()) << "a refusal without a row";
    EXPECT_EQ(row->second, code);
    EXPECT_TRUE(exits.insert(code).second) << "an exit status of two refusals";
    EXPECT_EQ(zuldb.group.at(status), code < 20 ? "later" : "fix");
    EXPECT_TRUE(code >= 10 && code <= 29) << code;
    EXPECT_FALSE(zuldb.listed.count(code) || qorventa.listed.count(code)) << code;
  }
  EXPECT_EQ(exits.size(), zuldb.server.size());
}

// A program's run without a terminal, as a script's: its exit status,
// standard error in *err. The client library is asked for Spanish
// (LANGUAGE, a locale that is not C): the programs never take their
// locale from the environment, so its words stay the ones they know.
int RunScripted(const TempDir& dir, const std::string& environment, const std::string& command,
                std::string* err) {
  const std::string said =
      Shell(environment + "export LANGUAGE=es LC_ALL=C.UTF-8\nsetsid -w env -u TERM " + command +
            " </dev/null >'" + dir.Path("out") + "' 2>'" + dir.Path("err") + "'; echo $?");
  *err = ReadFileBytes(dir.Path("err"));
  return said.empty() ? -1 : std::stoi(said);
}

// The statuses that are no refusal of the server's: what each program
// ends with for a representative cause is one its page lists, and so is
// a refusal of the server's with nothing asked of any server.
TEST(ServerExitStatusTest, TheOtherCausesEndWithAStatusThePagesList) {
  const ExitTable qorventa = ReadExitTable("qorventa.1");
  const ExitTable zuldb = ReadExitTable("zuldb.1");
  ASSERT_EQ(qorventa.problem, "");
  ASSERT_EQ(zuldb.problem, "");
  TempDir dir;
  std::string made;
  const std::string installation = testing::MakeDemoInstallation(dir, &made);
  ASSERT_FALSE(installation.empty()) << made;
  ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/T3/NuriTerm.ini") +
                  "' Sistema Sortida LLISTAT.TXT >/dev/null && echo set"),
            "set\n");
  const struct {
    const char* what;
    bool listing;             // qorventa, else zuldb
    std::string environment;  // after the installation's
    const char* arguments;
    int status;
  } cases[] = {
      {"a command line not understood", false, "", "frobnicate", 2},
      {"a file that is not there", false, "", "show /nowhere/Res.dat", 1},
      {"a server file and no server named", false, "", "show 'server:DADES\\PropietH'",
       zuldb.server.count(rm::kServerSettingUnusable) ? zuldb.server.at(rm::kServerSettingUnusable)
                                                      : -1},
      {"no copies", true, "", "--batch 0", 2},
      {"no installation named", true, "unset ZULROOT\n", "--batch 1", 2},
      {"a damaged owner file", true,
       "printf junk >'" + dir.Path("demo/NURI/DADES/PropietH.dat") + "'\n", "--batch 1", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    const std::string program =
        c.listing ? "'" ZUL_QORVENTA "' " : "'" ZUL_BINARY_DIR "/tools/zuldb' ";
    const int status = RunScripted(dir, installation + c.environment, program + c.arguments, &err);
    EXPECT_EQ(status, c.status) << err;
    const ExitTable& page = c.listing ? qorventa : zuldb;
    bool documented = page.listed.count(status) > 0;
    for (const auto& [refusal, exit_status] : page.server) documented |= exit_status == status;
    EXPECT_TRUE(documented) << status;
  }
}

// One cause of a refusal, made on a cluster, and what both programs say.
struct Cause {
  const char* what;
  char cluster;         // 'A' TLS and access rules, 'S' its standby, 'B' plain, '-' none
  std::string role;     // the login Servidor names
  std::string options;  // more of the setting
  std::string before;   // SQL on the cluster as its owner, %p its password
  std::string after;    // undoes it
  int status;           // the refusal's status in both programs' messages
  const char* group;    // what an administrator expects: "later" or "fix"
  const char* said;     // the server's (or the client library's) words
  const char* remedy;   // what to do, in both programs' words
  const char* shown;    // qorventa's reason, in the terminal's Catalan
  std::string zuldb;    // the command; the listing is tried when `shown`
};

std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
    text.replace(at, mark.size(), by);
  }
  return text;
}

TEST(ServerExitStatusTest, EachRefusalEndsBothProgramsWithItsOwnDocumentedStatus) {
  const ExitTable qorventa_page = ReadExitTable("qorventa.1");
  const ExitTable zuldb_page = ReadExitTable("zuldb.1");
  ASSERT_EQ(qorventa_page.problem, "");
  ASSERT_EQ(zuldb_page.problem, "");
  PrivateCluster a;
  ZUL_REQUIRE_SERVER(a);
  PrivateCluster b;
  ASSERT_FALSE(b.conninfo().empty()) << b.missing();
  TempDir dir;
  std::string made;
  const std::string installation = testing::MakeDemoInstallation(dir, &made);
  ASSERT_FALSE(installation.empty()) << made;
  const std::string zulini =
      "'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/NURI/Nuri.ini") + "' Dades ";
  const std::string zuldb = "'" ZUL_BINARY_DIR "/tools/zuldb' ";
  ASSERT_EQ(Shell("'" ZUL_BINARY_DIR "/tools/zulini' set '" + dir.Path("demo/T3/NuriTerm.ini") +
                  "' Sistema Sortida LLISTAT.TXT >/dev/null && " + zulini +
                  "EsperaServidor 0 >/dev/null && echo set"),
            "set\n");
  // The office's files on both clusters, made by the clusters' owner.
  for (const PrivateCluster* cluster : {&a, &b}) {
    for (const char* file : {"FinquesH", "PropietH"}) {
      ASSERT_EQ(Shell(zuldb + "--server '" + cluster->conninfo() + "' copy '" +
                      dir.Path(std::string("demo/NURI/DADES/") + file + ".dat") +
                      "' 'server:DADES\\" + file + "' >/dev/null 2>&1 && echo copied"),
                "copied\n");
    }
  }
  // A standby of A's that recovers and takes no session.
  std::string why;
  const int standby = a.StartStandby(&why);
  ASSERT_NE(standby, 0) << why;
  ASSERT_TRUE(a.StandbyTakesNoSessions());
  // Cluster A takes TLS, and lets in each of the test's roles but two: one
  // only with TLS, one not at all.
  ASSERT_TRUE(a.TurnTlsOn());
  const std::string password = a.Password();
  ASSERT_FALSE(password.empty());
  const std::string roles = "crowded, readonly, noright, wrongpw";
  ASSERT_EQ(QueryServer(a.conninfo(),
                        Replaced("CREATE ROLE crowded LOGIN PASSWORD '%p' CONNECTION LIMIT 0; "
                                 "CREATE ROLE readonly LOGIN PASSWORD '%p'; "
                                 "ALTER ROLE readonly SET default_transaction_read_only = on; "
                                 "CREATE ROLE noright LOGIN PASSWORD '%p'; "
                                 "CREATE ROLE wrongpw LOGIN PASSWORD 'not the one'; "
                                 "CREATE ROLE tlsonly LOGIN PASSWORD '%p'; "
                                 "CREATE ROLE stranger LOGIN PASSWORD '%p'; "
                                 "GRANT CREATE ON SCHEMA public TO readonly; "
                                 "GRANT ALL ON ALL TABLES IN SCHEMA public TO readonly, tlsonly; "
                                 "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO readonly, tlsonly",
                                 "%p", password)),
            "");
  ASSERT_TRUE(
      a.SetAccessRules("local all all scram-sha-256\n"
                       "host all zul," +
                       Replaced(roles, " ", "") +
                       " 127.0.0.1/32 scram-sha-256\n"
                       "hostssl all tlsonly 127.0.0.1/32 scram-sha-256\n"));
  TempDir home;  // a user without the certificate authority of anyone's
  const std::string local = dir.Path("demo/NURI/DADES/FinquesH.dat");

  const Cause causes[] = {
      {"a lost server", '-', "zul", "", "", "", rm::kServerUnavailable, "later",
       "Connection refused", "again once the server runs",
       "NO HI HA CONNEXI\xC3\x93 AMB EL SERVIDOR DE DADES", "show 'server:DADES\\PropietH'"},
      {"a full server", 'A', "crowded", "", "", "", rm::kServerBusy, "later",
       "too many connections for role \"crowded\"", "raises its max_connections",
       "EL SERVIDOR DE DADES NO ADMET M\xC3\x89S CONNEXIONS ARA", "show 'server:DADES\\PropietH'"},
      {"a read-only server", 'A', "readonly", "", "", "", rm::kServerReadOnly, "later",
       "read-only transaction", "write on the primary server", nullptr,
       "copy 'LOCAL' 'server:DADES\\Nou'"},
      {"a wrong password", 'A', "wrongpw", "", "", "", rm::kServerLoginRefused, "fix",
       "password authentication failed for user \"wrongpw\"", "~/.pgpass",
       "EL SERVIDOR DE DADES HA REBUTJAT L'INICI DE SESSI\xC3\x93",
       "show 'server:DADES\\PropietH'"},
      {"no access rule for the role", 'A', "stranger", "", "", "", rm::kServerNoAccessRule, "fix",
       "no pg_hba.conf entry for host", "no password changes that",
       "LES REGLES D'ACC\xC3\x89S DEL SERVIDOR DE DADES NO ADMETEN AQUESTA "
       "CONNEXI\xC3\x93",
       "show 'server:DADES\\PropietH'"},
      {"a hostssl line and sslmode=disable", 'A', "tlsonly", " sslmode=disable", "", "",
       rm::kServerNoAccessRule, "fix", "no encryption", "may not say sslmode=disable",
       "LES REGLES D'ACC\xC3\x89S DEL SERVIDOR DE DADES NO ADMETEN AQUESTA "
       "CONNEXI\xC3\x93",
       "show 'server:DADES\\PropietH'"},
      {"verify-full without the certificate authority", 'A', "zul", " sslmode=verify-full", "", "",
       rm::kServerTlsRefused, "fix", "root certificate file", "~/.postgresql/root.crt",
       "LA CONNEXI\xC3\x93 XIFRADA AMB EL SERVIDOR DE DADES HA FALLAT",
       "show 'server:DADES\\PropietH'"},
      {"require against a server without TLS", 'B', "zul", " sslmode=require", "", "",
       rm::kServerTlsRefused, "fix", "server does not support SSL, but SSL was required",
       "its administrator turns it on",
       "LA CONNEXI\xC3\x93 XIFRADA AMB EL SERVIDOR DE DADES HA FALLAT",
       "show 'server:DADES\\PropietH'"},
      {"a missing privilege", 'A', "noright", "", "", "", rm::kServerPrivilege, "fix",
       "permission denied for table", "a server administrator grants it",
       "EL SERVIDOR DE DADES NO DONA PERM\xC3\x8DS AL VOSTRE USUARI SOBRE EL FITXER",
       "show 'server:DADES\\PropietH'"},
      {"an altered table", 'A', "zul", "",
       "ALTER TABLE \"dades/finquesh\" ENABLE ROW LEVEL SECURITY; ALTER TABLE \"dades/propieth\" "
       "ENABLE ROW LEVEL SECURITY",
       "ALTER TABLE \"dades/finquesh\" DISABLE ROW LEVEL SECURITY; ALTER TABLE \"dades/propieth\" "
       "DISABLE ROW LEVEL SECURITY",
       rm::kServerTableAltered, "fix", "row-level security is enabled on it",
       "the server's administrator takes that away",
       "LA TAULA DEL FITXER AL SERVIDOR DE DADES HA ESTAT ALTERADA: AVISEU L'ADMINISTRADOR",
       "show 'server:DADES\\PropietH'"},
      {"an error the server raises", 'A', "zul", "",
       "ALTER TABLE zul_files ADD CONSTRAINT no_more CHECK (false) NOT VALID",
       "ALTER TABLE zul_files DROP CONSTRAINT no_more", rm::kServerRefused, "fix",
       "violates check constraint \"no_more\"", "the server's administrator finds what refused it",
       nullptr, "copy 'LOCAL' 'server:DADES\\Nou'"},
      {"a setting not understood", '-', "", "host=127.0.0.1 port=1 passfile=/nowhere", "", "",
       rm::kServerSettingUnusable, "fix", "the keyword \"passfile\" is not taken",
       "mend the setting", "LA CONFIGURACI\xC3\x93 DEL SERVIDOR DE DADES NO ES POT FER SERVIR",
       "show 'server:DADES\\PropietH'"},
      {"a standby recovering, taking no session", 'S', "zul", "", "", "", rm::kServerNotReady,
       "later", "the database system is not accepting connections", "again in a moment",
       "EL SERVIDOR DE DADES S'EST\xC3\x80 INICIANT, ATURANT O RECUPERANT",
       "show 'server:DADES\\PropietH'"},
      // Last: cluster B stays shut down.
      {"a server shutting down", 'B', "zul", "", "", "", rm::kServerNotReady, "later",
       "the database system is shutting down", "again in a moment",
       "EL SERVIDOR DE DADES S'EST\xC3\x80 INICIANT, ATURANT O RECUPERANT",
       "show 'server:DADES\\PropietH'"},
  };
  std::set<int> seen;
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.what);
    const PrivateCluster& cluster = c.cluster == 'B' ? b : a;
    // Without a cluster, the setting is the case's own.
    const std::string setting =
        c.cluster == '-'
            ? (c.role.empty() ? c.options : "host=127.0.0.1 port=1 dbname=zul user=zul")
            : "host=127.0.0.1 port=" + std::to_string(c.cluster == 'S' ? standby : cluster.Port()) +
                  " dbname=zul user=" + c.role + c.options;
    ASSERT_EQ(Shell(zulini + "Servidor '" + setting + "' >/dev/null && echo set"), "set\n");
    if (!c.before.empty()) {
      ASSERT_EQ(QueryServer(cluster.conninfo(), c.before), "");
    }
    // A session of the owner's that a smart shutdown waits for, while
    // every new one is refused.
    std::unique_ptr<PGconn, decltype(&PQfinish)> held(nullptr, &PQfinish);
    if (c.status == rm::kServerNotReady) {
      held.reset(PQconnectdb(cluster.conninfo().c_str()));
      ASSERT_EQ(PQstatus(held.get()), CONNECTION_OK);
      ASSERT_TRUE(cluster.BeginSmartStop());
      ASSERT_NE(QueryServer(cluster.conninfo(), "SELECT 1"), "1");
    }
    const std::string environment = installation + "export HOME='" + home.path() + "'\n";
    const int exit_status = zuldb_page.server.count(c.status) ? zuldb_page.server.at(c.status) : -1;
    EXPECT_EQ(zuldb_page.group.count(c.status) ? zuldb_page.group.at(c.status) : "", c.group);

    std::string err;
    const std::string command = Replaced(c.zuldb, "LOCAL", local);
    EXPECT_EQ(RunScripted(dir, environment, zuldb + command, &err), exit_status) << err;
    EXPECT_NE(err.find("(status " + std::to_string(c.status) + ")"), std::string::npos) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_NE(err.find(c.remedy), std::string::npos) << err;
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;

    if (c.shown != nullptr) {
      EXPECT_EQ(RunScripted(dir, environment, "'" ZUL_QORVENTA "' --batch 1", &err),
                qorventa_page.server.count(c.status) ? qorventa_page.server.at(c.status) : -1)
          << err;
      EXPECT_NE(err.find("(" + std::to_string(c.status) + "): " + c.shown), std::string::npos)
          << err;
      EXPECT_NE(err.find("qorventa: server: "), std::string::npos) << err;
      EXPECT_NE(err.find(c.said), std::string::npos) << err;
      EXPECT_NE(err.find(c.remedy), std::string::npos) << err;
      EXPECT_FALSE(testing::FileExists(dir.Path("demo/T3/LLISTAT.TXT")));
    }
    seen.insert(c.status);
    if (!c.after.empty()) {
      EXPECT_EQ(QueryServer(cluster.conninfo(), c.after), "");
    }
  }
  // Every row of the tables was met.
  for (const auto& [status, exit_status] : zuldb_page.server) {
    EXPECT_TRUE(seen.count(status)) << "no cause for status " << status;
  }
}

}  // namespace
}  // namespace zul
