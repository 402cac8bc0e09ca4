#include "platform/replace_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace zul {

std::string_view DirectoryPart(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

bool ReplaceFile(Env& env, std::string_view path, std::string_view contents, std::string* reason) {
  std::string ignored;
  if (reason == nullptr) reason = &ignored;
  const std::string_view dir = DirectoryPart(path);
  // A fresh name, never one that exists: two programs of one terminal that
  // save at the same moment each write their own copy.
  std::string temp_name;
  std::unique_ptr<File> temp;
  for (int attempt = 0; attempt < 100 && temp == nullptr; ++attempt) {
    std::string candidate(dir);
    for (int i = 0; i < 8; ++i) candidate += static_cast<char>('0' + RandomBelow(env, 10));
    candidate += ".tmp";
    temp = env.Open(candidate, OpenMode::kCreateNew);
    if (temp != nullptr) {
      temp_name = std::move(candidate);
    } else {
      *reason = env.LastError();
      if (!env.Exists(candidate)) return false;  // not a name clash: the directory refuses
    }
  }
  if (temp == nullptr) return false;
  // A file's write and flush leave their reason in errno: taken at once.
  errno = 0;
  const bool written = temp->Write(contents) && temp->Sync();
  if (!written) *reason = std::strerror(errno != 0 ? errno : EIO);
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
