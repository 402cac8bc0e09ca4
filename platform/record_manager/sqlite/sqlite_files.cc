/*
 * Helpers for a data file's names and the steps taken on them. Each FileSteps method except
 * SyncFolderOf first turns the host path into a suite path and checks that the Env maps it back to
 * the same last name, and only then calls the Env. Path errors become statuses through
 * FromPathError, which also keeps the errno in last_system_error. HeldFolderVfsName registers,
 * once, a copy of SQLite's default VFS whose only change is how it resolves full path names.
 * AnnouncedBytes reads the database header straight from the host path, without going through the
 * Env.
 */
#include "platform/record_manager/sqlite/sqlite_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cp850.h"
#include "platform/record_manager/status.h"

namespace zul::rm::sqlite {

thread_local int last_system_error = 0;

std::string SqliteName(const std::string& host) {
  // For example, "data/f" becomes "./data/f", while "/x/f" is passed on unchanged.
  return host.starts_with('/') ? host : "./" + host;
}

bool ReachesHeldFolder(const char* name) {
  return name != nullptr && std::strncmp(name, "/proc/self/fd/", 14) == 0;
}

namespace {

// Set by the first call to HeldFolderVfsName before the copied VFS is registered, so
// HeldFolderFullPathname always finds it set.
sqlite3_vfs* default_vfs = nullptr;

int HeldFolderFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  if (!ReachesHeldFolder(name)) return default_vfs->xFullPathname(default_vfs, name, n, out);
  const size_t length = std::strlen(name);
  // The copy includes the terminating NUL, so the name must be shorter than `n`.
  if (n <= 0 || length >= static_cast<size_t>(n)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

}  // namespace

const char* HeldFolderVfsName() {
  // A function-local static is initialised once, even when several threads call at the same time,
  // so the VFS is registered only once.
  static const char* const name = [] {
    default_vfs = sqlite3_vfs_find(nullptr);
    // SQLite's own VFS keeps its locking style where its methods find it
    // (pAppData): a copy of it with one method replaced works as it does.
    static sqlite3_vfs held = *default_vfs;
    held.pNext = nullptr;
    held.zName = "zulheld";
    held.xFullPathname = HeldFolderFullPathname;
    // Passing 0 as makeDflt leaves SQLite's default VFS as it is.
    sqlite3_vfs_register(&held, 0);
    return held.zName;
  }();
  return name;
}

int16_t CheckNameLength(const std::string& host) {
  size_t start = 0;
  size_t last = 0;
  // Using "<=" lets the loop also visit an empty component after a final slash. For "a/bc", `last`
  // ends at 2; for "dir/", it ends at 0.
  while (start <= host.size()) {
    size_t end = host.find('/', start);
    if (end == std::string::npos) end = host.size();
    last = end - start;
    if (last > NAME_MAX) return kInvalidFileName;
    start = end + 1;
  }
  // With NAME_MAX at 255 and 32 derived bytes, a last name of 223 bytes fits and one of 224 does
  // not.
  if (last + kDerivedNameBytes > NAME_MAX) return kInvalidFileName;
  size_t absolute = host.size();
  if (!host.starts_with('/')) {
    char cwd[PATH_MAX];
    // If getcwd fails, a relative name is measured on its own; the +1 counts the slash that joins
    // the two parts.
    if (::getcwd(cwd, sizeof cwd) != nullptr) absolute += std::strlen(cwd) + 1;
  }
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  // When there is no default VFS the limit is 0, and every name is refused.
  const size_t limit = std::min<size_t>(vfs != nullptr ? vfs->mxPathname : 0, PATH_MAX - 1);
  return absolute + kDerivedNameBytes > limit ? kInvalidFileName : kOk;
}

bool FolderExists(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  // "f" maps to ".", "/f" maps to "/", and "a/b/f" maps to "a/b".
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : host.substr(0, slash);
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file system mounted read-only refuses a write as a permission would:
// nothing the file holds is at fault.
bool IsPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

int16_t FromPathError(int error) {
  last_system_error = error;
  switch (error) {
    case ENAMETOOLONG:
      return kInvalidFileName;
    case ENOENT:   // a folder of the path is missing
    case ENOTDIR:  // or is not a folder
    case ELOOP:
    case EROFS:
      return kDirectoryError;
    case EACCES:  // the file, or a folder of the path, is shut to this user
    case EPERM:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    default:
      return kIoError;
  }
}

bool LockByte(int fd, short type, off_t offset) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  // F_OFD_SETLK does not wait: the call fails at once if another open file holds a conflicting
  // lock.
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

std::string TempName(Env& env, const std::string& host, const char* kind) {
  char suffix[16];
  // With kind "new", the suffix is 13 bytes including the NUL, well within the buffer. A longer
  // kind would be cut short by snprintf.
  std::snprintf(suffix, sizeof suffix, ".%s%08x", kind, static_cast<unsigned>(env.Random()));
  return host + suffix;
}

bool IsTempOf(std::string_view name, std::string_view base,
              const std::vector<std::string_view>& kinds) {
  if (!name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  bool any = false;
  // Suffixes are stripped one after another, so "NAME.fix1234abcd.new0000ffff-wal" matches with
  // kinds {"fix","new"} and leaves "-wal".
  for (bool again = true; again;) {
    again = false;
    for (const std::string_view kind : kinds) {
      if (name.size() < 1 + kind.size() + 8 || name[0] != '.' || !name.substr(1).starts_with(kind))
        continue;
      const std::string_view digits = name.substr(1 + kind.size(), 8);
      // Only lowercase digits are accepted, which is the form %08x writes.
      if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
      name.remove_prefix(1 + kind.size() + 8);
      any = again = true;
      break;
    }
  }
  // `any` requires at least one suffix, so the base name itself, or its "-wal", never matches.
  return any &&
         (name.empty() || name == "-lck" || name == "-wal" || name == "-shm" || name == "-journal");
}

namespace {

std::string FolderOf(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

std::string_view LastName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool FileSteps::SuitePath(const std::string& host, std::string* suite) {
  // Utf8ToCp850 fails on characters outside code page 850, and a backslash is refused outright.
  return host.find('\\') == std::string::npos && Utf8ToCp850(host, suite);
}

bool FileSteps::Reach(const std::string& host, std::string* suite) const {
  // The Env keeps every folder of the path as it exists; only the last
  // name, when missing, may be matched to another spelling.
  return SuitePath(host, suite) && LastName(env_.HostPath(*suite)) == LastName(host);
}

bool FileSteps::Exists(const std::string& host) const {
  std::string suite;
  return Reach(host, &suite) && env_.Exists(suite);
}

bool FileSteps::Delete(const std::string& host) const {
  std::string suite;
  return Reach(host, &suite) && env_.Delete(suite);
}

bool FileSteps::Rename(const std::string& from, const std::string& to) const {
  std::string suite_from, suite_to;
  return Reach(from, &suite_from) && Reach(to, &suite_to) && env_.Rename(suite_from, suite_to);
}

bool FileSteps::LinkNew(const std::string& from, const std::string& to, bool* taken) const {
  std::string suite_from, suite_to;
  if (!Reach(from, &suite_from)) return false;
  // `*taken` is set only when a suite path exists and a file under another spelling is found
  // there.
  if (!Reach(to, &suite_to)) {
    // Another spelling of the name is there: to a user of the suite, which
    // matches names without regard to case, the name is taken.
    *taken = SuitePath(to, &suite_to) && env_.Exists(suite_to);
    return false;
  }
  if (env_.Link(suite_from, suite_to)) return true;
  *taken = env_.Exists(suite_to);
  return false;
}

bool FileSteps::SyncFolderOf(const std::string& host) const {
  std::string suite;
  return SuitePath(FolderOf(host), &suite) && env_.SyncDirectory(suite);
}

int16_t FileSteps::CreateEmpty(const std::string& host) const {
  std::string suite;
  // A name that cannot be reached is reported as kIoError, with EEXIST kept as the system error.
  if (!Reach(host, &suite)) return FromPathError(EEXIST);
  // The Env tells its refusal as text; the system's number for the status
  // is the one the failed call left (EIO when the Env left none).
  errno = 0;
  if (env_.Open(suite, OpenMode::kCreateNew) != nullptr) return kOk;
  return FromPathError(errno != 0 ? errno : EIO);
}

void FileSteps::RemoveCompanions(const std::string& host) const {
  Delete(host + "-wal");
  Delete(host + "-shm");
  Delete(host + "-journal");
}

void FileSteps::RemoveStale(const std::string& host,
                            const std::vector<std::string_view>& kinds) const {
  const size_t slash = host.find_last_of('/');
  // The folder keeps its trailing slash so that `folder + name` forms a path; a bare name lists
  // ".".
  const std::string folder = slash == std::string::npos ? "" : host.substr(0, slash + 1);
  std::string suite_folder, base;
  std::vector<std::string> names;
  if (!SuitePath(folder.empty() ? "." : folder, &suite_folder) ||
      !SuitePath(std::string(LastName(host)), &base) || !env_.ListDirectory(suite_folder, &names)) {
    return;
  }
  for (const std::string& name : names) {
    // Listed names are code page 850 text, so they are converted back to UTF-8 before Delete
    // converts them again.
    if (IsTempOf(name, base, kinds)) Delete(folder + Cp850ToUtf8(name));
  }
}

int64_t AnnouncedBytes(const std::string& host) {
  unsigned char header[100];
  const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof header)) return 0;
  const auto word = [&](size_t at) {
    return uint32_t{header[at]} << 24 | uint32_t{header[at + 1]} << 16 |
           uint32_t{header[at + 2]} << 8 | uint32_t{header[at + 3]};
  };
  if (word(24) != word(92)) return 0;
  // The page size is stored big-endian at offsets 16 and 17, and a stored 1 means 65536. For
  // example, bytes 0x10 0x00 give 4096, and with 3 pages the result is 12288.
  const uint32_t page_size = (uint32_t{header[16]} << 8 | header[17]) == 1
                                 ? 65536
                                 : uint32_t{header[16]} << 8 | header[17];
  return int64_t{word(28)} * page_size;
}

}  // namespace zul::rm::sqlite
