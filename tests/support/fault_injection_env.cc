/*
 * Mirrors every change made through the Env into a Node kept per file: a FaultFile copies each
 * write into the node's current bytes and, on Sync, copies those to the durable bytes. Rename,
 * Link, Delete and new files change only current_names_, and SyncDirectory copies one folder's
 * entries into durable_names_. Every changing call first passes Proceed, which counts it and trips
 * the cut. Reboot then writes Survivor's bytes under each durable name, removes names never made
 * durable and resets the count. Key turns differently spelled paths into one map key, so they
 * reach the same node.
 */
#include "tests/support/fault_injection_env.h"

#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace zul::testing {
namespace {

// Reported through Fail by operations refused after the cut.
constexpr const char* kCutError = "the power is cut";

// Resolves links and relative parts of a folder, or gives the path back unchanged when realpath
// fails, as for a folder that does not exist.
std::string RealFolder(const std::string& host) {
  char resolved[PATH_MAX];
  return ::realpath(host.c_str(), resolved) != nullptr ? std::string(resolved) : host;
}

// False for anything but a regular file, so a missing name or a folder yields no node.
bool ReadWhole(const std::string& host, std::string* bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(host, error)) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Writing past the end grows the copy with zero bytes first: size 10, offset 20, 5 bytes gives 25
// bytes, of which 10 to 19 are zero.
void WriteAtOffset(std::string* bytes, int64_t offset, std::string_view data) {
  const size_t at = static_cast<size_t>(offset);
  if (bytes->size() < at + data.size()) bytes->resize(at + data.size(), '\0');
  bytes->replace(at, data.size(), data);
}

}  // namespace

// A file open through the Env: every change also goes to the node's current
// bytes, every Sync makes them durable, and nothing happens after a cut.
class FaultInjectionEnv::FaultFile : public File {
 public:
  FaultFile(FaultInjectionEnv* env, std::unique_ptr<File> file, int node, bool append)
      : env_(env), file_(std::move(file)), node_(node), append_(append) {}

  // Reads are never counted as operations; position_ follows them so that a later non-append Write
  // lands where the real file's offset is.
  int64_t Read(char* buffer, size_t n) override {
    if (env_->cut_) return -1;
    const int64_t got = file_->Read(buffer, n);
    if (got > 0) position_ += got;
    return got;
  }
  int64_t ReadAt(int64_t offset, char* buffer, size_t n) override {
    return env_->cut_ ? -1 : file_->ReadAt(offset, buffer, n);
  }
  bool Write(std::string_view data) override {
    if (!env_->Proceed()) return false;
    Node& node = env_->nodes_[node_];
    // In append mode the write lands at the mirrored end, which relies on the node's current bytes
    // matching the real file.
    const int64_t at = append_ ? static_cast<int64_t>(node.current.size()) : position_;
    // The real write goes first, and the copy changes only when it succeeds, so a failed write
    // leaves the node as it was.
    if (!file_->Write(data)) return false;
    WriteAtOffset(&node.current, at, data);
    position_ = at + static_cast<int64_t>(data.size());
    return true;
  }
  // Leaves position_ as it is.
  bool WriteAt(int64_t offset, std::string_view data) override {
    if (!env_->Proceed()) return false;
    if (!file_->WriteAt(offset, data)) return false;
    WriteAtOffset(&env_->nodes_[node_].current, offset, data);
    return true;
  }
  int64_t Size() override { return env_->cut_ ? -1 : file_->Size(); }
  bool Truncate(int64_t size) override {
    if (!env_->Proceed()) return false;
    if (!file_->Truncate(size)) return false;
    // Growing fills with zero bytes, as the real truncate does.
    env_->nodes_[node_].current.resize(static_cast<size_t>(size), '\0');
    return true;
  }
  bool Sync() override {
    if (!env_->Proceed()) return false;
    if (!file_->Sync()) return false;
    Node& node = env_->nodes_[node_];
    // The node is shared by every name of the file, so one Sync makes the data durable under all
    // of them.
    node.durable = node.current;
    return true;
  }
  bool Ownership(FileOwnership* ownership) override {
    return !env_->cut_ && file_->Ownership(ownership);
  }
  // Reports the cut through Fail, as the answer is an enum rather than a bool.
  PermissionsKept TakeRights(const FileOwnership& rights) override {
    if (env_->cut_) {
      env_->Fail(kCutError);
      return PermissionsKept::kNotKept;
    }
    return file_->TakeRights(rights);
  }

