// Every refusal of the data server's told as what it is: a server that
// takes no connection now (93), one that accepts no writes (95), a
// privilege the role lacks (97), a table altered by a role that may alter
// it (98) and a statement the server refuses for a reason of its own (99),
// each with the server's words and, for a privilege, the role; never as
// damage, a missing file or a folder's permission.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "platform/record_manager/server/server_grant.h"
#include "tests/platform/record_manager/engine_fixture.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/server_role.h"
#include "tests/support/test_server.h"

namespace zul {
namespace {

using testing::Definition;
using testing::RecordFile;
using testing::ServerRole;
using testing::Storage;
using testing::TestServer;
using testing::U16;

std::string Small() { return Definition(8, {{{1, 2, rm::kFlagBinary}}}); }
std::string SmallRecord(uint16_t n) { return U16(n) + "......"; }

class ServerRefusalsTest : public ::testing::Test, public testing::EngineFixture {
 protected:
  ServerRefusalsTest() : EngineFixture(Storage::kServer) {}
  void SetUp() override {
    ZUL_REQUIRE_SERVER(server_);
    ASSERT_EQ(file_.Create("DADES\\FinquesH", Small()), 0);
    ASSERT_EQ(file_.Open("DADES\\FinquesH"), 0);
    ASSERT_EQ(file_.Insert(SmallRecord(7)), 0);
    file_.Close();
  }
};

// What the clerk does when the server refuses it.
enum class Step { kOpen, kRead, kInsert, kCreate };

TEST_F(ServerRefusalsTest, EachRefusalIsToldAsTheServersWithItsWordsAndTheRole) {
  const std::string schema = server_.schema();
  const struct {
    const char* what;
    std::string change;  // what the server's administrator did to the clerk
    Step step;
    int16_t status;
    std::string said;
  } cases[] = {
      {"its connection limit taken", "ALTER ROLE %r CONNECTION LIMIT 1", Step::kOpen,
       rm::kServerBusy, "too many connections for role"},
      {"a read-only role, an insert", "ALTER ROLE %r SET default_transaction_read_only = on",
       Step::kInsert, rm::kServerReadOnly, "cannot execute INSERT in a read-only transaction"},
      {"a read-only role, a new file", "ALTER ROLE %r SET default_transaction_read_only = on",
       Step::kCreate, rm::kServerReadOnly, "in a read-only transaction"},
      {"no privilege on the file's table", "REVOKE ALL ON \"dades/finquesh\" FROM %r", Step::kRead,
       rm::kServerPrivilege, "permission denied for table dades/finquesh"},
      {"no privilege on the catalog", "REVOKE ALL ON zul_files FROM %r", Step::kOpen,
       rm::kServerPrivilege, "permission denied for table zul_files"},
      {"a schema it may not use", "REVOKE USAGE ON SCHEMA " + schema + " FROM %r", Step::kOpen,
       rm::kServerPrivilege, "permission denied for schema " + schema},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRole clerk(server_);
    ASSERT_TRUE(clerk.made());
    ASSERT_FALSE(clerk.Change(c.change).starts_with("ERROR"));
    StorageSettings settings = Settings();
    settings.server = clerk.conninfo();
    // Another program of the clerk's, with the file open: its connection
    // is the one the limit allows.
    RecordManager first(env_, settings);
    RecordFile held(first);
    if (c.step == Step::kOpen && c.status == rm::kServerBusy) {
      ASSERT_EQ(held.Open("DADES\\FinquesH"), 0);
    }
    RecordManager manager(env_, settings);
    RecordFile file(manager);
    int16_t status = 0;
    if (c.step == Step::kCreate) {
      status = file.Create("DADES\\PropietH", Small());
    } else {
      status = file.Open("DADES\\FinquesH");
      if (c.step != Step::kOpen) {
        ASSERT_EQ(status, 0);
        std::string key, record;
        status = c.step == Step::kRead ? file.Op(rm::kGetFirst, 0, &key, &record)
                                       : file.Insert(SmallRecord(8));
      }
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(manager.ServerRefusal(), c.status);
    const std::string said = manager.ServerError();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // The words without the server's codes, nor an error's severity.
    EXPECT_EQ(said.find("ERROR:"), std::string::npos) << said;
    EXPECT_EQ(said.find("53300"), std::string::npos) << said;
    EXPECT_EQ(said.find("42501"), std::string::npos) << said;
    if (c.status == rm::kServerPrivilege) {
      EXPECT_EQ(manager.ServerRole(), clerk.name());
    }
  }
  // The owner's file is as it was: nothing the clerk was refused reached it.
  EXPECT_EQ(server_.Query("SELECT count(*) FROM \"dades/finquesh\""), "1");
  EXPECT_EQ(server_.Query("SELECT count(*) FROM zul_files WHERE name = 'dades/propieth'"), "0");
}

// A table of the office's, or the catalog, that a role which may alter it
// (every member logs in as the role that owns them) made answer otherwise
// than its records are: rows hidden by row security, changed by a trigger
// or a rule, added from another table, or read through a view. The open
// refuses it with what was found, as the server's refusal (98); the check
// says so too, never "no fault found", and nothing of it is damage.
TEST_F(ServerRefusalsTest, ATableAlteredOnTheServerIsRefusedAtOpenWithWhatWasFound) {
  const struct {
    const char* what;
    // %t: the file's table, %u a table beside it, %f a function, %n the
    // table's name as text.
    std::string change;
    std::string said;
  } cases[] = {
      {"row security and a policy hiding a row",
       "ALTER TABLE %t ENABLE ROW LEVEL SECURITY; ALTER TABLE %t FORCE ROW LEVEL SECURITY; "
       "CREATE POLICY p ON %t USING (current_setting('application_name') NOT LIKE '%/a/%' OR "
       "pos <> 1)",
       "row-level security is enabled on it; row-level security is forced on it; it has the "
       "policy p"},
      {"a policy alone", "CREATE POLICY p ON %t USING (pos <> 1)", "it has the policy p"},
      {"a trigger",
       "CREATE FUNCTION %f() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN NEW.data = "
       "NEW.data; RETURN NEW; END$$; CREATE TRIGGER \"touch\x1b[2J\" BEFORE INSERT ON %t FOR EACH "
       "ROW EXECUTE FUNCTION %f()",
       "it has the trigger \"touch\x1b[2J\""},
      {"a foreign key onto it", "CREATE TABLE %u (p bigint REFERENCES %t (pos))",
       "it has the triggers of the constraint"},
      {"a rule", "CREATE RULE r AS ON DELETE TO %t DO INSTEAD NOTHING", "it has the rule r"},
      {"a view in its place",
       "ALTER TABLE %t RENAME TO %u; CREATE VIEW %t AS SELECT * FROM %u WHERE pos <> 1",
       "it is a view, not a plain table"},
      {"a table inheriting from it", "CREATE TABLE %u () INHERITS (%t)", "are inherited into it"},
      {"a column added", "ALTER TABLE %t ADD COLUMN note text DEFAULT 'x'",
       "it has the column \"note\", which no data file's table has"},
      {"a default on its data", "ALTER TABLE %t ALTER COLUMN data SET DEFAULT '\\x00'",
       "the server computes its column \"data\""},
      // Last: the catalog's row security keeps every file from opening.
      {"the catalog's row security hiding the file's row",
       "ALTER TABLE zul_files ENABLE ROW LEVEL SECURITY; ALTER TABLE zul_files FORCE ROW LEVEL "
       "SECURITY; CREATE POLICY hide ON zul_files USING (name <> '%n')",
       "the catalog zul_files: row-level security is enabled on it; row-level security is "
       "forced on it; it has the policy hide"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "DADES\\R" + std::to_string(++n);
    const std::string name = "dades/r" + std::to_string(n);
    ASSERT_EQ(file_.Create(file, Small()), 0);
    ASSERT_EQ(file_.Open(file), 0);
    ASSERT_EQ(file_.Insert(SmallRecord(7)), 0);
    ASSERT_EQ(file_.Insert(SmallRecord(8)), 0);
    file_.Close();
    std::string change = c.change;
    const std::pair<std::string, std::string> marks[] = {{"%t", "\"" + name + "\""},
                                                         {"%u", "\"" + name + " beside\""},
                                                         {"%f", "f" + std::to_string(n)},
                                                         {"%n", name}};
    for (const auto& [mark, with] : marks) {
      for (size_t at = change.find(mark); at != std::string::npos; at = change.find(mark, at)) {
        change.replace(at, mark.size(), with);
        at += with.size();
      }
    }
    ASSERT_FALSE(server_.Query(change).starts_with("ERROR")) << change;
    RecordManager manager(env_, Settings());
    RecordFile opened(manager);
    EXPECT_EQ(opened.Open(file), rm::kServerTableAltered);
    EXPECT_EQ(manager.ServerRefusal(), rm::kServerTableAltered);
    EXPECT_NE(manager.ServerError().find(c.said), std::string::npos) << manager.ServerError();
    std::string report;
    EXPECT_EQ(manager.CheckFile(file, &report), rm::kServerTableAltered);
    EXPECT_EQ(report.find("no fault found"), std::string::npos) << report;
  }
}

// A read whose connection was lost takes the file back on a new one only
// as it was opened: a table given row security and a policy meanwhile is
// refused there with what was found, and the read answers so.
TEST_F(ServerRefusalsTest, ATableAlteredWhileItsConnectionWasLostIsRefusedAtTheReopen) {
  StorageSettings settings = Settings();
  settings.server += " application_name=altered";
  RecordManager manager(env_, settings);
  RecordFile file(manager);
  ASSERT_EQ(file.Open("DADES\\FinquesH"), 0);
  ASSERT_EQ(server_.Query("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                          "WHERE application_name = 'altered'"),
            "1");
  ASSERT_EQ(server_.Query("ALTER TABLE \"dades/finquesh\" ENABLE ROW LEVEL SECURITY; "
                          "CREATE POLICY p ON \"dades/finquesh\" USING (pos <> 1)"),
            "");
  std::string key, record;
  EXPECT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), rm::kServerTableAltered);
  EXPECT_EQ(manager.ServerRefusal(), rm::kServerTableAltered);
  EXPECT_EQ(manager.ServerError(),
            "its table \"dades/finquesh\": row-level security is enabled on it; it has the "
            "policy p");
}

// A statement the server refuses for a reason of its own (here a trigger
// added while the file is open, whose function raises an error) is the
// server's refusal, in its words as it said them (their controls are
// shown, never obeyed, where they reach a user): never damage.
TEST_F(ServerRefusalsTest, AnErrorTheServerRaisesIsItsRefusalInItsWordsNeverDamage) {
  ServerRole clerk(server_);
  ASSERT_TRUE(clerk.made());
  StorageSettings settings = Settings();
  settings.server = clerk.conninfo();
  RecordManager manager(env_, settings);
  RecordFile file(manager);
  ASSERT_EQ(file.Open("DADES\\FinquesH"), 0);
  ASSERT_EQ(server_.Query("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                          "RAISE EXCEPTION E'not for you\\x1b[2J'; END$$; "
                          "CREATE TRIGGER t BEFORE INSERT ON \"dades/finquesh\" FOR EACH ROW "
                          "EXECUTE FUNCTION refuse()"),
            "");
  EXPECT_EQ(file.Insert(SmallRecord(9)), rm::kServerRefused);
  EXPECT_EQ(manager.ServerRefusal(), rm::kServerRefused);
  EXPECT_EQ(manager.ServerError(), "not for you\x1b[2J");
  // The same raised as damage (a page's own code) is still the server's.
  ASSERT_EQ(server_.Query("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql "
                          "AS $$BEGIN RAISE EXCEPTION 'a page is broken' USING ERRCODE = 'XX001'; "
                          "END$$"),
            "");
  EXPECT_EQ(file.Insert(SmallRecord(9)), rm::kServerRefused);
  EXPECT_EQ(manager.ServerError(), "a page is broken");
}

// A policy put on a table while it is open (a table is judged when it is
// opened) never hides a record from its reads: row security is off on the
// storage's connections, so the table's owner reads past a policy forced
// on it, and another role's read is refused, told as the altered table.
TEST_F(ServerRefusalsTest, APolicyPutOnAnOpenTableNeverHidesARecord) {
  ServerRole clerk(server_);
  ASSERT_TRUE(clerk.made());
  for (const bool owner : {true, false}) {
    SCOPED_TRACE(owner ? "the table's owner" : "another role");
    StorageSettings settings = Settings();
    if (!owner) settings.server = clerk.conninfo();
    RecordManager manager(env_, settings);
    RecordFile file(manager);
    ASSERT_EQ(file.Open("DADES\\FinquesH"), 0);
    std::string key, first;
    ASSERT_EQ(file.Op(rm::kGetFirst, 0, &key, &first), 0);
    ASSERT_EQ(server_.Query("ALTER TABLE \"dades/finquesh\" ENABLE ROW LEVEL SECURITY, FORCE ROW "
                            "LEVEL SECURITY; CREATE POLICY p ON \"dades/finquesh\" USING (false)"),
              "");
    std::string record;
    if (owner) {
      EXPECT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), 0);
      EXPECT_EQ(record, first);
    } else {
      EXPECT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), rm::kServerTableAltered);
      EXPECT_EQ(manager.ServerRefusal(), rm::kServerTableAltered);
      EXPECT_EQ(manager.ServerError(),
                "its table \"dades/finquesh\": row-level security is enabled on it; row-level "
                "security is forced on it; it has the policy p");
    }
    ASSERT_EQ(server_.Query("DROP POLICY p ON \"dades/finquesh\"; ALTER TABLE \"dades/finquesh\" "
                            "DISABLE ROW LEVEL SECURITY, NO FORCE ROW LEVEL SECURITY"),
              "");
  }
}

