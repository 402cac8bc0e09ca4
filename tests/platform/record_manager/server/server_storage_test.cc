// What only the server storage does: which files live on the server and
// under which name, a catalog or table that is not as the suite made it, a
// server that refuses or goes away, and copies between the two storages.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/engine_fixture.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace zul {
namespace {

using testing::Definition;
using testing::RecordFile;
using testing::Storage;
using testing::TempDir;
using testing::TestServer;
using testing::U16;

TEST(ServerFileNameTest, FoldsSeparatorsCaseAndTheDataExtension) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"DADES\\FinquesH", "dades/finquesh"},
      {"dades/finquesh.dat", "dades/finquesh"},
      {"DADES\\FINQUESH.DAT", "dades/finquesh"},
      {".\\DADES\\\\FinquesH.Dat", "dades/finquesh"},
      {"DADES\\Notes.txt", "dades/notes.txt"},
      {"", ""},
      {"DADES\\", ""},
      {"DADES\\Fin\"quesH", ""},   // no quote can reach an identifier
      {"DADES\\Finques\x85", ""},  // code page 850 letters are not ASCII
      {"DADES\\Fin\nquesH", ""},
      {"A123456789B123456789C123456789D123456789E123456789F123456789G1234", ""},  // 64 bytes
      {"A123456789B123456789C123456789D123456789E123456789F123456789G12",
       "a123456789b123456789c123456789d123456789e123456789f123456789g12"},
  };
  for (const auto& c : cases) EXPECT_EQ(rm::ServerFileName(c.path), c.name) << c.path;
}

std::string Small() { return Definition(8, {{{1, 2, rm::kFlagBinary}}}); }
std::string SmallRecord(uint16_t n) { return U16(n) + "......"; }

// A program whose terminal's work folder is T3, inside the installation.
class ServerStorageTest : public ::testing::Test, public testing::EngineFixture {
 protected:
  ServerStorageTest() : EngineFixture(Storage::kServer, "T3") {}
  void SetUp() override { ZUL_REQUIRE_SERVER(server_); }
};

TEST_F(ServerStorageTest, FilesUnderTheRootLiveOnTheServerAndTheWorkFolderStaysLocal) {
  ASSERT_EQ(file_.Create("DADES\\FinquesH", Small()), 0);
  EXPECT_EQ(server_.Query("SELECT count(*) FROM zul_files WHERE name = 'dades/finquesh'"), "1");
  EXPECT_EQ(file_.Create("dades/finquesh.dat", Small()), rm::kFileExists)
      << "one file, two spellings";
  ASSERT_EQ(file_.Open("Dades/FINQUESH.dat"), 0);
  ASSERT_EQ(file_.Insert(SmallRecord(7)), 0);
  EXPECT_EQ(server_.Query("SELECT count(*) FROM \"dades/finquesh\""), "1");
  EXPECT_FALSE(testing::FileExists(dir_.Path("DADES")));

  RecordFile work(manager_);
  ASSERT_EQ(work.Create("T3\\Mivel.dat", Small()), 0);
  EXPECT_TRUE(testing::FileExists(dir_.Path("T3/Mivel.dat"))) << "the terminal's own file";
  TempDir elsewhere;
  ASSERT_EQ(work.Create(elsewhere.Path("OUT.DAT"), Small()), 0);
  EXPECT_TRUE(testing::FileExists(elsewhere.Path("OUT.DAT"))) << "beyond the root";
  EXPECT_EQ(server_.Query("SELECT count(*) FROM zul_files"), "1");

  RecordFile named(manager_);
  ASSERT_EQ(named.Open("server:DADES\\FinquesH"), 0) << "the tools' way of naming it";
  std::string key = U16(7), record;
  EXPECT_EQ(named.Op(rm::kGetEqual, 0, &key, &record), 0);
  EXPECT_EQ(named.Open("server:bad\"name"), rm::kInvalidFileName);
}

