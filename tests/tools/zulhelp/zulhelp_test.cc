/*
 * Runs zulhelp, which turns a UTF-8 text file into a help file of 80-byte records in code page
 * 850, and checks the bytes written, the exit code and standard error. The local Zulhelp runs the
 * tool through the shell in the temporary directory and keeps only its exit status and what it
 * wrote to standard error. The codes seen are 0 for a written file or help, 1 for faulty lines,
 * and 2 for usage, unreadable input or a failed write.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Holds only the exit code and standard error, because this file's tests never look at standard
// output.
struct ToolRun {
  int code;
  std::string err;
};

ToolRun Zulhelp(const std::string& args, const TempDir& dir) {
  const std::string err_file = dir.Path("stderr.txt");
  // cd first, so that relative names resolve in the temporary directory. args goes in unquoted, so
  // tests can use shell quoting and $(printf ...).
  const std::string command =
      "cd '" + dir.path() + "' && '" + ZUL_ZULHELP + "' " + args + " 2>'" + err_file + "'";
  const int status = std::system(command.c_str());
  // WEXITSTATUS reads the tool's own exit code from the shell's status. The error file is removed
  // afterwards, so that only what the tool wrote stays in the directory.
  ToolRun run{WEXITSTATUS(status), ReadFileBytes(err_file)};
  std::remove(err_file.c_str());
  return run;
}

TEST(ZulhelpTest, BuildsTheRecordsOfAHelpFile) {
  TempDir dir;
  // {h} marks become one 0x1E byte on each side, and each UTF-8 character becomes one byte.
  // "{h}Títol{h}" gives 7 bytes, padded with spaces to 80.
  WriteFileBytes(dir.Path("topic.txt"), "{h}T\xC3\xADtol{h}\nl\xC3\xADnia\n");
  // Puts a file under AJUDA so that the target's directory is there.
  WriteFileBytes(dir.Path("AJUDA/keep"), "");
  const ToolRun run = Zulhelp("topic.txt AJUDA/TOPIC.HLP", dir);
  EXPECT_EQ(run.code, 0) << run.err;
  std::string first = "\x1ET\xA1tol\x1E", second = "l\xA1nia";
  first.resize(80, ' ');
  second.resize(80, ' ');
  EXPECT_EQ(ReadFileBytes(dir.Path("AJUDA/TOPIC.HLP")), first + second);
  // A leftover .tmp would show a write through a temporary name that was never renamed into place.
  EXPECT_FALSE(FileExists(dir.Path("AJUDA/TOPIC.HLP.tmp")));
}

TEST(ZulhelpTest, FaultyLinesAreNamedAndTheOldFileStays) {
  TempDir dir;
  WriteFileBytes(dir.Path("topic.txt"), "ok\n" + std::string(77, 'x') + "\n\xE2\x82\xAC\n");
  WriteFileBytes(dir.Path("OUT.HLP"), "old");
  const ToolRun run = Zulhelp("topic.txt OUT.HLP", dir);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "topic.txt:2: too long: 77 characters, at most 76 show\n"
            "topic.txt:3: column 1: \"\xE2\x82\xAC\" (U+20AC) cannot be shown in code page 850\n"
            "zulhelp: 2 faulty lines; OUT.HLP not written\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("OUT.HLP")), "old");
}

TEST(ZulhelpTest, UsageAndUnreadableFiles) {
  TempDir dir;
  EXPECT_EQ(Zulhelp("--help", dir).code, 0);
  EXPECT_EQ(Zulhelp("one", dir).code, 2);
  const ToolRun run = Zulhelp("missing.txt OUT.HLP", dir);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("zulhelp: cannot read missing.txt"), std::string::npos) << run.err;
  WriteFileBytes(dir.Path("t.txt"), "x\n");
  EXPECT_EQ(Zulhelp("t.txt NODIR/OUT.HLP", dir).code, 2);
  // The names are quoted with their controls shown, never sent.
  const ToolRun escaped = Zulhelp("\"$(printf 'm\\033]0;x\\007.txt')\" OUT.HLP", dir);
  // The control bytes in the file name reach standard error as ^[ and ^G.
  EXPECT_EQ(escaped.err.rfind("zulhelp: cannot read m^[]0;x^G.txt: ", 0), 0u) << escaped.err;
  // The C1 control in the output path is quoted as \x9d, and its raw UTF-8 bytes never appear.
  const ToolRun written = Zulhelp("t.txt \"$(printf 'NODIR\\302\\235/OUT.HLP')\"", dir);
  EXPECT_NE(written.err.find("NODIR\\x9d/OUT.HLP"), std::string::npos) << written.err;
  EXPECT_EQ(written.err.find("\xC2\x9D"), std::string::npos) << written.err;
}

// A help file that cannot be written whole is not written at all: the old
// one stays, no temporary file is left, and the reason is the system's.
TEST(ZulhelpTest, AFullDiskLeavesTheOldFileAndTellsWhy) {
  TempDir dir;
  std::string why;
  // The full disk may not be available here, and then the test is skipped with the reason given.
  std::unique_ptr<testing::FullDisk> disk = testing::FullDisk::Make(dir, &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  WriteFileBytes(dir.Path("topic.txt"), "l\xC3\xADnia\n");
  // Free makes room to write the old file, and Fill then leaves no space, so the tool's write of
  // its temporary file fails.
  disk->Free();
  WriteFileBytes(disk->Path("TOPIC.HLP"), "old");
  disk->Fill();
  const ToolRun run = Zulhelp("topic.txt full/TOPIC.HLP", dir);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err,
            "zulhelp: cannot write full/TOPIC.HLP.tmp: No space left on device; full/TOPIC.HLP "
            "was left as it was\n");
  EXPECT_EQ(ReadFileBytes(disk->Path("TOPIC.HLP")), "old");
  EXPECT_FALSE(FileExists(disk->Path("TOPIC.HLP.tmp")));
}

}  // namespace
}  // namespace zul
