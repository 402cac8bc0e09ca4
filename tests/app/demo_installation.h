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

// Imports communities `first` to `last` into the demo installation's
// community file, each in Olot on a "Carrer N" with N = `street_from` minus
// its code, so that they sort in the reverse of their codes. False, with
// the import's words in *output, when the import fails.
inline bool ImportMoreCommunities(const TempDir& dir, int first, int last, int street_from,
                                  std::string* output) {
  std::string csv = "Codi,Adreca,Poblacio,CodiPostal,NIF,PisPresident\n";
  for (int code = first; code <= last; ++code) {
    csv += std::to_string(code) + ",\"Carrer " + std::to_string(street_from - code) +
           "\",Olot,17800,H00000000,1A\n";
  }
  WriteFileBytes(dir.Path("more.csv"), csv);
  int status = 0;
  *output =
      Shell(std::string("cd '") + ZUL_SOURCE_DIR + "' && '" + ZUL_BINARY_DIR +
                "/tools/zuldb' import demo/data/FinquesH.ini '" +
                dir.Path("demo/NURI/DADES/FinquesH.dat") + "' '" + dir.Path("more.csv") + "' 2>&1",
            &status);
  return status == 0;
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_APP_DEMO_INSTALLATION_H_
