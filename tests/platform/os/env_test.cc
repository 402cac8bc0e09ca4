#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/os/posix_env.h"
#include "platform/os/replace_file.h"
#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::ListNames;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(EnvFilesTest, OpenModesReadWriteAppendAtPositions) {
  TempDir dir;
  TestEnv env(dir.path());
  {
    auto f = env.Open("A.TXT", OpenMode::kWrite);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Write("hello"));
    EXPECT_TRUE(f->WriteAt(1, "EL"));
    EXPECT_EQ(f->Size(), 5);
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("A.TXT")), "hELlo");
  {
    auto f = env.Open("a.txt", OpenMode::kAppend);  // the existing file, whatever its case
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Write("\r\n"));
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("A.TXT")), "hELlo\r\n");
  {
    auto f = env.Open("A.TXT", OpenMode::kReadWrite);
    ASSERT_NE(f, nullptr);
    char buf[4] = {};
    EXPECT_EQ(f->ReadAt(3, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "lo\r\n");
    EXPECT_EQ(f->ReadAt(6, buf, 4), 1);  // short read at the end
    EXPECT_EQ(f->ReadAt(60, buf, 4), 0);
    EXPECT_TRUE(f->Truncate(2));
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("A.TXT")), "hE");
  EXPECT_EQ(env.Open("A.TXT", OpenMode::kCreateNew), nullptr);
  EXPECT_EQ(env.FileSize("A.TXT"), 2);
}

TEST(EnvFilesTest, ExistsDeleteRenameDirectories) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("Sub/One"), "1");
  EXPECT_TRUE(env.Exists("SUB\\ONE"));
  EXPECT_TRUE(env.IsDirectory("sub"));
  EXPECT_FALSE(env.IsDirectory("sub\\one"));
  EXPECT_EQ(env.Open("sub", OpenMode::kRead), nullptr);  // a directory is not a file
  EXPECT_FALSE(env.LastError().empty());
  EXPECT_TRUE(env.Rename("sub\\one", "sub\\Two"));
  EXPECT_EQ(ReadFileBytes(dir.Path("Sub/Two")), "1");
  EXPECT_TRUE(env.Delete("SUB\\TWO"));
  EXPECT_FALSE(env.Exists("sub\\two"));
  EXPECT_FALSE(env.Delete("sub\\two"));
  EXPECT_EQ(env.FileSize("nothing"), -1);
  FileStamp before, after;
  WriteFileBytes(dir.Path("Sub/s"), "1");
  ASSERT_TRUE(env.Stamp("sub\\s", &before));
  WriteFileBytes(dir.Path("Sub/s.new"), "22");
  ASSERT_TRUE(env.Rename("sub\\s.new", "sub\\s"));
  ASSERT_TRUE(env.Stamp("sub\\s", &after));
  EXPECT_NE(before, after);  // a replaced file is another file
  EXPECT_EQ(after.size, 2);
  EXPECT_FALSE(env.Stamp("nothing", &after));
  EXPECT_TRUE(env.CreateDirectory("NEW"));
  EXPECT_TRUE(env.ChangeDirectory("new"));
  WriteFileBytes(dir.Path("NEW/f"), "");
  std::vector<std::string> names;
  EXPECT_TRUE(env.ListDirectory("", &names));
  EXPECT_EQ(names, std::vector<std::string>{"f"});
  EXPECT_FALSE(env.ChangeDirectory("missing"));
  EXPECT_EQ(env.CurrentDirectory(), dir.path() + "/NEW");
}

TEST(EnvFilesTest, OnlyRegularFilesOpen) {
  TempDir dir;
  TestEnv env(dir.path());
  // A FIFO in a file's place must neither block the open nor be read; a
  // device must not flood the reader.
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0666), 0);
  std::filesystem::create_symlink("/dev/zero", dir.Path("zero"));
  for (const char* name : {"fifo", "zero"}) {
    for (OpenMode mode : {OpenMode::kRead, OpenMode::kWrite, OpenMode::kReadWrite}) {
      EXPECT_EQ(env.Open(name, mode), nullptr) << name;
      EXPECT_FALSE(env.LastError().empty()) << name;
    }
  }
}

