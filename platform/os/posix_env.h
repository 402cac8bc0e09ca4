// PosixEnv: the Env of a real run on Linux.
#ifndef ZUL_PLATFORM_OS_POSIX_ENV_H_
#define ZUL_PLATFORM_OS_POSIX_ENV_H_

#include <time.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/os/env.h"

namespace zul {

class PosixEnv : public Env {
 public:
  PosixEnv();
  ~PosixEnv() override;
  PosixEnv(const PosixEnv&) = delete;
  PosixEnv& operator=(const PosixEnv&) = delete;

  std::string GetEnv(std::string_view name) override;

  std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override;
  bool Exists(std::string_view path) override;
  bool IsDirectory(std::string_view path) override;
  FileType TypeOf(std::string_view path, bool follow_links) override;
  std::string ResolvedPath(std::string_view path) override;
  bool OwnershipOf(std::string_view path, bool follow_links, FileOwnership* ownership) override;
  uint32_t UserId() override;
  int64_t FileSize(std::string_view path) override;
  bool Stamp(std::string_view path, FileStamp* stamp) override;
  bool Delete(std::string_view path) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Link(std::string_view from, std::string_view to) override;
  bool CreateDirectory(std::string_view path) override;
  bool SyncDirectory(std::string_view path) override;
  bool ListDirectory(std::string_view path, std::vector<std::string>* names) override;
  std::unique_ptr<FileLock> TryLock(std::string_view path) override;
  bool HoldFolder(std::string_view dir) override;
  std::string SystemPath(std::string_view path) override;

  bool ChangeDirectory(std::string_view path) override;
  std::string CurrentDirectory() override;
  uint64_t DirectoryGeneration() override;
  std::string HostPath(std::string_view path) override;

  int64_t MonotonicMillis() override;
  CivilTime LocalTime() override;
  int64_t WallClockMillis() override;
  void SleepMillis(int64_t milliseconds) override;
  uint32_t Random() override;
  int RunProcess(const std::vector<std::string>& argv) override;
  int RunProcessOutput(const std::vector<std::string>& argv, std::string* output) override;

  std::string ProgramFolder() override;

  std::string LastError() override { return *last_error_; }

 protected:
  // With a non-empty `virtual_cwd` (a host directory) relative paths resolve
  // against it and ChangeDirectory moves it, leaving the process's own
  // working directory alone; tests use this to run side by side.
  explicit PosixEnv(std::string virtual_cwd);

  static CivilTime ToCivilTime(const struct tm& parts, int millisecond);

  // Records errno's meaning as the last error and returns false.
  bool Fail();
  bool Fail(const std::string& reason);

  bool FollowOwnLinks(std::string* host);

  // The last error as the files this Env opens record it.
  const std::shared_ptr<std::string>& SharedLastError() const { return last_error_; }

 private:
  // Starts the program and waits; with `output`, collects what it writes.
  int Spawn(const std::vector<std::string>& argv, std::string* output);

  // `host` made absolute against the working directory, then lexically
  // normalised ("//", "." and ".." taken out).
  std::string AbsoluteHostPath(const std::string& host);

  // A folder HoldFolder holds. `through` is /proc/self/fd/N, which the
  // kernel resolves by the descriptor, never by a name: a path below it
  // reaches the held folder whatever now lies at the folder's names.
  struct HeldFolder {
    int fd = -1;
    std::string through;
    // The absolute names under which a path reaches the held folder: as
    // named, as mapped, and with every link resolved, when it was held.
    std::vector<std::string> names;
    std::string resolved;  // the last of those
  };

  std::string virtual_cwd_;
  uint64_t virtual_cwd_generation_ = 0;
  std::vector<HeldFolder> held_;
  // Shared with the files this Env opens, which record their own failures.
  std::shared_ptr<std::string> last_error_;
  std::mt19937 random_;
};

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_POSIX_ENV_H_
