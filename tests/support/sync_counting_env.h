// SyncCountingEnv: a TestEnv that records every flush to the disk asked of
// it, a file's ("file NAME", the suite path it was opened with) or a
// folder's ("folder NAME"), in order. Flushes still happen.
#ifndef ZUL_TESTS_SUPPORT_SYNC_COUNTING_ENV_H_
#define ZUL_TESTS_SUPPORT_SYNC_COUNTING_ENV_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/test_env.h"

namespace zul::testing {

// Wraps each file TestEnv opens in a CountedFile that shares the env's syncs_ list, so file and
// folder flushes land in one list in the order they were asked for. CountedFile passes every other
// operation straight to the wrapped file. A CountedFile holds a raw pointer to that list, so it
// must not outlive the env that opened it.
class SyncCountingEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;

  // A failed open comes back as null and is not wrapped, so only files that opened are recorded.
  // The path is kept as given: "data/x" records "file data/x".
  std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override {
    std::unique_ptr<File> file = TestEnv::Open(path, mode);
    if (file == nullptr) return nullptr;
    return std::make_unique<CountedFile>(std::move(file), std::string(path), &syncs_);
  }
  // Recorded before the flush runs, so a flush that fails still shows in the list.
  bool SyncDirectory(std::string_view path) override {
    syncs_.push_back("folder " + std::string(path));
    return TestEnv::SyncDirectory(path);
  }

  const std::vector<std::string>& Syncs() const { return syncs_; }
  void ForgetSyncs() { syncs_.clear(); }

 private:
  class CountedFile : public File {
   public:
    CountedFile(std::unique_ptr<File> file, std::string path, std::vector<std::string>* syncs)
        : file_(std::move(file)), path_(std::move(path)), syncs_(syncs) {}
    int64_t Read(char* buffer, size_t n) override { return file_->Read(buffer, n); }
    int64_t ReadAt(int64_t offset, char* buffer, size_t n) override {
      return file_->ReadAt(offset, buffer, n);
    }
    bool Write(std::string_view data) override { return file_->Write(data); }
    bool WriteAt(int64_t offset, std::string_view data) override {
      return file_->WriteAt(offset, data);
    }
    int64_t Size() override { return file_->Size(); }
    bool Truncate(int64_t size) override { return file_->Truncate(size); }
    // Recorded before delegating, as SyncDirectory does, so one list keeps the order in which
    // flushes were asked for.
    bool Sync() override {
      syncs_->push_back("file " + path_);
      return file_->Sync();
    }
    bool Ownership(FileOwnership* ownership) override { return file_->Ownership(ownership); }
    PermissionsKept TakeRights(const FileOwnership& rights) override {
      return file_->TakeRights(rights);
    }

   private:
    std::unique_ptr<File> file_;
    std::string path_;
    std::vector<std::string>* syncs_;
  };

  std::vector<std::string> syncs_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_SYNC_COUNTING_ENV_H_
