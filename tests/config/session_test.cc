/*
 * Tests how the process environment and three settings files become a Session, and the two folder
 * checks built on it. StartSession reads ZULROOT, ZULEXE, ZULTMP and TERM through a TestEnv rooted
 * in a temporary folder. It reads Sessio.ini from the work folder, NuriTerm.ini, and Nuri.ini from
 * the root folder. NormaliseDirectory gives every folder its trailing separator. WorkDirProblem
 * and SteeringProblem take a finished Session and return an empty string when there is nothing to
 * report; otherwise they return a message naming the folder and, where one applies, the command
 * that mends it.
 */
#include "config/session.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/packed_digits.h"
#include "platform/os/test_env.h"
#include "tests/support/open_counting_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::OpenCountingEnv;
using testing::TempDir;
using testing::WriteFileBytes;

// The cases expect the appended separator to match the last one already in the text. "/var/zul"
// gets "/" while "/var\zul" gets "\". A bare "C:" and the empty text come back unchanged.
TEST(NormaliseDirectoryTest, AddsABackslashUnlessTheTextEndsASeparator) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"C:\\T", "C:\\T\\"},        {"C:", "C:"},
                        {"C:\\T\\", "C:\\T\\"},      {"", ""},
                        {"/var/zul/", "/var/zul/"},  {"/var/zul", "/var/zul/"},
                        {"/var\\zul", "/var\\zul\\"}};
  // Streaming c.in names the failing input, since the loop runs every case under one test.
  for (const Case& c : cases) EXPECT_EQ(NormaliseDirectory(c.in), c.out) << c.in;
}

// The fixture sets ZULROOT to "R\", ZULEXE to "R\BIN\" and ZULTMP to the relative "T". The helpers
// below therefore write into the folders the Session will look in.
class StartSessionTest : public ::testing::Test {
 protected:
  // env_ is built from dir_.path(), so dir_ must stay declared before env_ for the temporary
  // folder to exist first.
  StartSessionTest() : env_(dir_.path()) {
    env_.SetEnv("ZULROOT", "R\\");
    env_.SetEnv("ZULEXE", "R\\BIN\\");
    env_.SetEnv("ZULTMP", "T");
  }
  // NuriTerm.ini goes into T, the ZULTMP folder; Sessio.ini goes beside it; Nuri.ini goes into R,
  // the ZULROOT folder.
  void Terminal(const std::string& text) { WriteFileBytes(dir_.Path("T/NuriTerm.ini"), text); }
  void SessionFile(const std::string& text) { WriteFileBytes(dir_.Path("T/Sessio.ini"), text); }
  void User(const std::string& text) { WriteFileBytes(dir_.Path("R/Nuri.ini"), text); }

  TempDir dir_;
  TestEnv env_;
};

TEST_F(StartSessionTest, ReadsEveryValueOfACompleteInstallation) {
  SessionFile(
      "[Menu]\r\nTitol=FINQUES\r\nNomMenu=BORELANE\r\nChnMenu=HORITZ\r\n"
      "[Terminal]\r\nDir=C:\\TERM3\r\n");
  Terminal(
      "[Pantalla]\r\nSeleccio=1\r\nCol1=14010701000701070107\r\n"
      "[Sistema]\r\nData=20261211\r\nSortida=LPT1\r\nIdioma=SPA\r\n");
  const Session s = StartSession(env_);
  EXPECT_EQ(s.RootDir(), "R\\");
  EXPECT_EQ(s.ExeDir(), "R\\BIN\\");
  EXPECT_EQ(s.WorkDir(), "T\\");
  EXPECT_EQ(s.TerminalDir(), "C:\\TERM3\\");
  // The title is read as FINQUES and comes back with one space added on each side.
  EXPECT_EQ(s.MenuTitle(), " FINQUES ");
  EXPECT_EQ(s.MenuName(), "BORELANE");
  EXPECT_EQ(s.ChainMenu(), "HORITZ");
  // Col1 is cut into two-digit pairs: 14 01, 07 01, 00 07, 01 07, 01 07 give the five entries.
  const ColourTable expected = {{{14, 1}, {7, 1}, {0, 7}, {1, 7}, {1, 7}}};
  EXPECT_EQ(s.ScreenColours(), expected);
  // The eight date digits are held in four bytes, and UnpackDigits gives the text back.
  EXPECT_EQ(s.WorkingDate().size(), 4u);
  EXPECT_EQ(UnpackDigits(s.WorkingDate()), "20261211");
  EXPECT_EQ(s.OutputDevice(), "LPT1");
  EXPECT_EQ(s.LanguageCode(), "SPA");
  // None of the variables the HostMode test sets is set here, which leaves DOS.
  EXPECT_EQ(s.HostMode(), "DOS");
}

