#include "app/main_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "platform/headless_backend.h"
#include "platform/test_env.h"
#include "tests/app/installation.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

class MainSequenceTest : public ::testing::Test {
 protected:
  MainSequenceTest() : env_(dir_.path()), screen_(env_), console_(env_, screen_) {}
  int Run(Session* session) {
    return RunMainSequence(env_, console_, session, &error_,
                           [this](int code) { ended_.push_back(code); });
  }
  // An installation in NURI/ with one community, terminal 3 in T/.
  void Install(const std::vector<std::string>& leave_out = {}) {
    testing::Installation(env_, dir_.path() + "/NURI/")
        .Community("0012", "C. de les Moreres, 259", "4B")
        .Build(leave_out);
    env_.SetEnv("ZULROOT", dir_.path() + "/NURI/");
    env_.SetEnv("ZULEXE", "BIN\\");
    env_.SetEnv("ZULTMP", dir_.path() + "/T");
  }
  TempDir dir_;
  TestEnv env_;
  HeadlessBackend screen_;
  Console console_;
  std::string error_;
  std::vector<int> ended_;  // the codes the orderly stop ended the program with
};

TEST_F(MainSequenceTest, ChainMenuBecomesTheMenuNameOfTheSession) {
  Install();
  WriteFileBytes(dir_.Path("NURI/Nuri.ini"), "");
  WriteFileBytes(dir_.Path("T/Sessio.ini"),
                 "[Menu]\r\nNomMenu=BORELANE ; menu\r\nChnMenu=HORITZ\r\n\r\n[Terminal]\r\n");
  Session session;
  EXPECT_EQ(Run(&session), 0);
  EXPECT_EQ(ReadFileBytes(dir_.Path("T/Sessio.ini")),
            "[Menu]\r\nNomMenu=HORITZ\r\nChnMenu=HORITZ\r\n\r\n[Terminal]\r\n");
  EXPECT_EQ(session.MenuName(), "BORELANE ");  // the value read at start stays in memory
  EXPECT_EQ(session.ModuleName(), "QORVENTA");
  EXPECT_EQ(env_.CurrentDirectory(), dir_.path() + "/NURI/");
  EXPECT_FALSE(console_.CursorVisible());
  EXPECT_TRUE(ended_.empty());
  EXPECT_EQ(env_.StartedProcesses(), std::vector<std::vector<std::string>>{{"BIN\\ZULPRINT"}});
}

TEST_F(MainSequenceTest, ADataFileThatCannotBeOpenedStopsAfterTheMessageWithExitCode0) {
  Install({"PropietH"});
  std::string shown;
  screen_.Pause(100);
  screen_.Then([&] {
    console_.Flush();
    shown = DumpScreenText(screen_.LastFrame());
  });
  screen_.Key(kKeyEnter);
  Session session;
  EXPECT_EQ(Run(&session), 0);
  EXPECT_EQ(ended_, std::vector<int>{0});
  EXPECT_NE(shown.find("NO ES POT ACCEDIR AL FITXER "), std::string::npos) << shown;
  EXPECT_NE(shown.find("DADES\\PropietH (12)"), std::string::npos) << shown;
  EXPECT_TRUE(screen_.ScriptDone());
  EXPECT_FALSE(screen_.Overrun());
  EXPECT_TRUE(env_.StartedProcesses().empty()) << "the report is not run";
  EXPECT_FALSE(testing::FileExists(dir_.Path("T/zulprint.tmp")));
}

TEST_F(MainSequenceTest, WithoutChainMenuTheMenuNameKeyIsRemoved) {
  env_.SetEnv("ZULTMP", "T\\");
  screen_.Key(kKeyEnter);  // answers the message of the missing data files
  WriteFileBytes(dir_.Path("T/Sessio.ini"), "[Menu]\r\nNomMenu=BORELANE\r\nTitol=X\r\n");
  Session session;
  EXPECT_EQ(Run(&session), 0);
  EXPECT_EQ(ReadFileBytes(dir_.Path("T/Sessio.ini")), "[Menu]\r\nTitol=X\r\n");
  EXPECT_EQ(env_.CurrentDirectory(), dir_.path());  // no root: the directory stays
}

TEST_F(MainSequenceTest, WithoutWorkDirTheSessionFileIsWrittenInTheRoot) {
  env_.SetEnv("ZULROOT", "ROOT\\");
  screen_.Key(kKeyEnter);
  // Read from the inherited directory at start, written in the root afterwards.
  WriteFileBytes(dir_.Path("Sessio.ini"), "[Menu]\r\nChnMenu=HORITZ\r\n");
  WriteFileBytes(dir_.Path("ROOT/keep"), "");
  Session session;
  EXPECT_EQ(Run(&session), 0);
  EXPECT_EQ(ReadFileBytes(dir_.Path("ROOT/Sessio.ini")), "[Menu]\r\nNomMenu=HORITZ\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.Path("Sessio.ini")), "[Menu]\r\nChnMenu=HORITZ\r\n");
}

TEST_F(MainSequenceTest, AnUnwritableSessionFileDoesNotStopTheProgram) {
  env_.SetEnv("ZULROOT", "MISSING\\");
  env_.SetEnv("ZULTMP", "NOWHERE");
  screen_.Key(kKeyEnter);
  Session session;
  EXPECT_EQ(Run(&session), 0);
  EXPECT_EQ(env_.CurrentDirectory(), dir_.path());
}

}  // namespace
}  // namespace zul
