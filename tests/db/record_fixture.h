// A record layer over real data files (local, or on the tests' server), on
// TestEnv's virtual clock, with a user interface that records what it is
// asked to do.
#ifndef ZUL_TESTS_DB_RECORD_FIXTURE_H_
#define ZUL_TESTS_DB_RECORD_FIXTURE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "config/session.h"
#include "core/bytes.h"
#include "db/record_access.h"
#include "platform/os/test_env.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace zul::testing {

class RecordingUi : public RecordUi {
 public:
  void ShowMessage(int16_t row, const std::string& text) override {
    calls.push_back("ShowMessage " + std::to_string(row) + " " + text);
    if (on_message) on_message();
  }
  void PopWindow() override { calls.push_back("PopWindow"); }
  void Beep() override { calls.push_back("Beep"); }
  void DiscardTypeAhead() override { calls.push_back("DiscardTypeAhead"); }
  int16_t WaitForKey() override {
    calls.push_back("WaitForKey");
    return 13;
  }
  // Sleeps on the test's clock, so waits show in TestEnv::Sleeps().
  void Wait(int64_t milliseconds) override { env->SleepMillis(milliseconds); }
  // Gives up when `cancel_after_waits` waits have been made (never when
  // negative).
  bool WaitUnlessCancelled(int64_t milliseconds) override {
    if (cancel_after_waits == 0) {
      calls.push_back("Esc");
      return true;
    }
    if (cancel_after_waits > 0) --cancel_after_waits;
    env->SleepMillis(milliseconds);
    return false;
  }
  void CloseProgramFiles() override { calls.push_back("CloseProgramFiles"); }
  void EndProgram(int exit_code) override {
    calls.push_back("EndProgram " + std::to_string(exit_code));
  }

  std::vector<std::string> calls;
  std::function<void()> on_message;
  Env* env = nullptr;
  int cancel_after_waits = -1;
};

// A TestEnv that can act at each sleep, as another program would meanwhile.
class SleepHookEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  void SleepMillis(int64_t milliseconds) override {
    TestEnv::SleepMillis(milliseconds);
    if (on_sleep) on_sleep();
  }
  std::function<void()> on_sleep;
};

// The record layer over one storage (the test's parameter); the test
// directory is the installation root, so on the server the data files are
// named after it.
class RecordFixture : public ::testing::TestWithParam<Storage> {
 protected:
  explicit RecordFixture(std::string language = "CAT")
      : server_(GetParam() == Storage::kServer),
        env_(dir_.path()),
        session_(Values(language)),
        manager_(env_, Settings()),
        access_(env_, session_, manager_, ui_, table_) {
    ui_.env = &env_;
    ::mkdir(dir_.Path("ddf").c_str(), 0777);
    ::mkdir(dir_.Path("DADES").c_str(), 0777);
  }
  void SetUp() override {
    if (OnServer()) ZUL_REQUIRE_SERVER(server_);
  }

  bool OnServer() const { return GetParam() == Storage::kServer; }
  // How messages name the data file a program gives as `name`: one the
  // server keeps as the tools take it, never as a local path.
  std::string Shown(const std::string& name) const { return OnServer() ? "server:" + name : name; }
  // The settings of this program, or of another one on the same files.
  StorageSettings Settings() const { return server_.Settings(GetParam(), dir_.path()); }

  // Whether the data file at `path` (under the root, "/" separators, with
  // its extension) exists where its storage keeps it.
  bool DataFileExists(const std::string& path) const {
    if (!OnServer()) return FileExists(dir_.Path(path));
    return server_.Query("SELECT count(*) FROM zul_files WHERE name = '" +
                         rm::ServerFileName(path) + "'") == "1";
  }
  // Changes the data file at `path` behind the record layer's back, as
  // damage would: `local` on its SQLite database, `server` in the schema.
  void Damage(const std::string& path, const std::string& local, const std::string& server) {
    if (OnServer()) {
      ASSERT_FALSE(server_.Query(server).starts_with("ERROR")) << server;
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.Path(path).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, local.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << local;
    sqlite3_close(db);
  }

  SessionValues Values(const std::string& language) {
    SessionValues values;
    values.root_dir = "";  // relative to the test's working directory
    values.language_code = language;
    return values;
  }

  // Writes ddf\<base>.xdf holding `definition` after its 16-bit length.
  void Dictionary(const std::string& base, const std::string& definition) {
    std::string entry;
    AppendU16(&entry, static_cast<uint16_t>(definition.size()));
    WriteFileBytes(dir_.Path("ddf/" + base + ".xdf"), entry + definition);
  }

  // Writes the dictionary entry of `base` and makes the data file
  // `base`.dat from it, empty, as the installer or an import makes the
  // office's files: the record layer makes none but a work file.
  void DataFile(const std::string& base, const std::string& definition) {
    Dictionary(base, definition);
    RecordManager maker(env_, Settings());
    RecordFile file(maker);
    ASSERT_EQ(file.Create(base + ".dat", definition), 0) << base;
  }

  // Opens `name` as `file_id` into `record`, expecting success.
  void Open(int16_t file_id, const std::string& name, std::string* record) {
    int16_t status = -1;
    access_.OpenDataFile(file_id, name, *record, &status);
    ASSERT_EQ(status, 0) << name;
  }

  TempDir dir_;
  TestServer server_;
  SleepHookEnv env_;
  Session session_;
  RecordManager manager_;
  RecordingUi ui_;
  OpenFileTable table_;
  RecordAccess access_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_DB_RECORD_FIXTURE_H_