// A root that already ends in a separator is kept as given, and an empty variable stays empty
// rather than becoming a lone separator.
TEST_F(StartSessionTest, FoldersFromTheEnvironmentEndWithASeparator) {
  const struct {
    const char* root;
    const char* exe;
    const char* root_dir;
    const char* exe_dir;
  } cases[] = {
      {"/srv/nuri", "/srv/nuri/bin", "/srv/nuri/", "/srv/nuri/bin/"},
      {"/srv/nuri/", "R\\BIN\\", "/srv/nuri/", "R\\BIN\\"},
      {"", "", "", ""},
  };
  // env_ is reused, so each SetEnv replaces the previous case's value.
  for (const auto& c : cases) {
    env_.SetEnv("ZULROOT", c.root);
    env_.SetEnv("ZULEXE", c.exe);
    const Session s = StartSession(env_);
    EXPECT_EQ(s.RootDir(), c.root_dir) << c.root;
    EXPECT_EQ(s.ExeDir(), c.exe_dir) << c.exe;
  }
}

TEST_F(StartSessionTest, EmptyInstallationGivesTheDefaults) {
  const Session s = StartSession(env_);
  // An empty title still gets its two padding spaces, and an absent language is three spaces, not
  // empty.
  EXPECT_EQ(s.MenuTitle(), "  ");
  EXPECT_EQ(s.MenuName(), "");
  EXPECT_EQ(s.TerminalDir(), "");
  // With no NuriTerm.ini the colours fall back to this fixed table.
  const ColourTable defaults = {{{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}}};
  EXPECT_EQ(s.ScreenColours(), defaults);
  EXPECT_EQ(s.WorkingDate(), "");
  EXPECT_EQ(s.LanguageCode(), "   ");
}

TEST_F(StartSessionTest, TerminalDirectoryFromTermWhenNeitherIsSet) {
  // Neither ZULTMP nor a [Terminal] Dir in Sessio.ini is set, so TERM supplies the terminal folder
  // and the work folder takes the same value.
  env_.UnsetEnv("ZULTMP");
  env_.SetEnv("TERM", "D:\\TERM");
  // With WorkDir still empty, "Sessio.ini" comes from the working directory.
  WriteFileBytes(dir_.Path("Sessio.ini"), "[Menu]\r\nNomMenu=FROM_CWD\r\n");
  // Reading PRN from this file shows that the "D:\TERM" folder named in TERM is looked up inside
  // the test's temporary folder.
  WriteFileBytes(dir_.Path("D:/TERM/NuriTerm.ini"), "[Sistema]\r\nSortida=PRN\r\n");
  const Session s = StartSession(env_);
  EXPECT_EQ(s.TerminalDir(), "D:\\TERM\\");
  EXPECT_EQ(s.WorkDir(), "D:\\TERM\\");
  EXPECT_EQ(s.MenuName(), "FROM_CWD");
  EXPECT_EQ(s.OutputDevice(), "PRN");
}

