// Record operations through the open-file table: key lookups with fitted
// values, key ranges both ways, skips, positions, inserts and deletes with
// their log, lock modes and the wait for a record locked elsewhere.
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/insert_log.h"
#include "db/messages.h"
#include "tests/db/record_fixture.h"
#include "tests/support/server_role.h"

namespace zul {
namespace {

using testing::Definition;
using testing::ReadFileBytes;
using testing::RecordFile;
using testing::RecordFixture;
using testing::Storage;
using testing::U16;

// Records of 20 bytes: a 10-byte name (key 0, unique), a 2-byte number
// (key 1, binary, duplicates allowed), 8 bytes of payload.
std::string Names() {
  // Key positions count from 1: key 0 covers bytes 1 to 10 (the name) and key 1 bytes 11 and 12
  // (the number), as NameRecord lays them out.
  return Definition(20, {{{1, 10, 0}}, {{11, 2, rm::kFlagBinary | rm::kFlagDuplicates}}});
}

// Pads the name with zero bytes to 10, or cuts it there, then adds the number and the 8-byte
// payload: NameRecord("AB", 1) is "AB", 8 zero bytes, U16(1), "payload.", 20 bytes in all.
std::string NameRecord(const std::string& name, uint16_t number) {
  std::string r = name;
  r.resize(10, '\0');
  r += U16(number) + "payload.";
  return r;
}

// Each test starts with an empty NAMES open as file id 146 into record_; the tests read that
// file's entry of the open-file table as table_.slots[40].
class RecordOperationsTest : public RecordFixture {
 protected:
  RecordOperationsTest() : record_(20, '\0') {
    DataFile("NAMES", Names());
    Open(146, "NAMES", &record_);
  }

  // Fills the bound record variable in place: it must keep its buffer.
  void Put(const std::string& bytes) { std::copy(bytes.begin(), bytes.end(), record_.begin()); }

  void Insert(const std::string& name, uint16_t number) {
    Put(NameRecord(name, number));
    int16_t status = -1;
    access_.InsertRecord(146, &status);
    ASSERT_EQ(status, 0) << name;
  }

  // The name as the record variable now holds it: the bytes before its first zero.
  std::string Name() const { return record_.substr(0, record_.find('\0')); }

