// FaultInjectionEnv: a TestEnv over real files that knows what a power cut
// would leave of them.
//
// It keeps, for every file it has seen, the bytes the file held at its last
// Sync (its durable data) beside the bytes it holds now, and for every
// folder the entries it held at the folder's last SyncDirectory (its
// durable entries) beside the entries it holds now. A file's data becomes
// durable only by the file's own Sync; a name made, renamed or removed only
// by the folder's SyncDirectory, as on a journaling file system that keeps
// metadata and data apart.
//
// A power cut comes by CutPower, or by itself at the N-th operation that
// changes a file or a folder (CutPowerAt). From then on every operation
// fails without touching anything, as the program no longer runs: the test
// lets the code under test unwind and close its files, then calls Reboot.
// Reboot puts back on disk what a machine would find after the cut: every
// folder's durable entries, each naming its file's durable data. A name
// made since the folder's last sync is gone; a rename not yet made durable
// is undone, the old name back with the durable data of the file it named
// then. Data written since a file's last sync is dropped, or, at random
// (from the seed), kept up to a random block boundary and dropped after it:
// a torn write.
//
// Only what passes through the Env is known. Files the Env never opened for
// writing, renamed or removed are left alone, as are files other code made
// behind its back (lock files, SQLite's shared memory). Folders are taken as
// durable as soon as they are made. MarkAllDurable takes a folder tree as it
// stands as the durable state, the starting point of a test.
#ifndef ZUL_TESTS_SUPPORT_FAULT_INJECTION_ENV_H_
#define ZUL_TESTS_SUPPORT_FAULT_INJECTION_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/test_env.h"

namespace zul::testing {

class FaultInjectionEnv : public TestEnv {
 public:
  // Torn writes cut at multiples of this many bytes.
  static constexpr int64_t kBlockBytes = 512;

  FaultInjectionEnv(std::string working_dir, uint64_t seed);
  ~FaultInjectionEnv() override;

  // Every file and folder under the host folder `host_root`, as they stand,
  // become the durable state.
  void MarkAllDurable(const std::string& host_root);

  // Cuts the power now, or when the `n`-th operation from now that changes
  // a file or a folder begins (that operation is not done); 0 never.
  void CutPower();
  void CutPowerAt(int64_t n);
  bool PowerCut() const { return cut_; }
  // Operations that changed a file or a folder since the start or the last
  // Reboot: a test counts them once to choose where to cut.
  int64_t Operations() const { return operations_; }

  // After a cut, with every file of the code under test closed: leaves on
  // disk what survives the cut, and powers on again with that as the
  // durable state. Answers how many files it tore (kept in part).
  int Reboot();

  // How often Reboot keeps a file's unsynced data in part, in percent.
  void SetTearPercent(int percent) { tear_percent_ = percent; }

  std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override;
  bool Rename(std::string_view from, std::string_view to) override;
  bool Link(std::string_view from, std::string_view to) override;
  bool Delete(std::string_view path) override;
  bool SyncDirectory(std::string_view path) override;
  bool CreateDirectory(std::string_view path) override;
  std::unique_ptr<FileLock> TryLock(std::string_view path) override;
  // The data files' bytes too, so that a cut reaches them.
  bool DataFilesThroughEnv() override { return true; }

 private:
  class FaultFile;
  // One file's contents as the Env knows them, whatever names it has.
  struct Node {
    std::string current;
    std::string durable;
  };

  // A canonical host path: the real path of the folder and the last name.
  std::string Key(std::string_view suite_path);
  static std::string FolderOf(const std::string& key);
  // The node a name leads to, learning a file made behind the Env's back
  // (taken as durable, as it stands).
  int NodeOf(const std::string& key);
  // Counts an operation that changes something; false when the power is
  // (or has just been) cut and the operation must not happen.
  bool Proceed();
  std::string Survivor(const Node& node);

  std::vector<Node> nodes_;
  std::map<std::string, int> current_names_;
  std::map<std::string, int> durable_names_;
  std::mt19937_64 random_;
  int tear_percent_ = 30;
  int64_t operations_ = 0;
  int64_t cut_at_ = 0;
  bool cut_ = false;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_FAULT_INJECTION_ENV_H_
