// The insert log kept in bounds: rotation by size into numbered old logs,
// limits from Nuri.ini, and programs appending at once through rotations.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/insert_log.h"
#include "platform/os/posix_env.h"
#include "platform/os/test_env.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::ListNames;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Every line of a log file, CR LF cut.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(InsertLogLimitsTest, NuriIniSetsTheSizeAndTheCopiesOrTheDefaultsHold) {
  const struct {
    std::string settings;
    int64_t max_bytes;
    int copies;
  } kCases[] = {
      {"", 10 * 1024 * 1024, 5},
      {"[Registre]\r\nMidaMaxima=64K\r\nCopies=2\r\n", 64 * 1024, 2},
      {"[Registre]\r\nMidaMaxima=3m\r\nCopies=0\r\n", 3 * 1024 * 1024, 0},
      {"[Registre]\r\nMidaMaxima=500\r\nCopies=99\r\n", 500, 99},
      {"[Registre]\r\nMidaMaxima=0\r\n", 0, 5},
      {"[Registre]\r\nMidaMaxima=lots\r\nCopies=-1\r\n", 10 * 1024 * 1024, 5},
      {"[Registre]\r\nMidaMaxima=-5\r\nCopies=100\r\n", 10 * 1024 * 1024, 5},
      {"[Registre]\r\nMidaMaxima=5G\r\nCopies=3K\r\n", 10 * 1024 * 1024, 5},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    if (!c.settings.empty()) WriteFileBytes(dir.Path("Nuri.ini"), c.settings);
    TestEnv env(dir.path());
    EXPECT_EQ(ReadInsertLogLimits(env), (InsertLogLimits{c.max_bytes, c.copies})) << c.settings;
  }
}

// A line that would take db.log past its size starts a new one; the old
// logs move up by one and the oldest kept goes.
TEST(InsertLogTest, AFullLogIsRotatedKeepingTheSetNumberOfOldOnes) {
  ASSERT_EQ(InsertLogLine(146, 2, 1).size(), 33u);
  TempDir dir;
  WriteFileBytes(dir.Path("Nuri.ini"), "[Registre]\r\nMidaMaxima=70\r\nCopies=2\r\n");
  TestEnv env(dir.path());
  InsertLog log(env);
  // Two lines fit 70 bytes, a third would not: statuses 1 to 9 make logs
  // of 1-2, 3-4, 5-6, 7-8, 9.
  for (int16_t status = 1; status <= 9; ++status) log.Append(146, 2, status);
  EXPECT_EQ(ListNames(dir.path()), "Nuri.ini db.log db.log.1 db.log.2");
  EXPECT_EQ(ReadFileBytes(dir.Path("db.log")), InsertLogLine(146, 2, 9));
  EXPECT_EQ(ReadFileBytes(dir.Path("db.log.1")),
            InsertLogLine(146, 2, 7) + InsertLogLine(146, 2, 8));
  EXPECT_EQ(ReadFileBytes(dir.Path("db.log.2")),
            InsertLogLine(146, 2, 5) + InsertLogLine(146, 2, 6));

  // Another program's line goes through the same bounds.
  AppendInsertLog(env, 511, 2, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("db.log")), InsertLogLine(146, 2, 9) + InsertLogLine(511, 2, 0));
  log.Append(146, 2, 10);
  EXPECT_EQ(ReadFileBytes(dir.Path("db.log")), InsertLogLine(146, 2, 10));
  EXPECT_EQ(ReadFileBytes(dir.Path("db.log.1")),
            InsertLogLine(146, 2, 9) + InsertLogLine(511, 2, 0));
}

