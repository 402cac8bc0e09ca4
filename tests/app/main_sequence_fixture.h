// The main sequence's tests' fixture: a headless console on a test
// environment, an installation made on demand, and what the run ended
// with.
#ifndef ZUL_TESTS_APP_MAIN_SEQUENCE_FIXTURE_H_
#define ZUL_TESTS_APP_MAIN_SEQUENCE_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "console/console.h"
#include "platform/console/headless_backend.h"
#include "tests/app/installation.h"
#include "tests/support/sync_counting_env.h"
#include "tests/support/temp_dir.h"

namespace zul::testing {

class MainSequenceTest : public ::testing::Test {
 protected:
  MainSequenceTest() : env_(dir_.path()), screen_(env_), console_(env_, screen_) {}
  int Run(Session* session) {
    return RunMainSequence(env_, console_, session, &error_,
                           [this](int code) { ended_.push_back(code); });
  }
  // An installation in NURI/ with its settings, one community and the
  // demo's forms and language file, terminal 3 in T/.
  void Install(const std::vector<std::string>& leave_out = {}) {
    Installation(env_, dir_.path() + "/NURI/")
        .Community("0012", "C. de les Moreres, 259", "4B")
        .Build(leave_out);
    WriteFileBytes(dir_.Path("NURI/Nuri.ini"), "");
    const std::string demo = std::string(ZUL_SOURCE_DIR) + "/demo/template/NURI/";
    ::mkdir(dir_.Path("NURI/FORMS").c_str(), 0777);
    ::mkdir(dir_.Path("NURI/LOCALE").c_str(), 0777);
    WriteFileBytes(dir_.Path("NURI/FORMS/QORVENTA.QFM"),
                   ReadFileBytes(demo + "FORMS/QORVENTA.QFM"));
    WriteFileBytes(dir_.Path("NURI/LOCALE/QORVENTA.LNG"),
                   ReadFileBytes(demo + "LOCALE/QORVENTA.LNG"));
    // The print program the session names (ZULEXE, relative to the root).
    ::mkdir(dir_.Path("NURI/BIN").c_str(), 0777);
    WriteFileBytes(dir_.Path("NURI/BIN/ZULPRINT"), "#!/bin/sh\n");
    ::chmod(dir_.Path("NURI/BIN/ZULPRINT").c_str(), 0755);
    ::mkdir(dir_.Path("T").c_str(), 0777);
    env_.SetEnv("ZULROOT", dir_.path() + "/NURI/");
    env_.SetEnv("ZULEXE", "BIN\\");
    env_.SetEnv("ZULTMP", dir_.path() + "/T");
  }
  TempDir dir_;
  SyncCountingEnv env_;
  HeadlessBackend screen_;
  Console console_;
  std::string error_;
  std::vector<int> ended_;  // the codes the orderly stop ended the program with
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_APP_MAIN_SEQUENCE_FIXTURE_H_
