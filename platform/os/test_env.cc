/*
 * Implements the test Env on top of PosixEnv's real files. Clock, environment variables, random
 * numbers and started programs are kept as in-memory state instead. Each overridden file operation
 * first asks Injected whether a scripted failure applies, and only then falls through to PosixEnv.
 * Open may also wrap a writable file in BudgetedFile, whose counter of room left is shared by
 * every file opened against the same budget. A simulated full disk therefore fills up across
 * files, and its error appears through the env's shared last error.
 */
#include "platform/os/test_env.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zul {
namespace {

// A file that writes into the shared room of a simulated full disk, and
// fails as a full disk does.
class BudgetedFile : public File {
 public:
  // `bytes_left` is shared with the budget and with other budgeted files; `last_error` is the
  // env's own, so a disk-full message is seen through the env.
  BudgetedFile(std::unique_ptr<File> file, std::shared_ptr<int64_t> bytes_left,
               std::shared_ptr<std::string> last_error)
      : file_(std::move(file)),
        bytes_left_(std::move(bytes_left)),
        last_error_(std::move(last_error)) {}

  int64_t Read(char* buffer, size_t n) override { return file_->Read(buffer, n); }
  int64_t ReadAt(int64_t offset, char* buffer, size_t n) override {
    return file_->ReadAt(offset, buffer, n);
  }
  // Only the prefix that fits is written. With 5 bytes left, an 8-byte write stores 5, leaves 0
  // and fails; later writes store nothing and fail. An empty write still succeeds.
  bool Write(std::string_view data) override {
    const std::string_view fits = Take(data);
    return file_->Write(fits) && Fits(fits, data);
  }
  bool WriteAt(int64_t offset, std::string_view data) override {
    const std::string_view fits = Take(data);
    return file_->WriteAt(offset, fits) && Fits(fits, data);
  }
  int64_t Size() override { return file_->Size(); }
  bool Truncate(int64_t size) override { return file_->Truncate(size); }
  bool Sync() override { return file_->Sync(); }
  bool Ownership(FileOwnership* ownership) override { return file_->Ownership(ownership); }
  PermissionsKept TakeRights(const FileOwnership& rights) override {
    return file_->TakeRights(rights);
  }

 private:
  // The part of `data` that still fits, taken from the room left.
  std::string_view Take(std::string_view data) {
    // The counter starts at zero or above and drops by at most what is left, so it never goes
    // negative.
    const size_t n = static_cast<size_t>(std::min<int64_t>(*bytes_left_, data.size()));
    *bytes_left_ -= static_cast<int64_t>(n);
    return data.substr(0, n);
  }

  // True when all of `data` fitted; otherwise the disk is full, as a real
  // write would tell.
  bool Fits(std::string_view fits, std::string_view data) {
    if (fits.size() == data.size()) return true;
    *last_error_ = "No space left on device";
    return false;
  }

  std::unique_ptr<File> file_;
  std::shared_ptr<int64_t> bytes_left_;
  std::shared_ptr<std::string> last_error_;
};

}  // namespace

TestEnv::TestEnv(std::string working_dir)
    : PosixEnv(std::move(working_dir)), now_ms_(1767603600000) {}  // 2026-01-05 09:00:00 UTC

std::string TestEnv::GetEnv(std::string_view name) {
  auto it = vars_.find(name);
  return it == vars_.end() ? "" : it->second;
}

CivilTime TestEnv::LocalTime() {
  // The wall clock is the monotonic clock plus any offset MoveWallClock added.
  const int64_t wall_ms = now_ms_ + wall_offset_ms_;
  const time_t seconds = static_cast<time_t>(wall_ms / 1000);
  tm parts;
  ::gmtime_r(&seconds, &parts);
  return ToCivilTime(parts, static_cast<int>(wall_ms % 1000));
}

