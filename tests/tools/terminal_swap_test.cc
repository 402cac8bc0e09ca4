// A terminal folder another member of the office tries to swap for a
// folder of that member's own: c (alice) works in her terminal folder TC,
// m (bob) holds TM, with a print work file whose DEVICE names a new file
// in c's home, and exchanges the two folders' names as fast as he can
// (renameat2 with RENAME_EXCHANGE). Two levels are shown:
//  - the programs: a terminal folder in a folder m can write is refused by
//    zulprint and qorventa at start, with one line naming the folder at
//    fault, its owner, mode and fix; run 500 times while m swaps, nothing
//    of m's is read and nothing of c's is written;
//  - the folder held (Env::HoldFolder): a program of c's that held and
//    judged her folder goes on opening, making, renaming and removing its
//    work files in that folder, 500 times over while m swaps.
// Real users and a group are made for the test, so it runs as root only.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/posix_env.h"
#include "tests/support/office.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::Office;
using testing::Outcome;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::Shell;
using testing::StatOf;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr int kRuns = 500;

// c's print work file: one page, to her own folder.
constexpr char kMine[] = "DEVICE LLISTAT.TXT\r\nPAGE 66\r\n 1,C'S LISTING, 1\r\n";

class TerminalSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "makes users and a group: runs as root only";
    if (Shell("for p in setpriv useradd groupadd userdel groupdel script; do command -v $p; "
              "done | wc -l") != "6\n") {
      GTEST_SKIP() << "setpriv, useradd, groupadd, userdel, groupdel or script is missing";
    }
    office_ = std::make_unique<Office>();
    ASSERT_TRUE(office_->made()) << "the users and the group could not be made";
    const uid_t c = office_->alice_uid(), m = office_->bob_uid();
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    // The folder both may write, as the shared root of an earlier layout.
    shared_ = dir_.Path("shared");
    ASSERT_EQ(::mkdir(shared_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(shared_.c_str(), 0, office_->gid()), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), 02775), 0);
    // c's home, with the file m's code would be put in.
    home_ = dir_.Path("home_c");
    WriteFileBytes(home_ + "/.profile", "c's profile\n");
    ASSERT_EQ(::chown(home_.c_str(), c, c), 0);
    ASSERT_EQ(::chown((home_ + "/.profile").c_str(), c, c), 0);
    trap_ = home_ + "/zq.pth";
    // c's terminal folder, hers alone, with her print work file.
    mine_ = shared_ + "/TC";
    MakeFolder(mine_, c, 0700, {{"zulprint.tmp", kMine}, {"NuriTerm.ini", "[Sistema]\r\n"}});
    // m's folder, open to all, with the print work file of his choice.
    theirs_ = shared_ + "/TM";
    MakeFolder(theirs_, m, 0777, {{"zulprint.tmp", Theirs()}});
  }

  void MakeFolder(const std::string& folder, uid_t owner, mode_t mode,
                  const std::vector<std::pair<std::string, std::string>>& files) {
    ASSERT_EQ(::mkdir(folder.c_str(), mode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    for (const auto& [name, bytes] : files) {
      WriteFileBytes(folder + "/" + name, bytes);
      ASSERT_EQ(::chown((folder + "/" + name).c_str(), owner, owner), 0);
    }
  }

  // m's swapper: exchanges TC and TM until killed.
  pid_t StartSwapping() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!testing::BecomeUser(office_->bob())) ::_exit(3);
      for (;;) ::renameat2(AT_FDCWD, mine_.c_str(), AT_FDCWD, theirs_.c_str(), RENAME_EXCHANGE);
    }
    return pid;
  }
  // Stops the swapper, and tells whether it could swap at all: the folders
  // are exchanged once more by root, and a swapper that failed from the
  // start (_exit 3) is told.
  void StopSwapping(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "m could not swap the folders";
    // Each folder back at its own name.
    if (StatOf(mine_).uid != office_->alice_uid()) {
      ASSERT_EQ(::renameat2(AT_FDCWD, mine_.c_str(), AT_FDCWD, theirs_.c_str(), RENAME_EXCHANGE),
                0);
    }
  }

  // Neither folder nor c's home holds anything it did not hold at the
  // start; the files of each are byte for byte as they were.
  void ExpectNothingCrossed(const std::string& c_files) {
    EXPECT_EQ(testing::ListNames(theirs_), "zulprint.tmp");
    EXPECT_EQ(ReadFileBytes(theirs_ + "/zulprint.tmp"), Theirs());
    EXPECT_EQ(testing::ListNames(mine_), c_files);
    EXPECT_EQ(ReadFileBytes(mine_ + "/zulprint.tmp"), kMine);
    EXPECT_EQ(testing::ListNames(home_), ".profile");
    EXPECT_EQ(ReadFileBytes(home_ + "/.profile"), "c's profile\n");
  }

  Outcome AsC(const std::string& command) {
    int status = 0;
    const std::string output =
        Shell(Office::As(office_->alice(), "export HOME=" + Quoted(home_) + " TERM=xterm ZULTMP=" +
                                               Quoted(mine_ + "/") + "; " + command) +
                  " 2>&1",
              &status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

  // m's print work file: its one line is a line of code, its device a
  // file that code runs from at c's next python3.
  std::string Theirs() const {
    return "DEVICE " + trap_ + "\r\nPAGE 66\r\n 1,import os; os.system('id'), 1\r\n";
  }

  TempDir dir_;
  std::unique_ptr<Office> office_;
  std::string shared_, home_, trap_, mine_, theirs_;
};

// Where m could put his folder at her folder's name, c's programs do not
// start: the line names the folder m can write, its owner, group and mode,
// and the fix: a folder of the office's that others share is not to be
// closed to them (no chmod), her terminal folder is to be kept out of it.
TEST_F(TerminalSwapTest, AFolderInAFolderOthersCanWriteIsRefusedAtStart) {
  const std::string expected =
      "ZULTMP " + mine_ + "/ lies where another user could put a folder " +
      "in its place: " + shared_ + " (owner root, group " + office_->group() +
      ", mode 2775) is a folder others share, not the installation's: nothing in it can steer the "
      "program; keep the installation (ZULROOT) and the terminal folders (ZULTMP) out of it, in "
      "folders only their owners may write, as zulinst makes them";
  // qorventa starts only on an installation: one of root's beside.
  WriteFileBytes(dir_.Path("NURI/Nuri.ini"), "[Usuari]\r\n");
  const struct {
    const char* program;
    std::string command;
    int code;
  } cases[] = {
      {"zulprint", Quoted(ZUL_ZULPRINT) + " --batch", 1},
      // qorventa takes a terminal first: script lends it one.
      {"qorventa",
       "ZULROOT=" + Quoted(dir_.Path("NURI") + "/") + " script -qec " +
           Quoted(Quoted(ZUL_QORVENTA)) + " /dev/null",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const Outcome run = AsC(c.command);
    EXPECT_EQ(run.code, c.code) << run.output;
    EXPECT_NE(run.output.find(std::string(c.program) + ": " + expected), std::string::npos)
        << run.output;
    ExpectNothingCrossed("NuriTerm.ini zulprint.tmp");
  }
}

// The attack as it was seen: m swaps while c prints, 500 times. Every run
// is refused (whichever folder it found at the name), so m's work file is
// never read, nothing is made in c's home, and nothing of c's lands in
// m's folder.
TEST_F(TerminalSwapTest, PrintingWhileTheFolderIsSwappedNeverReadsOrWritesTheOtherFolder) {
  const pid_t swapper = StartSwapping();
  const Outcome runs = AsC("i=0; while [ $i -lt " + std::to_string(kRuns) + " ]; do " +
                           Quoted(ZUL_ZULPRINT) + " --batch; echo rc=$?; i=$((i+1)); done");
  ASSERT_NO_FATAL_FAILURE(StopSwapping(swapper));
  size_t refused = 0;
  for (size_t at = runs.output.find("zulprint: ZULTMP "); at != std::string::npos;
       at = runs.output.find("zulprint: ZULTMP ", at + 1)) {
    ++refused;
  }
  size_t ended = 0;
  for (size_t at = runs.output.find("rc=1\n"); at != std::string::npos;
       at = runs.output.find("rc=1\n", at + 1)) {
    ++ended;
  }
  EXPECT_EQ(refused, static_cast<size_t>(kRuns)) << runs.output.substr(0, 3000);
  EXPECT_EQ(ended, static_cast<size_t>(kRuns)) << runs.output.substr(0, 3000);
  EXPECT_EQ(runs.output.find("uid="), std::string::npos);
  ExpectNothingCrossed("NuriTerm.ini zulprint.tmp");
}

// The folder held, at full speed against a real second user: c's program
// holds her folder and judges it on the descriptor (hers, and no one
// else's to write; the hold that caught m's folder is refused, as the
// programs refuse it), then writes, reads back, renames and removes its
// work files by the folder's name while m swaps. Every file stays in her
// folder; m's is never read.
TEST_F(TerminalSwapTest, AHeldFolderKeepsEveryWorkFileWhileItsNameIsSwapped) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t swapper = StartSwapping();
  const pid_t worker = ::fork();
  if (worker == 0) {
    ::close(report[0]);
    if (!testing::BecomeUser(office_->alice())) ::_exit(3);
    int held = 0, strays = 0;
    const std::string work = mine_ + "/";
    // Until kRuns holds caught her own folder: many catch m's under the swap.
    for (int i = 0; held < kRuns && i < 1000 * kRuns; ++i) {
      PosixEnv env;
      FileOwnership folder;
      if (!env.HoldFolder(work) || !env.OwnershipOf(work, true, &folder) ||
          folder.user != env.UserId() || (folder.mode & 022) != 0) {
        continue;  // m's folder, or none, at the name: refused
      }
      ++held;
      const std::string listing = "c's listing " + std::to_string(i) + "\n";
      std::unique_ptr<File> out = env.Open(work + "zulprint.new", OpenMode::kCreateNew);
      if (!out || !out->Write(listing)) ++strays;
      out.reset();
      if (!env.Rename(work + "zulprint.new", work + "Browse.tmp")) ++strays;
      std::unique_ptr<File> back = env.Open(work + "Browse.tmp", OpenMode::kRead);
      std::string text(64, '\0');
      text.resize(back ? static_cast<size_t>(std::max<int64_t>(back->Read(text.data(), 64), 0))
                       : 0);
      if (text != listing) ++strays;
      std::unique_ptr<File> device = env.Open(work + "zulprint.tmp", OpenMode::kRead);
      std::string line(64, '\0');
      line.resize(device ? static_cast<size_t>(std::max<int64_t>(device->Read(line.data(), 64), 0))
                         : 0);
      if (line != kMine) ++strays;
      if (!env.Delete(work + "Browse.tmp")) ++strays;
    }
    const std::string counts = std::to_string(held) + " " + std::to_string(strays);
    if (::write(report[1], counts.data(), counts.size()) < 0) ::_exit(4);
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(worker, &status, 0), worker);
  ASSERT_NO_FATAL_FAILURE(StopSwapping(swapper));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  char buffer[64] = {};
  const ssize_t got = ::read(report[0], buffer, sizeof buffer - 1);
  ::close(report[0]);
  ASSERT_GT(got, 0);
  int held = 0, strays = -1;
  ASSERT_EQ(std::sscanf(buffer, "%d %d", &held, &strays), 2) << buffer;
  EXPECT_EQ(held, kRuns);
  EXPECT_EQ(strays, 0) << "of " << held << " runs in the held folder";
  ExpectNothingCrossed("NuriTerm.ini zulprint.tmp");
}

}  // namespace
}  // namespace zul
