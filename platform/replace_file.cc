#include "platform/replace_file.h"

#include <memory>
#include <string>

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

bool ReplaceFile(Env& env, std::string_view path, std::string_view contents, std::string* reason) {
  std::string ignored;
  if (reason == nullptr) reason = &ignored;
  const std::string_view dir = DirectoryPart(path);
  // A fresh name, never one that exists: two programs of one terminal that
  // save at the same moment each write their own copy.
  std::string temp_name;
  std::unique_ptr<File> temp = CreateFreshFile(
      env, [&] { return TemporaryCopyName(env, dir); }, &temp_name, reason);
  if (temp == nullptr) return false;
  // A failed write or flush leaves its own reason as the Env's last error.
  const bool written = temp->Write(contents) && temp->Sync();
  if (!written) *reason = env.LastError();
  temp.reset();
  if (!written || !env.Rename(temp_name, path)) {
    if (written) *reason = env.LastError();
    env.Delete(temp_name);
    return false;
  }
  // The rename is not on disk until its folder is.
  if (!env.SyncDirectory(dir.empty() ? std::string_view(".") : dir)) {
    *reason = env.LastError();
    return false;
  }
  return true;
}

}  // namespace zul