  // The names a range walk reads, and the status that ended it.
  std::vector<std::string> Range(int16_t key, const std::string& from, const std::string& to,
                                 int16_t* last = nullptr) {
    // The walk reads until any non-zero status; `last` receives it, normally db::kEndOfRange but
    // an error such as rm::kIoError when a read fails.
    int16_t status = 0;
    access_.SetKeyRange(146, key, from, to, &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> names;
    while ((status = access_.ReadNextInRange(146)) == 0) names.push_back(Name());
    if (last != nullptr) *last = status;
    return names;
  }

  std::string record_;
};

INSTANTIATE_TEST_SUITE_P(Storages, RecordOperationsTest,
                         ::testing::Values(Storage::kLocal, Storage::kServer),
                         testing::StorageName);

TEST_P(RecordOperationsTest, FindByKeyFitsTheValueToTheKey) {
  Insert("AB", 1);
  Insert("ABC", 2);
  Insert("AC", 3);
  // The last argument picks the match: 0 the key itself, 1 the next key above, -1 the nearest
  // below; "AB" with 0 must not match "ABC", since the value is padded to the key's 10 bytes.
  EXPECT_EQ(access_.FindByKey(146, 0, "AB", 0), 0);
  EXPECT_EQ(Name(), "AB") << "\"AB\" padded with zero bytes matches only \"AB\" itself";
  EXPECT_EQ(table_.slots[40].key_value, std::string("AB") + std::string(8, '\0'));
  EXPECT_EQ(access_.FindByKey(146, 0, "AA", 0), rm::kKeyNotFound);
  EXPECT_EQ(Name(), "AB") << "a failed read leaves the record variable as it was";
  EXPECT_EQ(access_.FindByKey(146, 0, "ABD", 1), 0);
  EXPECT_EQ(Name(), "AC");
  // The 14-byte value is cut to 10 bytes, "ABZZZZZZZZ"; the nearest key below it is "ABC", as "AC"
  // lies above.
  EXPECT_EQ(access_.FindByKey(146, 0, "ABZZZZZZZZZZZZ", -1), 0);  // cut to 10 bytes
  EXPECT_EQ(Name(), "ABC");
  int16_t status = -1;
  // On key 1 the value is the 2-byte number: U16(3) finds AC; key 2 is not defined and answers
  // db::kNoSuchKey, and an unopened file id answers db::kFileIdNotOpen.
  access_.FindByKeyStatus(146, 1, U16(3), 0, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Name(), "AC");
  access_.FindByKeyStatus(146, 2, "AB", 0, &status);
  EXPECT_EQ(status, db::kNoSuchKey);
  EXPECT_EQ(access_.FindByKey(147, 0, "AB", 0), db::kFileIdNotOpen);
}

TEST_P(RecordOperationsTest, RangesWalkUpOrDownAndEndWith9BeyondTheToValue) {
  // Inserted out of order, so the walks show the order of key 0, not of insertion.
  for (const char* name : {"BERTA", "ANNA", "DAVID", "CARLES", "ELNA", "CESC"}) Insert(name, 1);
  EXPECT_EQ(Range(0, "", ""),
            (std::vector<std::string>{"ANNA", "BERTA", "CARLES", "CESC", "DAVID", "ELNA"}));
  EXPECT_EQ(Range(0, "C", ""), (std::vector<std::string>{"CARLES", "CESC", "DAVID", "ELNA"}))
      << "an empty to value runs to the end";
  int16_t last = 0;
  EXPECT_EQ(Range(0, "B", "CARLES", &last), (std::vector<std::string>{"BERTA", "CARLES"}));
  EXPECT_EQ(last, db::kEndOfRange) << "CESC was read, lies beyond the range, and answers 9";
  // A range that ends clears its key number and both ends in the slot, so the next ReadNextInRange
  // has no range and answers 9 again.
  EXPECT_EQ(table_.slots[40].key_number, 0);
  EXPECT_TRUE(table_.slots[40].range_low.empty() && table_.slots[40].range_high.empty());
  EXPECT_EQ(access_.ReadNextInRange(146), db::kEndOfRange) << "the range is gone";
  // From high to low: walked backwards, both ends included even when the
  // values are shorter than the key.
  EXPECT_EQ(Range(0, "DAVID", "BERTA", &last),
            (std::vector<std::string>{"DAVID", "CESC", "CARLES", "BERTA"}));
  EXPECT_EQ(last, db::kEndOfRange);
  EXPECT_EQ(Range(0, "D", "C"), (std::vector<std::string>{"DAVID", "CESC", "CARLES"}));
  // Walking down, a short end takes every key that begins with it: "CE" includes CESC at the top
  // and "B" includes BERTA at the bottom.
  EXPECT_EQ(Range(0, "CE", "B"), (std::vector<std::string>{"CESC", "CARLES", "BERTA"}));
  EXPECT_TRUE(Range(0, "F", "").empty());
  // A binary key walks in numeric order, duplicates in insertion order.
  Insert("N300", 300);
  Insert("N2", 2);
  Insert("N256", 256);
  Insert("N2b", 2);
  EXPECT_EQ(Range(1, U16(2), U16(299)), (std::vector<std::string>{"N2", "N2b", "N256"}));
  int16_t status = 0;
  // Key 5 is not defined and file id 99 is not open.
  access_.SetKeyRange(146, 5, "", "", &status);
  EXPECT_EQ(status, db::kNoSuchKey);
  access_.SetKeyRange(99, 0, "", "", &status);
  EXPECT_EQ(status, db::kFileIdNotOpen);
}

TEST_P(RecordOperationsTest, EmptyingAFileByDeletingAlongARange) {
  for (const char* name : {"A", "B", "C", "D"}) Insert(name, 1);
  int16_t status = 0;
  access_.SetKeyRange(146, 0, "", "", &status);
  int deleted = 0;
  // Deleting the record just read does not end the walk: all four records go, and the file is then
  // empty, so a search for the next key above "" answers kEndOfFile.
  while (access_.ReadNextInRange(146) == 0) {
    access_.DeleteRecord(146, &status);
    ASSERT_EQ(status, 0);
    ++deleted;
  }
  EXPECT_EQ(deleted, 4);
  EXPECT_EQ(access_.FindByKey(146, 0, "", 1), rm::kEndOfFile);
  // With no record read, the delete answers kNoCurrentRecord and leaves the slot's key value all
  // zero.
  access_.DeleteRecord(146, &status);
  EXPECT_EQ(status, rm::kNoCurrentRecord);
  EXPECT_EQ(table_.slots[40].key_value, std::string(10, '\0'))
      << "a failed delete zeroes the key value";
}

TEST_P(RecordOperationsTest, SkipRecordsMovesAlongTheCurrentKeyAndPositionsReadBack) {
  for (const char* name : {"A", "B", "C", "D", "E"}) Insert(name, 1);
  ASSERT_EQ(access_.FindByKey(146, 0, "A", 0), 0);
  int16_t status = -1;
  // A skip of 0 rereads the current record; 3 from A reaches D, -2 from D reaches B, and 9 from B
  // runs past E.
  access_.SkipRecords(146, 0, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Name(), "A");
  access_.SkipRecords(146, 3, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Name(), "D");
  EXPECT_EQ(table_.slots[40].key_value, std::string("D") + std::string(9, '\0'));
  access_.SkipRecords(146, -2, &status);
  EXPECT_EQ(Name(), "B");
  access_.SkipRecords(146, 9, &status);
  EXPECT_EQ(status, rm::kEndOfFile);
  EXPECT_EQ(Name(), "B") << "only the last step reaches the record variable";

  ASSERT_EQ(access_.FindByKey(146, 0, "C", 0), 0);
  // Position 0 asks for the current record's position; a non-zero one reads the record there and
  // makes it current, so its key value is stored and the next skip starts from it.
  const int32_t position = access_.RecordPosition(146, 0);
  EXPECT_GT(position, 0);
  ASSERT_EQ(access_.FindByKey(146, 0, "E", 0), 0);
  EXPECT_EQ(access_.RecordPosition(146, position), 0);
  EXPECT_EQ(Name(), "C");
  EXPECT_EQ(table_.slots[40].key_value, std::string("C") + std::string(9, '\0'));
  access_.SkipRecords(146, 1, &status);
  EXPECT_EQ(Name(), "D") << "the record read by position is the current one";
  // A position no record has answers kInvalidPosition; an unopened file id answers 0.
  EXPECT_EQ(access_.RecordPosition(146, 999999), rm::kInvalidPosition);
  EXPECT_EQ(access_.RecordPosition(147, 0), 0);
}

// A work file's insert lines wait, and reach db.log in the order of the
// calls, before any later line and before the program waits or closes its
// files.
TEST_P(RecordOperationsTest, AWorkFilesInsertLinesReachTheLogInOrderBeforeAWaitOrTheClose) {
  std::string work_definition = Names();
  // Byte 10 of the definition marks the file as a work file; only its dictionary entry is written,
  // since the record layer makes a work file itself when it opens it.
  work_definition[10] = static_cast<char>(rm::kFileWork);
  Dictionary("WORK", work_definition);
  std::string work(20, '\0');
  Open(148, "WORK", &work);
  // ReadFileBytes answers "<missing>" while db.log does not exist.
  const auto log = [&] { return ReadFileBytes(dir_.Path("db.log")); };
  auto insert_work = [&](const std::string& name) {
    const std::string bytes = NameRecord(name, 1);
    std::copy(bytes.begin(), bytes.end(), work.begin());
    int16_t status = -1;
    access_.InsertRecord(148, &status);
    return status;
  };
  // The second insert of "A" answers kDuplicateKey; both lines are held, then written ahead of
  // NAMES's own line, with 0 for the stored record and 5 for the duplicate.
  ASSERT_EQ(insert_work("A"), 0);
  EXPECT_EQ(insert_work("A"), rm::kDuplicateKey);
  EXPECT_EQ(log(), "<missing>") << "the work file's lines wait";
  Insert("N", 1);
  std::string expected =
      InsertLogLine(148, 2, 0) + InsertLogLine(148, 2, 5) + InsertLogLine(146, 2, 0);
  EXPECT_EQ(log(), expected);
  ASSERT_EQ(insert_work("B"), 0);
  // EndReads counts as a wait: the held line of "B" is written before it.
  access_.EndReads();
  expected += InsertLogLine(148, 2, 0);
  EXPECT_EQ(log(), expected) << "written before a wait";
  ASSERT_EQ(insert_work("C"), 0);
  int16_t status = -1;
  // Closing all files writes the held line of "C".
  access_.CloseAllDataFiles(&status);
  expected += InsertLogLine(148, 2, 0);
  EXPECT_EQ(log(), expected) << "written when the files close";
}

TEST_P(RecordOperationsTest, EveryInsertIsLoggedAndAFailedOneZeroesTheKeyValue) {
  Insert("A", 1);
  Put(NameRecord("A", 2));
  int16_t status = 0;
  // The duplicate "A" answers kDuplicateKey and zeroes the slot's 10-byte key value; file id 147
  // is not open, yet its insert is logged too, with 3.
  access_.InsertRecord(146, &status);
  EXPECT_EQ(status, rm::kDuplicateKey);
  EXPECT_EQ(table_.slots[40].key_value, std::string(10, '\0'));
  access_.InsertRecord(147, &status);
  EXPECT_EQ(status, db::kFileIdNotOpen);
  EXPECT_EQ(ReadFileBytes(dir_.Path("db.log")),
            InsertLogLine(146, 2, 0) + InsertLogLine(146, 2, 5) + InsertLogLine(147, 2, 3));

  // Another program appends meanwhile; a new working directory has its own log.
  AppendInsertLog(env_, 511, 2, 0);
  access_.InsertRecord(147, &status);
  ::mkdir(dir_.Path("T").c_str(), 0777);
  // The log lives in the working directory, so after the change the next line reaches T/db.log and
  // the first log gets nothing more.
  ASSERT_TRUE(env_.ChangeDirectory("T"));
  access_.InsertRecord(147, &status);
  EXPECT_EQ(ReadFileBytes(dir_.Path("db.log")),
            InsertLogLine(146, 2, 0) + InsertLogLine(146, 2, 5) + InsertLogLine(147, 2, 3) +
                InsertLogLine(511, 2, 0) + InsertLogLine(147, 2, 3));
  EXPECT_EQ(ReadFileBytes(dir_.Path("T/db.log")), InsertLogLine(147, 2, 3));
}

TEST_P(RecordOperationsTest, ARecordVariableShorterThanTheRecordReceivesOnlyWhatFits) {
  Insert("LONGNAME", 7);
  std::string small(6, '#');
  // The same NAMES opened a second time, as file id 200, into a 6-byte variable: a read fills its
  // 6 bytes, "LONGNA", and leaves its size alone.
  Open(200, "NAMES", &small);
  EXPECT_EQ(access_.FindByKey(200, 0, "LONGNAME", 0), 0);
  EXPECT_EQ(small, "LONGNA");
}

TEST_P(RecordOperationsTest, KeyCollatingFormFollowsTheCurrentKey) {
  Insert("A", 1);
  int16_t status = 0;
  // Before any read the pending range's key 1 decides the form; after a read the key of that read
  // does.
  access_.SetKeyRange(146, 1, "", "", &status);  // pending: the range's key counts
  EXPECT_EQ(access_.KeyCollatingForm(U16(1), 146), std::string("\x00\x01", 2));
  EXPECT_EQ(access_.FindByKey(146, 1, U16(1), 0), 0);
  EXPECT_EQ(access_.KeyCollatingForm(U16(1), 146), std::string("\x00\x01", 2));
  // Key 1 is binary: 256 becomes "\x01\x00" and 1 "\x00\x01", high byte first, so comparing bytes
  // follows the numbers; key 0 keeps the value as given, and an unopened file id gets it back
  // unchanged and has no current key.
  EXPECT_EQ(access_.KeyCollatingForm(U16(256), 146), std::string("\x01\x00", 2));
  EXPECT_EQ(access_.CurrentKeyCollating(146), std::string("\x00\x01", 2));
  EXPECT_EQ(access_.FindByKey(146, 0, "A", 0), 0);
  EXPECT_EQ(access_.KeyCollatingForm("xy", 146), "xy");
  EXPECT_EQ(access_.KeyCollatingForm(U16(1), 147), U16(1));
  EXPECT_EQ(access_.CurrentKeyCollating(147), "");
}

TEST_P(RecordOperationsTest, ADamagedFileIsShownWithItsNameAndTheCallerGetsTheStatus) {
  Insert("ANNA", 1);
  Insert("BIEL", 2);
  Insert("CESC", 3);
  access_.EndReads();
  // Cuts record 3 (CESC) to 5 bytes, on the local database or in the server's schema.
  Damage("NAMES.dat", "UPDATE records SET data = substr(data, 1, 5) WHERE pos = 3",
         "UPDATE names SET data = substring(data from 1 for 5) WHERE pos = 3");
  int16_t last = 0;
  EXPECT_EQ(Range(0, "", "", &last), (std::vector<std::string>{"ANNA", "BIEL"}));
  // The walk reads ANNA and BIEL, then stops on CESC with kIoError; the user sees one message on
  // row 12 naming the file with status 2, a beep, type-ahead discarded, and a key awaited before
  // the window closes.
  EXPECT_EQ(last, rm::kIoError);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{
                           "ShowMessage 12 NO ES POT ACCEDIR AL FITXER " + Shown("NAMES") + " (2)",
                           "Beep", "DiscardTypeAhead", "WaitForKey", "PopWindow"}));
}

// A write this user may not make (the data file is another user's, only
// readable to the rest) is told with the file's name and the permission
// status, as a damaged file is: never passed over in silence.
TEST_P(RecordOperationsTest, AWriteThisUserMayNotMakeIsShownWithItsNameAndStatus) {
  if (OnServer()) GTEST_SKIP() << "file permissions are a local file's";
  // Root is needed to run the write as user and group 65534, other than the owner of the data
  // file.
  if (::geteuid() != 0) GTEST_SKIP() << "runs as another user: root only";
  Insert("ANNA", 1);
  access_.EndReads();
  // Everything but the data file itself may be written by anyone.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  for (const char* companion : {"NAMES.dat-lck", "NAMES.dat-wal", "NAMES.dat-shm"}) {
    ::chmod(dir_.Path(companion).c_str(), 0666);  // each one there
  }
  ASSERT_EQ(::chmod(dir_.Path("NAMES.dat").c_str(), 0644), 0);
  // The write runs in a child process under another user, with its own record manager, user
  // interface, table and record layer; its exit code reports back: 2 if it could not change user,
  // 3 if the open failed, 1 if the status or the message differ.
  const pid_t child = ::fork();
  if (child == 0) {
    // Groups and group are dropped before the user: once the user is no longer root, they can no
    // longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(2);
    }
    RecordManager manager(env_, Settings());
    testing::RecordingUi ui;
    OpenFileTable table;
    RecordAccess access(env_, session_, manager, ui, table);
    std::string record(20, '\0');
    int16_t status = -1;
    access.OpenDataFile(146, "NAMES", record, &status);
    if (status != 0) ::_exit(3);
    const std::string bytes = NameRecord("BIEL", 2);
    std::copy(bytes.begin(), bytes.end(), record.begin());
    access.InsertRecord(146, &status);
    const std::vector<std::string> told{"ShowMessage 12 NO ES POT ACCEDIR AL FITXER NAMES (94)",
                                        "Beep", "DiscardTypeAhead", "WaitForKey", "PopWindow"};
    ::_exit(status == rm::kPermissionDenied && ui.calls == told ? 0 : 1);
  }
  int status = 0;
  // The parent expects a normal exit with code 0.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: not opened; 1: the write not refused as 94, or not told";
}