 private:
  FaultInjectionEnv* env_;
  std::unique_ptr<File> file_;
  int node_;
  bool append_;
  int64_t position_ = 0;
};

FaultInjectionEnv::FaultInjectionEnv(std::string working_dir, uint64_t seed)
    : TestEnv(std::move(working_dir)), random_(seed) {}

FaultInjectionEnv::~FaultInjectionEnv() = default;

// Only the folder is resolved and the last name is kept as written, so a file that does not exist
// yet still gets a key that matches the one MarkAllDurable or a later call builds.
std::string FaultInjectionEnv::Key(std::string_view suite_path) {
  const std::string host = HostPath(suite_path);
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return RealFolder(".") + "/" + host;
  return RealFolder(slash == 0 ? "/" : host.substr(0, slash)) + "/" + host.substr(slash + 1);
}

std::string FaultInjectionEnv::FolderOf(const std::string& key) {
  return key.substr(0, key.find_last_of('/'));
}

// A name met for the first time is learned from disk as durable, with both copies equal to its
// bytes. emplace keeps any durable entry the name already has.
int FaultInjectionEnv::NodeOf(const std::string& key) {
  const auto known = current_names_.find(key);
  if (known != current_names_.end()) return known->second;
  std::string bytes;
  if (!ReadWhole(key, &bytes)) return -1;
  nodes_.push_back(Node{bytes, bytes});
  const int node = static_cast<int>(nodes_.size() - 1);
  current_names_[key] = node;
  durable_names_.emplace(key, node);
  return node;
}

// Keys are built like Key's, real folder plus last name, so they match later lookups; an iteration
// error ends the walk quietly.
void FaultInjectionEnv::MarkAllDurable(const std::string& host_root) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(host_root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string key =
        RealFolder(it->path().parent_path().string()) + "/" + it->path().filename().string();
    const int node = NodeOf(key);
    if (node < 0) continue;
    nodes_[node].durable = nodes_[node].current;
    // Even a name known only in current_names_ becomes durable here.
    durable_names_[key] = node;
  }
}

void FaultInjectionEnv::CutPower() { cut_ = true; }

// The target is absolute: with 10 operations done, n = 3 sets 13, so the 11th and 12th go ahead
// and the 13th is refused; n <= 0 disarms.
void FaultInjectionEnv::CutPowerAt(int64_t n) { cut_at_ = n > 0 ? operations_ + n : 0; }

bool FaultInjectionEnv::Proceed() {
  if (cut_) return false;
  // Counted before the check, so the refused operation counts too.
  ++operations_;
  if (cut_at_ > 0 && operations_ >= cut_at_) {
    cut_ = true;
    return false;
  }
  return true;
}

// What a file's data is after the cut: the durable bytes, or the current
// bytes up to a block boundary inside them and the durable bytes after it.
std::string FaultInjectionEnv::Survivor(const Node& node) {
  const int64_t size = static_cast<int64_t>(node.current.size());
  // Kept whole when nothing is unsynced, when the data fits in one block, or when the draw from 0
  // to 99 is at least tear_percent_.
  if (node.current == node.durable || size <= kBlockBytes ||
      static_cast<int>(random_() % 100) >= tear_percent_) {
    return node.durable;
  }
  const int64_t blocks = (size + kBlockBytes - 1) / kBlockBytes;
  // size > kBlockBytes gives blocks >= 2, so the modulo is never by zero: size 1300 gives 3 blocks
  // and a cut at 512 or 1024, never 0 and never past the last block's start.
  const int64_t cut = kBlockBytes * (1 + static_cast<int64_t>(random_() % (blocks - 1)));
  std::string kept = node.current.substr(0, static_cast<size_t>(cut));
  // The result is as long as the longer of cut and durable: durable 600 bytes with a cut at 1024
  // keeps 1024 bytes of current data.
  if (static_cast<int64_t>(node.durable.size()) > cut) kept += node.durable.substr(cut);
  return kept;
}

