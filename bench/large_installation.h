// A large installation for the listing's benchmark: the demo's data file
// descriptions turned into dictionary entries, and community and owner
// files of a chosen size written through the record manager engine in
// large transactions.
//
// Addresses use the accented letters and the "ç" of Catalan street names,
// so that the sort goes through the collating table. Every 17th community's
// president lives in a flat with no owner record. The community code is 4
// packed digits in 2 bytes: up to 10,000 communities get real codes; a
// larger installation uses every 2-byte value, which the key allows (at
// most 65,536 communities).
#ifndef ZUL_BENCH_LARGE_INSTALLATION_H_
#define ZUL_BENCH_LARGE_INSTALLATION_H_

#include <cstdint>
#include <string>

#include "platform/os/env.h"

namespace zul {

inline constexpr int kMaxCommunities = 65536;

// Writes ROOT + "ddf/" (FinquesH, PropietH, Mivel) and ROOT + "DADES/"
// (FinquesH.dat, PropietH.dat) under the host directory `root` (ending in
// "/"), which must exist and hold no data files yet. `source_dir` is the
// source tree (for demo/data/*.ini). False with `*error` on failure.
bool BuildLargeInstallation(Env& env, const std::string& source_dir, const std::string& root,
                            int communities, int owners, std::string* error);

// A Spanish office for the benchmarks that run the listing as a user
// starts it.
struct LargeSite {
  std::string root;  // the installation root, ending in "/"
  std::string work;  // the terminal's work folder, ending in "/"
};

// Makes, under the existing host folder `base`, the root NURI/ (the demo's
// language and form files of the listing, a company whose users speak
// Spanish, and the data files of BuildLargeInstallation) and the work
// folder T3/. False with `*error` on failure.
bool MakeLargeSite(Env& env, const std::string& source_dir, const std::string& base,
                   int communities, int owners, LargeSite* site, std::string* error);

}  // namespace zul

#endif  // ZUL_BENCH_LARGE_INSTALLATION_H_
