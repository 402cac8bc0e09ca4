// What a program trusts to steer it: files and folders only root, its user
// and the installation's administrator can change.
#include "platform/os/trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A temporary folder is its maker's alone, below which nothing would be
    // looked at: opened as an installation's folder would be.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir_.Path("root").c_str(), 0755), 0);
    WriteFileBytes(dir_.Path("root/Nuri.ini"), "[Usuari]\r\n");
    ASSERT_EQ(::chmod(dir_.Path("root/Nuri.ini").c_str(), 0644), 0);
    trusted_ = TrustedUsersOf(env_, dir_.Path("root"));
  }
  std::string Problem(const std::string& name) {
    return UntrustedProblem(env_, dir_.Path(name), trusted_);
  }

  TempDir dir_;
  TestEnv env_{dir_.path()};
  TrustedUsers trusted_;
};

TEST_F(TrustTest, AFileOrAFolderAboveItThatOthersMayWriteIsNamedWithItsModeAndFix) {
  EXPECT_EQ(Problem("root/Nuri.ini"), "");
  // A missing file is judged by its folder.
  EXPECT_EQ(Problem("root/Missing.ini"), "");

  struct Case {
    const char* changed;
    mode_t mode;
    const char* judged;
  };
  const Case cases[] = {
      {"root/Nuri.ini", 0664, "root/Nuri.ini"},
      {"root/Nuri.ini", 0646, "root/Nuri.ini"},
      {"root", 02775, "root/Nuri.ini"},
      {"root", 0777, "root/Missing.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.changed) + " " + std::to_string(c.mode));
    ASSERT_EQ(::chmod(dir_.Path(c.changed).c_str(), c.mode), 0);
    const std::string problem = Problem(c.judged);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
    EXPECT_EQ(problem.find(dir_.Path(c.changed) + " (owner "), 0u) << problem;
    EXPECT_NE(problem.find(std::string("mode ") + mode + ")"), std::string::npos) << problem;
    EXPECT_NE(problem.find("chmod go-w '" + dir_.Path(c.changed) + "'"), std::string::npos)
        << problem;
    ASSERT_EQ(::chmod(dir_.Path(c.changed).c_str(), std::string(c.changed) == "root" ? 0755 : 0644),
              0);
  }
}

TEST_F(TrustTest, ALinkIsFollowedAndWhatItLeadsToIsJudged) {
  ASSERT_EQ(::mkdir(dir_.Path("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir_.Path("open").c_str(), 0777), 0);
  WriteFileBytes(dir_.Path("open/FORMS.QFM"), "");
  ASSERT_EQ(::chmod(dir_.Path("open/FORMS.QFM").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(dir_.Path("open/FORMS.QFM").c_str(), dir_.Path("root/Q.QFM").c_str()), 0);
  ASSERT_EQ(::symlink("../open", dir_.Path("root/REL").c_str()), 0);
  for (const char* name : {"root/Q.QFM", "root/REL/FORMS.QFM"}) {
    SCOPED_TRACE(name);
    const std::string problem = Problem(name);
    EXPECT_EQ(problem.find(dir_.Path("open") + " (owner "), 0u) << problem;
  }
  // A link to a safe file is as safe as the file.
  ASSERT_EQ(::symlink("Nuri.ini", dir_.Path("root/Alias.ini").c_str()), 0);
  EXPECT_EQ(Problem("root/Alias.ini"), "");
}

// An entry of a folder judged already is judged alone, and a link there
// by what it leads to.
TEST_F(TrustTest, AnEntryOfAJudgedFolderIsJudgedByItselfAndWhereItLeads) {
  ASSERT_EQ(::mkdir(dir_.Path("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir_.Path("open").c_str(), 0777), 0);
  WriteFileBytes(dir_.Path("open/X.HLP"), "");
  ASSERT_EQ(::chmod(dir_.Path("open/X.HLP").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(dir_.Path("open/X.HLP").c_str(), dir_.Path("root/L.HLP").c_str()), 0);
  WriteFileBytes(dir_.Path("root/W.HLP"), "");
  ASSERT_EQ(::chmod(dir_.Path("root/W.HLP").c_str(), 0664), 0);
  const auto entry = [&](const char* name) {
    return UntrustedEntryProblem(env_, dir_.Path(name), trusted_);
  };
  EXPECT_EQ(entry("root/Nuri.ini"), "");
  EXPECT_EQ(entry("root/W.HLP").find(dir_.Path("root/W.HLP") + " (owner "), 0u);
  EXPECT_EQ(entry("root/L.HLP").find(dir_.Path("open") + " (owner "), 0u) << entry("root/L.HLP");
}

TEST_F(TrustTest, StickyRootFoldersAndPrivateFoldersAreSafe) {
  // A private folder of the user's: nobody else reaches what it holds,
  // whatever its mode.
  ASSERT_EQ(::mkdir(dir_.Path("root/T1").c_str(), 0700), 0);
  WriteFileBytes(dir_.Path("root/T1/NuriTerm.ini"), "");
  ASSERT_EQ(::chmod(dir_.Path("root/T1/NuriTerm.ini").c_str(), 0666), 0);
  EXPECT_EQ(Problem("root/T1/NuriTerm.ini"), "");
  // A link in it that leads out of it is judged where it leads.
  ASSERT_EQ(::mkdir(dir_.Path("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir_.Path("open").c_str(), 0777), 0);
  WriteFileBytes(dir_.Path("open/Sessio.ini"), "");
  ASSERT_EQ(::symlink("../../open/Sessio.ini", dir_.Path("root/T1/Sessio.ini").c_str()), 0);
  EXPECT_EQ(Problem("root/T1/Sessio.ini").find(dir_.Path("open") + " (owner "), 0u)
      << Problem("root/T1/Sessio.ini");
  ASSERT_EQ(::chmod(dir_.Path("root/T1").c_str(), 0711), 0);
  EXPECT_NE(Problem("root/T1/NuriTerm.ini"), "");

  if (::geteuid() != 0) GTEST_SKIP() << "a sticky folder of root's: as root only";
  // As /tmp: root's, sticky, writable by all; its entries are judged.
  ASSERT_EQ(::mkdir(dir_.Path("tmp").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir_.Path("tmp").c_str(), 01777), 0);
  ASSERT_EQ(::mkdir(dir_.Path("tmp/nuri").c_str(), 0755), 0);
  WriteFileBytes(dir_.Path("tmp/nuri/Nuri.ini"), "");
  ASSERT_EQ(::chmod(dir_.Path("tmp/nuri/Nuri.ini").c_str(), 0644), 0);
  EXPECT_EQ(Problem("tmp/nuri/Nuri.ini"), "");
  // The sticky folder itself, as a file would be put in it, is not.
  EXPECT_NE(Problem("tmp/Nuri.ini"), "");
}

// A folder of root's that others share (sticky, as /tmp, or outside the
// installation, as /srv, /home or an office's shared folder) is named as
// the fault, but never with chmod: taking the others' write away there
// would break it for them. A folder of the installation's keeps its fix.
TEST_F(TrustTest, AFolderTheSystemSharesIsNamedButNeverGivenAChmod) {
  if (::geteuid() != 0) GTEST_SKIP() << "folders of root's: as root only";
  const struct {
    const char* folder;
    mode_t mode;
    const char* judged;
    bool shared;
  } cases[] = {
      {"tmp", 01777, "tmp/Nuri.ini", true},      {"srv", 0777, "srv/FORMS/QORVENTA.QFM", true},
      {"srv", 02775, "srv/nuri/Nuri.ini", true}, {"root/BIN", 0777, "root/BIN/ZULPRINT", false},
      {"root", 02775, "root/Nuri.ini", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.judged);
    ::mkdir(dir_.Path(c.folder).c_str(), 0755);
    ASSERT_EQ(::chmod(dir_.Path(c.folder).c_str(), c.mode), 0);
    const std::string problem = Problem(c.judged);
    EXPECT_EQ(problem.find(dir_.Path(c.folder) + " (owner root, "), 0u) << problem;
    EXPECT_EQ(problem.find("chmod") == std::string::npos, c.shared) << problem;
    EXPECT_EQ(problem.find("is a folder others share, not the installation's: nothing in it can "
                           "steer the program") != std::string::npos,
              c.shared)
        << problem;
    ASSERT_EQ(::chmod(dir_.Path(c.folder).c_str(), 0755), 0);
  }
}

TEST_F(TrustTest, OnlyRootTheUserAndTheAdministratorAreTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "gives files to other users: as root only";
  constexpr uid_t kAdministrator = 54321, kMember = 54322;
  const std::string root = dir_.Path("root");
  ASSERT_EQ(::chown(root.c_str(), kAdministrator, kAdministrator), 0);
  trusted_ = TrustedUsersOf(env_, root);
  EXPECT_EQ(trusted_.administrator, kAdministrator);
  EXPECT_EQ(trusted_.user, ::geteuid());
  ASSERT_EQ(::chown(dir_.Path("root/Nuri.ini").c_str(), kAdministrator, kAdministrator), 0);
  EXPECT_EQ(Problem("root/Nuri.ini"), "");
  ASSERT_EQ(::chown(dir_.Path("root/Nuri.ini").c_str(), kMember, kMember), 0);
  const std::string problem = Problem("root/Nuri.ini");
  EXPECT_EQ(problem.find(dir_.Path("root/Nuri.ini") + " (owner 54322, group 54322, mode 0644)"), 0u)
      << problem;
  EXPECT_NE(problem.find("belongs to a user other than root"), std::string::npos) << problem;
}

TEST_F(TrustTest, ANameWithControlCharactersIsShownNotObeyed) {
  const std::string name = "root/\x1b]52;c;cm0gLXJmIH4=\x07";
  ASSERT_EQ(::mkdir(dir_.Path(name).c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir_.Path(name).c_str(), 0777), 0);
  const std::string problem = Problem(name + "/x");
  EXPECT_EQ(problem.find('\x1b'), std::string::npos) << problem;
  EXPECT_NE(problem.find("^[]52;c;cm0gLXJmIH4=^G"), std::string::npos) << problem;
}

}  // namespace
}  // namespace zul