TEST(InsertLogTest, NoCopiesStartsTheLogAfreshAndSizeZeroNeverRotates) {
  for (const std::string& settings : {std::string("MidaMaxima=70\r\nCopies=0\r\n"),
                                      std::string("MidaMaxima=0\r\nCopies=1\r\n")}) {
    TempDir dir;
    WriteFileBytes(dir.Path("Nuri.ini"), "[Registre]\r\n" + settings);
    TestEnv env(dir.path());
    InsertLog log(env);
    std::string all;
    for (int16_t status = 1; status <= 5; ++status) {
      log.Append(146, 2, status);
      all += InsertLogLine(146, 2, status);
    }
    if (settings.starts_with("MidaMaxima=0")) {
      EXPECT_EQ(ListNames(dir.path()), "Nuri.ini db.log");
      EXPECT_EQ(ReadFileBytes(dir.Path("db.log")), all);
    } else {
      EXPECT_EQ(ListNames(dir.path()), "Nuri.ini db.log");
      EXPECT_EQ(ReadFileBytes(dir.Path("db.log")), InsertLogLine(146, 2, 5));
    }
  }
}

// The logs a run of lines leaves, oldest first, each as "name: lines".
std::string Logs(const TempDir& dir) {
  std::string logs;
  for (int n = 9; n >= 0; --n) {
    const std::string name = n == 0 ? "db.log" : "db.log." + std::to_string(n);
    const std::string bytes = ReadFileBytes(dir.Path(name));
    if (bytes != "<missing>") logs += name + ": " + bytes;
  }
  return logs;
}

// Lines that wait (a work file's) reach the logs with the same bytes, in
// the same order and the same rotated files as lines written one by one,
// and only when a line that does not wait, Flush or the end of the log
// object writes them.
TEST(InsertLogTest, WaitingLinesReachTheLogsAsTheyWouldOneByOne) {
  const struct {
    std::string settings;
    std::string calls;  // d: a line that waits, a: one that does not, f: Flush
  } cases[] = {
      {"MidaMaxima=70\r\nCopies=2\r\n", "ddddddddd"},
      {"MidaMaxima=70\r\nCopies=2\r\n", "dddadddfdda"},
      {"MidaMaxima=100\r\nCopies=3\r\n", "adddddddadd"},
      {"MidaMaxima=70\r\nCopies=0\r\n", "ddddd"},
      {"MidaMaxima=0\r\nCopies=1\r\n", "ddaddfd"},
  };
  for (const auto& c : cases) {
    TempDir one_by_one, waiting;
    for (const TempDir* dir : {&one_by_one, &waiting}) {
      WriteFileBytes(dir->Path("Nuri.ini"), "[Registre]\r\n" + c.settings);
      TestEnv env(dir->path());
      InsertLog log(env);
      int16_t status = 0;
      std::string expected_now;  // what db.log must hold after each call
      for (const char call : c.calls) {
        if (call == 'f') {
          log.Flush();
          continue;
        }
        ++status;
        if (dir == &one_by_one || call == 'a') {
          log.Append(146, 2, status);
        } else {
          const std::string before = Logs(*dir);
          log.Defer(146, 2, status);
          EXPECT_EQ(Logs(*dir), before) << "a waiting line is not written yet";
        }
      }
    }
    // The destructor wrote what still waited.
    EXPECT_EQ(Logs(waiting), Logs(one_by_one)) << c.settings << c.calls;
    EXPECT_NE(Logs(one_by_one), "");
  }
}

// A write the disk takes only part of leaves no part of a line in the log
// (the insertion it logs stands all the same): once there is room, the next
// line follows the last whole one. On a simulated disk and a full tmpfs.
TEST(InsertLogTest, AWriteThatFailsHalfWayLeavesOnlyWholeLines) {
  for (const bool tmpfs : {false, true}) {
    SCOPED_TRACE(tmpfs ? "tmpfs" : "simulated");
    TempDir dir;
    std::unique_ptr<testing::FullDisk> disk;
    std::string folder = dir.path();
    if (tmpfs) {
      std::string why;
      disk = testing::FullDisk::Make(dir, &why);
      if (disk == nullptr) GTEST_SKIP() << why;
      disk->Free();
      folder = disk->path();
    }
    // 124 lines of 33 bytes: 4 bytes short of a tmpfs page.
    std::string old;
    for (int i = 0; i < 124; ++i) old += InsertLogLine(146, 2, 0);
    ASSERT_EQ(old.size(), 4092u);
    WriteFileBytes(folder + "/db.log", old);
    TestEnv env(folder);
    if (tmpfs) {
      disk->Fill();
    } else {
      env.FailWritesAfter(4, "db.log");
    }
    {
      InsertLog log(env);
      log.Defer(147, 2, 1);
      log.Defer(147, 2, 2);
      log.Flush();
      EXPECT_EQ(ReadFileBytes(folder + "/db.log"), old);
      if (tmpfs) {
        disk->Free();
      } else {
        env.StopFailingWrites();
      }
      log.Append(148, 2, 3);
    }
    EXPECT_EQ(ReadFileBytes(folder + "/db.log"), old + InsertLogLine(148, 2, 3));
  }
}

