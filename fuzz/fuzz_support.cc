/*
 * Gives fuzz targets a per-process scratch directory, small file helpers and the abort behind
 * FUZZ_CHECK. ScratchDir builds a function-local static Scratch on its first call, so the
 * directory is made once and removed by the destructor when the process ends normally. WriteFile,
 * ReadFile and FileExists ignore filesystem errors and do not report them.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace zul::fuzz {

namespace {

// Made at first use, removed when the process ends normally.
class Scratch {
 public:
  Scratch() {
    // scripts/fuzz names a base of its own, which it removes after the run,
    // so that a run stopped by a finding leaves nothing behind either.
    std::error_code ignored;
    const char* chosen = std::getenv("ZUL_FUZZ_SCRATCH");
    // The base is chosen in this order: a non-empty ZUL_FUZZ_SCRATCH, then /dev/shm when it is a
    // writable directory, else the system temp directory. An empty variable counts as unset.
    const std::filesystem::path base =
        chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen)
        : std::filesystem::is_directory("/dev/shm", ignored) && ::access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string pattern = (base / "zulfuzz.XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the created name afterwards. A
    // failure aborts, since no target can run without the directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("zulfuzz: cannot make a scratch directory");
      std::abort();
    }
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    // Errors are swallowed through the error_code, so a directory that is already gone does not
    // throw during exit.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& ScratchDir() {
  static Scratch scratch;
  return scratch.path();
}

void WriteFile(const std::string& host_path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(host_path).parent_path(), ignored);
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& host_path) {
  std::error_code ignored;
  return std::filesystem::exists(host_path, ignored);
}

void Failed(const char* file, int line, const char* condition, const std::string& note) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n  %s\n", file, line, condition, note.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace zul::fuzz
