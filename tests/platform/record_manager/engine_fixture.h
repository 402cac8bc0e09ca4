// One program of the engine, with one open-file handle, over one storage, in
// a test directory that is also the installation root, so that on the
// server the files are named after it. Tests of the engine derive from it
// and add the files they make.
#ifndef ZUL_TESTS_PLATFORM_RECORD_MANAGER_ENGINE_FIXTURE_H_
#define ZUL_TESTS_PLATFORM_RECORD_MANAGER_ENGINE_FIXTURE_H_

#include <sys/stat.h>

#include <string>

#include "platform/os/test_env.h"
#include "platform/record_manager/record_manager.h"
#include "tests/platform/record_manager/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace zul::testing {

class EngineFixture {
 protected:
  // `work`, when given, is the terminal's work folder, a folder of the test
  // directory made here: what the program writes there stays local.
  explicit EngineFixture(Storage storage, const std::string& work = "")
      : storage_(storage),
        work_(work.empty() ? "" : dir_.Path(work)),
        server_(storage == Storage::kServer),
        env_(dir_.path()),
        manager_(env_, Settings()),
        file_(manager_) {
    if (!work_.empty()) ::mkdir(work_.c_str(), 0777);
  }

  // The settings of this program, or of another one on the same files.
  StorageSettings Settings() const { return server_.Settings(storage_, dir_.path(), work_); }

  const Storage storage_;
  TempDir dir_;
  const std::string work_;
  TestServer server_;
  TestEnv env_;
  RecordManager manager_;
  RecordFile file_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_PLATFORM_RECORD_MANAGER_ENGINE_FIXTURE_H_