// A program killed in the middle of a long write leaves half a line at the
// end of the log (the system stops a write between two pages): the next
// writer takes it off before its own line, and leaves a log it did not
// write as it is.
TEST(InsertLogTest, AHalfLineAKilledWriterLeftIsTakenOffBeforeTheNextLine) {
  std::string whole;
  for (int i = 0; i < 20; ++i) whole += InsertLogLine(146, 2, 0);
  const std::string half = InsertLogLine(146, 2, 0).substr(0, 20);
  const std::string foreign(300, 'x');
  const struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"whole lines", whole, whole},
      {"half a line after whole ones", whole + half, whole},
      {"only half a line", half, ""},
      {"no line end within a line's reach", foreign, foreign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir.Path("db.log"), c.before);
    TestEnv env(dir.path());
    InsertLog(env).Append(148, 2, 3);
    EXPECT_EQ(ReadFileBytes(dir.Path("db.log")), c.after + InsertLogLine(148, 2, 3));
  }
}

// A log that takes no line (a full disk, a link where the log should be)
// is told once for the whole log, however many lines are lost, naming the
// log and the reason; a log that takes its lines tells nothing.
TEST(InsertLogTest, ALogThatCannotBeWrittenIsToldOnce) {
  const struct {
    const char* what;
    const char* reason;  // "" for a log that takes its lines
    const char* advice;
  } kCases[] = {
      {"writable", "", ""},
      {"full disk", "No space left on device", ""},
      {"link", "a symbolic link: it is not written through", "; remove the link"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TestEnv env(dir.path());
    const std::string what = c.what;
    if (what == "full disk") env.FailWritesAfter(0, "db.log");
    if (what == "link") {
      WriteFileBytes(dir.Path("elsewhere"), "");
      ASSERT_EQ(::symlink(dir.Path("elsewhere").c_str(), dir.Path("db.log").c_str()), 0);
    }
    std::vector<std::string> told;
    {
      InsertLog log(env);
      log.SetFailureTeller([&](const std::string& line) { told.push_back(line); });
      log.Append(146, 2, 0);
      for (int i = 0; i < 10; ++i) log.Defer(147, 2, 0);
      log.Flush();
      log.Append(146, 2, 0);
    }
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(told.empty()) << told.front();
      EXPECT_EQ(Lines(ReadFileBytes(dir.Path("db.log"))).size(), 12u);
      continue;
    }
    ASSERT_EQ(told.size(), 1u) << (told.empty() ? "nothing told" : told.back());
    EXPECT_EQ(told[0].find("insert log " + dir.Path("db.log") + ": " + c.reason + ";"), 0u)
        << told[0];
    EXPECT_NE(told[0].find(c.advice), std::string::npos) << told[0];
    if (what == "link") {
      EXPECT_EQ(ReadFileBytes(dir.Path("elsewhere")), "");
    }
  }
}

