// The print work file as the print program reads it, byte for byte.
#include "app/print_work_file.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_ui.h"
#include "platform/console/headless_backend.h"
#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

class PrintWorkFileTest : public ::testing::Test {
 protected:
  PrintWorkFileTest() : env_(dir_.path()), session_(Values()), print_(env_, session_) {}

  SessionValues Values() {
    SessionValues v;
    v.work_dir = dir_.path() + "/";
    v.exe_dir = "BIN\\";
    return v;
  }
  std::string Written() { return ReadFileBytes(dir_.Path("zulprint.tmp")); }

  TempDir dir_;
  TestEnv env_;
  Session session_;
  PrintWorkFile print_;
};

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
         p.PrintText(7,
                     std::string("a\tb\xFF"
                                 "c\x7F\x01",
                                 7),
                     1);
       },
       " 7 ,a b c  , 1 "},
      {"negative numbers", [](PrintWorkFile& p) { p.PrintText(-3, "", -1); }, "-3 ,,-1 "},
  };
  for (const Case& c : cases) {
    print_.PrintOpen("");
    print_.PrintPage(100);
    c.write(print_);
    print_.PrintClose();
    EXPECT_EQ(Written(), "DEVICE\r\nPAGE 100 \r\n" + c.line + "\r\n") << c.what;
    EXPECT_FALSE(print_.Failed()) << c.what;
  }
}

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

TEST_F(PrintWorkFileTest, OpenEmptiesTheFileAndNoTextBreaksALine) {
  print_.PrintOpen("first");
  print_.PrintPage(66);
  print_.PrintClose();
  print_.PrintOpen("A\r\nPAGE 1 ");  // a device text cannot forge a record
  print_.PrintControl("x\ny");
  print_.PrintClose();
  EXPECT_EQ(Written(), "DEVICEA  PAGE 1 \r\n*x y\r\n");
}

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
  env_.FailWritesAfter(100000, "zulprint");
  print_.PrintOpen("");
  print_.PrintPage(32000);
  for (int i = 0; i < 5000; ++i) print_.PrintText(1, std::string(30, 'x'), 1);
  print_.PrintClose();
  EXPECT_TRUE(print_.Failed());
  EXPECT_LT(Written().size(), 5000u * 40);

  env_.StopFailingWrites();
  print_.PrintOpen("");
  print_.PrintClose();
  EXPECT_FALSE(print_.Failed()) << "a new document starts sound";

  env_.FailOperation(EnvOp::kOpenForWriting, 1);
  print_.PrintOpen("");
  print_.PrintPage(66);
  print_.PrintClose();
  EXPECT_TRUE(print_.Failed()) << "a file that cannot be created fails too";
}

TEST_F(PrintWorkFileTest, ThePrintProgramIsStartedWithoutArguments) {
  HeadlessBackend screen(env_);
  Console console(env_, screen);
  ConsoleUi ui(env_, console, session_);
  print_.PrintOpen("");
  print_.PrintClose();
  print_.RunPrintProgram(ui);
  ASSERT_EQ(env_.StartedProcesses().size(), 1u);
  EXPECT_EQ(env_.StartedProcesses()[0], std::vector<std::string>{"BIN\\ZULPRINT"});
  EXPECT_EQ(screen.Suspends(), 1) << "the terminal is handed to the program";
}

}  // namespace
}  // namespace zul
