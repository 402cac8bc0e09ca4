#include "tools/zulprint/output_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/zulprint/output_file.h"

#include "platform/os/test_env.h"
#include "tests/support/temp_dir.h"

namespace zul::print {
namespace {

using testing::ListNames;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// What the text test takes for an earlier output, over files much longer
// than one read, so that characters are cut at every read's end.
TEST(OutputTargetTest, TextIsCheckedOverTheWholeFile) {
  TempDir dir;
  TestEnv env(dir.path());
  const std::string a_grave = "\xC3\x80";  // À, two bytes
  const std::string line = Repeat(
                               "PLA\xC3\x87"
                               "A DE L'" +
                                   a_grave + "NGEL, 3  ",
                               4) +
                           "\n";
  struct Case {
    std::string name;
    std::string bytes;
    TargetState state;
  };
  const std::vector<Case> cases = {
      {"listing lines with a form feed", Repeat(line, 3000) + "\f" + Repeat(line, 3000),
       TargetState::kEarlierOutput},
      // 'a' then two-byte characters puts every even offset inside one,
      // without it every odd one: whatever the read size, one is cut.
      {"characters cut at even offsets", "a" + Repeat(a_grave, 100000),
       TargetState::kEarlierOutput},
      {"characters cut at odd offsets", Repeat(a_grave, 100000), TargetState::kEarlierOutput},
      {"saved again with CR LF and tabs",
       Repeat("ADRE\xC3\x87"
              "A\tPIS\r\n",
              20000),
       TargetState::kEarlierOutput},
      {"a NUL far from the start", Repeat(line, 5000) + std::string(1, '\0'),
       TargetState::kOtherContents},
      {"an escape sequence", Repeat(line, 10) + "\x1B[1m" + line, TargetState::kOtherContents},
      {"a C1 control", Repeat(line, 10) + "\xC2\x85", TargetState::kOtherContents},
      {"a character cut at the end", Repeat(line, 5000) + "\xC3", TargetState::kOtherContents},
      {"Latin-1",
       "PLA\xC7"
       "A\n",
       TargetState::kOtherContents},
      {"empty", "", TargetState::kEmpty},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir.Path("t.txt"), c.bytes);
    EXPECT_EQ(ExamineTarget(env, "t.txt", OutputKind::kText), c.state) << c.name;
  }
  // For a PDF only the signature counts.
  WriteFileBytes(dir.Path("t.pdf"), "%PDF-1.5\n%\xB5\xED\xAE\xFB\n" + std::string(3, '\0'));
  EXPECT_EQ(ExamineTarget(env, "t.pdf", OutputKind::kPdf), TargetState::kEarlierOutput);
  EXPECT_EQ(ExamineTarget(env, "t.pdf", OutputKind::kText), TargetState::kOtherContents);
  WriteFileBytes(dir.Path("t.pdf"), "%PDF");
  EXPECT_EQ(ExamineTarget(env, "t.pdf", OutputKind::kPdf), TargetState::kOtherContents);
}

// The temporary file is made new under a random name: a file already at
// that name (planted, or another run's) is never written through nor
// taken, another name is drawn.
TEST(OutputFileTest, TheTemporaryFileIsANewFileOfARandomName) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("victim"), "kept\n");
  std::filesystem::create_symlink(dir.Path("victim"), dir.Path("OUT.TXT.0000002a.zulprint~"));
  env.ScriptRandom({42, 43});
  OutputFile out(env);
  std::string error;
  ASSERT_TRUE(out.Open("OUT.TXT", &error)) << error;
  EXPECT_EQ(ListNames(dir.path()), "OUT.TXT.0000002a.zulprint~ OUT.TXT.0000002b.zulprint~ victim");
  ASSERT_TRUE(out.Write("listing\n"));
  ASSERT_TRUE(out.Commit(&error)) << error;
  EXPECT_EQ(ReadFileBytes(dir.Path("OUT.TXT")), "listing\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("victim")), "kept\n");
  EXPECT_EQ(ListNames(dir.path()), "OUT.TXT OUT.TXT.0000002a.zulprint~ victim");
}

