// What the engine reads ahead on a server, and what it must never change:
// keyed reads announced by the caller, answered from one request exactly as
// the single reads answer; walks whose batches grow; and the limits of both
// (a change or a lock by the program, and staleness, end them).
#include <gtest/gtest.h>

#include <functional>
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

// Records of 12 bytes: a 2-byte number (key 0, binary, unique), a 4-byte
// group (key 1, duplicates), a 6-byte payload.
std::string Layout() {
  return Definition(12, {{{1, 2, rm::kFlagBinary}}, {{3, 4, rm::kFlagDuplicates}}});
}

std::string Row(uint16_t number, const std::string& group, const std::string& payload = "") {
  std::string r = U16(number) + group;
  r.resize(6, ' ');
  r += payload;
  r.resize(12, '.');
  return r;
}

// One program (the engine, with one open file of ROWS.DAT) on a storage.
class ReadAheadFixture : public testing::EngineFixture {
 protected:
  explicit ReadAheadFixture(Storage storage) : EngineFixture(storage) {}

  void MakeRows(const std::vector<std::string>& rows) {
    ASSERT_EQ(file_.Create("ROWS.DAT", Layout()), 0);
    ASSERT_EQ(file_.Open("ROWS.DAT"), 0);
    for (const std::string& row : rows) ASSERT_EQ(file_.Insert(row), 0);
  }
  // Numbers 1 to n, in groups of ten.
  void MakeNumbered(int n) {
    std::vector<std::string> rows;
    for (int i = 1; i <= n; ++i) rows.push_back(Row(i, "g" + std::to_string(i / 10)));
    MakeRows(rows);
  }

  int16_t Announce(RecordFile& file, int8_t k, const std::vector<std::string>& values) {
    return manager_.ReadAhead(file.block(), k, values);
  }

  // A plain Get Equal: the status, the record and the key buffer after it.
  struct Answer {
    int16_t status;
    std::string record;
    std::string key;
    bool operator==(const Answer&) const = default;
  };
  static Answer GetEqual(RecordFile& file, int8_t k, const std::string& value) {
    Answer a{0, "", value};
    a.status = file.Op(rm::kGetEqual, k, &a.key, &a.record);
    if (a.status != 0) a.record.clear();
    return a;
  }
  // The payload of record `number` as a plain Get Equal answers it; the
  // status when it fails.
  static std::string PayloadOf(RecordFile& file, uint16_t number) {
    const Answer a = GetEqual(file, 0, U16(number));
    return a.status != 0 ? "status " + std::to_string(a.status) : a.record.substr(6);
  }
};

class ServerReadAheadTest : public ::testing::Test, public ReadAheadFixture {
 protected:
  ServerReadAheadTest() : ReadAheadFixture(Storage::kServer) {}
  void SetUp() override { ZUL_REQUIRE_SERVER(server_); }
};

class BothStoragesReadAheadTest : public ::testing::TestWithParam<Storage>,
                                  public ReadAheadFixture {
 protected:
  BothStoragesReadAheadTest() : ReadAheadFixture(GetParam()) {}
  void SetUp() override {
    if (storage_ == Storage::kServer) ZUL_REQUIRE_SERVER(server_);
  }
};

INSTANTIATE_TEST_SUITE_P(Storages, BothStoragesReadAheadTest,
                         ::testing::Values(Storage::kLocal, Storage::kServer),
                         testing::StorageName);

