// The people file the record manager's tests share: a small definition
// with every kind of key (binary, folded through a collating table with
// duplicates, two segments) and records to fill it.
#ifndef ZUL_TESTS_PLATFORM_RECORD_MANAGER_PEOPLE_H_
#define ZUL_TESTS_PLATFORM_RECORD_MANAGER_PEOPLE_H_

#include <cstdint>
#include <string>

#include "platform/record_manager/file_definition.h"
#include "tests/platform/record_manager/record_file.h"

namespace zul::testing {

// Records of 16 bytes: a 2-byte number (key 0, binary, unique), an 8-byte
// name (key 1, through the collating table, duplicates allowed), 6 bytes of
// payload. Key 2 is segmented: the name's first 2 bytes, then the number.
inline std::string People() {
  return Definition(16,
                    {{{1, 2, rm::kFlagBinary}},
                     {{3, 8, rm::kFlagAlternate | rm::kFlagDuplicates | rm::kFlagModifiable}},
                     {{3, 2, rm::kFlagDuplicates | rm::kFlagModifiable},
                      {1, 2, rm::kFlagBinary | rm::kFlagDuplicates | rm::kFlagModifiable}}},
                    UpperTable());
}

inline std::string Person(uint16_t number, const std::string& name,
                          const std::string& payload = "") {
  std::string r = U16(number) + name;
  r.resize(10, ' ');
  r += payload;
  r.resize(16, '.');
  return r;
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_PLATFORM_RECORD_MANAGER_PEOPLE_H_