// A listing names the office's owners: a file made for it gives users
// outside its owner and group no right, whatever the umask; a file that
// was there keeps the rights its owner gave it.
TEST(OutputFileTest, AFileMadeForAListingIsClosedToOthers) {
  TempDir dir;
  TestEnv env(dir.path());
  const mode_t umask_before = ::umask(022);
  WriteFileBytes(dir.Path("KEPT.TXT"), "earlier\n");
  ASSERT_EQ(::chmod(dir.Path("KEPT.TXT").c_str(), 0644), 0);
  for (const char* name : {"NEW.TXT", "KEPT.TXT"}) {
    OutputFile out(env);
    std::string error;
    ASSERT_TRUE(out.Open(name, &error)) << error;
    ASSERT_TRUE(out.Write("listing\n"));
    ASSERT_TRUE(out.Commit(&error)) << error;
  }
  ::umask(umask_before);
  struct stat made, kept;
  ASSERT_EQ(::stat(dir.Path("NEW.TXT").c_str(), &made), 0);
  ASSERT_EQ(::stat(dir.Path("KEPT.TXT").c_str(), &kept), 0);
  EXPECT_EQ(made.st_mode & 07777, 0640u);
  EXPECT_EQ(kept.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFileBytes(dir.Path("NEW.TXT")), "listing\n");
}

// Another user's link is never followed, whether it leads to a file or a
// device; the user's own (here root's, as the tests run) is.
TEST(OutputFileTest, OnlyTheUsersOwnLinksAreFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user takes root to make";
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("ANTIC.TXT"), "earlier\n");
  for (const std::string& to : {dir.Path("ANTIC.TXT"), std::string("/dev/null")}) {
    for (const uid_t owner : {uid_t{0}, uid_t{4242}}) {
      SCOPED_TRACE(to + " owned by " + std::to_string(owner));
      std::filesystem::remove(dir.Path("ENLLAC.TXT"));
      std::filesystem::create_symlink(to, dir.Path("ENLLAC.TXT"));
      ASSERT_EQ(::lchown(dir.Path("ENLLAC.TXT").c_str(), owner, owner), 0);
      const bool followed = owner == 0;
      EXPECT_EQ(ExamineTarget(env, "ENLLAC.TXT", OutputKind::kText) == TargetState::kForeignLink,
                !followed);
      OutputFile out(env);
      std::string error;
      EXPECT_EQ(out.Open("ENLLAC.TXT", &error), followed) << error;
      if (!followed) {
        EXPECT_EQ(error, "a symbolic link of another user");
      }
    }
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("ANTIC.TXT")), "earlier\n");
  EXPECT_EQ(ListNames(dir.path()), "ANTIC.TXT ENLLAC.TXT");
}

// A write that fails is told with its own reason, not that of a later call
// (the removal of the temporary file, a check of the folder), and leaves
// the target as it was and no temporary file.
TEST(OutputFileTest, AFailedWriteKeepsItsOwnReason) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("OUT.TXT"), "earlier\n");
  env.FailWritesAfter(4, "OUT.TXT");
  OutputFile out(env);
  std::string error;
  ASSERT_TRUE(out.Open("OUT.TXT", &error)) << error;
  EXPECT_FALSE(out.Write("listing\n"));
  env.Exists("NOTHING");  // a later call that fails for its own reason
  EXPECT_FALSE(out.Commit(&error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(out.WriteError(), "No space left on device");
  EXPECT_EQ(ReadFileBytes(dir.Path("OUT.TXT")), "earlier\n");
  EXPECT_EQ(ListNames(dir.path()), "OUT.TXT");
}

}  // namespace
}  // namespace zul::print
