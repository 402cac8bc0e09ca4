// What every fuzz target shares: a scratch directory for the files a target
// writes before it hands them to the code under test, and the check that
// stops the run when an invariant does not hold.
//
// A target runs thousands of inputs a second in one process, so the scratch
// directory is made once per process (in /dev/shm when the machine has it,
// where a flush to disk costs nothing, or under $ZUL_FUZZ_SCRATCH when set)
// and removed when the process ends.
#ifndef ZUL_FUZZ_FUZZ_SUPPORT_H_
#define ZUL_FUZZ_FUZZ_SUPPORT_H_

#include <string>
#include <string_view>

namespace zul::fuzz {

// The process's scratch directory (a host path, no trailing separator).
const std::string& ScratchDir();

// Replaces the file at `host_path` with `bytes`, creating its directories.
void WriteFile(const std::string& host_path, std::string_view bytes);
// The whole file; "" when it is missing.
std::string ReadFile(const std::string& host_path);
bool FileExists(const std::string& host_path);

// Prints where and what, then aborts: libFuzzer keeps the input that did it.
[[noreturn]] void Failed(const char* file, int line, const char* condition,
                         const std::string& note);

}  // namespace zul::fuzz

// Checks an invariant of the code under test; `note` (a std::string
// expression) tells what was being checked.
#define FUZZ_CHECK(condition, note)                                                \
  do {                                                                             \
    if (!(condition)) ::zul::fuzz::Failed(__FILE__, __LINE__, #condition, (note)); \
  } while (0)

#endif  // ZUL_FUZZ_FUZZ_SUPPORT_H_
