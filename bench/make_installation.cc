// make_installation: writes a large installation for trying the listing.
//
//   make_installation ROOT COMMUNITIES OWNERS
//
// ROOT is an existing installation root (with its Nuri.ini, LOCALE\ and
// FORMS\) without data files; the dictionary entries and the community and
// owner files are written under it (see large_installation.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/large_installation.h"
#include "platform/os/posix_env.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_installation ROOT COMMUNITIES OWNERS\n");
    return 2;
  }
  std::string root = argv[1];
  if (root.empty() || root.back() != '/') root += '/';
  zul::PosixEnv env;
  std::string error;
  if (!zul::BuildLargeInstallation(env, ZUL_SOURCE_DIR, root, std::atoi(argv[2]),
                                   std::atoi(argv[3]), &error)) {
    std::fprintf(stderr, "make_installation: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