// A write the server refuses (it accepts no writes; the role has no right
// to the file's table) is told with the file's name, the status and what
// the server refused, never as damage or a folder's permission.
class ServerRefusalTest : public RecordOperationsTest {};
// Only on the server, whose roles can be refused writes.
INSTANTIATE_TEST_SUITE_P(Storages, ServerRefusalTest, ::testing::Values(Storage::kServer),
                         testing::StorageName);

TEST_P(ServerRefusalTest, AWriteTheServerRefusesIsShownWithWhatItRefused) {
  Insert("ANNA", 1);
  access_.EndReads();
  // Each case changes a new role's rights with SQL and expects the status it brings and the reason
  // shown on the message's second line, in the messages' code page.
  const struct {
    const char* change;
    int16_t status;
    const char* reason;
  } cases[] = {
      {"ALTER ROLE %r SET default_transaction_read_only = on", rm::kServerReadOnly,
       "EL SERVIDOR DE DADES NO ADMET CANVIS: \x90S NOM\x90S DE LECTURA"},
      {"REVOKE ALL ON names FROM %r", rm::kServerPrivilege,
       "EL SERVIDOR DE DADES NO DONA PERM\xD6S AL VOSTRE USUARI SOBRE EL FITXER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // A new role for each case, so the first case's change cannot affect the second.
    testing::ServerRole clerk(server_);
    ASSERT_TRUE(clerk.made());
    ASSERT_EQ(clerk.Change(c.change), "");
    StorageSettings settings = Settings();
    // Connects as that role instead of the tests' own, with a record layer of its own.
    settings.server = clerk.conninfo();
    RecordManager manager(env_, settings);
    testing::RecordingUi ui;
    OpenFileTable table;
    RecordAccess access(env_, session_, manager, ui, table);
    std::string record(20, '\0');
    int16_t status = -1;
    access.OpenDataFile(146, "NAMES", record, &status);
    ASSERT_EQ(status, 0);
    const std::string bytes = NameRecord("BIEL", 2);
    std::copy(bytes.begin(), bytes.end(), record.begin());
    access.InsertRecord(146, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ui.calls,
              (std::vector<std::string>{
                  "ShowMessage 12 " + MessageLines({"NO ES POT ACCEDIR AL FITXER server:NAMES (" +
                                                        std::to_string(c.status) + ")",
                                                    c.reason}),
                  "Beep", "DiscardTypeAhead", "WaitForKey", "PopWindow"}));
    // The record layer keeps the refusal's status after the message.
    EXPECT_EQ(access.ServerFailure(), c.status);
  }
}

// A file whose server connection is lost under a change (whose commit is
// then unknown, so it is never sent again): the user is told once, with
// the file's name; every later call answers the same status without a
// word, reads included.
class ServerLossTest : public RecordOperationsTest {};
INSTANTIATE_TEST_SUITE_P(Storages, ServerLossTest, ::testing::Values(Storage::kServer),
                         testing::StorageName);

TEST_P(ServerLossTest, ALostServerIsToldOnceAndEveryLaterCallAnswers91) {
  Insert("ANNA", 1);
  Insert("BIEL", 2);
  // Ends this program's connection to the server, found by its application name equal to the
  // schema and excluding the query's own connection, waiting up to 5000 ms; exactly one must be
  // ended.
  ASSERT_EQ(server_.Query("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
                          "WHERE application_name = '" +
                          server_.schema() + "' AND pid <> pg_backend_pid()"),
            "1");
  int16_t status = 0;
  // The insert meets the lost connection and answers kServerUnavailable (91); the walk and the
  // lookup that follow answer the same, and ui_.calls holds a single message.
  access_.InsertRecord(146, &status);
  EXPECT_EQ(status, rm::kServerUnavailable);
  int16_t last = 0;
  EXPECT_TRUE(Range(0, "", "", &last).empty());
  EXPECT_EQ(last, rm::kServerUnavailable);
  EXPECT_EQ(access_.FindByKey(146, 0, "ANNA", 0), rm::kServerUnavailable);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{
                           "ShowMessage 12 NO ES POT ACCEDIR AL FITXER " + Shown("NAMES") + " (91)",
                           "Beep", "DiscardTypeAhead", "WaitForKey", "PopWindow"}));
}