TEST_F(ServerReadAheadTest, AnnouncedReadsAnswerAsTheSingleReadsDoFromOneRequest) {
  MakeRows({Row(10, "aa", "ten"), Row(20, "bb", "twenty"), Row(30, "bb", "thirty"),
            Row(40, "cc", "forty"), Row(50, "dd", "fifty")});
  // 40 is deleted before the reading starts.
  std::string key = U16(40), record;
  ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0);
  ASSERT_EQ(file_.Simple(rm::kDelete), 0);

  // Found, not found between records, deleted, beyond the last record, a
  // key met twice, and a value shorter than the key (padded as it is read).
  const std::vector<std::pair<int8_t, std::vector<std::string>>> reads = {
      {0, {U16(20), U16(25), U16(40), U16(20), U16(60), U16(50), U16(10)}},
      {1, {"bb  ", "aa  ", "zz  ", "bb  ", "cc  ", "bb"}},
  };
  for (const auto& [k, values] : reads) {
    // What each read answers on its own, from another program.
    RecordManager single_program(env_, Settings());
    RecordFile single(single_program);
    ASSERT_EQ(single.Open("ROWS.DAT"), 0);
    std::vector<Answer> expected;
    for (const std::string& v : values) expected.push_back(GetEqual(single, k, v));

    std::vector<std::string> announced;
    for (const std::string& v : values) announced.push_back(v + std::string(4 - v.size(), '\0'));
    ASSERT_EQ(Announce(file_, k, announced), 0);
    const int64_t before = manager_.ServerExchanges();
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(GetEqual(file_, k, values[i]), expected[i]) << "key " << int{k} << ", read " << i;
    }
    EXPECT_EQ(manager_.ServerExchanges(), before) << "every read answered from the read-ahead";
    // The last record found is the current one, as after single reads:
    // 10 along key 0; along key 1 the first of the two "bb" (20).
    std::string next_key(4, '\0'), next;
    ASSERT_EQ(file_.Op(rm::kGetNext, k, &next_key, &next), 0);
    EXPECT_EQ(next.substr(0, 2), U16(k == 0 ? 20 : 30)) << "key " << int{k};
  }
}

TEST_F(ServerReadAheadTest, AReadOutsideTheAnnouncedOrderGoesToTheServerAndTheRestStillServe) {
  MakeNumbered(30);
  ASSERT_EQ(Announce(file_, 0, {U16(3), U16(7), U16(9)}), 0);
  const int64_t before = manager_.ServerExchanges();
  EXPECT_EQ(PayloadOf(file_, 7), "......");  // 3 passed over
  EXPECT_EQ(manager_.ServerExchanges(), before);
  EXPECT_EQ(PayloadOf(file_, 3), "......") << "3 was passed: the server answers";
  EXPECT_EQ(PayloadOf(file_, 12), "......") << "never announced";
  EXPECT_EQ(manager_.ServerExchanges(), before + 2);
  EXPECT_EQ(PayloadOf(file_, 9), "......");
  EXPECT_EQ(manager_.ServerExchanges(), before + 2) << "9 still served";
  EXPECT_EQ(PayloadOf(file_, 9), "......");
  EXPECT_EQ(manager_.ServerExchanges(), before + 3) << "a value is served once per announcement";
}