// Seleccio picks which ColN key is read. A short string fills the pairs it has and zeroes the
// rest. A missing ColN gives the whole default table. "2.6" selects Col3. "abc" selects Col0, and
// "-1" selects Col-1. In "1x 7" the pairs "1x" and " 7" are read as 1 and 7.
TEST_F(StartSessionTest, ColourSets) {
  struct Case {
    const char* pantalla;
    ColourTable colours;
  };
  const ColourTable defaults = {{{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}}};
  const Case cases[] = {
      {"Seleccio=2\r\nCol2=14010701\r\n", {{{14, 1}, {7, 1}, {0, 0}, {0, 0}, {0, 0}}}},
      {"Seleccio=2\r\nCol1=14010701\r\n", defaults},
      {"Seleccio=2.6\r\nCol3=01020304050607080910\r\n",
       {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}}},
      {"Seleccio=abc\r\nCol0=0102\r\n", {{{1, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
      {"Seleccio=-1\r\nCol-1=1x 7\r\n", {{{1, 7}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    Terminal(std::string("[Pantalla]\r\n") + c.pantalla);
    EXPECT_EQ(StartSession(env_).ScreenColours(), c.colours) << c.pantalla;
  }
}

// Only Lector=1 asks for the cursor shown; any other value, or none, leaves
// it to the screens.
TEST_F(StartSessionTest, ScreenReader) {
  // "1.0" counts as 1, so Lector is compared as a number, while "si" is not one.
  const struct {
    const char* pantalla;
    bool reader;
  } cases[] = {
      {"Lector=1\r\n", true},  {"Lector=1.0\r\n", true}, {"Lector=0\r\n", false},
      {"Lector=2\r\n", false}, {"Lector=si\r\n", false}, {"", false},
  };
  for (const auto& c : cases) {
    Terminal(std::string("[Pantalla]\r\n") + c.pantalla);
    EXPECT_EQ(StartSession(env_).ScreenReader(), c.reader) << c.pantalla;
  }
}

// The terminal's code wins unless it is absent or blank, and the user's is the fallback. The
// result is always three characters: "CATALAN" becomes "CAT", "G" becomes "G  ", and the case is
// kept.
TEST_F(StartSessionTest, LanguageCode) {
  struct Case {
    const char* terminal;  // value of [Sistema] Idioma, nullptr: no key
    const char* user;      // value of [Usuari] Idioma, nullptr: no key
    const char* code;
  };
  const Case cases[] = {
      {"SPA", "GLG", "SPA"},     {"   ", "GLG", "GLG"},       {nullptr, "OCI", "OCI"},
      {nullptr, nullptr, "   "}, {"spa", nullptr, "spa"},     {"CATALAN", nullptr, "CAT"},
      {"G", nullptr, "G  "},     {nullptr, "SPANISH", "SPA"},
  };
  for (const Case& c : cases) {
    // A null case still writes the file, empty, so a leftover key from the previous case cannot
    // leak in.
    Terminal(c.terminal ? std::string("[Sistema]\r\nIdioma=") + c.terminal + "\r\n" : "");
    User(c.user ? std::string("[Usuari]\r\nIdioma=") + c.user + "\r\n" : "");
    EXPECT_EQ(StartSession(env_).LanguageCode(), c.code)
        << (c.terminal ? c.terminal : "-") << " / " << (c.user ? c.user : "-");
  }
}

// Any HTTP_ variable gives CGI even when WINDIR is also set; WINDIR or SYSTEMROOT alone gives WIN;
// none gives DOS.
TEST_F(StartSessionTest, HostMode) {
  struct Case {
    std::vector<const char*> set;
    const char* mode;
  };
  const Case cases[] = {
      {{}, "DOS"},         {{"HTTP_USER_AGENT"}, "CGI"}, {{"HTTP_ACCEPT", "WINDIR"}, "CGI"},
      {{"WINDIR"}, "WIN"}, {{"SYSTEMROOT"}, "WIN"},
  };
  for (const Case& c : cases) {
    // All four names are cleared first because env_ keeps what the previous case set.
    for (const char* name : {"HTTP_USER_AGENT", "HTTP_ACCEPT", "WINDIR", "SYSTEMROOT"}) {
      env_.UnsetEnv(name);
    }
    for (const char* name : c.set) env_.SetEnv(name, "x");
    EXPECT_EQ(StartSession(env_).HostMode(), c.mode) << c.mode;
  }
}

// OpenCountingEnv counts openings per file name. NuriTerm.ini counts one opening even when it is
// absent, and Nuri.ini is opened only when NuriTerm.ini gave no language.
TEST(StartSessionFilesTest, EachSettingsFileIsReadOnceWhateverItHolds) {
  struct Case {
    bool terminal_file;      // NuriTerm.ini there, with its language
    int user_file_readings;  // Nuri.ini is read for the language only
  };
  for (const Case c : {Case{true, 0}, Case{false, 1}}) {
    TempDir dir;
    OpenCountingEnv env(dir.path());
    env.SetEnv("ZULROOT", "R\\");
    env.SetEnv("ZULTMP", "T");
    WriteFileBytes(dir.Path("T/Sessio.ini"),
                   "[Menu]\r\nTitol=FINQUES\r\nNomMenu=BORELANE\r\nChnMenu=HORITZ\r\n"
                   "[Terminal]\r\nDir=C:\\TERM3\r\n");
    if (c.terminal_file) {
      WriteFileBytes(dir.Path("T/NuriTerm.ini"),
                     "[Pantalla]\r\nSeleccio=1\r\nCol1=14010701000701070107\r\n"
                     "[Sistema]\r\nData=20261211\r\nSortida=LPT1\r\nIdioma=SPA\r\n");
    }
    WriteFileBytes(dir.Path("R/Nuri.ini"), "[Usuari]\r\nIdioma=GLG\r\n");
    const Session s = StartSession(env);
    EXPECT_EQ(s.MenuName(), "BORELANE");
    EXPECT_EQ(s.LanguageCode(), c.terminal_file ? "SPA" : "GLG");
    EXPECT_EQ(env.Openings("Sessio.ini"), 1) << c.terminal_file;
    EXPECT_EQ(env.Openings("NuriTerm.ini"), 1) << c.terminal_file;
    EXPECT_EQ(env.Openings("Nuri.ini"), c.user_file_readings) << c.terminal_file;
  }
}

// A work folder is taken only when no other user can choose what lands in
// it: one others may write, or whose settings files others may write while
// they can enter it, is refused with the fix in the message.
TEST(WorkDirProblemTest, RefusesAFolderOrSettingsFileOthersCanWrite) {
  struct Case {
    mode_t folder;
    mode_t settings;      // of NuriTerm.ini
    const char* problem;  // a part of the message; "" for none
  };
  const Case cases[] = {
      {0700, 0666, ""},  // nobody else can reach the settings file
      {0755, 0644, ""},
      {0770, 0644, "ZULTMP"},
      {0703, 0600, "can be written by other users"},
      {02775, 0664, "chmod 700"},
      {0755, 0664, "NuriTerm.ini can be written by other users"},
      {0711, 0646, "NuriTerm.ini"},
      // As /tmp: shared by design, never to be closed with chmod.
      {01777, 0644,
       "is a folder others share (sticky): a terminal's work folder must be its "
       "user's own; make one with zulinst terminal DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder) + " " + std::to_string(c.settings));
    TempDir dir;
    TestEnv env(dir.path());
    // ZULTMP is an absolute path here, so the real permission bits set below are what the check
    // sees.
    env.SetEnv("ZULTMP", dir.Path("T"));
    WriteFileBytes(dir.Path("T/NuriTerm.ini"), "[Sistema]\r\n");
    ASSERT_EQ(::chmod(dir.Path("T/NuriTerm.ini").c_str(), c.settings), 0);
    ASSERT_EQ(::chmod(dir.Path("T").c_str(), c.folder), 0);
    const std::string problem = WorkDirProblem(env, StartSession(env));
    // An empty problem string means the folder is accepted.
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_NE(problem.find(dir.Path("T")), std::string::npos) << problem;
      // The chmod advice must appear exactly when the folder lacks the sticky bit: 01777 & 01000
      // is nonzero, so that case must not mention chmod.
      EXPECT_EQ(problem.find("chmod") == std::string::npos, (c.folder & 01000) != 0) << problem;
    }
  }
}

// Only a folder that holds an installation (its Nuri.ini) is told to be
// mended with zulinst root: run on a folder of the office's that is none,
// it would take the folder and its members' files over.
TEST(SteeringProblemTest, ZulinstRootIsAdvisedForAnInstallationOnly) {
  // R is group-writable (02775) in both cases; only the presence of Nuri.ini changes the advice.
  for (const bool installation : {true, false}) {
    SCOPED_TRACE(installation ? "an installation" : "a shared folder");
    TempDir dir;
    // The temporary folder itself is set to 0755, so R is the only group-writable folder on the
    // path.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    TestEnv env(dir.path());
    env.SetEnv("ZULROOT", dir.Path("R"));
    WriteFileBytes(dir.Path("R/notes.txt"), "a member's notes\n");
    if (installation) WriteFileBytes(dir.Path("R/Nuri.ini"), "[Usuari]\r\n");
    ASSERT_EQ(::chmod(dir.Path("R").c_str(), 02775), 0);
    const std::string problem = SteeringProblem(env, StartSession(env), {});
    // The message must begin with R's path followed by its owner.
    EXPECT_EQ(problem.find(dir.Path("R") + " (owner "), 0u) << problem;
    EXPECT_EQ(problem.find("zulinst root '" + dir.Path("R") + "' --group ") != std::string::npos,
              installation)
        << problem;
  }
}

TEST(WorkDirProblemTest, RefusesAnotherUsersFolder) {
  // Giving a folder to another uid needs root, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "gives a folder to another user: runs as root only";
  TempDir dir;
  TestEnv env(dir.path());
  env.SetEnv("ZULTMP", dir.Path("T"));
  WriteFileBytes(dir.Path("T/NuriTerm.ini"), "");
  ASSERT_EQ(::chmod(dir.Path("T").c_str(), 0700), 0);
  // The owner named as the system names it, with its number; a number
  // the system has no name for stands alone.
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t nobody_uid = nobody->pw_uid;
  const struct {
    uid_t uid;
    std::string told;
  } kOwners[] = {
      {4242, "belongs to another user (4242): a terminal's work folder must be its user's own"},
      {nobody_uid, "belongs to nobody (" + std::to_string(nobody_uid) + "): a terminal's"},
  };
  for (const auto& owner : kOwners) {
    // Both the owner and the group are set to the same number.
    ASSERT_EQ(::chown(dir.Path("T").c_str(), owner.uid, owner.uid), 0);
    const std::string problem = WorkDirProblem(env, StartSession(env));
    // The folder is shown as normalised, with "/" after it, before the owner's description.
    EXPECT_NE(problem.find("ZULTMP " + dir.Path("T") + "/ " + owner.told), std::string::npos)
        << problem;
  }
  // Nor is a missing folder this check's to tell.
  env.SetEnv("ZULTMP", dir.Path("missing"));
  EXPECT_EQ(WorkDirProblem(env, StartSession(env)), "");
}

}  // namespace
}  // namespace zul