// A device or a FIFO is written into as it is: never created, emptied or
// replaced, and a FIFO without a reader neither blocks the open nor, once
// its reader has gone, ends the process with SIGPIPE.
// Another user who may write a folder could give a file of this user's the
// name a program writes there, as a hard link: no mode that writes takes
// such a file, nor empties it; in a folder only this user writes, a file's
// other names are its own business.
TEST(EnvFilesTest, AHardLinkInAFolderOthersMayWriteIsNotWrittenThrough) {
  TempDir dir;
  TestEnv env(dir.path());
  ASSERT_EQ(::mkdir(dir.Path("shared").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.Path("shared").c_str(), 02777), 0);
  WriteFileBytes(dir.Path(".profile"), "PATH=$HOME/bin:$PATH\n");
  ASSERT_EQ(::link(dir.Path(".profile").c_str(), dir.Path("shared/db.log").c_str()), 0);
  for (const OpenMode mode : {OpenMode::kAppend, OpenMode::kWrite, OpenMode::kReadWrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(env.Open("shared/db.log", mode), nullptr);
    EXPECT_EQ(env.LastError(), kHardLinkError);
  }
  EXPECT_EQ(ReadFileBytes(dir.Path(".profile")), "PATH=$HOME/bin:$PATH\n");
  EXPECT_NE(env.Open("shared/db.log", OpenMode::kRead), nullptr) << "reading harms nothing";

  ASSERT_EQ(::chmod(dir.Path("shared").c_str(), 0755), 0);
  std::unique_ptr<File> own = env.Open("shared/db.log", OpenMode::kAppend);
  ASSERT_NE(own, nullptr) << env.LastError();
  EXPECT_TRUE(own->Write("x\n"));
  own.reset();
  EXPECT_EQ(ReadFileBytes(dir.Path(".profile")), "PATH=$HOME/bin:$PATH\nx\n");
}

TEST(EnvFilesTest, DevicesAndFifosOpenForWritingAsTheyAre) {
  TempDir dir;
  TestEnv env(dir.path());
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0666), 0);
  WriteFileBytes(dir.Path("file"), "kept");
  std::filesystem::create_symlink("/dev/null", dir.Path("null"));
  std::filesystem::create_symlink("missing", dir.Path("nowhere"));

  EXPECT_EQ(env.TypeOf("fifo", true), FileType::kFifo);
  EXPECT_EQ(env.TypeOf("null", true), FileType::kCharDevice);
  EXPECT_EQ(env.TypeOf("null", false), FileType::kLink);
  EXPECT_EQ(env.TypeOf("nowhere", true), FileType::kMissing);
  EXPECT_EQ(env.TypeOf("nowhere", false), FileType::kLink);
  EXPECT_EQ(env.ResolvedPath("null"), "/dev/null");
  EXPECT_EQ(env.ResolvedPath("nowhere"), "");

  EXPECT_EQ(env.Open("fifo", OpenMode::kWriteDevice), nullptr);
  EXPECT_EQ(env.LastError(), kNoReaderError);
  for (const char* name : {"file", "missing", "nowhere"}) {
    EXPECT_EQ(env.Open(name, OpenMode::kWriteDevice), nullptr) << name;
    EXPECT_NE(env.LastError(), kNoReaderError) << name;
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("file")), "kept");
  EXPECT_FALSE(FileExists(dir.Path("missing")));
  auto null = env.Open("null", OpenMode::kWriteDevice);
  ASSERT_NE(null, nullptr);
  EXPECT_TRUE(null->Write("anything"));

  const int reader = ::open(dir.Path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto fifo = env.Open("fifo", OpenMode::kWriteDevice);
  ASSERT_NE(fifo, nullptr);
  EXPECT_TRUE(fifo->Write("first"));
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  ::close(reader);
  EXPECT_FALSE(fifo->Write("second"));  // the reader has gone: EPIPE, not SIGPIPE
  sigset_t pending;
  ::sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  EXPECT_EQ(env.TypeOf("fifo", false), FileType::kFifo);
}

