// A settings file as a hostile member of an office's group would leave it
// for another member's zulini: two real users, alice (the victim) and bob
// (the attacker), in one group, made for the test and removed after it, so
// it runs as root only.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/env.h"
#include "tests/support/office.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul {
namespace {

using testing::Octal;
using testing::Office;
using testing::Outcome;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::Shell;
using testing::Stat;
using testing::StatOf;
using testing::TempDir;
using testing::WriteFileBytes;

// What alice keeps to herself: a line to look for, in UTF-8 so that
// "zulini convert" has something to convert.
constexpr char kSecret[] = "Clau del banc: 4711 \xE2\x80\x94 no la diguis\n";

class SettingsAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "makes users and a group: runs as root only";
    if (Shell("for p in setpriv useradd groupadd userdel groupdel; do command -v $p; done | "
              "wc -l") != "5\n") {
      GTEST_SKIP() << "setpriv, useradd, groupadd, userdel or groupdel is missing";
    }
    office_ = std::make_unique<Office>();
    ASSERT_TRUE(office_->made()) << "the users and the group could not be made";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    // Alice's home, with a private folder no one else may enter.
    const std::string home = dir_.Path("alice");
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((home + "/private").c_str(), 0700), 0);
    notes_ = home + "/private/notes.txt";
    WriteFileBytes(notes_, kSecret);
    ASSERT_EQ(::chmod(notes_.c_str(), 0644), 0);
    for (const std::string& path : {home, home + "/private", notes_}) {
      ASSERT_EQ(::chown(path.c_str(), office_->alice_uid(), office_->alice_uid()), 0) << path;
    }
    notes_before_ = StatOf(notes_);
    // The folder the group shares, as the data files' folder is.
    shared_ = dir_.Path("DADES");
    ASSERT_EQ(::mkdir(shared_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(shared_.c_str(), 0, office_->gid()), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), 02775), 0);
  }

  Outcome As(const std::string& user, const std::string& command) {
    int status = 0;
    const std::string output = Shell(Office::As(user, command) + " 2>&1", &status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

  // Every regular file in the shared folder that holds alice's secret.
  std::string FilesHoldingTheSecret() {
    std::string found;
    DIR* d = ::opendir(shared_.c_str());
    if (d == nullptr) return "<cannot list " + shared_ + ">";
    while (const dirent* entry = ::readdir(d)) {
      const std::string path = shared_ + "/" + entry->d_name;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const std::string bytes = ReadFileBytes(path);
      if (bytes.find("4711") != std::string::npos) found += std::string(entry->d_name) + " ";
    }
    ::closedir(d);
    return found;
  }

  TempDir dir_;
  std::unique_ptr<Office> office_;
  std::string notes_;
  Stat notes_before_;
  std::string shared_;
};

// Bob puts at the settings file's name a link to alice's private notes;
// alice changes a setting, or converts the file. Read through the link, her
// notes would land in a new settings file in the shared folder, with the
// rights of her notes (readable by all). Both refuse the link, say so, and
// leave her notes and the link as they were.
TEST_F(SettingsAttackTest, ALinkAtTheSettingsFileIsNeitherReadNorReplaced) {
  const std::string settings = shared_ + "/Nuri.ini";
  const std::string zulini = Quoted(ZUL_ZULINI);
  struct Case {
    const char* name;
    std::string args;
  };
  const Case cases[] = {
      {"set", "set " + Quoted(settings) + " Empresa Nom Alba"},
      {"convert", "convert " + Quoted(settings)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome planted = As(office_->bob(), "rm -f " + Quoted(settings) + " && ln -s " +
                                                   Quoted(notes_) + " " + Quoted(settings));
    ASSERT_EQ(planted.code, 0) << planted.output;
    const Outcome run = As(office_->alice(), zulini + " " + c.args);
    EXPECT_EQ(run.code, 2) << run.output;
    EXPECT_NE(run.output.find(kSymbolicLinkError), std::string::npos) << run.output;
    EXPECT_EQ(ReadFileBytes(notes_), kSecret);
    const Stat notes = StatOf(notes_);
    EXPECT_EQ(notes.uid, notes_before_.uid);
    EXPECT_EQ(notes.gid, notes_before_.gid);
    EXPECT_EQ(notes.mode, notes_before_.mode) << Octal(notes.mode);
    EXPECT_EQ(FilesHoldingTheSecret(), "");
    struct stat st;
    ASSERT_EQ(::lstat(settings.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    EXPECT_EQ(testing::ListNames(shared_), "Nuri.ini");
  }
}

// The installation's settings are its administrator's: a member who may
// not write in their folder is told so, and who may change them.
TEST_F(SettingsAttackTest, ASettingsFileInTheAdministratorsFolderIsRefusedWithTheReason) {
  const std::string root = dir_.Path("NURI");
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(::chown(root.c_str(), 0, office_->gid()), 0);
  const std::string settings = root + "/Nuri.ini";
  WriteFileBytes(settings, "[Empresa]\r\nNom=Nuri\r\n");
  ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
  const Outcome run =
      As(office_->alice(), Quoted(ZUL_ZULINI) + " set " + Quoted(settings) + " Empresa Nom Alba");
  EXPECT_EQ(run.code, 2) << run.output;
  EXPECT_EQ(run.output, "zulini: " + settings +
                            ": permission denied: its folder belongs to root (mode 0755); ask "
                            "root to change it\n");
  EXPECT_EQ(ReadFileBytes(settings), "[Empresa]\r\nNom=Nuri\r\n");
  EXPECT_EQ(testing::ListNames(root), "Nuri.ini");
}

}  // namespace
}  // namespace zul
