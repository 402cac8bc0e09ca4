/*
 * Drives WriteSetting through TestEnv, or envs derived from it, and checks the exact bytes left on
 * disk. A change goes to a temporary copy in the same folder, which is flushed and renamed over
 * the old file before the folder is flushed. Other tests check that the copy keeps the old file's
 * permissions. They also check that a link at the name is refused, that line breaks in arguments
 * are rejected, that rename and the folder lock are retried within kSettingsWriteBudgetMillis, and
 * that stale copies are removed. After every failure the original bytes and the folder listing
 * must be unchanged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "config/settings.h"
#include "platform/os/posix_env.h"
#include "platform/os/test_env.h"
#include "tests/support/sync_counting_env.h"
#include "tests/support/temp_dir.h"

namespace zul {
namespace {

using testing::ListNames;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// One rewrite: the file's bytes before (the marker "<missing>" means no file), the call's
// arguments, and the exact bytes expected afterwards.
struct RewriteCase {
  const char* name;
  std::string before;  // "<missing>": no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

TEST(WriteSettingTest, RewritesByTheFileRules) {
  // Output always uses CR LF. A new key goes after the section's last key line, above any trailing
  // comments and blanks. A new section goes after the last line that is neither blank nor a
  // comment. A replaced line keeps its text up to and including '=' but loses its comment. An
  // empty value deletes every matching key line in the section, but only in that section. An empty
  // key deletes the header and the key lines. An empty section keeps only the blank and comment
  // lines.
  const RewriteCase cases[] = {
      {"creates a missing file", "<missing>", "Usuari", "Idioma", "SPA",
       "[Usuari]\r\nIdioma=SPA\r\n"},
      {"key added after the section's last key, above its comment",
       "[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\ny=2\r\n", "A", "k", "v",
       "[A]\r\nx=1\r\nk=v\r\n; note\r\n\r\n[B]\r\ny=2\r\n"},
      {"key added at a section directly followed by a header", "[A]\r\nx=1\r\n[B]\r\n", "a", "k",
       "v", "[A]\r\nx=1\r\nk=v\r\n[B]\r\n"},
      {"section added above trailing blank and comment lines", "[A]\r\nx=1\r\n\r\n; end\r\n", "B",
       "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n\r\n; end\r\n"},
      {"section added first in a file of comments", "; c1\r\n\r\n", "B", "k", "v",
       "[B]\r\nk=v\r\n; c1\r\n\r\n"},
      {"value replaced keeping indentation and key, losing the comment",
       "[A]\r\n  Idioma = CAT ; c\r\n", "a", "IDIOMA", "SPA", "[A]\r\n  Idioma =SPA\r\n"},
      {"empty value removes every line of the key in the section",
       "[A]\r\nk=1\r\nx=2\r\nK = 3\r\n[B]\r\nk=4\r\n", "A", "k", "",
       "[A]\r\nx=2\r\n[B]\r\nk=4\r\n"},
      {"the header stays when no key is left", "[A]\r\nk=1\r\n", "A", "k", "", "[A]\r\n"},
      {"empty key removes the header and the key lines only",
       "[A]\r\n; c\r\nk=1\r\nplain\r\n\r\nj=2\r\n[B]\r\nm=3\r\n", "A", "", "",
       "; c\r\nplain\r\n\r\n[B]\r\nm=3\r\n"},
      {"empty section leaves only blank and comment lines",
       "; top\r\n[A]\r\nk=1\r\n\r\n;c\r\n[B]\r\n", "", "x", "y", "; top\r\n\r\n;c\r\n"},
      {"a tab before a key is part of the key", "[A]\r\n\tIdioma=CAT\r\n", "A", "Idioma", "SPA",
       "[A]\r\n\tIdioma=CAT\r\nIdioma=SPA\r\n"},
      {"arguments are written exactly as passed", "", " Sec ", " Key ", "v ",
       "[ Sec ]\r\n Key =v \r\n"},
      {"lone LF and CR line ends become CR LF", "[A]\nk=1\rj=2", "A", "k", "9",
       "[A]\r\nk=9\r\nj=2\r\n"},
      {"nothing after Ctrl-Z is kept", "[A]\r\nk=1\r\n\x1agarbage", "A", "j", "2",
       "[A]\r\nk=1\r\nj=2\r\n"},
      {"lines above the first header and lines without = are copied", "x=1\r\n[A]\r\nstray\r\n",
       "A", "x", "2", "x=1\r\n[A]\r\nstray\r\nx=2\r\n"},
      {"matching lines of a repeated section are all replaced",
       "[A]\r\nk=1\r\n[B]\r\n[A]\r\nk=2\r\n", "A", "k", "9", "[A]\r\nk=9\r\n[B]\r\n[A]\r\nk=9\r\n"},
      {"NUL bytes are copied unchanged", std::string("[A]\r\nn=\0\r\n", 10), "A", "k", "1",
       std::string("[A]\r\nn=\0\r\nk=1\r\n", 15)},
  };
  for (const RewriteCase& c : cases) {
    TempDir dir;
    TestEnv env(dir.path());
    // Each case gets a fresh folder, so files and listings never carry over between cases.
    if (c.before != "<missing>") WriteFileBytes(dir.Path("s.ini"), c.before);
    // An existing file is found whatever the case; a new one takes the name as written.
    const std::string name = c.before == "<missing>" ? "S.INI" : "s.ini";
    EXPECT_EQ(WriteSetting(env, "S.INI", c.section, c.key, c.value), SettingsStatus::kOk) << c.name;
    EXPECT_EQ(ReadFileBytes(dir.Path(name)), c.after) << c.name;
    // ListNames gives the folder's names joined by spaces, so any leftover temporary copy would
    // appear next to the settings file.
    EXPECT_EQ(ListNames(dir.path()), name) << c.name << ": no temporary file may remain";
  }
}

TEST(WriteSettingTest, WrittenValuesReadBack) {
  TempDir dir;
  TestEnv env(dir.path());
  // A full path using a backslash as the separator is accepted, as in the other tests.
  const std::string file = dir.path() + "\\Sessio.ini";
  ASSERT_EQ(WriteSetting(env, file, "Menu", "NomMenu", "FINQUES"), SettingsStatus::kOk);
  ASSERT_EQ(WriteSetting(env, file, "Menu", "Titol", "Gesti\xA2 de finques"), SettingsStatus::kOk);
  ASSERT_EQ(WriteSetting(env, file, "Terminal", "Dir", "C:\\T\\"), SettingsStatus::kOk);
  // Writing the same section and key in lower case replaces the first value instead of adding a
  // second line.
  ASSERT_EQ(WriteSetting(env, file, "menu", "nommenu", "ALTRE"), SettingsStatus::kOk);
  EXPECT_EQ(ReadSetting(env, file, "Menu", "NomMenu"), "ALTRE");
  // A byte above 0x7F in the value comes back unchanged.
  EXPECT_EQ(ReadSetting(env, file, "Menu", "Titol"), "Gesti\xA2 de finques");
  EXPECT_EQ(ReadSetting(env, file, "Terminal", "Dir"), "C:\\T\\");
}

// A file that already holds the result is left as it is, unflushed (every
// start of a module writes the menu name); any change is still written to a
// new file flushed before it takes the old one's place, and the folder after.
TEST(WriteSettingTest, FlushesOnlyAFileItChanges) {
  struct Case {
    const char* name;
    std::string before;  // "<missing>": no file
    const char* value;
    std::string after;
    bool rewritten;
  };
  const Case cases[] = {
      {"the same value", "[Menu]\r\nNomMenu=HORITZ\r\n", "HORITZ", "[Menu]\r\nNomMenu=HORITZ\r\n",
       false},
      {"no key to remove", "[Menu]\r\nTitol=X\r\n", "", "[Menu]\r\nTitol=X\r\n", false},
      {"another value", "[Menu]\r\nNomMenu=BORELANE\r\n", "HORITZ", "[Menu]\r\nNomMenu=HORITZ\r\n",
       true},
      {"a first run", "<missing>", "HORITZ", "[Menu]\r\nNomMenu=HORITZ\r\n", true},
      {"a first run with nothing to say", "<missing>", "", "", true},
      {"bytes after the end mark", "[Menu]\r\nNomMenu=HORITZ\r\n\x1A old", "HORITZ",
       "[Menu]\r\nNomMenu=HORITZ\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::SyncCountingEnv env(dir.path());
    ::mkdir(dir.Path("T").c_str(), 0777);
    if (c.before != "<missing>") WriteFileBytes(dir.Path("T/Sessio.ini"), c.before);
    // For a file that is missing, stat fails and leaves before zeroed; only the rewritten cases
    // compare it, and those only expect a different inode.
    struct stat before {};
    ::stat(dir.Path("T/Sessio.ini").c_str(), &before);
    // The last two cases are rewritten even so: a missing file with an empty value is created
    // empty, and dropping the bytes after the end mark changes the file.
    ASSERT_EQ(WriteSetting(env, "T/Sessio.ini", "Menu", "NomMenu", c.value), SettingsStatus::kOk);
    EXPECT_EQ(ReadFileBytes(dir.Path("T/Sessio.ini")), c.after);
    EXPECT_EQ(ListNames(dir.Path("T")), "Sessio.ini");
    struct stat after {};
    ASSERT_EQ(::stat(dir.Path("T/Sessio.ini").c_str(), &after), 0);
    // Same inode and no sync show that the old file was neither replaced nor flushed.
    if (!c.rewritten) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
      // gtest evaluates the streamed message only when the check fails, so front() is read only
      // when the list is not empty.
      EXPECT_TRUE(env.Syncs().empty()) << env.Syncs().front();
      continue;
    }
    EXPECT_NE(after.st_ino, before.st_ino);
    // Exactly two syncs, in this order: one for a file under T/ (the new copy, whatever its name),
    // then one for the folder T/ itself.
    ASSERT_EQ(env.Syncs().size(), 2u);
    EXPECT_EQ(env.Syncs()[0].rfind("file T/", 0), 0u) << env.Syncs()[0];
    EXPECT_EQ(env.Syncs()[1], "folder T/");
  }
}

TEST(WriteSettingTest, KeepsThePermissionsOfTheFile) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("s.ini"), "[A]\r\n");
  // The 0640 mode set here differs from the one a new file would usually get, so the check below
  // shows that the mode was copied.
  ASSERT_EQ(::chmod(dir.Path("s.ini").c_str(), 0640), 0);
  ASSERT_EQ(WriteSetting(env, "s.ini", "A", "k", "v"), SettingsStatus::kOk);
  struct stat st;
  ASSERT_EQ(::stat(dir.Path("s.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The file read is the file whose rights the new one takes: a link swapped
// in at the name while the copy is being made (by another user of a shared
// folder) lends it nothing of the file it leads to, and that file is left
// as it was.
TEST(WriteSettingTest, TheNewFileTakesTheRightsOfTheFileReadNotOfALinkSwappedIn) {
  // On the first kCreateNew open, which is the temporary copy being made, moves the real file
  // aside and puts a link to "other" at its name. The swap happens after the original was read and
  // before it is replaced.
  class SwappingEnv : public TestEnv {
   public:
    explicit SwappingEnv(const TempDir& dir) : TestEnv(dir.path()), dir_(dir) {}
    std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override {
      if (mode == OpenMode::kCreateNew && !swapped_) {
        swapped_ = true;
        EXPECT_EQ(::rename(dir_.Path("s.ini").c_str(), dir_.Path("moved.ini").c_str()), 0);
        EXPECT_EQ(::symlink("other", dir_.Path("s.ini").c_str()), 0);
      }
      // The swap is done before delegating, so the open itself runs with the link already in
      // place.
      return TestEnv::Open(path, mode);
    }

   private:
    // A reference: the TempDir declared before this env outlives it.
    const TempDir& dir_;
    bool swapped_ = false;
  };
  TempDir dir;
  SwappingEnv env(dir);
  WriteFileBytes(dir.Path("s.ini"), "[A]\r\n");
  ASSERT_EQ(::chmod(dir.Path("s.ini").c_str(), 0640), 0);
  WriteFileBytes(dir.Path("other"), "another file\r\n");
  ASSERT_EQ(::chmod(dir.Path("other").c_str(), 0606), 0);
  ASSERT_EQ(WriteSetting(env, "s.ini", "A", "k", "v"), SettingsStatus::kOk);
  struct stat st;
  // lstat, not stat, so a link left at the name would fail the S_ISREG check instead of being
  // followed.
  ASSERT_EQ(::lstat(dir.Path("s.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The 07777 mask also covers the setuid, setgid and sticky bits, so nothing of the target's 0606
  // may reach the new file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), "[A]\r\nk=v\r\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("other")), "another file\r\n");
  ASSERT_EQ(::stat(dir.Path("other").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0606u);
}

// A link at a settings file's name is neither read nor replaced by a
// write or a conversion, whatever it leads to: the new file would carry
// the contents of any file of this user's into the settings' folder.
TEST(WriteSettingTest, ALinkAtTheFileIsNeitherReadNorReplaced) {
  TempDir dir;
  TestEnv env(dir.path());
  const std::string utf8 = "[A]\r\nk=\xC3\xA0\r\n";
  WriteFileBytes(dir.Path("target.ini"), utf8);
  // A link to an existing file and a dangling link must both be refused.
  for (const char* target : {"target.ini", "missing.ini"}) {
    SCOPED_TRACE(target);
    ::unlink(dir.Path("s.ini").c_str());
    ASSERT_EQ(::symlink(target, dir.Path("s.ini").c_str()), 0);
    // Write and conversion both return kSymbolicLink. The link, its target and the listing must
    // stay exactly as they were, with no temporary copy left behind.
    EXPECT_EQ(WriteSetting(env, "s.ini", "A", "k", "v"), SettingsStatus::kSymbolicLink);
    TextFileReport report;
    EXPECT_EQ(ConvertTextFile(env, "s.ini", &report), SettingsStatus::kSymbolicLink);
    struct stat st;
    ASSERT_EQ(::lstat(dir.Path("s.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileBytes(dir.Path("target.ini")), utf8);
    EXPECT_EQ(ListNames(dir.path()), "s.ini target.ini");
  }
  // Read as settings, a link is followed: an administrator may link a file.
  ASSERT_EQ(::unlink(dir.Path("s.ini").c_str()), 0);
  ASSERT_EQ(::symlink("target.ini", dir.Path("s.ini").c_str()), 0);
  // Reading follows the link to the UTF-8 target, and the value comes back as the single byte the
  // test expects.
  EXPECT_EQ(ReadSetting(env, "s.ini", "A", "k"), "\x85");
}

TEST(WriteSettingTest, NeverReusesAnExistingTemporaryName) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("12345678.tmp"), "another writer's copy");
  WriteFileBytes(dir.Path("s.ini"), "[A]\r\n");
  // The first eight digits drawn spell the name that exists.
  env.ScriptRandom({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 9});
  // The write still succeeds, so another name was drawn, and the copy already there keeps its
  // bytes.
  ASSERT_EQ(WriteSetting(env, "s.ini", "A", "k", "v"), SettingsStatus::kOk);
  EXPECT_EQ(ReadFileBytes(dir.Path("12345678.tmp")), "another writer's copy");
  EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), "[A]\r\nk=v\r\n");
  EXPECT_EQ(ListNames(dir.path()), "12345678.tmp s.ini");
}

// The copies a killed writer left go with the next write in the folder; a
// copy a writer may still be making (a recent one), and files of other
// names, stay.
TEST(WriteSettingTest, RemovesTheCopiesKilledWritersLeft) {
  TempDir dir;
  TestEnv env(dir.path());
  // Creates a copy whose access and modification times are set age_ms behind the env's wall clock,
  // split into seconds and nanoseconds for utimensat.
  const auto aged = [&](const std::string& name, int64_t age_ms) {
    WriteFileBytes(dir.Path(name), "copy");
    const int64_t at = env.WallClockMillis() - age_ms;
    const timespec times[2] = {{at / 1000, (at % 1000) * 1000000},
                               {at / 1000, (at % 1000) * 1000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path(name).c_str(), times, 0), 0);
  };
  const int64_t hour = 3600 * 1000;
  // Only this copy is removed: an eight-digit .tmp name an hour old. The other three stay because
  // one is a second old, one has seven digits, and one has a different name.
  aged("31415926.tmp", hour);
  aged("27182818.tmp", 1000);
  aged("1234567.tmp", hour);
  aged("notes.tmp", hour);
  WriteFileBytes(dir.Path("s.ini"), "[A]\r\n");
  // Only a write that changes the file writes in the folder at all.
  ASSERT_EQ(WriteSetting(env, "s.ini", "A", "k", ""), SettingsStatus::kOk);
  EXPECT_TRUE(testing::FileExists(dir.Path("31415926.tmp")));
  ASSERT_EQ(WriteSetting(env, "s.ini", "A", "k", "v"), SettingsStatus::kOk);
  EXPECT_EQ(ListNames(dir.path()), "1234567.tmp 27182818.tmp notes.tmp s.ini");
  // The wall clock set back: a copy seems to be from the future, and stays.
  aged("16180339.tmp", hour);
  // With the clock set two hours back, the hour-old copy's time lies an hour ahead of the clock,
  // so it counts as recent.
  env.MoveWallClock(-2 * hour);
  ASSERT_EQ(WriteSetting(env, "s.ini", "A", "k", "w"), SettingsStatus::kOk);
  EXPECT_TRUE(testing::FileExists(dir.Path("16180339.tmp")));
}

// Each failure leaves the settings file exactly as it was, no temporary file
// behind, and a status that says what went wrong, within the time budget.
TEST(WriteSettingTest, FailuresLeaveTheFileAsItWas) {
  // The comment after the value would be lost by any rewrite, so a file that was touched cannot
  // compare equal.
  const std::string original = "[A]\r\nk=old ; keep me\r\n";
  struct Case {
    const char* name;
    std::function<void(TestEnv&, const TempDir&)> arrange;
    std::string file;
    SettingsStatus status;
  };
  // Refused rename ends in kCannotReplace, no copy in kCannotCreateTemp, a held lock in kBusy. A
  // missing folder fails at creating the copy, a directory at reading, and a file one byte over
  // the limit gives kTooLarge.
  const Case cases[] = {
      {"rename always refused",
       [](TestEnv& env, const TempDir&) { env.FailOperation(EnvOp::kRename); }, "s.ini",
       SettingsStatus::kCannotReplace},
      {"temporary copy cannot be created",
       [](TestEnv& env, const TempDir&) { env.FailOperation(EnvOp::kOpenForWriting); }, "s.ini",
       SettingsStatus::kCannotCreateTemp},
      {"another writer keeps the lock",
       [](TestEnv& env, const TempDir&) { env.FailOperation(EnvOp::kLock); }, "s.ini",
       SettingsStatus::kBusy},
      {"directory does not exist", [](TestEnv&, const TempDir&) {}, "nodir\\s.ini",
       SettingsStatus::kCannotCreateTemp},
      {"the path is a directory",
       [](TestEnv&, const TempDir& dir) { WriteFileBytes(dir.Path("d.ini/inside"), "x"); }, "d.ini",
       SettingsStatus::kCannotRead},
      {"the file is too large",
       [](TestEnv&, const TempDir& dir) {
         WriteFileBytes(dir.Path("huge.ini"), std::string(kMaxSettingsFileBytes + 1, ';'));
       },
       "huge.ini", SettingsStatus::kTooLarge},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestEnv env(dir.path());
    WriteFileBytes(dir.Path("s.ini"), original);
    c.arrange(env, dir);
    // The listing is taken after arrange, so files made by the case itself are part of what must
    // remain.
    const std::string before = ListNames(dir.path());
    const int64_t start = env.MonotonicMillis();
    EXPECT_EQ(WriteSetting(env, c.file, "A", "k", "new"), c.status) << c.name;
    // The whole call, retries and waits included, must fit within the budget plus 200 ms, measured
    // on the env's monotonic clock.
    EXPECT_LE(env.MonotonicMillis() - start, kSettingsWriteBudgetMillis + 200) << c.name;
    EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), original) << c.name;
    EXPECT_EQ(ListNames(dir.path()), before) << c.name;
  }
}

TEST(WriteSettingTest, AFolderThatCannotBeFlushedIsToldThoughTheFileIsWritten) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("s.ini"), "[A]\r\n");
  // Only the first folder sync fails, after the rename has already put the new file in place.
  env.FailOperation(EnvOp::kSyncFolder, 1);
  const SettingsStatus status = WriteSetting(env, "s.ini", "A", "k", "v");
  EXPECT_EQ(status, SettingsStatus::kNotFlushed);
  // kNotFlushed still counts as written: the caller learns the change was made but may not survive
  // a crash.
  EXPECT_TRUE(SettingsWritten(status));
  EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), "[A]\r\nk=v\r\n");
}

TEST(WriteSettingTest, RetriesTheRenameUntilItSucceeds) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("s.ini"), "[A]\r\n");
  // The first three renames fail and the fourth succeeds; time slept shows a pause between
  // attempts.
  env.FailOperation(EnvOp::kRename, 3);
  EXPECT_EQ(WriteSetting(env, "s.ini", "A", "k", "v"), SettingsStatus::kOk);
  EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), "[A]\r\nk=v\r\n");
  EXPECT_GT(env.SleptMillis(), 0);
}

TEST(WriteSettingTest, WaitsForAWriterHoldingTheLockThenGivesUp) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("s.ini"), "[A]\r\n");
  // A separate PosixEnv takes the folder's lock, as another process would, and holds it until held
  // is reset.
  PosixEnv other;
  auto held = other.TryLock(dir.path());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(WriteSetting(env, "s.ini", "A", "k", "v"), SettingsStatus::kBusy);
  // The writer keeps waiting until nearly the whole budget has passed before it returns kBusy.
  EXPECT_GE(env.SleptMillis(), kSettingsWriteBudgetMillis - 20);
  // The system's clock set back an hour at every pause changes no wait.
  const int64_t slept = env.SleptMillis();
  // Every pause moves the wall clock an hour back. The wait still ends within the budget, so it is
  // measured on the monotonic clock.
  env.OnSleep([&] { env.MoveWallClock(-3600 * 1000); });
  EXPECT_EQ(WriteSetting(env, "s.ini", "A", "k", "v"), SettingsStatus::kBusy);
  EXPECT_LE(env.SleptMillis() - slept, kSettingsWriteBudgetMillis + 20);
  env.OnSleep(nullptr);
  held.reset();
  EXPECT_EQ(WriteSetting(env, "s.ini", "A", "k", "v"), SettingsStatus::kOk);
}

TEST(WriteSettingTest, RefusesLineBreaksThatWouldForgeLines) {
  TempDir dir;
  TestEnv env(dir.path());
  WriteFileBytes(dir.Path("s.ini"), "[A]\r\n");
  // Each value holds a CR, an LF or a Ctrl-Z byte. Written out, the first would add a line of its
  // own, here a new section header.
  const char* values[] = {"x\r\n[Evil]", "x\ny", "x\ry", "x\x1a"};
  for (const char* value : values) {
    EXPECT_EQ(WriteSetting(env, "s.ini", "A", "k", value), SettingsStatus::kBadArgument);
    // Both a value and a section name with such a byte return kBadArgument, and the file stays as
    // it was.
    EXPECT_EQ(WriteSetting(env, "s.ini", value, "k", "v"), SettingsStatus::kBadArgument);
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("s.ini")), "[A]\r\n");
}

}  // namespace
}  // namespace zul
