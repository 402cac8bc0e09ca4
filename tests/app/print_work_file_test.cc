// The print work file as the print program reads it, byte for byte.
#include "app/print_work_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_ui.h"
#include "console/key_codes.h"
#include "platform/console/headless_backend.h"
#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

class PrintWorkFileTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before env_ and Values() read its path;
  // print_ comes last, after the env and session it is given.
  PrintWorkFileTest() : env_(dir_.path()), session_(Values()), print_(env_, session_) {}

  // The programs installed with this one lie in the test's "programs".
  class ProgramsEnv : public TestEnv {
   public:
    // ProgramFolder answers the test's own programs/ folder, which the last part of the
    // print-program test fills with its fallback zulprint.
    explicit ProgramsEnv(const std::string& dir) : TestEnv(dir), programs_(dir + "/programs/") {}
    std::string ProgramFolder() override { return programs_; }

   private:
    std::string programs_;
  };

  // The work folder is the temporary folder, so the print work file lands at dir_/zulprint.tmp;
  // exe_dir keeps its backslash, and the started command shows it unchanged as "BIN\\ZULPRINT".
  SessionValues Values() {
    SessionValues v;
    v.work_dir = dir_.path() + "/";
    v.exe_dir = "BIN\\";
    return v;
  }
  std::string Written() { return ReadFileBytes(dir_.Path("zulprint.tmp")); }

  TempDir dir_;
  ProgramsEnv env_;
  Session session_;
  PrintWorkFile print_;
};

// Every document starts with "DEVICE" plus the device text, and each record ends in CRLF; numbers
// take a leading blank unless negative and always a trailing one, so PrintText(85, text, 2) gives
// " 85 ,text, 2 ".
TEST_F(PrintWorkFileTest, EachRecordIsOneLineInItsOwnLayout) {
  struct Case {
    const char* what;
    std::function<void(PrintWorkFile&)> write;
    std::string line;
  } cases[] = {
      {"page", [](PrintWorkFile& p) { p.PrintPage(66); }, "PAGE 66 "},
      {"control", [](PrintWorkFile& p) { p.PrintControl("@e"); }, "*@e"},
      {"justification", [](PrintWorkFile& p) { p.PrintJustify("D"); }, "JUSD"},
      {"page number", [](PrintWorkFile& p) { p.PrintText(85, "P\xB7GINA    1", 2); },
       " 85 ,P\xB7GINA    1, 2 "},
      {"commas kept", [](PrintWorkFile& p) { p.PrintText(1, "C. Major, 3", 0); },
       " 1 ,C. Major, 3, 0 "},
      {"controls become blanks",
       [](PrintWorkFile& p) {
         // The length is given explicitly so all 7 bytes reach the writer; the tab, 0xFF, 0x7F and
         // 0x01 each become one blank, keeping the text 7 bytes long.
         p.PrintText(7,
                     std::string("a\tb\xFF"
                                 "c\x7F\x01",
                                 7),
                     1);
       },
       " 7 ,a b c  , 1 "},
      {"negative numbers", [](PrintWorkFile& p) { p.PrintText(-3, "", -1); }, "-3 ,,-1 "},
  };
  // One writer serves every case; each PrintOpen empties the file, so Written() holds only this
  // case's document.
  for (const Case& c : cases) {
    print_.PrintOpen("");
    print_.PrintPage(100);
    c.write(print_);
    print_.PrintClose();
    EXPECT_EQ(Written(), "DEVICE\r\nPAGE 100 \r\n" + c.line + "\r\n") << c.what;
    EXPECT_FALSE(print_.Failed()) << c.what;
  }
}

// The third argument of PrintText is the advance: 0, then 2, then 1 bring the line to 3 on a page
// of 3; "d" would make 4, so a fresh PAGE 3 record comes first and the line restarts at 1.
TEST_F(PrintWorkFileTest, PrintLineCountsAdvancesAndAFullPageStartsAnother) {
  print_.PrintOpen("LPT1");
  EXPECT_EQ(print_.PageLength(), 0);
  print_.PrintPage(3);
  print_.PrintText(1, "a", 0);
  EXPECT_EQ(print_.PrintLine(), 0);
  print_.PrintText(1, "b", 2);
  print_.PrintText(1, "c", 1);
  EXPECT_EQ(print_.PrintLine(), 3);
  print_.PrintText(1, "d", 1);  // the page is full: the writer breaks it itself
  EXPECT_EQ(print_.PrintLine(), 1);
  print_.PrintClose();
  EXPECT_EQ(Written(),
            "DEVICELPT1\r\nPAGE 3 \r\n 1 ,a, 0 \r\n 1 ,b, 2 \r\n 1 ,c, 1 \r\n"
            "PAGE 3 \r\n 1 ,d, 1 \r\n");
  // The counters survive the file: the next document starts from them.
  EXPECT_EQ(print_.PageLength(), 3);
  EXPECT_EQ(print_.PrintLine(), 1);
}

// The first document's bytes must be gone; the CR and LF in the device text and the LF in the
// control each turn into a blank, so no new record can start inside them.
TEST_F(PrintWorkFileTest, OpenEmptiesTheFileAndNoTextBreaksALine) {
  print_.PrintOpen("first");
  print_.PrintPage(66);
  print_.PrintClose();
  print_.PrintOpen("A\r\nPAGE 1 ");  // a device text cannot forge a record
  print_.PrintControl("x\ny");
  print_.PrintClose();
  EXPECT_EQ(Written(), "DEVICEA  PAGE 1 \r\n*x y\r\n");
}

