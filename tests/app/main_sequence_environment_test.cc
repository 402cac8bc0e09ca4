// The main sequence and the environment it starts from: the variables
// that name the installation and the terminal folder, told before anything
// is shown or judged when they name none.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "console/key_codes.h"
#include "platform/os/test_env.h"
#include "tests/app/main_sequence_fixture.h"

namespace zul {
namespace {

using testing::MainSequenceTest;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST_F(MainSequenceTest, AMissingVariableIsNamedWithWhatItShouldHoldBeforeAnythingIsShown) {
  const auto check = [](TestEnv& env, HeadlessBackend& screen, Console& console,
                        const std::string& expected) {
    env.SetEnv("TERM", "xterm-256color");
    Session session;
    std::string error;
    std::vector<int> ended;
    EXPECT_EQ(RunMainSequence(env, console, &session, &error,
                              [&ended](int code) { ended.push_back(code); }),
              2)
        << expected;
    EXPECT_TRUE(error.starts_with(expected)) << error;
    EXPECT_TRUE(error.ends_with(" ending with /; zulinst prints the lines to set")) << error;
    EXPECT_TRUE(ended.empty()) << expected << ": not the orderly stop";
    console.Flush();
    EXPECT_EQ(DumpScreenText(screen.LastFrame()).find_first_not_of(" \n"), std::string::npos)
        << expected << ": nothing shown";
    EXPECT_TRUE(env.StartedProcesses().empty()) << expected;
  };
  {
    // Nothing set, and no installation in the folder the program starts in.
    TempDir dir;
    TestEnv env(dir.path());
    HeadlessBackend screen(env);
    Console console(env, screen);
    check(env, screen, console,
          "ZULROOT and ZULTMP are not set: set ZULROOT to the installation root and ZULTMP to "
          "this terminal's work folder, each");
    // With ZULTMP set, ZULROOT alone is missing.
    TestEnv no_term(dir.path());
    no_term.SetEnv("ZULTMP", dir.path());
    HeadlessBackend screen2(no_term);
    Console console2(no_term, screen2);
    check(no_term, screen2, console2, "ZULROOT is not set: set it to the installation root,");
    // Started in an installation's own folder, the program needs no
    // ZULROOT: it goes on to that folder's forms (none here).
    WriteFileBytes(dir.Path("Nuri.ini"), "");
    Session session;
    std::string error;
    EXPECT_EQ(RunMainSequence(no_term, console2, &session, &error, [](int) {}), kExitBadFormFile)
        << error;
    EXPECT_EQ(error.find("ZULROOT"), std::string::npos) << error;
    EXPECT_NE(error.find("QORVENTA.QFM"), std::string::npos) << error;
  }
  // ZULTMP unset: the work folder falls back to TERM, a terminal type.
  Install();
  env_.UnsetEnv("ZULTMP");
  check(env_, screen_, console_, "ZULTMP is not set: set it to this terminal's work folder");
  EXPECT_FALSE(testing::FileExists(dir_.Path("NURI/xterm-256color")));
}

// A ZULROOT that names no installation (unset, empty, a folder without
// Nuri.ini, no folder at all) is what is wrong, and is told so before any
// folder is judged: never an advice to change the folder the program
// happens to start in (chmod), nor to take a folder of the office's over
// (zulinst root). Nothing is shown, nothing written, with or without a
// terminal; the exit status is 2, as for a variable not set.
TEST_F(MainSequenceTest, AWrongRootIsToldAsSuchBeforeAnyFolderIsJudged) {
  ::mkdir(dir_.Path("T").c_str(), 0700);
  // The folder the program starts in, and a folder of the office's with a
  // member's notes in it: both writable by others, as a shared folder is.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  ::mkdir(dir_.Path("SHARED").c_str(), 0777);
  ASSERT_EQ(::chmod(dir_.Path("SHARED").c_str(), 02777), 0);
  WriteFileBytes(dir_.Path("SHARED/notes.txt"), "a member's notes\n");
  const std::string advice =
      ", the folder zulinst root made (as ~/.qorventa-profile does), ending with /; zulinst "
      "prints the lines to set";
  const struct {
    const char* what;
    const char* root;  // nullptr: not set
    std::string told;
  } cases[] = {
      {"not set", nullptr, "ZULROOT is not set: set it to the installation root" + advice},
      {"empty", "", "ZULROOT is not set: set it to the installation root" + advice},
      {"a folder without Nuri.ini", "SHARED",
       "ZULROOT " + dir_.path() +
           "/SHARED/ holds no installation (no Nuri.ini): set it to the installation root" +
           advice},
      {"no folder", "NOWHERE/",
       "ZULROOT " + dir_.path() +
           "/NOWHERE/ holds no installation (no Nuri.ini): set it to the installation root" +
           advice},
  };
  env_.SetEnv("ZULTMP", dir_.Path("T"));
  for (const auto& c : cases) {
    for (const bool batch : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (batch ? ", --batch" : ""));
      if (c.root == nullptr) {
        env_.UnsetEnv("ZULROOT");
      } else {
        env_.SetEnv("ZULROOT", std::string(c.root) == "SHARED" ? dir_.Path("SHARED") : c.root);
      }
      BatchRun run;
      std::vector<std::string> told;
      run.tell = [&told](const std::string& line) { told.push_back(line); };
      error_.clear();
      ended_.clear();
      Session session;
      EXPECT_EQ(RunMainSequence(
                    env_, console_, &session, &error_, [this](int code) { ended_.push_back(code); },
                    nullptr, nullptr, batch ? &run : nullptr),
                kExitNoInstallation);
      EXPECT_EQ(error_, c.told);
      EXPECT_TRUE(told.empty());
      EXPECT_TRUE(ended_.empty()) << "not the orderly stop";
      console_.Flush();
      EXPECT_EQ(DumpScreenText(screen_.LastFrame()).find_first_not_of(" \n"), std::string::npos);
      EXPECT_EQ(testing::ListNames(dir_.Path("SHARED")), "notes.txt");
      EXPECT_EQ(testing::ListNames(dir_.Path("T")), "") << "nothing written";
      EXPECT_EQ(env_.CurrentDirectory(), dir_.path());
    }
  }
}

TEST_F(MainSequenceTest, AFolderWithoutItsFinalSeparatorStillNamesTheInstallation) {
  Install();
  env_.SetEnv("ZULROOT", dir_.path() + "/NURI");
  env_.SetEnv("ZULEXE", dir_.path() + "/BIN");
  ::mkdir(dir_.Path("BIN").c_str(), 0777);
  WriteFileBytes(dir_.Path("BIN/ZULPRINT"), "#!/bin/sh\n");
  screen_.Key(kKeyEnter);
  screen_.Key(kKeyEnter);
  Session session;
  EXPECT_EQ(Run(&session), 0) << error_;
  EXPECT_TRUE(ended_.empty());
  EXPECT_TRUE(screen_.ScriptDone());
  EXPECT_EQ(env_.StartedProcesses(),
            std::vector<std::vector<std::string>>{{dir_.path() + "/BIN/ZULPRINT"}});
  EXPECT_NE(ReadFileBytes(dir_.Path("T/zulprint.tmp")).find("PAGE 66 "), std::string::npos);
}

}  // namespace
}  // namespace zul