// Another program changes record 30 after this one announced 20 and 30.
// Within the freshness limit the read-ahead answers 30 as it was, as a
// walk's does; a change or a lock by this program, a wait, or the limit
// passing, makes the read go to the server and see the change.
TEST_F(ServerReadAheadTest, AChangeOrALockByTheProgramOrStalenessEndsTheReadAhead) {
  const struct {
    const char* what;
    std::function<void(RecordFile& same_file)> step;
    bool ends;
  } cases[] = {
      {"nothing", [](RecordFile&) {}, false},
      {"a plain read of another record, Stat and Get Position",
       [this](RecordFile&) {
         std::string key = U16(10), record, answer;
         ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0);
         ASSERT_EQ(file_.Stat(&answer), 0);
         ASSERT_EQ(file_.Op(rm::kGetPosition, 0, &key, &answer), 0);
       },
       false},
      {"time just short of the limit",
       [this](RecordFile&) { env_.AdvanceClock(rm::kReadAheadMillis - 1); }, false},
      {"the freshness limit passing",
       [this](RecordFile&) { env_.AdvanceClock(rm::kReadAheadMillis); }, true},
      {"a wait for the user", [this](RecordFile&) { manager_.EndReads(); }, true},
      {"a locked read of another record",
       [this](RecordFile&) {
         std::string key = U16(10), record;
         ASSERT_EQ(file_.Op(rm::kGetEqual + rm::kSingleRecordLock, 0, &key, &record), 0);
       },
       true},
      {"an insert", [this](RecordFile&) { ASSERT_EQ(file_.Insert(Row(60, "x")), 0); }, true},
      {"an update of another record",
       [this](RecordFile&) {
         std::string key = U16(10), record;
         ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0);
         std::string changed = Row(10, "g", "mine");
         ASSERT_EQ(file_.Op(rm::kUpdate, 0, &key, &changed), 0);
       },
       true},
      {"a transaction begun",
       [this](RecordFile&) { ASSERT_EQ(file_.Simple(rm::kBeginTransaction), 0); }, true},
      {"a delete through another open file of the same data file",
       [](RecordFile& same_file) {
         std::string key = U16(10), record;
         ASSERT_EQ(same_file.Op(rm::kGetEqual, 0, &key, &record), 0);
         ASSERT_EQ(same_file.Simple(rm::kDelete), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(file_.Create("ROWS.DAT", Layout(), 0), 0);
    ASSERT_EQ(file_.Open("ROWS.DAT"), 0);
    for (uint16_t n : {10, 20, 30}) ASSERT_EQ(file_.Insert(Row(n, "g", "old")), 0);
    RecordFile same_file(manager_);
    ASSERT_EQ(same_file.Open("ROWS.DAT"), 0);

    ASSERT_EQ(Announce(file_, 0, {U16(20), U16(30)}), 0);
    RecordManager other_program(env_, Settings());
    RecordFile other(other_program);
    ASSERT_EQ(other.Open("ROWS.DAT"), 0);
    std::string key = U16(30), record;
    ASSERT_EQ(other.Op(rm::kGetEqual, 0, &key, &record), 0);
    std::string changed = Row(30, "g", "theirs");
    ASSERT_EQ(other.Op(rm::kUpdate, 0, &key, &changed), 0);

    c.step(same_file);
    EXPECT_EQ(PayloadOf(file_, 30), c.ends ? "theirs" : "old...");
    file_.Simple(rm::kAbortTransaction);
    ASSERT_EQ(same_file.Close(), 0);
    ASSERT_EQ(file_.Close(), 0);
  }
}

// The process is held back longer than a batch stays fresh in the middle
// of its announced reads (a loaded machine), while another program changes
// and deletes records still to be read: the reads after the pause show
// the file as it is then, and cost a request or two together, not one
// each.
TEST_F(ServerReadAheadTest, AnnouncedReadsAfterAPauseAreReadAgainTogetherAsTheFileIsThen) {
  MakeNumbered(100);
  std::vector<std::string> values;
  for (uint16_t n = 1; n <= 100; ++n) values.push_back(U16(n));
  ASSERT_EQ(Announce(file_, 0, values), 0);
  const int64_t announced = manager_.ServerExchanges();
  for (uint16_t n = 1; n <= 30; ++n) ASSERT_EQ(PayloadOf(file_, n), "......");
  EXPECT_EQ(manager_.ServerExchanges(), announced);

  RecordManager other_program(env_, Settings());
  RecordFile other(other_program);
  ASSERT_EQ(other.Open("ROWS.DAT"), 0);
  std::string key = U16(50), record;
  ASSERT_EQ(other.Op(rm::kGetEqual, 0, &key, &record), 0);
  std::string changed = Row(50, "g5", "theirs");
  ASSERT_EQ(other.Op(rm::kUpdate, 0, &key, &changed), 0);
  key = U16(90);
  ASSERT_EQ(other.Op(rm::kGetEqual, 0, &key, &record), 0);
  ASSERT_EQ(other.Simple(rm::kDelete), 0);

  env_.AdvanceClock(rm::kReadAheadMillis);
  const int64_t before = manager_.ServerExchanges();
  for (uint16_t n = 31; n <= 100; ++n) {
    EXPECT_EQ(PayloadOf(file_, n), n == 50   ? "theirs"
                                   : n == 90 ? "status " + std::to_string(rm::kKeyNotFound)
                                             : "......")
        << n;
  }
  // What the first 30 reads took in a batch's life is read again, then
  // four times as much.
  EXPECT_EQ(manager_.ServerExchanges() - before, 2);
}

TEST_F(ServerReadAheadTest, ARecordDeletedByTheProgramIsNotFoundThoughItWasReadAhead) {
  MakeNumbered(5);
  RecordFile same_file(manager_);
  ASSERT_EQ(same_file.Open("ROWS.DAT"), 0);
  ASSERT_EQ(Announce(file_, 0, {U16(2), U16(3), U16(4)}), 0);
  EXPECT_EQ(PayloadOf(file_, 2), "......");
  ASSERT_EQ(file_.Simple(rm::kDelete), 0);  // 2, the current record
  EXPECT_EQ(PayloadOf(file_, 3), "......");
  std::string key = U16(4), record;
  ASSERT_EQ(same_file.Op(rm::kGetEqual, 0, &key, &record), 0);
  ASSERT_EQ(same_file.Simple(rm::kDelete), 0);
  EXPECT_EQ(GetEqual(file_, 0, U16(4)).status, rm::kKeyNotFound);
  EXPECT_EQ(GetEqual(file_, 0, U16(2)).status, rm::kKeyNotFound);
}

TEST_F(ServerReadAheadTest, AnnouncementsThatCannotBeServedAnswerAStatusAndChangeNoRead) {
  MakeNumbered(3);
  EXPECT_EQ(Announce(file_, 5, {U16(1)}), rm::kInvalidKeyNumber);
  EXPECT_EQ(Announce(file_, 0, {"\x01"}), rm::kKeyBufferTooShort);
  PositionBlock closed{};
  EXPECT_EQ(manager_.ReadAhead(closed, 0, {U16(1)}), rm::kFileNotOpen);
  EXPECT_EQ(Announce(file_, 0, {}), 0);
  // A refused announcement leaves nothing behind, not even an earlier one.
  ASSERT_EQ(Announce(file_, 0, {U16(2)}), 0);
  ASSERT_EQ(Announce(file_, 0, {"\x01"}), rm::kKeyBufferTooShort);
  const int64_t before = manager_.ServerExchanges();
  EXPECT_EQ(PayloadOf(file_, 2), "......");
  EXPECT_EQ(manager_.ServerExchanges(), before + 1);
}

TEST_P(BothStoragesReadAheadTest, AWalkSeesAChangeMadeThroughAnotherOpenFileOfTheProgramAtOnce) {
  MakeNumbered(40);
  RecordFile same_file(manager_);
  ASSERT_EQ(same_file.Open("ROWS.DAT"), 0);
  std::string key(2, '\0'), record;
  ASSERT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), 0);
  ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);  // 2, and more read ahead
  std::string same_key = U16(3), same_record;
  ASSERT_EQ(same_file.Op(rm::kGetEqual, 0, &same_key, &same_record), 0);
  std::string changed = Row(3, "g0", "mine");
  ASSERT_EQ(same_file.Op(rm::kUpdate, 0, &same_key, &changed), 0);
  ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);
  EXPECT_EQ(record, changed);
}