// A page length of 32000 holds all 20000 one-line advances, so no extra PAGE record appears; each
// record is 4 + 30 + 6 = 40 bytes, 800000 in all after the header.
TEST_F(PrintWorkFileTest, ALongDocumentIsWrittenWhole) {
  print_.PrintOpen("");
  print_.PrintPage(32000);
  for (int i = 0; i < 20000; ++i) print_.PrintText(1, std::string(30, 'x'), 1);
  print_.PrintClose();
  const std::string item = " 1 ," + std::string(30, 'x') + ", 1 \r\n";
  const std::string file = Written();
  EXPECT_EQ(file.size(), std::string("DEVICE\r\nPAGE 32000 \r\n").size() + 20000 * item.size());
  EXPECT_EQ(file.substr(file.size() - item.size()), item);
  EXPECT_FALSE(print_.Failed());
}

TEST_F(PrintWorkFileTest, AFailedWriteLeavesTheFileMarkedFailed) {
  // The records would come to 5000 × 40 = 200000 bytes, twice the writes allowed here, so the file
  // must end shorter than that.
  env_.FailWritesAfter(100000, "zulprint");
  print_.PrintOpen("");
  print_.PrintPage(32000);
  for (int i = 0; i < 5000; ++i) print_.PrintText(1, std::string(30, 'x'), 1);
  print_.PrintClose();
  EXPECT_TRUE(print_.Failed());
  EXPECT_LT(Written().size(), 5000u * 40);

  // Failed() is cleared by the next PrintOpen, not by the env recovering.
  env_.StopFailingWrites();
  print_.PrintOpen("");
  print_.PrintClose();
  EXPECT_FALSE(print_.Failed()) << "a new document starts sound";

  // Only the open fails here; the page record after it is not written, and the document is still
  // marked failed.
  env_.FailOperation(EnvOp::kOpenForWriting, 1);
  print_.PrintOpen("");
  print_.PrintPage(66);
  print_.PrintClose();
  EXPECT_TRUE(print_.Failed()) << "a file that cannot be created fails too";
}

// The installation's print program where it has one and it can be trusted,
// else the one installed beside the running program; one that another
// user could have replaced is never run, and the user is told why.
TEST_F(PrintWorkFileTest, ThePrintProgramIsStartedOnlyWhereNoOtherUserCouldHaveReplacedIt) {
  // BIN lies under the test folder, the env's directory, so "BIN\\" from the session resolves to
  // this file.
  ASSERT_EQ(::mkdir(dir_.Path("BIN").c_str(), 0755), 0);
  const std::string installed = dir_.Path("BIN/ZULPRINT");
  testing::WriteFileBytes(installed, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(installed.c_str(), 0755), 0);
  print_.PrintOpen("");
  print_.PrintClose();
  {
    // Each attempt gets its own screen, console and UI; a started program suspends the screen once
    // while it holds the terminal.
    HeadlessBackend screen(env_);
    Console console(env_, screen);
    ConsoleUi ui(env_, console, session_);
    print_.RunPrintProgram(ui);
    ASSERT_EQ(env_.StartedProcesses().size(), 1u);
    EXPECT_EQ(env_.StartedProcesses()[0], std::vector<std::string>{"BIN\\ZULPRINT"})
        << "started without arguments";
    EXPECT_EQ(screen.Suspends(), 1) << "the terminal is handed to the program";
  }

  // An installation without one: the programs' own; where there is none
  // either, the installation's is the one tried, and told of as missing.
  ASSERT_EQ(::unlink(installed.c_str()), 0);
  // With BIN/ZULPRINT gone, the lower-case program in the programs folder is started by its full
  // path.
  ASSERT_EQ(::mkdir(dir_.Path("programs").c_str(), 0755), 0);
  testing::WriteFileBytes(dir_.Path("programs/zulprint"), "#!/bin/sh\n");
  {
    HeadlessBackend screen(env_);
    Console console(env_, screen);
    ConsoleUi ui(env_, console, session_);
    print_.RunPrintProgram(ui);
    ASSERT_EQ(env_.StartedProcesses().size(), 2u);
    EXPECT_EQ(env_.StartedProcesses()[1],
              std::vector<std::string>{dir_.path() + "/programs/zulprint"});
  }

  // One its group may write, in a folder others may reach.
  testing::WriteFileBytes(installed, "#!/bin/sh\n");
  // A group-writable program in a folder others can enter is refused: the count of started
  // processes stays at 2, and the user gets one beep and a message naming the mode.
  ASSERT_EQ(::chmod(installed.c_str(), 0775), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  HeadlessBackend screen(env_);
  Console console(env_, screen);
  ConsoleUi ui(env_, console, session_);
  std::string shown;
  // The frame is taken when the script reaches the Enter that dismisses the message, so the
  // message is still on screen.
  screen.Then([&] { shown = DumpScreenText(screen.LastFrame()); });
  screen.Key(kKeyEnter);
  print_.RunPrintProgram(ui);
  EXPECT_EQ(env_.StartedProcesses().size(), 2u) << "it was run";
  EXPECT_NE(shown.find("NO ES POT ENGEGAR EL PROGRAMA"), std::string::npos) << shown;
  EXPECT_NE(shown.find("mode 0775"), std::string::npos) << shown;
  EXPECT_EQ(screen.Beeps(), 1);
  EXPECT_TRUE(screen.ScriptDone()) << "the message waits for a key";
}

}  // namespace
}  // namespace zul
