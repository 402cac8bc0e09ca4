/*
 * Tests a fault-injecting filesystem layer that models a power cut over a real temporary folder.
 * Each test seeds the env, marks what is already on disk as durable, works through the env, cuts
 * power and reboots, then reads the host folder directly. File data becomes durable only through a
 * file's Sync, and a name (creation, rename, link, removal) only through SyncDirectory. The tear
 * percent decides whether unsynced data is dropped whole or torn at a block boundary.
 */
#include "tests/support/fault_injection_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace zul::testing {
namespace {

// The folder's files as "NAME=bytes", sorted by name.
std::string Contents(const TempDir& dir) {
  std::string listing;
  std::string names = ListNames(dir.path());
  size_t start = 0;
  // Splits ListNames' space-separated output; the last name has no space after it, so npos is
  // clamped to the end. For example "NEW OLD" becomes "NEW=new OLD=old", and an empty folder gives
  // "".
  while (start < names.size()) {
    size_t end = names.find(' ', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    // The separator goes only between entries, so an empty file shows as "NEW=" with nothing after
    // the equals sign.
    listing += (listing.empty() ? "" : " ") + name + "=" + ReadFileBytes(dir.Path(name));
    start = end + 1;
  }
  return listing;
}

// The ASSERTs end only this helper on failure; the calling lambda and the test loop go on, with
// the failure recorded.
void Put(FaultInjectionEnv& env, const char* name, const char* bytes, OpenMode mode, bool sync) {
  auto file = env.Open(name, mode);
  ASSERT_NE(file, nullptr) << name;
  ASSERT_TRUE(file->Write(bytes));
  if (sync) {
    ASSERT_TRUE(file->Sync());
  }
}

// The expected value, survives, is the Contents string after the reboot.
struct CutCase {
  const char* name;
  std::function<void(FaultInjectionEnv&)> before_cut;
  const char* survives;
};

// Each case starts from OLD=old, durable, does its work, loses the power
// and shows what the disk holds after the reboot.
TEST(FaultInjectionEnvTest, PowerCutKeepsOnlyWhatWasMadeDurable) {
  const CutCase cases[] = {
      {"a rewrite synced survives",
       [](FaultInjectionEnv& env) { Put(env, "OLD", "new", OpenMode::kWrite, true); }, "OLD=new"},
      {"a rewrite not synced is dropped",
       [](FaultInjectionEnv& env) { Put(env, "OLD", "new", OpenMode::kWrite, false); }, "OLD=old"},
      {"an append not synced is dropped",
       [](FaultInjectionEnv& env) { Put(env, "OLD", "er", OpenMode::kAppend, false); }, "OLD=old"},
      {"a synced write after a later unsynced one keeps the synced bytes",
       [](FaultInjectionEnv& env) {
         // The disk holds "old". Syncing "O" at offset 0 makes "Old" durable, and the unsynced
         // "LD" at offset 1 is dropped, leaving "Old".
         auto file = env.Open("OLD", OpenMode::kReadWrite);
         ASSERT_TRUE(file->WriteAt(0, "O"));
         ASSERT_TRUE(file->Sync());
         ASSERT_TRUE(file->WriteAt(1, "LD"));
       },
       "OLD=Old"},
      {"a new file synced in a folder never synced is gone",
       [](FaultInjectionEnv& env) { Put(env, "NEW", "new", OpenMode::kCreateNew, true); },
       "OLD=old"},
      {"a new file synced into its folder stays",
       [](FaultInjectionEnv& env) {
         Put(env, "NEW", "new", OpenMode::kCreateNew, true);
         ASSERT_TRUE(env.SyncDirectory("."));
       },
       "NEW=new OLD=old"},
      {"a new file in a synced folder with its data never synced is empty",
       [](FaultInjectionEnv& env) {
         // The name is durable but the data is not, so the file survives with zero bytes.
         Put(env, "NEW", "new", OpenMode::kCreateNew, false);
         ASSERT_TRUE(env.SyncDirectory("."));
       },
       "NEW= OLD=old"},
      {"a rename over a file, its folder never synced, is undone",
       [](FaultInjectionEnv& env) {
         Put(env, "TMP", "new", OpenMode::kCreateNew, true);
         ASSERT_TRUE(env.Rename("TMP", "OLD"));
       },
       "OLD=old"},
      {"a rename over a file made durable by the folder's sync stays",
       [](FaultInjectionEnv& env) {
         Put(env, "TMP", "new", OpenMode::kCreateNew, true);
         ASSERT_TRUE(env.Rename("TMP", "OLD"));
         ASSERT_TRUE(env.SyncDirectory("."));
       },
       "OLD=new"},
      {"a rename made durable before the renamed file's data is an empty file",
       [](FaultInjectionEnv& env) {
         Put(env, "TMP", "new", OpenMode::kCreateNew, false);
         ASSERT_TRUE(env.Rename("TMP", "OLD"));
         ASSERT_TRUE(env.SyncDirectory("."));
       },
       "OLD="},
      {"a file renamed away, its folder not synced, keeps its old name and its synced data",
       [](FaultInjectionEnv& env) {
         // The synced data follows the file while its unsynced rename is undone, so the new bytes
         // appear under the old name.
         ASSERT_TRUE(env.Rename("OLD", "MOVED"));
         Put(env, "MOVED", "new", OpenMode::kWrite, true);
       },
       "OLD=new"},
      {"a second name not made durable is gone, the first keeps the synced data",
       [](FaultInjectionEnv& env) {
         ASSERT_TRUE(env.Link("OLD", "LINK"));
         Put(env, "LINK", "new", OpenMode::kWrite, true);
       },
       "OLD=new"},
      {"a second name made durable stays",
       [](FaultInjectionEnv& env) {
         ASSERT_TRUE(env.Link("OLD", "LINK"));
         ASSERT_TRUE(env.SyncDirectory("."));
       },
       "LINK=old OLD=old"},
      {"a removal not made durable is undone",
       [](FaultInjectionEnv& env) { ASSERT_TRUE(env.Delete("OLD")); }, "OLD=old"},
      {"a removal made durable stays",
       [](FaultInjectionEnv& env) {
         ASSERT_TRUE(env.Delete("OLD"));
         ASSERT_TRUE(env.SyncDirectory("."));
       },
       ""},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder, so no case sees another's files.
    TempDir dir;
    WriteFileBytes(dir.Path("OLD"), "old");
    FaultInjectionEnv env(dir.path(), 1);
    // With no tearing, unsynced writes are lost whole, so every expectation is exact.
    env.SetTearPercent(0);
    // This makes the OLD=old written just above the starting durable state.
    env.MarkAllDurable(dir.path());
    c.before_cut(env);
    env.CutPower();
    EXPECT_EQ(env.Reboot(), 0);
    EXPECT_EQ(Contents(dir), c.survives);
  }
}

// From the cut on, nothing the program does reaches the disk: the N-th
// operation and every later one fail, and the reboot then drops the rest.
TEST(FaultInjectionEnvTest, CutAtTheNthOperationStopsEverythingAfterIt) {
  TempDir dir;
  WriteFileBytes(dir.Path("OLD"), "old");
  FaultInjectionEnv env(dir.path(), 1);
  env.MarkAllDurable(dir.path());
  // Operations are counted from 1: open is 1, write is 2, and the sync, as 3, is the first to
  // fail.
  env.CutPowerAt(3);  // open, write, then the sync is cut
  auto file = env.Open("OLD", OpenMode::kWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new"));
  EXPECT_FALSE(env.PowerCut());
  EXPECT_FALSE(file->Sync());
  EXPECT_TRUE(env.PowerCut());
  EXPECT_FALSE(file->Write("more"));
  EXPECT_EQ(env.Open("OTHER", OpenMode::kWrite), nullptr);
  EXPECT_FALSE(env.Rename("OLD", "OTHER"));
  // This reads the host file directly, bypassing the env, before the reboot.
  EXPECT_EQ(ReadFileBytes(dir.Path("OLD")), "new");  // in the cache, not on the disk
  file.reset();
  env.Reboot();
  EXPECT_EQ(Contents(dir), "OLD=old");
  EXPECT_FALSE(env.PowerCut());
  EXPECT_NE(env.Open("OTHER", OpenMode::kWrite), nullptr);  // powered on again
}

// A torn file keeps the new bytes up to a block boundary and the old ones
// after it; the seed chooses the boundary, so a failure can be replayed.
TEST(FaultInjectionEnvTest, TornWriteKeepsNewBlocksUpToABoundaryAndOldAfter) {
  // Four blocks, with at least one new block (boundary above 0) and at least one old block (an 'o'
  // found), leave the boundary at one, two or three blocks.
  constexpr size_t kSize = 4 * FaultInjectionEnv::kBlockBytes;
  const std::string old_bytes(kSize, 'o');
  const std::string new_bytes(kSize, 'n');
  std::string first_survivor;
  // The same seed, 42, in both runs must give an identical survivor.
  for (int run = 0; run < 2; ++run) {
    TempDir dir;
    WriteFileBytes(dir.Path("DATA"), old_bytes);
    FaultInjectionEnv env(dir.path(), 42);
    // At 100 percent, the unsynced rewrite is always torn rather than dropped, so Reboot reports
    // 1.
    env.SetTearPercent(100);
    env.MarkAllDurable(dir.path());
    {
      auto file = env.Open("DATA", OpenMode::kReadWrite);
      // The inner scope closes the file before the power is cut.
      ASSERT_TRUE(file->WriteAt(0, new_bytes));
    }
    env.CutPower();
    EXPECT_EQ(env.Reboot(), 1);
    const std::string survivor = ReadFileBytes(dir.Path("DATA"));
    ASSERT_EQ(survivor.size(), kSize);
    const size_t boundary = survivor.find('o');
    ASSERT_NE(boundary, std::string::npos);
    EXPECT_GT(boundary, 0u);
    EXPECT_EQ(boundary % FaultInjectionEnv::kBlockBytes, 0u);
    EXPECT_EQ(survivor.substr(boundary), old_bytes.substr(boundary));
    if (run == 0) first_survivor = survivor;
    if (run == 1) {
      EXPECT_EQ(survivor, first_survivor);
    }
  }
}

}  // namespace
}  // namespace zul::testing