TEST_P(RecordOperationsTest, LockModesAreSavedAndRestoredPerFile) {
  int16_t status = 0;
  const int16_t slot = access_.FindFileSlot(146);
  // "a" sets mode 1, "b" mode 2, "d" mode 0, in either case; "+" first saves the mode in force and
  // "-" brings the last saved one back: 1, then 2 saving 1, then 0 saving 2, then back to 2, then
  // to 1.
  access_.SetLockMode(146, "a", &status);
  EXPECT_EQ(table_.slots[slot].lock_mode, 1);
  access_.SetLockMode(146, "+b", &status);
  EXPECT_EQ(table_.slots[slot].lock_mode, 2);
  access_.SetLockMode(146, "+d?", &status);
  EXPECT_EQ(table_.slots[slot].lock_mode, 0);
  access_.SetLockMode(146, "-", &status);
  EXPECT_EQ(table_.slots[slot].lock_mode, 2);
  access_.SetLockMode(146, "-", &status);
  EXPECT_EQ(table_.slots[slot].lock_mode, 1);
  access_.SetLockMode(146, "-", &status);
  EXPECT_EQ(table_.slots[slot].lock_mode, 1) << "no saved pair: nothing changes";
  EXPECT_EQ(status, 0);
  access_.SetLockMode(147, "D", &status);
  EXPECT_EQ(status, db::kFileIdNotOpen);
}

