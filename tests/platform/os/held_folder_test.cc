// A folder the Env holds: once held, every path under its name reaches the
// folder held, whatever another program then puts at that name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::FileExists;
using testing::ListNames;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The terminal's folder T, held, then renamed away to T.held; an impostor
// folder stands at T with a file and a link planted where the terminal's
// work files go.
class HeldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.Path("T/zulprint.tmp"), "mine\n");
    WriteFileBytes(dir_.Path("T/WinPush.tmp"), "windows");
    ASSERT_TRUE(env_.HoldFolder(dir_.Path("T") + "/"));
    ASSERT_EQ(::rename(dir_.Path("T").c_str(), dir_.Path("T.held").c_str()), 0);
    WriteFileBytes(dir_.Path("T/zulprint.tmp"), "DEVICE=/home/c/.profile\n");
    WriteFileBytes(dir_.Path("victim"), "victim's own");
    ASSERT_EQ(::symlink(dir_.Path("victim").c_str(), dir_.Path("T/Browse.tmp").c_str()), 0);
    impostor_ = ListNames(dir_.Path("T"));
  }

  // Nothing of the impostor's changed, and nothing was added to it.
  void ExpectImpostorUntouched() {
    EXPECT_EQ(ListNames(dir_.Path("T")), impostor_);
    EXPECT_EQ(ReadFileBytes(dir_.Path("T/zulprint.tmp")), "DEVICE=/home/c/.profile\n");
    EXPECT_EQ(ReadFileBytes(dir_.Path("victim")), "victim's own");
  }

  std::string Read(const std::string& path) {
    std::unique_ptr<File> file = env_.Open(path, OpenMode::kRead);
    if (file == nullptr) return "<" + env_.LastError() + ">";
    std::string text(256, '\0');
    text.resize(static_cast<size_t>(std::max<int64_t>(file->Read(text.data(), text.size()), 0)));
    return text;
  }

  TempDir dir_;
  TestEnv env_{dir_.path()};
  std::string impostor_;
};

TEST_F(HeldFolderTest, EveryFileOperationActsInTheFolderHeld) {
  // The suite's own spellings of the work folder's files, and an absolute
  // host path that leads back into its name.
  const std::string work = dir_.Path("T") + "/";
  EXPECT_EQ(Read(work + "zulprint.tmp"), "mine\n");
  EXPECT_EQ(Read(work + "ZULPRINT.TMP"), "mine\n");
  EXPECT_EQ(Read(dir_.Path("T/../T/./zulprint.tmp")), "mine\n");
  EXPECT_EQ(Read("T\\zulprint.tmp"), "mine\n");

  // Made, written, renamed, linked, removed: in the held folder.
  {
    std::unique_ptr<File> made = env_.Open(work + "Browse.tmp", OpenMode::kWrite);
    ASSERT_NE(made, nullptr) << env_.LastError();
    EXPECT_TRUE(made->Write("lines"));
  }
  EXPECT_EQ(ReadFileBytes(dir_.Path("T.held/Browse.tmp")), "lines");
  EXPECT_NE(env_.Open(work + "New.tmp", OpenMode::kCreateNew), nullptr);
  EXPECT_TRUE(FileExists(dir_.Path("T.held/New.tmp")));
  EXPECT_TRUE(env_.Rename(work + "New.tmp", work + "zulprint.tmp"));
  EXPECT_EQ(ReadFileBytes(dir_.Path("T.held/zulprint.tmp")), "");
  EXPECT_TRUE(env_.Link(work + "WinPush.tmp", work + "WinPush.old"));
  EXPECT_EQ(ReadFileBytes(dir_.Path("T.held/WinPush.old")), "windows");
  EXPECT_TRUE(env_.Delete(work + "WinPush.tmp"));
  EXPECT_FALSE(FileExists(dir_.Path("T.held/WinPush.tmp")));
  EXPECT_TRUE(env_.CreateDirectory(work + "Sub"));
  EXPECT_TRUE(env_.IsDirectory(dir_.Path("T.held/Sub")));
  EXPECT_TRUE(env_.SyncDirectory(work));

  // What is looked at is the held folder's too.
  EXPECT_FALSE(env_.Exists(work + "WinPush.tmp"));
  EXPECT_EQ(env_.TypeOf(work + "Browse.tmp", false), FileType::kRegular);
  EXPECT_EQ(env_.FileSize(work + "Browse.tmp"), 5);
  std::vector<std::string> names;
  ASSERT_TRUE(env_.ListDirectory(work, &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Browse.tmp", "Sub", "WinPush.old", "zulprint.tmp"}));
  // The folder itself is a folder, not the descriptor's link.
  EXPECT_EQ(env_.TypeOf(work, false), FileType::kDirectory);
  FileOwnership folder;
  ASSERT_TRUE(env_.OwnershipOf(work, false, &folder));
  struct stat held;
  ASSERT_EQ(::stat(dir_.Path("T.held").c_str(), &held), 0);
  EXPECT_EQ(folder.mode, held.st_mode & 07777);

  // A resolved name is given under the name the folder was held by, and
  // that name leads back to it; messages keep showing that name.
  const std::string resolved = env_.ResolvedPath(work + "Browse.tmp");
  EXPECT_EQ(resolved, env_.ResolvedPath(dir_.path()) + "/T/Browse.tmp");
  EXPECT_EQ(Read(resolved), "lines");
  EXPECT_EQ(env_.HostPath(work + "zulprint.tmp"), dir_.Path("T/zulprint.tmp"));

  ExpectImpostorUntouched();
}

TEST_F(HeldFolderTest, AFolderBesideItIsReachedByItsOwnName) {
  WriteFileBytes(dir_.Path("T2/zulprint.tmp"), "beside");
  EXPECT_EQ(Read(dir_.Path("T2/zulprint.tmp")), "beside");
  EXPECT_EQ(Read(dir_.Path("T.held/zulprint.tmp")), "mine\n");
  EXPECT_EQ(env_.SystemPath(dir_.Path("T2/x")), dir_.Path("T2/x"));
  ExpectImpostorUntouched();
}

// Only a folder is held, and never through a link at its own name.
TEST(HoldFolderTest, RefusesALinkAFileAndNothing) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("real/x"), "");
  ASSERT_EQ(::symlink(dir.Path("real").c_str(), dir.Path("link").c_str()), 0);
  const struct {
    const char* name;
    std::string error;  // "" for any
  } cases[] = {
      {"link", std::string(kSymbolicLinkError)},
      {"link/", std::string(kSymbolicLinkError)},
      {"real/x", ""},
      {"missing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(env.HoldFolder(c.name));
    EXPECT_FALSE(env.LastError().empty());
    if (!c.error.empty()) {
      EXPECT_EQ(env.LastError(), c.error);
    }
    EXPECT_EQ(env.SystemPath(std::string(c.name) + "/y"), env.HostPath(std::string(c.name) + "/y"));
  }
  EXPECT_TRUE(env.HoldFolder("real"));
  EXPECT_TRUE(env.HoldFolder(dir.Path("real/")));  // held already: the same folder
  EXPECT_TRUE(env.SystemPath("real/x").starts_with("/proc/self/fd/"));
}

}  // namespace
}  // namespace zul
