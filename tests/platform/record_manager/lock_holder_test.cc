// The holder records of a lock file: an open's record is read back by
// another open file while its slot is held, and never once the slot is let
// go or its process is gone; bytes that are no whole record, a lock file
// that is a link or a FIFO, and one of a huge size give nothing, and
// quickly.
#include "platform/record_manager/lock_holder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zul::rm {
namespace {

using testing::TempDir;

Holder Someone(int64_t pid) {
  Holder h;
  h.pid = pid;
  h.uid = ::geteuid();
  h.user = "nuri";
  h.program = "qorventa";
  h.terminal_folder = "/srv/t3/";
  return h;
}

// A process that has ended and been waited for: its number names no one.
int64_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

class LockHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_ = dir_.Path("PropietH.dat-lck");
    fd_ = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  TempDir dir_;
  std::string lock_;
  int fd_ = -1;
};

TEST(HolderRecordTest, ARecordReadsBackAndNoDamagedOneDoes) {
  Holder h = Someone(4242);
  h.exclusive = true;
  h.terminal_folder = std::string(2000, 'x');  // more than a slot holds
  const std::string bytes = EncodeHolder(h);
  ASSERT_EQ(bytes.size(), kHolderSlotBytes);
  Holder back;
  ASSERT_TRUE(DecodeHolder(bytes, &back));
  EXPECT_EQ(back.pid, 4242);
  EXPECT_EQ(back.user, "nuri");
  EXPECT_EQ(back.program, "qorventa");
  EXPECT_TRUE(back.exclusive);
  EXPECT_FALSE(back.terminal_folder.empty());
  EXPECT_LT(back.terminal_folder.size(), kHolderSlotBytes);

  // A line end in a text cannot add a line of its own.
  Holder forged = Someone(7);
  forged.program = "qorventa\n1\n0\nx\nroot";
  ASSERT_TRUE(DecodeHolder(EncodeHolder(forged), &back));
  EXPECT_EQ(back.pid, 7);
  EXPECT_EQ(back.user, "nuri");

  std::string torn = bytes;
  torn[100] ^= 1;
  const std::string wrong_size = bytes.substr(0, kHolderSlotBytes - 1);
  std::string marked = bytes;
  marked[0] = 'X';
  const struct {
    const char* what;
    std::string bytes;
  } refused[] = {
      {"cleared", std::string(kHolderSlotBytes, '\0')},
      {"torn", torn},
      {"short", wrong_size},
      {"no mark", marked},
      {"process 0", EncodeHolder(Someone(0))},
      {"a process number past the system's", EncodeHolder(Someone((int64_t{1} << 32) + 1))}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeHolder(c.bytes, &back));
  }
}

// A server connection's name tells the holder's program and process,
// which every role of the server reads: never a path, and nothing an older
// program put after them; a name no program of the suite gave tells
// nothing.
TEST(HolderRecordTest, AConnectionsNameTellsItsProgramAndProcessAndNoPath) {
  Holder back;
  const std::string name = ConnectionName();
  EXPECT_EQ(name, "zul " + ThisProcess("").program + " " + std::to_string(::getpid()));
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  ASSERT_TRUE(HolderOfConnectionName(name, &back));
  EXPECT_EQ(back.pid, ::getpid());
  EXPECT_EQ(back.program, ThisProcess("").program);
  EXPECT_EQ(back.terminal_folder, "");
  ASSERT_TRUE(HolderOfConnectionName("zul qorventa 77 /home/alice/T1/", &back));
  EXPECT_EQ(back.pid, 77);
  EXPECT_EQ(back.terminal_folder, "") << "an older program's path is not told on";
  for (const char* foreign : {"psql", "zul", "zul qorventa", "zul qorventa x /t/",
                              "zul qorventa 0 /t/", "zul qorventa 99999999 /t/"}) {
    SCOPED_TRACE(foreign);
    EXPECT_FALSE(HolderOfConnectionName(foreign, &back));
  }
}

TEST_F(LockHolderTest, AHeldSlotIsReadAndALetGoOneIsNot) {
  const Holder self = ThisProcess("/srv/t3/");
  const int slot = ClaimHolderSlot(fd_, self);
  ASSERT_EQ(slot, 0);
  // A second open file of the same lock file takes the next slot.
  const int other = ::open(lock_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(ClaimHolderSlot(other, self), 1);
  ::close(other);  // its slot goes with it, its record left behind

  const std::vector<Holder> held = RecordedHolders(lock_);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].pid, ::getpid());
  EXPECT_EQ(held[0].uid, static_cast<int64_t>(::geteuid()));
  EXPECT_FALSE(held[0].user.empty());
  EXPECT_EQ(held[0].terminal_folder, "/srv/t3/");

  ReleaseHolderSlot(fd_, slot);
  EXPECT_TRUE(RecordedHolders(lock_).empty());
}

TEST_F(LockHolderTest, TheRecordOfAProcessThatIsGoneIsNotRead) {
  // The slot is held (a child the process left may hold it), but the
  // process the record names has ended.
  ASSERT_GE(ClaimHolderSlot(fd_, Someone(EndedProcess())), 0);
  EXPECT_TRUE(RecordedHolders(lock_).empty());
}

TEST_F(LockHolderTest, TheUserIsTheProcesssOwnerNotTheRecordsWord) {
  Holder claims = Someone(::getpid());
  claims.uid = ::geteuid() + 12345;
  claims.user = "mallory";
  ASSERT_GE(ClaimHolderSlot(fd_, claims), 0);
  const std::vector<Holder> held = RecordedHolders(lock_);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].uid, static_cast<int64_t>(::geteuid()));
  const passwd* owner = ::getpwuid(::geteuid());
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(held[0].user, owner->pw_name);
}

TEST_F(LockHolderTest, ALinkAFifoAndAHugeFileGiveNothingAndQuickly) {
  ASSERT_GE(ClaimHolderSlot(fd_, ThisProcess("/srv/t3/")), 0);
  const std::string link = dir_.Path("Link.dat-lck");
  ASSERT_EQ(::symlink(lock_.c_str(), link.c_str()), 0);
  EXPECT_TRUE(RecordedHolders(link).empty());
  const std::string fifo = dir_.Path("Fifo.dat-lck");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_TRUE(RecordedHolders(fifo).empty());  // not waited on

  // A member made the lock file a terabyte long: only the slots are read.
  ASSERT_EQ(::ftruncate(fd_, off_t{1} << 40), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RecordedHolders(lock_).size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace zul::rm
