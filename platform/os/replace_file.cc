#include "platform/os/replace_file.h"

#include <memory>
#include <string>
#include <utility>

namespace zul {

std::string_view DirectoryPart(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::unique_ptr<File> CreateFreshFile(Env& env, const std::function<std::string()>& next_name,
                                      std::string* name, std::string* reason) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = next_name();
    if (std::unique_ptr<File> file = env.Open(candidate, OpenMode::kCreateNew)) {
      *name = std::move(candidate);
      return file;
    }
    *reason = env.LastError();
    // Not a name clash (nothing there, not even a link): the folder refuses.
    if (env.TypeOf(candidate, false) == FileType::kMissing) return nullptr;
  }
  return nullptr;
}

std::string TemporaryCopyName(Env& env, std::string_view dir) {
  std::string name(dir);
  for (int i = 0; i < 8; ++i) name += static_cast<char>('0' + RandomBelow(env, 10));
  return name + ".tmp";
}

FileReplacement::FileReplacement(Env& env, std::string path, std::string folder,
                                 std::function<std::string()> next_name)
    : env_(env),
      path_(std::move(path)),
      folder_(std::move(folder)),
      next_name_(std::move(next_name)) {
  if (next_name_ == nullptr) next_name_ = [this] { return TemporaryCopyName(env_, folder_); };
}

FileReplacement::FileReplacement(Env& env, std::string path)
    : FileReplacement(env, path, std::string(DirectoryPart(path))) {}

FileReplacement::~FileReplacement() {
  file_.reset();
  if (!temp_.empty()) env_.Delete(temp_);
}

void FileReplacement::GiveRights(const FileOwnership* rights) {
  rights_given_ = true;
  rights_.reset();
  if (rights != nullptr) rights_ = *rights;
}

bool FileReplacement::Start(std::string* reason) {
  // A fresh name, never one that exists: two programs that write the same
  // file at the same moment each write their own copy.
  file_ = CreateFreshFile(env_, next_name_, &temp_, reason);
  if (file_ == nullptr) temp_.clear();
  return file_ != nullptr;
}

Replaced FileReplacement::Commit(std::string* reason, int64_t rename_deadline) {
  if (file_ == nullptr) return Replaced::kCannotCreate;
  Replaced failed = Replaced::kDone;
  // Other users must keep the rights they had on the file: a copy that
  // cannot take its group and permissions does not replace it. They are
  // given before the flush, which then puts them on disk with the contents.
  PermissionsKept kept = PermissionsKept::kAll;
  if (!rights_given_ && !RightsAtName(reason)) failed = Replaced::kCannotKeepRights;
  if (failed == Replaced::kDone && rights_.has_value()) {
    kept = file_->TakeRights(*rights_);
    if (kept == PermissionsKept::kNotKept) {
      *reason = env_.LastError();
      failed = Replaced::kCannotKeepRights;
    }
  }
  // A failed write or flush leaves its own reason as the Env's last error,
  // taken before the temporary file's removal can change it.
  if (failed == Replaced::kDone && !file_->Sync()) {
    *reason = env_.LastError();
    failed = Replaced::kCannotWrite;
  }
  file_.reset();
  if (failed == Replaced::kDone) {
    while (!env_.Rename(temp_, path_)) {
      if (rename_deadline < 0 || env_.MonotonicMillis() >= rename_deadline) {
        *reason = env_.LastError();
        failed = Replaced::kCannotRename;
        break;
      }
      env_.SleepMillis(100);
    }
  }
  if (failed != Replaced::kDone) {
    env_.Delete(temp_);
    temp_.clear();
    return failed;
  }
  temp_.clear();
  // The rename is not on disk until its folder is.
  if (!env_.SyncDirectory(folder_.empty() ? std::string_view(".") : folder_)) {
    *reason = env_.LastError();
    return Replaced::kNotFlushed;
  }
  return kept == PermissionsKept::kAll ? Replaced::kDone : Replaced::kOwnerChanged;
}

bool FileReplacement::RightsAtName(std::string* reason) {
  rights_.reset();
  FileOwnership rights;
  if (std::unique_ptr<File> old = env_.Open(path_, OpenMode::kReadNoFollow)) {
    if (!old->Ownership(&rights)) {
      *reason = env_.LastError();
      return false;
    }
    rights_ = rights;
    return true;
  }
  // Missing, a link or something else than a file: nothing lends its
  // rights. A file that is there but cannot be opened keeps its secret,
  // and is not replaced by one that might give others more.
  if (env_.TypeOf(path_, false) != FileType::kRegular) return true;
  *reason = env_.LastError();
  return false;
}

Replaced ReplaceFileContents(Env& env, std::string_view path, std::string_view folder,
                             std::string_view contents, std::string* reason,
                             int64_t rename_deadline) {
  std::string ignored;
  if (reason == nullptr) reason = &ignored;
  FileReplacement replacement(env, std::string(path), std::string(folder));
  if (!replacement.Start(reason)) return Replaced::kCannotCreate;
  if (!replacement.file()->Write(contents)) {
    *reason = env.LastError();
    return Replaced::kCannotWrite;
  }
  return replacement.Commit(reason, rename_deadline);
}

bool ReplaceFile(Env& env, std::string_view path, std::string_view contents, std::string* reason) {
  const Replaced replaced = ReplaceFileContents(env, path, DirectoryPart(path), contents, reason);
  return replaced == Replaced::kDone || replaced == Replaced::kOwnerChanged;
}

}  // namespace zul