void TestEnv::SleepMillis(int64_t milliseconds) {
  // A negative request is recorded and counted as a sleep of zero.
  if (milliseconds < 0) milliseconds = 0;
  sleeps_.push_back(milliseconds);
  slept_ms_ += milliseconds;
  now_ms_ += milliseconds;
  // The hook runs after the clock has moved, so it sees the new time.
  if (on_sleep_) on_sleep_();
}

uint32_t TestEnv::Random() {
  // Scripted values are handed out in the order given before any generated one.
  if (!random_script_.empty()) {
    const uint32_t value = random_script_.front();
    random_script_.pop_front();
    return value;
  }
  // SplitMix64: fixed, so that runs repeat exactly.
  uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

int TestEnv::RunProcess(const std::vector<std::string>& argv) {
  processes_.push_back(argv);
  // The command line is recorded even when the call fails; the comma operator drops Fail's result
  // and returns -1.
  if (Injected(EnvOp::kRunProcess)) return Fail("injected failure"), -1;
  return process_handler_ ? process_handler_(argv) : 0;
}

int TestEnv::RunProcessOutput(const std::vector<std::string>& argv, std::string* output) {
  output->clear();
  processes_.push_back(argv);
  if (Injected(EnvOp::kRunProcess)) return Fail("injected failure"), -1;
  // Without an output handler, the plain handler gives the exit code and the output stays empty.
  if (output_process_handler_) return output_process_handler_(argv, output);
  return process_handler_ ? process_handler_(argv) : 0;
}

bool TestEnv::Injected(EnvOp op) {
  auto it = failures_.find(op);
  if (it == failures_.end()) return false;
  // A count of 2 fails two calls: 2 becomes 1, then 0 and the entry is erased. A count not above
  // zero is never decremented, so every call fails.
  if (it->second > 0 && --it->second == 0) failures_.erase(it);
  return true;
}

void TestEnv::FailWritesAfter(int64_t bytes, std::string path_part) {
  write_budget_ = std::make_unique<WriteBudget>();
  // A negative budget is clamped to zero, so the first write of any bytes fails.
  write_budget_->bytes_left = std::make_shared<int64_t>(std::max<int64_t>(bytes, 0));
  write_budget_->path_part = std::move(path_part);
}

std::unique_ptr<File> TestEnv::Open(std::string_view path, OpenMode mode) {
  // Read-only opens never take a kOpenForWriting failure.
  if (!ReadsOnly(mode) && Injected(EnvOp::kOpenForWriting)) {
    Fail("injected failure");
    return nullptr;
  }
  std::unique_ptr<File> file = PosixEnv::Open(path, mode);
  // The path is matched as given, by substring, so "" matches every path. Files wrapped earlier
  // keep their counter even after StopFailingWrites.
  if (file != nullptr && !ReadsOnly(mode) && write_budget_ != nullptr &&
      path.find(write_budget_->path_part) != std::string_view::npos) {
    file = std::make_unique<BudgetedFile>(std::move(file), write_budget_->bytes_left,
                                          SharedLastError());
  }
  return file;
}

bool TestEnv::Rename(std::string_view from, std::string_view to) {
  if (Injected(EnvOp::kRename)) return Fail("injected failure");
  return PosixEnv::Rename(from, to);
}

bool TestEnv::Delete(std::string_view path) {
  if (Injected(EnvOp::kDelete)) return Fail("injected failure");
  return PosixEnv::Delete(path);
}

bool TestEnv::SyncDirectory(std::string_view path) {
  // When kSyncFolder applies, the check short-circuits, so kSync's count is not used up by this
  // call.
  if (Injected(EnvOp::kSyncFolder) || Injected(EnvOp::kSync)) return Fail("injected failure");
  return PosixEnv::SyncDirectory(path);
}

std::unique_ptr<FileLock> TestEnv::TryLock(std::string_view path) {
  if (Injected(EnvOp::kLock)) {
    // A refused lock is reported as another writer holding it.
    Fail("locked by another writer");
    return nullptr;
  }
  return PosixEnv::TryLock(path);
}

}  // namespace zul