// The server's reason for ending a session, sent while the program was not
// asking anything, is the reason the next call is told, in the server's
// words, and not only "the connection was closed".
TEST_F(ServerRefusalsTest, ASessionTheServerEndsBetweenCallsIsToldInTheServersWords) {
  StorageSettings settings = Settings();
  settings.server += " application_name=ended";
  // Not waited for: a read would take the file back on a new session.
  settings.server_limits.reconnect_millis = 0;
  RecordManager manager(env_, settings);
  RecordFile file(manager);
  ASSERT_EQ(file.Open("DADES\\FinquesH"), 0);
  ASSERT_EQ(server_.Query("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                          "WHERE application_name = 'ended'"),
            "1");
  std::string key, record;
  EXPECT_EQ(file.Op(rm::kGetFirst, 0, &key, &record), rm::kServerUnavailable);
  EXPECT_EQ(manager.ServerRefusal(), rm::kServerUnavailable);
  EXPECT_EQ(manager.ServerError(), "terminating connection due to administrator command");
}

TEST(ServerGrantTest, TheGrantIsForWhatTheServerRefused) {
  const struct {
    const char* words;
    const char* role;
    const char* table;
    const char* grant;
  } cases[] = {
      {"permission denied for table dades/finquesh", "nuri", "",
       "GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE \"dades/finquesh\" TO nuri"},
      {"permission denied for table zul_files", "nuri", "dades/finquesh",
       "GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE zul_files TO nuri"},
      {"permission denied for sequence dades/finquesh_pos_seq", "Nuri", "",
       "GRANT USAGE ON SEQUENCE \"dades/finquesh_pos_seq\" TO \"Nuri\""},
      {"permission denied for schema office", "nuri", "", "GRANT USAGE ON SCHEMA office TO nuri"},
      // Words in another language: the file's own table.
      {"permiso denegado a la tabla finquesh", "nuri", "dades/finquesh",
       "GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE \"dades/finquesh\" TO nuri"},
      {"permiso denegado a la tabla finquesh", "nuri", "", ""},
      {"permission denied for table x", "", "x", ""},
      // A name that would end the statement stays inside its quotes.
      {"permission denied for table a\"; DROP TABLE b; --", "nuri", "",
       "GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE \"a\"\"; DROP TABLE b; --\" TO nuri"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rm::ServerGrant(c.words, c.role, c.table), c.grant) << c.words;
}

}  // namespace
}  // namespace zul