// A walk of many records asks the server for growing batches: a handful of
// requests instead of one per kReadAhead records, the same records in the
// same order, whatever the pace of the walk.
TEST_F(ServerReadAheadTest, AWalkGrowsItsBatchesAndGivesEveryRecordOnceInOrder) {
  MakeNumbered(1500);
  for (const int64_t millis_per_read : {0, 3}) {
    SCOPED_TRACE("ms per read " + std::to_string(millis_per_read));
    for (const bool forward : {true, false}) {
      const int64_t before = manager_.ServerExchanges();
      std::string key(2, '\0'), record;
      int expected = forward ? 1 : 1500;
      int16_t op = forward ? rm::kGetFirst : rm::kGetLast;
      int16_t status;
      while ((status = file_.Op(op, 0, &key, &record)) == 0) {
        ASSERT_EQ(record.substr(0, 2), U16(static_cast<uint16_t>(expected)));
        expected += forward ? 1 : -1;
        op = forward ? rm::kGetNext : rm::kGetPrevious;
        env_.AdvanceClock(millis_per_read);
      }
      EXPECT_EQ(status, rm::kEndOfFile);
      EXPECT_EQ(expected, forward ? 1501 : 0);
      // 1, 16, 64, 256, 1024 rows, the last 139, and the end of the file.
      if (millis_per_read == 0) {
        EXPECT_LE(manager_.ServerExchanges() - before, 7);
      }
    }
  }
}

