// Lock modes against another program holding a record lock: mode 2 answers
// at once, mode 1 waits with its message until the other program lets go.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/db/record_fixture.h"
#include "tests/support/record_child.h"

namespace zul {
namespace {

using testing::Numbered;
using testing::NumberedDefinition;
using testing::RecordChild;
using testing::RecordFixture;
using testing::Storage;
using testing::U32;

// Each test starts with records 1 to 3 in NUMBERS, open as file id 1 into record_, and a second
// program started through RecordChild that holds a lock on one of them; child_ keeps that program
// alive for the rest of the test.
class RecordAccessProcessesTest : public RecordFixture {
 protected:
  // record_ is the record variable bound to file 1 by Open, so each record is copied into its
  // buffer in place rather than assigned.
  RecordAccessProcessesTest() : record_(20, '\0') {
    DataFile("NUMBERS", NumberedDefinition());
    Open(1, "NUMBERS", &record_);
    for (uint32_t n = 1; n <= 3; ++n) {
      const std::string r = Numbered(n);
      std::copy(r.begin(), r.end(), record_.begin());
      int16_t status = -1;
      access_.InsertRecord(1, &status);
      EXPECT_EQ(status, 0);
    }
  }
  // Starts a program that locks record `n` and holds it until its input
  // ends; returns once it holds the lock.
  void ChildLocks(uint32_t n) {
    std::vector<std::pair<std::string, std::string>> environment;
    // On the server the child gets the connection through its environment and names the file
    // "server:numbers"; locally it opens the .dat file in the test directory.
    if (OnServer()) environment.emplace_back("ZUL_CHILD_SERVER", server_.conninfo());
    const std::string path = OnServer() ? "server:numbers" : dir_.Path("NUMBERS.dat");
    child_ = std::make_unique<RecordChild>(
        ZUL_RECORD_CHILD, std::vector<std::string>{"lock", path, std::to_string(n)}, environment);
    // Waiting for "locked 0" makes the child's lock certain before the test reads, so the read
    // cannot run ahead of it.
    ASSERT_EQ(child_->answer(), "locked 0");
  }

  std::string record_;
  std::unique_ptr<RecordChild> child_;
};

INSTANTIATE_TEST_SUITE_P(Storages, RecordAccessProcessesTest,
                         ::testing::Values(Storage::kLocal, Storage::kServer),
                         testing::StorageName);

TEST_P(RecordAccessProcessesTest, ModeTwoAnswers84AtOnce) {
  ChildLocks(2);
  int16_t status = 0;
  access_.SetLockMode(1, "B", &status);
  // In mode 2 ("B") the locked record 2 answers kRecordLocked without one sleep on the clock,
  // record 3 still reads, and the user is told nothing.
  EXPECT_EQ(access_.FindByKey(1, 0, U32(2), 0), rm::kRecordLocked);
  EXPECT_TRUE(env_.Sleeps().empty());
  EXPECT_EQ(access_.FindByKey(1, 0, U32(3), 0), 0);
  EXPECT_TRUE(ui_.calls.empty());
}

TEST_P(RecordAccessProcessesTest, ModeOneWaitsShowsTheMessageAndSucceedsOnceTheOtherLetsGo) {
  ChildLocks(2);
  int16_t status = 0;
  access_.SetLockMode(1, "A", &status);
  // The child lets go only when the message is shown, so the read must wait past its first try,
  // show the message, and close it with PopWindow once the record is read.
  ui_.on_message = [this] { child_->LetGo(); };
  EXPECT_EQ(access_.FindByKey(1, 0, U32(2), 0), 0);
  EXPECT_EQ(record_, Numbered(2));
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{
                           "ShowMessage 24 FITXER BLOQUEJAT. ESPEREU UN MOMENT.", "PopWindow"}));
  EXPECT_GE(env_.Sleeps().size(), 2u);
  // Every wait lies between 1 and 10001 ms, and there are at least two of them.
  for (int64_t wait : env_.Sleeps()) {
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 10001);
  }
}

TEST_P(RecordAccessProcessesTest, AProgramThatDiesLetsGoOfItsLocks) {
  ChildLocks(2);
  int16_t status = 0;
  access_.SetLockMode(1, "A", &status);
  // Killing the child outright instead of letting it go: the waiting read still succeeds once the
  // child is gone.
  ui_.on_message = [this] { ::kill(child_->pid(), SIGKILL); };
  EXPECT_EQ(access_.FindByKey(1, 0, U32(2), 0), 0);
  EXPECT_EQ(record_, Numbered(2));
}

}  // namespace
}  // namespace zul
