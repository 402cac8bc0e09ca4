// TestEnv: the Env of tests.
//
// Files are real (under the directory the test gives), but relative paths
// resolve against a working directory of the TestEnv's own, so tests never
// change the process's working directory. The clock is virtual: SleepMillis
// advances it and returns at once. Environment variables, random numbers and
// the exit codes of started programs are scripted; started command lines are
// recorded; chosen operations can be made to fail.
#ifndef ZUL_PLATFORM_OS_TEST_ENV_H_
#define ZUL_PLATFORM_OS_TEST_ENV_H_

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/os/posix_env.h"

namespace zul {

// Operations whose failure a test can inject.
// kSync fails files' and folders' flushes alike, kSyncFolder folders' only.
enum class EnvOp { kOpenForWriting, kRename, kDelete, kSync, kSyncFolder, kLock, kRunProcess };

class TestEnv : public PosixEnv {
 public:
  // `working_dir` is an existing host directory, the initial working directory.
  explicit TestEnv(std::string working_dir);

  // Scripted environment: every variable is unset until set here.
  void SetEnv(const std::string& name, const std::string& value) { vars_[name] = value; }
  void UnsetEnv(const std::string& name) { vars_.erase(name); }
  std::string GetEnv(std::string_view name) override;

  // Virtual clocks. The monotonic one counts milliseconds from 2026-01-05
  // 09:00 UTC and only SleepMillis and AdvanceClock move it; the wall clock
  // goes with it, unless a test sets it apart with MoveWallClock, as an
  // administrator setting the system's clock would.
  int64_t MonotonicMillis() override { return now_ms_; }
  CivilTime LocalTime() override;  // the wall clock read as UTC
  int64_t WallClockMillis() override { return now_ms_ + wall_offset_ms_; }
  void SleepMillis(int64_t milliseconds) override;
  void AdvanceClock(int64_t milliseconds) { now_ms_ += milliseconds; }
  void MoveWallClock(int64_t milliseconds) { wall_offset_ms_ += milliseconds; }
  // Called after every sleep: what happens meanwhile (a clock set back).
  void OnSleep(std::function<void()> hook) { on_sleep_ = std::move(hook); }
  // Total virtual time slept so far, and the individual sleeps.
  int64_t SleptMillis() const { return slept_ms_; }
  const std::vector<int64_t>& Sleeps() const { return sleeps_; }

  // Random numbers: the scripted values first, then a fixed pseudo-random sequence.
  void ScriptRandom(std::vector<uint32_t> values) {
    random_script_.assign(values.begin(), values.end());
  }
  uint32_t Random() override;

  // Started programs are recorded, never run; the handler (when set) gives
  // the exit code and may act as the program would.
  using ProcessHandler = std::function<int(const std::vector<std::string>& argv)>;
  void SetProcessHandler(ProcessHandler handler) { process_handler_ = std::move(handler); }
  const std::vector<std::vector<std::string>>& StartedProcesses() const { return processes_; }
  int RunProcess(const std::vector<std::string>& argv) override;
  // Programs whose output is collected are recorded with the others; this
  // handler (when set, else the plain one) gives the exit code and the output.
  using OutputProcessHandler =
      std::function<int(const std::vector<std::string>& argv, std::string* output)>;
  void SetOutputProcessHandler(OutputProcessHandler handler) {
    output_process_handler_ = std::move(handler);
  }
  int RunProcessOutput(const std::vector<std::string>& argv, std::string* output) override;

  // Makes the next `count` calls of `op` fail (count < 0: every call).
  void FailOperation(EnvOp op, int count = -1) { failures_[op] = count; }
  void StopFailing(EnvOp op) { failures_.erase(op); }
  // A full disk: files opened from now on whose suite path contains
  // `path_part` ("" for every file) take `bytes` more bytes between them;
  // the write that overruns stores what fits and fails, and so does every
  // later one, until StopFailingWrites.
  void FailWritesAfter(int64_t bytes, std::string path_part = "");
  void StopFailingWrites() { write_budget_.reset(); }

  std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Delete(std::string_view path) override;
  bool SyncDirectory(std::string_view path) override;
  std::unique_ptr<FileLock> TryLock(std::string_view path) override;

 private:
  // True when an injected failure applies to this call of `op`.
  bool Injected(EnvOp op);

  std::map<std::string, std::string, std::less<>> vars_;
  int64_t now_ms_;
  int64_t wall_offset_ms_ = 0;
  std::function<void()> on_sleep_;
  int64_t slept_ms_ = 0;
  std::vector<int64_t> sleeps_;
  std::deque<uint32_t> random_script_;
  uint64_t random_state_ = 0x9E3779B97F4A7C15ull;
  ProcessHandler process_handler_;
  OutputProcessHandler output_process_handler_;
  std::vector<std::vector<std::string>> processes_;
  std::map<EnvOp, int> failures_;
  // The simulated full disk: the room left, shared with the files opened
  // against it, and which files count; null when writes do not fail.
  struct WriteBudget {
    std::shared_ptr<int64_t> bytes_left;
    std::string path_part;
  };
  std::unique_ptr<WriteBudget> write_budget_;
};

}  // namespace zul

#endif  // ZUL_PLATFORM_OS_TEST_ENV_H_