// A second record manager and RecordFile on the same files act as another program holding locks on
// NAMES, with A and B already stored.
class LockWaitTest : public RecordOperationsTest {
 protected:
  LockWaitTest() : other_(other_program_) {
    Insert("A", 1);
    Insert("B", 2);
    EXPECT_EQ(other_.Open("NAMES.dat"), 0);
  }
  // The other program locks the record of `name`.
  void OtherLocks(const std::string& name) {
    std::string key = name, record;
    key.resize(10, '\0');
    // Reads the record of `name` by key 0, padded to 10 bytes, taking a single-record lock on it.
    ASSERT_EQ(other_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), 0);
  }
  int16_t OtherTriesToLock(const std::string& name) {
    std::string key = name, record;
    key.resize(10, '\0');
    return other_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record);
  }

  // other_program_ is declared before other_ so it exists when other_ is built on it.
  RecordManager other_program_{env_, Settings()};
  RecordFile other_;
};

INSTANTIATE_TEST_SUITE_P(Storages, LockWaitTest,
                         ::testing::Values(Storage::kLocal, Storage::kServer),
                         testing::StorageName);

TEST_P(LockWaitTest, ModeTwoAnswers84AtOnceAndModeZeroTakesNoLock) {
  OtherLocks("A");
  int16_t status = 0;
  access_.SetLockMode(146, "B", &status);
  // Mode 2 answers kRecordLocked at once; mode 0 reads A despite the lock and B without locking
  // it, so the other program can then lock B.
  EXPECT_EQ(access_.FindByKey(146, 0, "A", 0), rm::kRecordLocked);
  EXPECT_TRUE(env_.Sleeps().empty());
  access_.SetLockMode(146, "D", &status);
  EXPECT_EQ(access_.FindByKey(146, 0, "A", 0), 0);
  EXPECT_EQ(access_.FindByKey(146, 0, "B", 0), 0);
  EXPECT_EQ(OtherTriesToLock("B"), 0) << "a read in mode 0 left no lock";
  EXPECT_TRUE(ui_.calls.empty());
}