// A link planted at a file's name (by another user of a shared folder)
// never takes a write elsewhere: every mode that writes refuses it, and the
// file it leads to stays as it was. Reading through a link is harmless.
TEST(EnvFilesTest, AWriteNeverGoesThroughALinkAtTheFilesName) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("target"), "precious");
  std::filesystem::create_symlink(dir.Path("target"), dir.Path("planted"));
  std::filesystem::create_symlink(dir.Path("made-by-the-write"), dir.Path("dangling"));
  for (const OpenMode mode :
       {OpenMode::kWrite, OpenMode::kAppend, OpenMode::kReadWrite, OpenMode::kCreateNew}) {
    for (const char* name : {"planted", "dangling"}) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(static_cast<int>(mode)));
      EXPECT_EQ(env.Open(name, mode), nullptr);
      EXPECT_EQ(env.LastError(), mode == OpenMode::kCreateNew ? "File exists" : kSymbolicLinkError);
    }
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("target")), "precious");
  EXPECT_FALSE(FileExists(dir.Path("made-by-the-write")));
  auto read = env.Open("planted", OpenMode::kRead);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Size(), 8);
}

// A device may be named through a link of the user's own or of root's
// (/dev/printer), never through another user's.
TEST(EnvFilesTest, ADeviceIsReachedOnlyThroughLinksOfTheUserOrOfRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "gives a link to another user: runs as root only";
  TempDir dir;
  TestEnv env(dir.path());
  std::filesystem::create_symlink("/dev/null", dir.Path("own"));
  std::filesystem::create_symlink("own", dir.Path("chained"));
  std::filesystem::create_symlink("/dev/null", dir.Path("foreign"));
  std::filesystem::create_symlink("foreign", dir.Path("via-foreign"));
  ASSERT_EQ(::lchown(dir.Path("foreign").c_str(), 4242, 4242), 0);
  for (const char* name : {"foreign", "via-foreign"}) {
    EXPECT_EQ(env.Open(name, OpenMode::kWriteDevice), nullptr) << name;
    EXPECT_NE(env.LastError().find("another user"), std::string::npos) << env.LastError();
  }
  for (const char* name : {"own", "chained"}) {
    EXPECT_NE(env.Open(name, OpenMode::kWriteDevice), nullptr) << name << ": " << env.LastError();
  }
}

// A failed write tells its own reason, whatever failed after it.
TEST(EnvFilesTest, AFailedWriteKeepsItsOwnReason) {
  TempDir dir;
  TestEnv env(dir.path());
  auto full = env.Open("/dev/full", OpenMode::kWriteDevice);
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(env.Delete("no-such-file"));
  EXPECT_FALSE(full->Write("listing"));
  EXPECT_EQ(env.LastError(), "No space left on device");
  EXPECT_FALSE(full->WriteAt(0, "listing"));
  EXPECT_EQ(env.LastError(), "No space left on device");
  env.FailWritesAfter(3);
  auto budgeted = env.Open("budgeted", OpenMode::kWrite);
  EXPECT_FALSE(env.Delete("no-such-file"));
  EXPECT_FALSE(budgeted->Write("listing"));
  EXPECT_EQ(env.LastError(), "No space left on device");
}