int FaultInjectionEnv::Reboot() {
  for (const auto& [key, node] : current_names_) {
    // The unlink result is ignored.
    if (!durable_names_.contains(key)) ::unlink(key.c_str());
  }
  std::map<int, std::string> survivors;
  int torn = 0;
  for (const auto& [key, node] : durable_names_) {
    // One survivor per node, so hard links get the same bytes, the random draw happens once per
    // node and torn counts nodes rather than names.
    auto found = survivors.find(node);
    if (found == survivors.end()) {
      std::string kept = Survivor(nodes_[node]);
      if (kept != nodes_[node].durable) ++torn;
      found = survivors.emplace(node, std::move(kept)).first;
    }
    // Truncating and rewriting also brings back names deleted or renamed away since the folder's
    // last sync.
    std::ofstream out(key, std::ios::binary | std::ios::trunc);
    out.write(found->second.data(), static_cast<std::streamsize>(found->second.size()));
  }
  for (auto& [node, kept] : survivors) {
    nodes_[node].durable = kept;
    nodes_[node].current = std::move(kept);
  }
  // The durable names become the current ones, and the operation count starts again from zero.
  current_names_ = durable_names_;
  cut_ = false;
  cut_at_ = 0;
  operations_ = 0;
  return torn;
}

std::unique_ptr<File> FaultInjectionEnv::Open(std::string_view path, OpenMode mode) {
  // Device writes pass straight through, neither counted nor refused.
  if (mode == OpenMode::kWriteDevice) return TestEnv::Open(path, mode);
  if (ReadsOnly(mode)) {
    // After the cut, read-only opens are refused but never counted.
    if (cut_) return Fail(kCutError), nullptr;
    return TestEnv::Open(path, mode);
  }
  if (!Proceed()) return Fail(kCutError), nullptr;
  const std::string key = Key(path);
  // Learned before TestEnv::Open, so the bytes a kWrite open is about to truncate are kept as
  // durable.
  int node = NodeOf(key);
  std::unique_ptr<File> file = TestEnv::Open(path, mode);
  if (file == nullptr) return nullptr;
  // A new file gets an empty node only among the current names; it is not durable until its folder
  // is synced.
  if (node < 0) {
    nodes_.push_back(Node{});
    node = static_cast<int>(nodes_.size() - 1);
    current_names_[key] = node;
  }
  if (mode == OpenMode::kWrite) nodes_[node].current.clear();
  return std::make_unique<FaultFile>(this, std::move(file), node, mode == OpenMode::kAppend);
}

// The source is learned first, so an unsynced rename can be undone with its bytes.
bool FaultInjectionEnv::Rename(std::string_view from, std::string_view to) {
  if (!Proceed()) return Fail(kCutError);
  const std::string from_key = Key(from);
  const std::string to_key = Key(to);
  const int node = NodeOf(from_key);
  NodeOf(to_key);  // what it replaces must be known to come back
  if (!TestEnv::Rename(from, to)) return false;
  current_names_.erase(from_key);
  if (node >= 0) current_names_[to_key] = node;
  return true;
}

bool FaultInjectionEnv::Link(std::string_view from, std::string_view to) {
  if (!Proceed()) return Fail(kCutError);
  const std::string from_key = Key(from);
  const int node = NodeOf(from_key);
  if (!TestEnv::Link(from, to)) return false;
  // The new name shares the node, so writes through either name show under both.
  if (node >= 0) current_names_[Key(to)] = node;
  return true;
}

bool FaultInjectionEnv::Delete(std::string_view path) {
  if (!Proceed()) return Fail(kCutError);
  const std::string key = Key(path);
  // Learned before removal, so Reboot can restore the file if its folder was not synced.
  NodeOf(key);
  if (!TestEnv::Delete(path)) return false;
  current_names_.erase(key);
  return true;
}

bool FaultInjectionEnv::SyncDirectory(std::string_view path) {
  if (!Proceed()) return Fail(kCutError);
  if (!TestEnv::SyncDirectory(path)) return false;
  const std::string folder = RealFolder(HostPath(path));
  // The folder's durable entries are replaced outright, which drops names removed since; only
  // direct children match, as FolderOf takes the key's last slash.
  std::erase_if(durable_names_, [&](const auto& entry) { return FolderOf(entry.first) == folder; });
  for (const auto& [key, node] : current_names_) {
    if (FolderOf(key) == folder) durable_names_[key] = node;
  }
  return true;
}

bool FaultInjectionEnv::CreateDirectory(std::string_view path) {
  if (!Proceed()) return Fail(kCutError);
  // Counted, but folders are not tracked.
  return TestEnv::CreateDirectory(path);
}

// Never counted; refused only after the cut.
std::unique_ptr<FileLock> FaultInjectionEnv::TryLock(std::string_view path) {
  if (cut_) return Fail(kCutError), nullptr;
  return TestEnv::TryLock(path);
}

}  // namespace zul::testing