// A login the server refuses a file's table (no privilege on it) is
// answered as the server's refusal of the role (97), never as a local
// file's permission: the file is sound, and no administrator is sent to
// repair it, nor to a folder.
TEST_F(ServerStorageTest, ARoleWithoutPrivilegeOnAFilesTableIsTheServersRefusal) {
  ASSERT_EQ(file_.Create("DADES\\FinquesH", Small()), 0);
  const std::string role = server_.schema() + "_clerk";
  const std::string schema = server_.schema();
  server_.Query("DROP ROLE IF EXISTS " + role);
  // It logs in as the tests' roles do: with their password, in the schema.
  ASSERT_FALSE(server_
                   .Query("DO $$ BEGIN EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', '" +
                          role +
                          "', (SELECT rolpassword FROM pg_authid WHERE rolname = "
                          "current_user)); END $$; ALTER ROLE " +
                          role + " SET search_path = " + schema)
                   .starts_with("ERROR"));
  // A role is the whole cluster's: it goes, whatever happens below.
  struct Dropped {
    const TestServer& server;
    const std::string& role;
    ~Dropped() { server.Query("DROP OWNED BY " + role + "; DROP ROLE " + role); }
  } dropped{server_, role};
  ASSERT_FALSE(server_
                   .Query("GRANT USAGE ON SCHEMA " + schema + " TO " + role + "; GRANT " + role +
                          " TO CURRENT_USER")
                   .starts_with("ERROR"));
  // The catalog it may read, the file's own table not.
  server_.Query("GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role +
                "; REVOKE ALL ON \"dades/finquesh\" FROM " + role);
  StorageSettings settings = Settings();
  settings.server += " user=" + role;
  {
    RecordManager clerk(env_, settings);
    RecordFile file(clerk);
    // Opening reads the catalog only; the table refuses the first call.
    ASSERT_EQ(file.Open("DADES\\FinquesH"), 0);
    EXPECT_EQ(file.Insert(SmallRecord(7)), rm::kServerPrivilege);
    std::string key, record;
    EXPECT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), rm::kServerPrivilege);
    EXPECT_EQ(clerk.ServerRole(), role);
  }
}

TEST_F(ServerStorageTest, ACatalogOrTableNotAsTheSuiteMadeItIsRefusedAndLeftAlone) {
  for (const char* name : {"BADDEF", "FORMAT", "NOTABLE", "NOKEY", "TYPE", "GOOD"})
    ASSERT_EQ(file_.Create(name, Small()), 0) << name;
  server_.Query("UPDATE zul_files SET definition = '\\x0100' WHERE name = 'baddef'");
  server_.Query("UPDATE zul_files SET format = 7 WHERE name = 'format'");
  server_.Query("DROP TABLE notable");
  server_.Query("ALTER TABLE nokey DROP COLUMN k0");
  server_.Query("ALTER TABLE type ALTER COLUMN data TYPE text");
  server_.Query("CREATE TABLE theirs (x integer)");
  const struct {
    const char* name;
    int16_t status;
  } cases[] = {{"BADDEF", rm::kIoError},
               {"FORMAT", rm::kNotADataFile},
               {"NOTABLE", rm::kNotADataFile},
               {"NOKEY", rm::kNotADataFile},
               {"TYPE", rm::kNotADataFile},
               {"MISSING", rm::kFileNotFound},
               // Another program's table: no data file, as a local file
               // that is none; never told as missing, to be made there.
               {"THEIRS", rm::kNotADataFile},
               {"GOOD", rm::kOk}};
  for (const auto& c : cases) {
    RecordFile file(manager_);
    EXPECT_EQ(file.Open(c.name), c.status) << c.name;
  }
  // A table the catalog does not know is another program's: never replaced.
  EXPECT_EQ(file_.Create("THEIRS", Small()), rm::kNotADataFile);
  EXPECT_EQ(server_.Query("SELECT count(*) FROM pg_attribute WHERE attrelid = 'theirs'::regclass "
                          "AND attname = 'x'"),
            "1");
}

