// The demo installation for tests of the whole program on a real terminal:
// made in DIR/demo by scripts/demo-installation from this build's programs
// (the including test defines ZUL_SOURCE_DIR and ZUL_BINARY_DIR).
#ifndef ZUL_TESTS_APP_DEMO_INSTALLATION_H_
#define ZUL_TESTS_APP_DEMO_INSTALLATION_H_

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace zul::testing {

// Makes the installation, its terminal in `language` (SPA, GLG, OCI; ""
// for the installation's, Catalan); the shell line that exports its
// ZULROOT, ZULEXE and ZULTMP, or "" when it could not be made (the
// installer's words in *output).
inline std::string MakeDemoInstallation(const TempDir& dir, std::string* output = nullptr,
                                        const std::string& language = "") {
  int status = 0;
  const std::string said =
      Shell(std::string("'") + ZUL_SOURCE_DIR + "/scripts/demo-installation' '" + ZUL_BINARY_DIR +
                "' '" + dir.Path("demo") + "' " + language + " 2>&1",
            &status);
  if (output != nullptr) *output = said;
  if (status != 0) return "";
  const std::string root = dir.Path("demo/NURI") + "/";
  return "export ZULROOT='" + root + "' ZULEXE='" + root + "BIN/' ZULTMP='" + dir.Path("demo/T3") +
         "/'\n";
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_APP_DEMO_INSTALLATION_H_