TEST_F(ServerReadAheadTest, AWalkStartsAgainFromSmallBatchesOnceAnotherCallBreaksIt) {
  MakeNumbered(600);
  std::string key(2, '\0'), record;
  ASSERT_EQ(file_.Op(rm::kGetFirst, 0, &key, &record), 0);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);
  // A keyed read breaks the walk; the next one asks for kReadAhead rows
  // first, so a short walk (a lookup list's page) never fetches hundreds.
  key = U16(100);
  ASSERT_EQ(file_.Op(rm::kGetEqual, 0, &key, &record), 0);
  const int64_t before = manager_.ServerExchanges();
  for (int i = 0; i < rm::kReadAhead; ++i) ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);
  EXPECT_EQ(manager_.ServerExchanges(), before + 1);
  ASSERT_EQ(file_.Op(rm::kGetNext, 0, &key, &record), 0);
  EXPECT_EQ(record.substr(0, 2), U16(117));
  EXPECT_EQ(manager_.ServerExchanges(), before + 2);
}

// Across a slow link every request is a round trip: after the login, a
// file opens in two (its look-up with the open's lock, then its statements
// prepared with the look-up made under the lock), shared or exclusive.
TEST_F(ServerReadAheadTest, AFileOpensInTwoRequestsAfterTheLogin) {
  MakeNumbered(3);
  ASSERT_EQ(file_.Close(), 0);
  for (const int8_t mode : {int8_t{0}, rm::kOpenExclusive}) {
    const int64_t before = manager_.ServerExchanges();
    ASSERT_EQ(file_.Open("ROWS.DAT", mode), 0);
    EXPECT_EQ(manager_.ServerExchanges() - before, 2) << "open mode " << int{mode};
    EXPECT_EQ(PayloadOf(file_, 2), "......");
    ASSERT_EQ(file_.Close(), 0);
  }
}

TEST(LocalReadAheadTest, AnAnnouncementReadsNothingAheadAndChangesNoRead) {
  // Locally a read ahead would not pay: each read goes to the file.
  TempDir dir;
  TestEnv env(dir.path());
  RecordManager local_program(env, {});
  RecordFile local(local_program);
  ASSERT_EQ(local.Create(dir.Path("LOCAL.DAT"), Layout()), 0);
  ASSERT_EQ(local.Open(dir.Path("LOCAL.DAT")), 0);
  ASSERT_EQ(local.Insert(Row(1, "g", "one")), 0);
  ASSERT_EQ(local_program.ReadAhead(local.block(), 0, {U16(1)}), 0);
  RecordManager writer_program(env, {});
  RecordFile writer(writer_program);
  ASSERT_EQ(writer.Open(dir.Path("LOCAL.DAT")), 0);
  std::string key = U16(1), record;
  ASSERT_EQ(writer.Op(rm::kGetEqual, 0, &key, &record), 0);
  std::string changed = Row(1, "g", "theirs");
  ASSERT_EQ(writer.Op(rm::kUpdate, 0, &key, &changed), 0);
  key = U16(1);
  ASSERT_EQ(local.Op(rm::kGetEqual, 0, &key, &record), 0);
  EXPECT_EQ(record, changed);
}

}  // namespace
}  // namespace zul