TEST_P(LockWaitTest, ModeOneWaitsAndShowsTheMessageOnlyWhenTheLockOutlastsTheFirstWait) {
  int16_t status = 0;
  access_.SetLockMode(146, "A", &status);
  // With 1 the lock goes during the first sleep; with 4 it outlasts the first wait, so the message
  // appears.
  for (int released_after : {1, 4}) {
    OtherLocks("A");
    ui_.calls.clear();
    int sleeps = 0;
    env_.on_sleep = [&] {
      // Closing the other program's file lets go of its lock; it is opened again at the end of
      // each round.
      if (++sleeps == released_after) other_.Close();
    };
    // 0 gives the shortest wait (1 ms), 2^31 the middle one (5001 ms).
    env_.ScriptRandom({0, 2147483648u, 4294967295u, 0});
    const int64_t before = env_.SleptMillis();
    EXPECT_EQ(access_.FindByKey(146, 0, "A", 0), 0);
    EXPECT_EQ(Name(), "A");
    if (released_after == 1) {
      EXPECT_TRUE(ui_.calls.empty());
      EXPECT_EQ(env_.SleptMillis() - before, 1);
    } else {
      EXPECT_EQ(ui_.calls,
                (std::vector<std::string>{"ShowMessage 24 FITXER BLOQUEJAT. ESPEREU UN MOMENT.",
                                          "PopWindow"}));
      EXPECT_EQ(env_.SleptMillis() - before, 1 + 5001 + 10001 + 1);
    }
    env_.on_sleep = nullptr;
    // Releases A so the next round's other program can lock it again.
    EXPECT_EQ(access_.FindByKey(146, 0, "B", 0), 0);  // gives the lock of A up
    ASSERT_EQ(other_.Open("NAMES.dat"), 0);
  }
  // Only the last step of a skip locks.
  access_.SetLockMode(146, "D", &status);
  // A read in mode 0 gives up this program's lock of B, so the other program can take it.
  ASSERT_EQ(access_.FindByKey(146, 0, "A", 0), 0);  // gives the lock of B up
  OtherLocks("B");
  access_.SetLockMode(146, "B", &status);
  ASSERT_EQ(access_.FindByKey(146, 0, "", 1), 0);
  Insert("C", 3);
  ASSERT_EQ(access_.FindByKey(146, 0, "A", 0), 0);
  // From A, the skip steps over B, locked by the other program, without answering 84 in mode 2,
  // and locks only C, its last step.
  access_.SkipRecords(146, 2, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Name(), "C");
  EXPECT_EQ(OtherTriesToLock("C"), rm::kRecordLocked);
}

}  // namespace
}  // namespace zul