// With a folder REGISTRE in the working directory the log and its old
// copies live there, and nothing is written beside it; the limits still
// come from the working directory's Nuri.ini.
TEST(InsertLogTest, TheLogAndItsRotationLiveInRegistreWhenThatFolderIsThere) {
  TempDir dir;
  WriteFileBytes(dir.Path("Nuri.ini"), "[Registre]\r\nMidaMaxima=70\r\nCopies=1\r\n");
  ASSERT_EQ(::mkdir(dir.Path("REGISTRE").c_str(), 02775), 0);
  TestEnv env(dir.path());
  InsertLog log(env);
  for (int16_t status = 1; status <= 5; ++status) log.Append(146, 2, status);
  AppendInsertLog(env, 511, 2, 0);
  EXPECT_EQ(ListNames(dir.path()), "Nuri.ini REGISTRE");
  EXPECT_EQ(ListNames(dir.Path("REGISTRE")), "db.log db.log.1");
  EXPECT_EQ(ReadFileBytes(dir.Path("REGISTRE/db.log")),
            InsertLogLine(146, 2, 5) + InsertLogLine(511, 2, 0));
  EXPECT_EQ(ReadFileBytes(dir.Path("REGISTRE/db.log.1")),
            InsertLogLine(146, 2, 3) + InsertLogLine(146, 2, 4));
}

// Whatever a member plants at the log's name (a FIFO nobody writes, a link
// to another file) or at the folder's, a program's insertions go on at
// once: the log's failure is told once, nothing is written through a link,
// and nothing waits. Each case runs in a child that must end within 5 s.
TEST(InsertLogTest, AFifoOrLinkAtTheLogOrItsFolderFailsAtOnceAndIsToldOnce) {
  const struct {
    const char* what;
    const char* folder;   // "" for the working directory, else the log's folder
    const char* planted;  // "fifo", "link", or "folder link"
    const char* reason;
  } kCases[] = {
      {"FIFO at db.log", "", "fifo", "not a regular file"},
      {"link at db.log", "", "link", "a symbolic link"},
      {"FIFO at REGISTRE/db.log", "REGISTRE", "fifo", "not a regular file"},
      {"link at REGISTRE/db.log", "REGISTRE", "link", "a symbolic link"},
      {"link at REGISTRE", "", "folder link", "REGISTRE is a symbolic link"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = std::string(c.folder).empty() ? dir.path() : dir.Path(c.folder);
    if (folder != dir.path()) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0775), 0);
    }
    ASSERT_EQ(::mkdir(dir.Path("elsewhere").c_str(), 0700), 0);
    WriteFileBytes(dir.Path("elsewhere/db.log"), "");
    const std::string planted = c.planted;
    if (planted == "fifo") {
      ASSERT_EQ(::mkfifo((folder + "/db.log").c_str(), 0666), 0);
    }
    if (planted == "link") {
      ASSERT_EQ(::symlink(dir.Path("elsewhere/db.log").c_str(), (folder + "/db.log").c_str()), 0);
    }
    if (planted == "folder link") {
      ASSERT_EQ(::symlink(dir.Path("elsewhere").c_str(), dir.Path("REGISTRE").c_str()), 0);
    }
    const std::string told_path = dir.Path("told");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(5);
      TestEnv env(dir.path());
      std::string told;
      int tellings = 0;
      {
        InsertLog log(env);
        log.SetFailureTeller([&](const std::string& line) {
          told = line;
          ++tellings;
        });
        log.Append(146, 2, 0);
        log.Defer(147, 2, 0);
        log.Flush();
        log.Append(146, 2, 0);
      }
      WriteFileBytes(told_path, std::to_string(tellings) + " " + told);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the insertion waited on what was planted";
    const std::string told = ReadFileBytes(told_path);
    EXPECT_EQ(told.find("1 insert log "), 0u) << told;
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    EXPECT_EQ(ReadFileBytes(dir.Path("elsewhere/db.log")), "");
  }
}

// Lines made in one working directory go to its log even when the program
// has moved on before they are written.
TEST(InsertLogTest, WaitingLinesGoToTheLogOfTheDirectoryTheyWereMadeIn) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.Path("T").c_str(), 0777), 0);
  TestEnv env(dir.path());
  InsertLog log(env);
  log.Defer(146, 2, 0);
  log.Defer(146, 2, 1);
  ASSERT_TRUE(env.ChangeDirectory("T"));
  log.Defer(147, 2, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("db.log")), InsertLogLine(146, 2, 0) + InsertLogLine(146, 2, 1));
  log.Flush();
  EXPECT_EQ(ReadFileBytes(dir.Path("T/db.log")), InsertLogLine(147, 2, 0));
}

