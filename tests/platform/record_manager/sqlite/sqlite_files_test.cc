// The local storage's steps on names (making, linking, renaming, removing
// a file, flushing its folder) with an Env that does not ask for the data
// files' bytes: as in a user's program, where the Env is the real one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "platform/record_manager/sqlite/sqlite_storage.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"

namespace zul::testing {
namespace {

// A TestEnv that records the steps on names asked of it, with the
// temporary names' random digits left out ("NAME.new*").
class StepRecordingEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;

  std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override {
    if (mode == OpenMode::kCreateNew) Record("make " + Short(path));
    return TestEnv::Open(path, mode);
  }
  bool Rename(std::string_view from, std::string_view to) override {
    Record("rename " + Short(from) + " " + Short(to));
    return TestEnv::Rename(from, to);
  }
  bool Link(std::string_view from, std::string_view to) override {
    Record("link " + Short(from) + " " + Short(to));
    return TestEnv::Link(from, to);
  }
  bool Delete(std::string_view path) override {
    // Only removals of names that are there: SQLite's side files and the
    // temporary names' leftovers are tried whether or not they exist.
    if (Exists(path)) Record("delete " + Short(path));
    return TestEnv::Delete(path);
  }
  bool SyncDirectory(std::string_view path) override {
    Record("flush folder");
    return TestEnv::SyncDirectory(path);
  }

  std::vector<std::string> Take() { return std::exchange(steps_, {}); }

 private:
  void Record(std::string step) { steps_.push_back(std::move(step)); }
  // The last name of `path`, its temporary suffixes' digits as "*".
  static std::string Short(std::string_view path) {
    std::string name(path.substr(path.find_last_of("/\\") + 1));
    for (const char* kind : {".new", ".fix"}) {
      for (size_t at = name.find(kind); at != std::string::npos; at = name.find(kind, at + 1)) {
        name.replace(at + 4, 8, "*");
      }
    }
    return name;
  }

  std::vector<std::string> steps_;
};

// Each whole-file call takes its steps through the Env, in the order that
// leaves no temporary name behind a power cut: the new name is linked or
// renamed into place, every temporary name removed, then the folder
// flushed. Files whose names no step needs take none.
TEST(SqliteFileStepsTest, WholeFileCallsTakeEveryStepOnANameThroughTheEnv) {
  TempDir dir;
  StepRecordingEnv env(dir.path());
  ASSERT_FALSE(env.DataFilesThroughEnv());
  RecordManager manager(env);
  RecordFile file(manager);

  ASSERT_EQ(file.Create("PEOPLE.DAT", NumberedDefinition()), 0);
  EXPECT_EQ(env.Take(),
            (std::vector<std::string>{"make PEOPLE.DAT.new*", "link PEOPLE.DAT.new* PEOPLE.DAT",
                                      "delete PEOPLE.DAT.new*", "flush folder"}));

  ASSERT_EQ(file.Open("PEOPLE.DAT"), 0);
  ASSERT_EQ(file.Insert(Numbered(1)), 0);
  file.Close();
  EXPECT_EQ(env.Take(), std::vector<std::string>{});

  std::string report;
  ASSERT_EQ(manager.RepairFile("PEOPLE.DAT", &report), 0) << report;
  EXPECT_EQ(env.Take(),
            (std::vector<std::string>{
                "make PEOPLE.DAT.fix*.new*", "link PEOPLE.DAT.fix*.new* PEOPLE.DAT.fix*",
                "delete PEOPLE.DAT.fix*.new*", "rename PEOPLE.DAT.fix* PEOPLE.DAT",
                "delete PEOPLE.DAT.fix*-lck", "flush folder"}));

  int64_t records = 0;
  ASSERT_EQ(manager.CopyFile("PEOPLE.DAT", "COPY.DAT", &records), 0);
  EXPECT_EQ(records, 1);
  EXPECT_EQ(env.Take(),
            (std::vector<std::string>{"make COPY.DAT.new*", "link COPY.DAT.new* COPY.DAT",
                                      "delete COPY.DAT.new*", "flush folder"}));
}

// The Env matches a missing name to an existing one that differs only in
// case; a step of the storage touches the very name it was given, never
// another file's that happens to be spelt alike.
TEST(SqliteFileStepsTest, AStepNeverReachesANameSpeltOtherwise) {
  TempDir dir;
  WriteFileBytes(dir.Path("PEOPLE.DAT-wal"), "another file's log");
  WriteFileBytes(dir.Path("PEOPLE.DAT-journal"), "another file's journal");
  StepRecordingEnv env(dir.path());
  rm::SqliteStorage storage(env);
  rm::FileDefinition layout;
  ASSERT_EQ(rm::ParseFileDefinition(NumberedDefinition(), &layout), rm::kOk);

  std::unique_ptr<rm::FileBuilder> builder;
  ASSERT_EQ(storage.Build(dir.Path("people.dat"), layout, false, &builder), rm::kOk);
  ASSERT_EQ(builder->Add(1, Numbered(1)), rm::kOk);
  ASSERT_EQ(builder->Commit(0), rm::kOk);
  builder.reset();

  EXPECT_EQ(ReadFileBytes(dir.Path("PEOPLE.DAT-wal")), "another file's log");
  EXPECT_EQ(ReadFileBytes(dir.Path("PEOPLE.DAT-journal")), "another file's journal");
  EXPECT_TRUE(FileExists(dir.Path("people.dat")));
}

}  // namespace
}  // namespace zul::testing