// A login the server refuses is told apart from a server that cannot be
// reached: waiting for the server mends only the second. Either way the
// server's words are kept, as libpq gives them to its own programs.
TEST_F(ServerStorageTest, ALoginTheServerRefusesAnswers92AndAServerOutOfReach91) {
  // A password file whose every line has a wrong password.
  testing::WriteFileBytes(dir_.Path("wrong.pgpass"), "*:*:*:*:not-the-password\n");
  ::chmod(dir_.Path("wrong.pgpass").c_str(), 0600);
  testing::WriteFileBytes(dir_.Path("empty.pgpass"), "");
  ::chmod(dir_.Path("empty.pgpass").c_str(), 0600);
  // The password file is the user's: the environment names it.
  const char* shared_passfile = std::getenv("PGPASSFILE");
  const std::string passfile = shared_passfile == nullptr ? "" : shared_passfile;
  const struct {
    const char* what;
    std::string conninfo;
    std::string passfile;
    int16_t status;
    std::string said;
  } cases[] = {
      {"a role the server does not have", server_.conninfo() + " user=nobody_here", passfile,
       rm::kServerLoginRefused, "FATAL:  password authentication failed for user \"nobody_here\""},
      {"no password file", server_.conninfo(), dir_.Path("empty.pgpass"), rm::kServerLoginRefused,
       "fe_sendauth: no password supplied"},
      {"a wrong password", server_.conninfo(), dir_.Path("wrong.pgpass"), rm::kServerLoginRefused,
       "FATAL:  password authentication failed for user \"" + server_.schema() + "\""},
      {"a database the server does not have", server_.conninfo() + " dbname=no_such_base", passfile,
       rm::kServerLoginRefused, "FATAL:  database \"no_such_base\" does not exist"},
      {"nothing listening", "host=127.0.0.1 port=1 dbname=zul", passfile, rm::kServerUnavailable,
       "127.0.0.1"},
      {"not a connection string", "host=127.0.0.1 port='1", passfile, rm::kServerSettingUnusable,
       "quote of \"port\" open"},
  };
  for (const auto& c : cases) {
    ::setenv("PGPASSFILE", c.passfile.c_str(), 1);
    StorageSettings settings;
    settings.server = c.conninfo;
    settings.root = dir_.path();
    RecordManager manager(env_, settings);
    RecordFile file(manager);
    EXPECT_EQ(file.Create("PEOPLE", Small()), c.status) << c.what;
    EXPECT_EQ(file.Open("PEOPLE"), c.status) << c.what;
    const std::string said = manager.ServerError();
    EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    // The server's codes and the place in its source are not for users.
    EXPECT_EQ(said.find("LOCATION"), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(said.find("28P01"), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(said.find("3D000"), std::string::npos) << c.what << ": " << said;
  }
  ::setenv("PGPASSFILE", passfile.c_str(), 1);
  // A server file with no server named.
  RecordManager local(env_);
  RecordFile file(local);
  EXPECT_EQ(file.Open("server:PEOPLE"), rm::kServerSettingUnusable);
}

TEST_F(ServerStorageTest, ALostConnectionAnswers91FromThenOnAndItsLocksAreGone) {
  ASSERT_EQ(file_.Create("PEOPLE", Small()), 0);
  ASSERT_EQ(file_.Open("PEOPLE"), 0);
  for (uint16_t n = 1; n <= 3; ++n) ASSERT_EQ(file_.Insert(SmallRecord(n)), 0);
  std::string key = U16(2), record;
  ASSERT_EQ(file_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), 0);
  // The server ends the session, as a restart or a network cut would.
  ASSERT_EQ(server_.Query("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                          "WHERE application_name = '" +
                          server_.schema() + "' AND pid <> pg_backend_pid()"),
            "1");
  key = U16(3);
  EXPECT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), rm::kServerUnavailable);
  EXPECT_EQ(file_.Insert(SmallRecord(9)), rm::kServerUnavailable);
  EXPECT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), rm::kServerUnavailable)
      << "never silently on another connection without its locks";
  EXPECT_EQ(file_.Close(), rm::kServerUnavailable) << "its close too";

  RecordManager other_program(env_, server_.Settings(Storage::kServer, dir_.path()));
  RecordFile other(other_program);
  ASSERT_EQ(other.Open("PEOPLE"), 0);
  key = U16(2);
  EXPECT_EQ(other.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), 0);
  EXPECT_EQ(other.Op(rm::kGetLast, 0, &key, &record), 0);
  EXPECT_EQ(record, SmallRecord(3)) << "nothing of the refused insert";
}