// A file the Env makes in a folder a group shares (setgid and writable by
// the group, as `zulinst root --group` leaves the installation's folders)
// is the group's to write, and no other user's to read, whatever the umask
// (and even in a folder others may enter); made in any other folder it
// keeps what the umask leaves, and an existing file keeps its own rights.
TEST(EnvFilesTest, AFileMadeInAFolderTheGroupSharesIsTheGroupsAlone) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("shared").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.Path("shared").c_str(), 02775), 0);
  ASSERT_EQ(::mkdir(dir.Path("own").c_str(), 0700), 0);
  WriteFileBytes(dir.Path("shared/kept"), "x");
  ASSERT_EQ(::chmod(dir.Path("shared/kept").c_str(), 0644), 0);
  // The umask of a user who forgot the group's.
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask_022;
  TestEnv env(dir.path());
  const auto mode_of = [&](const std::string& name) {
    struct stat st;
    return ::stat(dir.Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  const OpenMode creating[] = {OpenMode::kWrite, OpenMode::kAppend, OpenMode::kReadWrite,
                               OpenMode::kCreateNew};
  for (const OpenMode mode : creating) {
    const std::string name = "made" + std::to_string(static_cast<int>(mode));
    EXPECT_NE(env.Open("shared/" + name, mode), nullptr);
    EXPECT_EQ(mode_of("shared/" + name), 0660u) << name;
    EXPECT_NE(env.Open("own/" + name, mode), nullptr);
    EXPECT_EQ(mode_of("own/" + name), 0644u) << name;
  }
  for (const OpenMode mode : {OpenMode::kWrite, OpenMode::kAppend, OpenMode::kReadWrite}) {
    EXPECT_NE(env.Open("shared/kept", mode), nullptr);
  }
  EXPECT_EQ(mode_of("shared/kept"), 0644u);
  // A settings file's fresh copy, which a new settings file becomes.
  std::string temp, reason;
  EXPECT_NE(CreateFreshFile(
                env, [&] { return TemporaryCopyName(env, "shared/"); }, &temp, &reason),
            nullptr)
      << reason;
  EXPECT_EQ(mode_of(temp), 0660u) << temp;
}

// A whole-file replacement is old or new on disk, and tells when the new
// contents are in place but their folder was not flushed (a power cut may
// still bring back the old ones).
TEST(ReplaceFileTest, TellsWhatIsInPlaceAndWhetherItIsOnDisk) {
  const struct {
    const char* name;
    EnvOp failing;  // kRunProcess: none
    bool replaced;
    const char* contents;
  } cases[] = {
      {"nothing fails", EnvOp::kRunProcess, true, "new"},
      {"the rename fails", EnvOp::kRename, false, "old"},
      {"no copy can be made", EnvOp::kOpenForWriting, false, "old"},
      {"the folder cannot be flushed", EnvOp::kSyncFolder, false, "new"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TestEnv env(dir.path());
    WriteFileBytes(dir.Path("STATE.TMP"), "old");
    env.FailOperation(c.failing, 1);
    EXPECT_EQ(ReplaceFile(env, "STATE.TMP", "new"), c.replaced) << c.name;
    EXPECT_EQ(ReadFileBytes(dir.Path("STATE.TMP")), c.contents) << c.name;
    EXPECT_EQ(ListNames(dir.path()), "STATE.TMP") << c.name << ": no temporary copy is left";
  }
}

// Every whole-file writer replaces a file with the rights it had: a file
// the owner keeps to itself stays so, one the group may write stays the
// group's, whatever the umask gives the new copy. A file new to the folder
// gets what the umask leaves.
TEST(ReplaceFileTest, TheNewContentsKeepTheOldFilesRights) {
  TempDir dir;
  TestEnv env(dir.path());
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask_022;
  const auto mode_of = [&](const std::string& name) {
    struct stat st;
    return ::stat(dir.Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  for (const mode_t mode : {0600u, 0640u, 0664u}) {
    const std::string name = "STATE" + std::to_string(mode) + ".TMP";
    WriteFileBytes(dir.Path(name), "old");
    ASSERT_EQ(::chmod(dir.Path(name).c_str(), mode), 0);
    std::string reason;
    EXPECT_EQ(ReplaceFileContents(env, name, "", "new", &reason), Replaced::kDone) << reason;
    EXPECT_EQ(ReadFileBytes(dir.Path(name)), "new");
    EXPECT_EQ(mode_of(name), mode) << name;
  }
  EXPECT_TRUE(ReplaceFile(env, "NEW.TMP", "new"));
  EXPECT_EQ(mode_of("NEW.TMP"), 0644u);
  // A link at the name lends nothing of the file it leads to: the new file
  // is made as a new one, and that file keeps its contents and rights.
  WriteFileBytes(dir.Path("OTHER"), "other");
  ASSERT_EQ(::chmod(dir.Path("OTHER").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("OTHER", dir.Path("LINKED.TMP").c_str()), 0);
  EXPECT_TRUE(ReplaceFile(env, "LINKED.TMP", "new"));
  EXPECT_EQ(ReadFileBytes(dir.Path("LINKED.TMP")), "new");
  EXPECT_EQ(mode_of("LINKED.TMP"), 0644u);
  EXPECT_EQ(ReadFileBytes(dir.Path("OTHER")), "other");
  EXPECT_EQ(mode_of("OTHER"), 0666u);
}

TEST(EnvLockTest, SecondLockOnTheSamePathWaitsForTheFirst) {
  TempDir dir;
  PosixEnv env;
  auto first = env.TryLock(dir.path());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(env.TryLock(dir.path()), nullptr);
  first.reset();
  EXPECT_NE(env.TryLock(dir.path()), nullptr);
}

TEST(TestEnvTest, VirtualClockScriptedRandomAndEnvironment) {
  TempDir dir;
  TestEnv env(dir.path());
  const int64_t start = env.MonotonicMillis();
  env.SleepMillis(3000);
  env.SleepMillis(-5);
  EXPECT_EQ(env.MonotonicMillis() - start, 3000);
  EXPECT_EQ(env.Sleeps(), (std::vector<int64_t>{3000, 0}));
  const CivilTime t = env.LocalTime();
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.second, 3);

  env.ScriptRandom({7, 13});
  EXPECT_EQ(env.Random(), 7u);
  EXPECT_EQ(RandomBelow(env, 10), 3u);
  std::set<uint32_t> seen;
  for (int i = 0; i < 200; ++i) seen.insert(RandomBelow(env, 10));
  EXPECT_EQ(seen.size(), 10u);  // the fallback sequence covers every digit

  EXPECT_EQ(env.GetEnv("ZULROOT"), "");
  env.SetEnv("ZULROOT", "C:\\NURI\\");
  EXPECT_EQ(env.GetEnv("ZULROOT"), "C:\\NURI\\");
}

TEST(TestEnvTest, RecordsProcessesAndInjectsFailures) {
  TempDir dir;
  TestEnv env(dir.path());
  env.SetProcessHandler(
      [](const std::vector<std::string>& argv) { return argv.size() == 2 ? 3 : 0; });
  EXPECT_EQ(env.RunProcess({"C:\\NURI\\ZULPRINT", "x"}), 3);
  ASSERT_EQ(env.StartedProcesses().size(), 1u);
  EXPECT_EQ(env.StartedProcesses()[0][0], "C:\\NURI\\ZULPRINT");

  WriteFileBytes(dir.Path("a"), "1");
  env.FailOperation(EnvOp::kRename, 1);
  EXPECT_FALSE(env.Rename("a", "b"));
  EXPECT_TRUE(env.Rename("a", "b"));
  env.FailOperation(EnvOp::kOpenForWriting);
  EXPECT_EQ(env.Open("c", OpenMode::kWrite), nullptr);
  EXPECT_NE(env.Open("b", OpenMode::kRead), nullptr);
  env.StopFailing(EnvOp::kOpenForWriting);
  EXPECT_NE(env.Open("c", OpenMode::kWrite), nullptr);
}

TEST(TestEnvTest, AFullDiskStoresWhatFitsAndFailsFromThereOn) {
  TempDir dir;
  TestEnv env(dir.path());
  std::unique_ptr<File> before = env.Open("before", OpenMode::kWrite);
  env.FailWritesAfter(5, "full");
  std::unique_ptr<File> a = env.Open("full_a", OpenMode::kWrite);
  std::unique_ptr<File> b = env.Open("full_b", OpenMode::kAppend);
  std::unique_ptr<File> other = env.Open("other", OpenMode::kWrite);
  EXPECT_TRUE(a->Write("abc"));
  EXPECT_FALSE(b->Write("defg")) << "the room is shared by the files on the full disk";
  EXPECT_FALSE(a->WriteAt(0, "x"));
  EXPECT_TRUE(other->Write("unaffected"));
  EXPECT_TRUE(before->Write("opened before"));
  a.reset();
  b.reset();
  EXPECT_EQ(ReadFileBytes(dir.Path("full_a")), "abc");
  EXPECT_EQ(ReadFileBytes(dir.Path("full_b")), "de");
  env.StopFailingWrites();
  EXPECT_TRUE(env.Open("full_c", OpenMode::kWrite)->Write("again"));
}

// Durations are measured on a clock that setting the system's time does not
// move: the monotonic one, not the wall clock that dates come from.
TEST(PosixEnvTest, DurationsAreMeasuredOnTheMonotonicClock) {
  PosixEnv env;
  timespec monotonic;
  ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
  const int64_t expected =
      static_cast<int64_t>(monotonic.tv_sec) * 1000 + monotonic.tv_nsec / 1000000;
  EXPECT_NEAR(static_cast<double>(env.MonotonicMillis()), static_cast<double>(expected), 1000.0);
  timespec wall;
  ::clock_gettime(CLOCK_REALTIME, &wall);
  EXPECT_NEAR(static_cast<double>(env.WallClockMillis()),
              static_cast<double>(static_cast<int64_t>(wall.tv_sec) * 1000), 1000.0);
}

TEST(PosixEnvTest, RunsAProgramWithoutAShellAndWaits) {
  TempDir dir;
  PosixEnv env;
  const std::string marker = dir.Path("ran");
  // The argument holds shell characters; without a shell they are plain text.
  EXPECT_EQ(env.RunProcess({"/bin/touch", marker + ";false"}), 0);
  EXPECT_TRUE(FileExists(marker + ";false"));
  EXPECT_EQ(env.RunProcess({"/bin/sh", "-c", "exit 4"}), 4);
  EXPECT_EQ(env.RunProcess({dir.Path("no-such-program")}), -1);
}

TEST(PosixEnvTest, CollectsAProgramsOutputUpToItsBound) {
  PosixEnv env;
  std::string output = "stale";
  // Both streams are collected, and standard input is empty, never the terminal.
  EXPECT_EQ(env.RunProcessOutput({"/bin/sh", "-c", "echo out; echo err >&2; cat; exit 3"}, &output),
            3);
  EXPECT_EQ(output, "out\nerr\n");
  // A talkative program is read to its end (it is never blocked on a full
  // pipe) but only the first kMaxProcessOutput bytes are kept.
  EXPECT_EQ(env.RunProcessOutput({"/bin/sh", "-c", "head -c 200000 /dev/zero"}, &output), 0);
  EXPECT_EQ(output.size(), kMaxProcessOutput);
  EXPECT_EQ(env.RunProcessOutput({"/no/such/program"}, &output), -1);
  EXPECT_EQ(output, "");
}

TEST(TestEnvTest, ScriptsTheOutputOfCollectedPrograms) {
  TempDir dir;
  TestEnv env(dir.path());
  env.SetOutputProcessHandler([](const std::vector<std::string>& argv, std::string* output) {
    *output = "said " + argv[1];
    return 1;
  });
  std::string output;
  EXPECT_EQ(env.RunProcessOutput({"lp", "x"}, &output), 1);
  EXPECT_EQ(output, "said x");
  ASSERT_EQ(env.StartedProcesses().size(), 1u);
  EXPECT_EQ(env.StartedProcesses()[0][0], "lp");
}

}  // namespace
}  // namespace zul