// A program killed with lines waiting leaves the log with whole lines only:
// those written before, never part of one; the next program appends after
// them.
TEST(InsertLogProcessesTest, AKilledProgramLeavesOnlyWholeLines) {
  TempDir dir;
  const size_t total = InsertLog::kDeferredLines + 100;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(3);
    PosixEnv env;
    auto* log = new InsertLog(env);  // never destroyed, as in a killed program
    for (size_t i = 1; i <= total; ++i) log->Defer(7, 2, static_cast<int16_t>(i % 30000));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  {
    PosixEnv env;
    ASSERT_TRUE(env.ChangeDirectory(dir.path()));
    InsertLog(env).Append(8, 2, 0);
  }
  const std::vector<std::string> lines = Lines(ReadFileBytes(dir.Path("db.log")));
  ASSERT_EQ(lines.size(), InsertLog::kDeferredLines + 1);
  for (size_t i = 0; i < InsertLog::kDeferredLines; ++i) {
    ASSERT_EQ(lines[i] + "\r\n", InsertLogLine(7, 2, static_cast<int16_t>(i + 1))) << i;
  }
  EXPECT_EQ(lines.back() + "\r\n", InsertLogLine(8, 2, 0));
}

// Several programs append at once while the log rotates under them: every
// line is in exactly one log, each program's lines in their order, and
// every old log was full when it was rotated (none was rotated twice).
TEST(InsertLogProcessesTest, ProgramsAppendingAtOnceLoseNoLineAndRotateOnce) {
  TempDir dir;
  constexpr int kMaxBytes = 2048;
  WriteFileBytes(dir.Path("Nuri.ini"),
                 "[Registre]\r\nMidaMaxima=" + std::to_string(kMaxBytes) + "\r\nCopies=99\r\n");
  constexpr int kPrograms = 4;
  constexpr int kLines = 400;
  std::vector<pid_t> children;
  for (int program = 1; program <= kPrograms; ++program) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(dir.path().c_str()) != 0) ::_exit(3);
      PosixEnv env;
      InsertLog log(env);
      for (int i = 1; i <= kLines; ++i) {
        log.Append(static_cast<int16_t>(program), 2, static_cast<int16_t>(i));
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Oldest first: db.log.N ... db.log.1, db.log.
  std::vector<std::string> files;
  for (int n = 99; n >= 1; --n) {
    const std::string bytes = ReadFileBytes(dir.Path("db.log." + std::to_string(n)));
    if (bytes == "<missing>") continue;
    // Full: the next line (at most 35 bytes) would not have fitted.
    EXPECT_LE(bytes.size(), static_cast<size_t>(kMaxBytes)) << n;
    EXPECT_GT(bytes.size(), static_cast<size_t>(kMaxBytes - 35)) << n;
    files.push_back(bytes);
  }
  files.push_back(ReadFileBytes(dir.Path("db.log")));
  EXPECT_GT(files.size(), 10u) << "the test must rotate many times";
  std::map<int, int> next;  // program -> the number its next line must carry
  for (int program = 1; program <= kPrograms; ++program) next[program] = 1;
  for (const std::string& file : files) {
    for (const std::string& line : Lines(file)) {
      bool known = false;
      for (int program = 1; program <= kPrograms && !known; ++program) {
        if (line + "\r\n" ==
            InsertLogLine(static_cast<int16_t>(program), 2, static_cast<int16_t>(next[program]))) {
          ++next[program];
          known = true;
        }
      }
      EXPECT_TRUE(known) << "a line lost, repeated, out of order or torn: \"" << line << "\"";
    }
  }
  for (int program = 1; program <= kPrograms; ++program) {
    EXPECT_EQ(next[program], kLines + 1) << "program " << program;
  }
}

}  // namespace
}  // namespace zul