TEST_F(ServerStorageTest, AKeyStoredUnlikeItsRecordIsDamageThatCheckFindsAndRepairMends) {
  ASSERT_EQ(file_.Create("PEOPLE", Small()), 0);
  ASSERT_EQ(file_.Open("PEOPLE"), 0);
  for (uint16_t n = 1; n <= 5; ++n) ASSERT_EQ(file_.Insert(SmallRecord(n)), 0);
  ASSERT_EQ(file_.Close(), 0);
  // Record 5's key stored as if it were 0: first in the index.
  server_.Query("UPDATE people SET k0 = '\\x0000' WHERE pos = 5");
  server_.Query("DROP INDEX people_k0_idx");
  ASSERT_EQ(file_.Open("PEOPLE"), 0);
  std::string key, record;
  EXPECT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), rm::kIoError);
  ASSERT_EQ(file_.Close(), 0);

  std::string report;
  EXPECT_EQ(manager_.CheckFile("PEOPLE", &report), rm::kIoError);
  EXPECT_NE(report.find("record at position 5: key 0"), std::string::npos) << report;
  EXPECT_NE(report.find("key 0 has no valid unique index"), std::string::npos) << report;
  report.clear();
  ASSERT_EQ(manager_.RepairFile("PEOPLE", &report), 0) << report;
  report.clear();
  EXPECT_EQ(manager_.CheckFile("PEOPLE", &report), 0) << report;
  ASSERT_EQ(file_.Open("PEOPLE"), 0);
  std::vector<std::string> walk;
  for (int16_t op = rm::kGetFirst; file_.Op(op, 0, &key, &record) == 0; op = rm::kGetNext)
    walk.push_back(record);
  EXPECT_EQ(walk, (std::vector<std::string>{SmallRecord(1), SmallRecord(2), SmallRecord(3),
                                            SmallRecord(4), SmallRecord(5)}));
}

TEST_F(ServerStorageTest, ACopyBetweenStoragesKeepsRecordsPositionsAndTheCounterAllOrNothing) {
  // A local file with a gap: positions 1, 2, 4 left, 5 the counter.
  TempDir local_dir;
  const std::string local = local_dir.Path("PEOPLE.DAT");
  RecordFile source(manager_);
  ASSERT_EQ(source.Create(local, Small()), 0);
  ASSERT_EQ(source.Open(local), 0);
  for (uint16_t n = 1; n <= 5; ++n) ASSERT_EQ(source.Insert(SmallRecord(n)), 0);
  std::string key = U16(3), record;
  ASSERT_EQ(source.Op(rm::kGetEqual, 0, &key, &record), 0);
  ASSERT_EQ(source.Simple(rm::kDelete), 0);
  key = U16(5);
  ASSERT_EQ(source.Op(rm::kGetEqual, 0, &key, &record), 0);
  ASSERT_EQ(source.Simple(rm::kDelete), 0);
  int64_t copied = 0;
  EXPECT_EQ(manager_.CopyFile(local, "server:DADES\\People", &copied), rm::kFileLocked)
      << "a file in use is not copied";
  ASSERT_EQ(source.Close(), 0);

  ASSERT_EQ(manager_.CopyFile(local, "server:DADES\\People", &copied), 0);
  EXPECT_EQ(copied, 3);
  EXPECT_EQ(manager_.CopyFile(local, "server:DADES\\People", &copied), rm::kFileExists);
  RecordFile copy(manager_);
  ASSERT_EQ(copy.Open("DADES\\People"), 0);
  for (const auto& [number, pos] :
       std::vector<std::pair<uint16_t, uint32_t>>{{1, 1}, {2, 2}, {4, 4}}) {
    std::string position = testing::U32(pos), direct;
    key = U16(0);
    ASSERT_EQ(copy.Op(rm::kGetDirect, 0, &key, &position), 0) << pos;
    EXPECT_EQ(position, SmallRecord(number));
  }
  ASSERT_EQ(copy.Insert(SmallRecord(6)), 0);
  std::string position;
  ASSERT_EQ(copy.Op(rm::kGetPosition, 0, &key, &position), 0);
  EXPECT_EQ(position, testing::U32(6)) << "positions 3 and 5 are never given again";
  ASSERT_EQ(copy.Close(), 0);

  // And back: the same records at the same positions.
  const std::string back = local_dir.Path("BACK.DAT");
  ASSERT_EQ(manager_.CopyFile("server:dades/people.dat", back, &copied), 0);
  EXPECT_EQ(copied, 4);
  RecordFile returned(manager_);
  ASSERT_EQ(returned.Open(back), 0);
  ASSERT_EQ(returned.Insert(SmallRecord(7)), 0);
  ASSERT_EQ(returned.Op(rm::kGetPosition, 0, &key, &position), 0);
  EXPECT_EQ(position, testing::U32(7));

  // A damaged record stops the copy and nothing of it is made.
  ASSERT_EQ(returned.Close(), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(back.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "UPDATE records SET data = x'01' WHERE pos = 4", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(manager_.CopyFile(back, "server:damaged", &copied), rm::kIoError);
  EXPECT_EQ(server_.Query("SELECT count(*) FROM zul_files WHERE name = 'damaged'"), "0");
  EXPECT_EQ(server_.Query("SELECT to_regclass('damaged') IS NULL"), "t");
}

}  // namespace
}  // namespace zul
