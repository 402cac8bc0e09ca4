// PosixEnv: the Env over the operating system, one member a call or two
// (posix_env.h says what each promises). Whole for now because each member
// is a thin step of the one interface, with the descriptor and error
// handling they share at the top; the folder operations the tools still
// make themselves are to join the Env, and the file is then to be split
// by concern (files and folders, processes, clocks).
#include "platform/os/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cp850.h"
#include "platform/os/accounts.h"
#include "platform/os/shared_folder.h"
#include "platform/os/suite_path.h"
#include "platform/os/terminal_job.h"

extern char** environ;

namespace zul {
namespace {

// What a file's status tells of its owner and rights.
FileOwnership OwnershipFrom(const struct stat& st) {
  FileOwnership ownership;
  ownership.user = static_cast<uint32_t>(st.st_uid);
  ownership.group = static_cast<uint32_t>(st.st_gid);
  ownership.mode = static_cast<uint32_t>(st.st_mode & 07777);
  ownership.user_name = UserNameOf(st.st_uid);
  ownership.group_name = GroupNameOf(st.st_gid);
  return ownership;
}

// A file's failing call records its own reason as the Env's last error, so
// that a message tells why the write failed (a full disk), not why some
// later call failed. The reason is shared with the Env that opened the file.
class PosixFile : public File {
 public:
  PosixFile(int fd, std::shared_ptr<std::string> last_error)
      : fd_(fd), last_error_(std::move(last_error)) {}
  ~PosixFile() override { ::close(fd_); }

  int64_t Read(char* buffer, size_t n) override {
    ssize_t got;
    do {
      got = ::read(fd_, buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) Failed();
    return got;
  }

  int64_t ReadAt(int64_t offset, char* buffer, size_t n) override {
    if (offset < 0) return Failed("a negative offset"), -1;
    size_t total = 0;
    while (total < n) {
      const ssize_t got = ::pread(fd_, buffer + total, n - total, offset + total);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Failed(), -1;
      if (got == 0) break;
      total += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(total);
  }

  bool Write(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t put = ::write(fd_, data.data(), data.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return Failed();
      // No byte taken and no error: the file can take nothing more.
      if (put == 0) return Failed(ENOSPC);
      data.remove_prefix(static_cast<size_t>(put));
    }
    return true;
  }

  bool WriteAt(int64_t offset, std::string_view data) override {
    if (offset < 0) return Failed("a negative offset");
    while (!data.empty()) {
      const ssize_t put = ::pwrite(fd_, data.data(), data.size(), offset);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return Failed();
      if (put == 0) return Failed(ENOSPC);
      data.remove_prefix(static_cast<size_t>(put));
      offset += put;
    }
    return true;
  }

  int64_t Size() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? st.st_size : (Failed(), -1);
  }

  bool Truncate(int64_t size) override { return ::ftruncate(fd_, size) == 0 || Failed(); }
  bool Sync() override { return ::fsync(fd_) == 0 || Failed(); }

  bool Ownership(FileOwnership* ownership) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Failed();
    *ownership = OwnershipFrom(st);
    return true;
  }

  PermissionsKept TakeRights(const FileOwnership& rights) override {
    // The owner and group before the mode, which a change of owner may
    // clear bits of. Only root may give a file away; others may give a
    // group they belong to.
    const uid_t user = static_cast<uid_t>(rights.user);
    const gid_t group = static_cast<gid_t>(rights.group);
    PermissionsKept kept = PermissionsKept::kAll;
    if (user != ::geteuid() && ::fchown(fd_, user, group) != 0) {
      kept = PermissionsKept::kGroupAndMode;
    }
    if (kept != PermissionsKept::kAll || user == ::geteuid()) {
      if (::fchown(fd_, static_cast<uid_t>(-1), group) != 0) {
        Failed(("its group cannot be given: " + std::string(std::strerror(errno))).c_str());
        return PermissionsKept::kNotKept;
      }
    }
    if (::fchmod(fd_, static_cast<mode_t>(rights.mode & 07777)) != 0) {
      Failed(("its permissions cannot be given: " + std::string(std::strerror(errno))).c_str());
      return PermissionsKept::kNotKept;
    }
    return kept;
  }

 protected:
  // Records errno's meaning (or `error`'s, or `reason`) and returns false.
  bool Failed(int error = 0) { return Failed(std::strerror(error != 0 ? error : errno)); }
  bool Failed(const char* reason) {
    *last_error_ = reason;
    return false;
  }

 private:
  int fd_;
  std::shared_ptr<std::string> last_error_;
};

// A character device or a FIFO. A FIFO whose reader has gone answers a
// write with EPIPE and raises SIGPIPE, which would end the program where it
// stands (the preview's terminal not given back); the signal is held while
// writing and the one the failed write raised is taken away, so the write
// just fails.
class PosixDeviceFile : public PosixFile {
 public:
  using PosixFile::PosixFile;

  bool Write(std::string_view data) override {
    sigset_t pipe_signal, previous, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool pending_before = sigismember(&pending, SIGPIPE) == 1;
    const bool written = PosixFile::Write(data);
    const int error = errno;
    if (!written && error == EPIPE && !pending_before) {
      const timespec no_wait{0, 0};
      while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
  }

  // Nothing of a device's or a FIFO's is kept on disk.
  bool Sync() override { return true; }
};

// `path`, an absolute host path, with "//", "." and ".." taken out by its
// text alone.
std::string Lexical(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// True when `path` is `folder` or lies below it; `rest` is then what
// follows the folder's name.
bool Below(const std::string& path, const std::string& folder, std::string* rest) {
  if (path == folder) {
    rest->clear();
    return true;
  }
  const std::string prefix = folder == "/" ? folder : folder + "/";
  if (!path.starts_with(prefix)) return false;
  *rest = path.substr(prefix.size());
  return true;
}

class PosixLock : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { ::close(fd_); }  // closing the descriptor releases the lock

 private:
  int fd_;
};

}  // namespace

PosixEnv::PosixEnv() : PosixEnv("") {}

PosixEnv::PosixEnv(std::string virtual_cwd)
    : virtual_cwd_(std::move(virtual_cwd)),
      last_error_(std::make_shared<std::string>()),
      random_(std::random_device{}()) {}

PosixEnv::~PosixEnv() {
  for (const HeldFolder& held : held_) ::close(held.fd);
}

bool PosixEnv::Fail() { return Fail(std::strerror(errno)); }

bool PosixEnv::Fail(const std::string& reason) {
  *last_error_ = reason;
  return false;
}

std::string PosixEnv::GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return "";
  std::string text;
  // A value that is not code page 850 text stays as its bytes.
  if (!Utf8ToCp850(value, &text)) text = value;
  return text;
}

std::string PosixEnv::HostPath(std::string_view path) {
  std::string host = ResolveHostPath(path, virtual_cwd_);
  return host.empty() ? "." : host;
}

std::string PosixEnv::AbsoluteHostPath(const std::string& host) {
  if (host.starts_with('/')) return Lexical(host);
  return Lexical(CurrentDirectory() + "/" + host);
}

bool PosixEnv::HoldFolder(std::string_view dir) {
  std::string given = Cp850ToUtf8(dir);
  std::replace(given.begin(), given.end(), '\\', '/');
  std::string host = HostPath(dir);
  const std::string named = AbsoluteHostPath(host);
  for (const HeldFolder& held : held_) {
    if (std::find(held.names.begin(), held.names.end(), named) != held.names.end()) return true;
  }
  // A final "/" would have the system follow a link at the final name.
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(host.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode)) {
      return Fail(std::string(kSymbolicLinkError));
    }
    errno = error;
    return Fail();
  }
  HeldFolder held;
  held.fd = fd;
  held.through = "/proc/self/fd/" + std::to_string(fd);
  // Without the kernel's /proc the held folder cannot be reached by its
  // descriptor, and a name is all there would be.
  struct stat by_descriptor, by_through;
  if (::fstat(fd, &by_descriptor) != 0 || ::stat(held.through.c_str(), &by_through) != 0 ||
      by_descriptor.st_dev != by_through.st_dev || by_descriptor.st_ino != by_through.st_ino) {
    ::close(fd);
    return Fail("the system's /proc is not there to reach a folder held open");
  }
  held.names.push_back(named);
  if (const std::string as_given = AbsoluteHostPath(given); as_given != named) {
    held.names.push_back(as_given);
  }
  held.resolved = named;
  if (char* resolved = ::realpath(held.through.c_str(), nullptr)) {
    held.resolved = resolved;
    std::free(resolved);
    if (std::find(held.names.begin(), held.names.end(), held.resolved) == held.names.end()) {
      held.names.push_back(held.resolved);
    }
  }
  held_.push_back(std::move(held));
  return true;
}

std::string PosixEnv::SystemPath(std::string_view path) {
  const std::string host = HostPath(path);
  if (held_.empty()) return host;
  // The path as written first: its names inside the held folder are then
  // matched against the folder held, not against what lies at its name.
  std::string given = Cp850ToUtf8(path);
  std::replace(given.begin(), given.end(), '\\', '/');
  for (const std::string* candidate : {static_cast<const std::string*>(&given), &host}) {
    const std::string full = AbsoluteHostPath(*candidate);
    for (const HeldFolder& held : held_) {
      for (const std::string& name : held.names) {
        std::string rest;
        if (!Below(full, name, &rest)) continue;
        // The folder itself with a final "/", which the system follows
        // to the folder rather than taking the descriptor's own entry.
        return rest.empty() ? held.through + "/" : ResolveHostPath(rest, held.through);
      }
    }
  }
  return host;
}

// Follows the symbolic links at `host` (the last component only, link after
// link) while each belongs to this user or to root: a device the user names
// through a link of the system's (/dev/printer) or of the user's own is
// reached, while a link another user planted leads nowhere. The path at
// which no link is left; false with the reason otherwise.
bool PosixEnv::FollowOwnLinks(std::string* host) {
  for (int hops = 0; hops < 16; ++hops) {
    struct stat st;
    if (::lstat(host->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      return Fail("a symbolic link of another user: it is not followed");
    }
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t got = ::readlink(host->c_str(), target.data(), target.size());
    if (got < 0) return Fail();
    if (static_cast<size_t>(got) >= target.size()) return Fail("a symbolic link that changed");
    target.resize(static_cast<size_t>(got));
    if (target.empty() || target[0] != '/') {
      const size_t slash = host->find_last_of('/');
      target = (slash == std::string::npos ? std::string() : host->substr(0, slash + 1)) + target;
    }
    *host = std::move(target);
  }
  errno = ELOOP;
  return Fail();
}

std::unique_ptr<File> PosixEnv::Open(std::string_view path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kReadNoFollow:
      flags |= O_RDONLY;
      break;
    case OpenMode::kWrite:
      // Emptied once it is known to be the file meant (below), never at
      // the open.
      flags |= O_WRONLY | O_CREAT;
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::kCreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
    case OpenMode::kWriteDevice:
      flags |= O_WRONLY | O_NOCTTY;
      break;
  }
  // A file opened for writing is never reached through a symbolic link at
  // its name: in a folder other users may write, a link planted there would
  // turn this user's write into a write to any file of the user's. Nor is
  // a file read to be written anew. Only a device may be reached through a
  // link, and only through one of the user's own or the system's.
  if (mode != OpenMode::kRead) flags |= O_NOFOLLOW;
  std::string host = SystemPath(path);
  if (mode == OpenMode::kWriteDevice && !FollowOwnLinks(&host)) return nullptr;
  // O_NONBLOCK keeps a FIFO put in a file's place from blocking the open;
  // anything but a regular file is then refused, so that neither a FIFO nor
  // a device such as /dev/zero can hang or flood a reader. A FIFO opened as
  // a device fails at once when nobody reads it, instead of waiting.
  // A file this open makes in a folder the group shares is given the
  // group's rights (shared_folder.h); an existing file keeps its own.
  int fd;
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) == 0) {
    fd = OpenOrCreateShared(host, flags | O_NONBLOCK, 0666);
  } else {
    do {
      fd = ::open(host.c_str(), flags | O_NONBLOCK, ModeToMake(host, 0666));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && (flags & O_EXCL) != 0) ShareWhereShared(fd, host);
  }
  struct stat st;
  if (fd < 0) {
    const int error = errno;
    if (error == ENXIO && mode == OpenMode::kWriteDevice && ::stat(host.c_str(), &st) == 0 &&
        S_ISFIFO(st.st_mode)) {
      Fail(std::string(kNoReaderError));
    } else if (error == ELOOP && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      Fail(std::string(kSymbolicLinkError));
    } else if (error == ENXIO && ::lstat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      // A FIFO nobody reads, opened as a file: what it is, not the system's
      // words for an unread FIFO.
      Fail("not a regular file");
    } else {
      errno = error;
      Fail();
    }
    return nullptr;
  }
  const bool device = mode == OpenMode::kWriteDevice;
  const bool examined = ::fstat(fd, &st) == 0;
  if (!examined ||
      (device ? !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) : !S_ISREG(st.st_mode))) {
    ::close(fd);
    Fail(!examined             ? "cannot be examined"
         : S_ISDIR(st.st_mode) ? "is a directory"
         : device              ? "not a device"
                               : "not a regular file");
    return nullptr;
  }
  // A file with another name is written through none of its names that
  // lies in a folder others may write: there, another user could have
  // given a file of this user's (a start-up file, a private note) the name
  // this program writes, as a hard link, which no check of the name can
  // tell from the file itself.
  if (!ReadsOnly(mode) && !device && st.st_nlink > 1 && OthersMayWriteFolderOf(host)) {
    ::close(fd);
    Fail(std::string(kHardLinkError));
    return nullptr;
  }
  if (mode == OpenMode::kWrite && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    Fail();
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (device) return std::make_unique<PosixDeviceFile>(fd, last_error_);
  return std::make_unique<PosixFile>(fd, last_error_);
}

bool PosixEnv::Exists(std::string_view path) {
  struct stat st;
  return ::stat(SystemPath(path).c_str(), &st) == 0 || Fail();
}

bool PosixEnv::IsDirectory(std::string_view path) {
  struct stat st;
  if (::stat(SystemPath(path).c_str(), &st) != 0) return Fail();
  return S_ISDIR(st.st_mode);
}

FileType PosixEnv::TypeOf(std::string_view path, bool follow_links) {
  const std::string host = SystemPath(path);
  struct stat st;
  if ((follow_links ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st)) != 0) {
    Fail();
    return FileType::kMissing;
  }
  if (S_ISREG(st.st_mode)) return FileType::kRegular;
  if (S_ISDIR(st.st_mode)) return FileType::kDirectory;
  if (S_ISLNK(st.st_mode)) return FileType::kLink;
  if (S_ISCHR(st.st_mode)) return FileType::kCharDevice;
  if (S_ISFIFO(st.st_mode)) return FileType::kFifo;
  return FileType::kOther;
}

std::string PosixEnv::ResolvedPath(std::string_view path) {
  char* resolved = ::realpath(SystemPath(path).c_str(), nullptr);
  if (resolved == nullptr) {
    Fail();
    return "";
  }
  std::string host = resolved;
  std::free(resolved);
  // Inside a held folder, the file is named under the folder's name when
  // it was held, wherever the folder has since been moved: that name maps
  // back to the held folder.
  for (const HeldFolder& held : held_) {
    char* now = ::realpath(held.through.c_str(), nullptr);
    if (now == nullptr) continue;
    const std::string folder = now;
    std::free(now);
    std::string rest;
    if (Below(host, folder, &rest)) {
      host = rest.empty() ? held.resolved : Lexical(held.resolved + "/" + rest);
      break;
    }
  }
  // A "\" in a host name would read back as a separator.
  std::string suite;
  if (host.find('\\') != std::string::npos || !Utf8ToCp850(host, &suite)) {
    Fail("no suite path for " + host);
    return "";
  }
  return suite;
}

bool PosixEnv::OwnershipOf(std::string_view path, bool follow_links, FileOwnership* ownership) {
  const std::string host = SystemPath(path);
  struct stat st;
  if ((follow_links ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st)) != 0) return Fail();
  *ownership = OwnershipFrom(st);
  return true;
}

uint32_t PosixEnv::UserId() { return static_cast<uint32_t>(::geteuid()); }

int64_t PosixEnv::FileSize(std::string_view path) {
  struct stat st;
  if (::stat(SystemPath(path).c_str(), &st) != 0) {
    Fail();
    return -1;
  }
  return st.st_size;
}

bool PosixEnv::Stamp(std::string_view path, FileStamp* stamp) {
  struct stat st;
  if (::stat(SystemPath(path).c_str(), &st) != 0) return Fail();
  *stamp = FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size,
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return true;
}

bool PosixEnv::Delete(std::string_view path) {
  return ::unlink(SystemPath(path).c_str()) == 0 || Fail();
}

bool PosixEnv::Rename(std::string_view from, std::string_view to) {
  return ::rename(SystemPath(from).c_str(), SystemPath(to).c_str()) == 0 || Fail();
}

bool PosixEnv::Link(std::string_view from, std::string_view to) {
  return ::link(SystemPath(from).c_str(), SystemPath(to).c_str()) == 0 || Fail();
}

bool PosixEnv::CreateDirectory(std::string_view path) {
  return ::mkdir(SystemPath(path).c_str(), 0777) == 0 || Fail();
}

bool PosixEnv::SyncDirectory(std::string_view path) {
  const std::string host = SystemPath(path);
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail();
  const bool ok = ::fsync(fd) == 0 || Fail();
  ::close(fd);
  return ok;
}

bool PosixEnv::ListDirectory(std::string_view path, std::vector<std::string>* names) {
  const std::string host = SystemPath(path);
  DIR* d = ::opendir(host.c_str());
  if (d == nullptr) return Fail();
  names->clear();
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string text;
    if (!Utf8ToCp850(name, &text)) text = std::string(name);
    names->push_back(std::move(text));
  }
  ::closedir(d);
  return true;
}

std::unique_ptr<FileLock> PosixEnv::TryLock(std::string_view path) {
  std::string host = SystemPath(path);
  // A folder named as one ("DIR/", the settings files' folder) may be
  // reached through a link of the installation's path: the final "/" has
  // the system follow it.
  if (!path.empty() && (path.back() == '/' || path.back() == '\\') &&
      (host.empty() || host.back() != '/'))
    host += '/';
  // What is locked lies in folders the group shares (the insert log): a
  // FIFO planted at its name would block an open without O_NONBLOCK, and a
  // link would lock, and let the caller trust, a file of the planter's
  // choice. Only a regular file or a folder is locked.
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  struct stat st;
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      Fail("a symbolic link: it is not locked through");
    } else {
      errno = error;
      Fail();
    }
    return nullptr;
  }
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    ::close(fd);
    Fail("not a regular file");
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Fail(errno == EWOULDBLOCK ? "locked by another writer" : std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixLock>(fd);
}

namespace {
// The process's working directory is one for every Env of it, and nothing
// but PosixEnv::ChangeDirectory changes it.
std::atomic<uint64_t> process_cwd_generation{1};
}  // namespace

bool PosixEnv::ChangeDirectory(std::string_view path) {
  const std::string host = HostPath(path);
  if (virtual_cwd_.empty()) {
    ++process_cwd_generation;
    return ::chdir(host.c_str()) == 0 || Fail();
  }
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return Fail();
  if (!S_ISDIR(st.st_mode)) return Fail("not a directory");
  virtual_cwd_ = host;
  ++virtual_cwd_generation_;
  return true;
}

uint64_t PosixEnv::DirectoryGeneration() {
  // A directory of this Env's own never shares a number with the process's.
  constexpr uint64_t kVirtual = uint64_t{1} << 63;
  return virtual_cwd_.empty() ? process_cwd_generation.load() : kVirtual | virtual_cwd_generation_;
}

std::string PosixEnv::CurrentDirectory() {
  if (!virtual_cwd_.empty()) return virtual_cwd_;
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "";
  return buffer;
}

int64_t PosixEnv::MonotonicMillis() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t PosixEnv::WallClockMillis() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

CivilTime PosixEnv::LocalTime() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm parts;
  ::localtime_r(&ts.tv_sec, &parts);
  return ToCivilTime(parts, static_cast<int>(ts.tv_nsec / 1000000));
}

CivilTime PosixEnv::ToCivilTime(const tm& parts, int millisecond) {
  return CivilTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                   parts.tm_min,         parts.tm_sec,     millisecond};
}

void PosixEnv::SleepMillis(int64_t milliseconds) {
  if (milliseconds <= 0) return;
  timespec request{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>((milliseconds % 1000) * 1000000)};
  while (::nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

std::string PosixEnv::ProgramFolder() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string host(buffer, static_cast<size_t>(n));
  host.erase(host.rfind('/') + 1);
  std::string suite;
  // A "\" in a host name would read back as a separator.
  if (host.find('\\') != std::string::npos || !Utf8ToCp850(host, &suite)) return "";
  return suite;
}

uint32_t PosixEnv::Random() { return static_cast<uint32_t>(random_()); }

int PosixEnv::RunProcess(const std::vector<std::string>& argv) { return Spawn(argv, nullptr); }

int PosixEnv::RunProcessOutput(const std::vector<std::string>& argv, std::string* output) {
  output->clear();
  return Spawn(argv, output);
}

int PosixEnv::Spawn(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return Fail("no program"), -1;
  std::vector<std::string> host_args;
  host_args.push_back(HostPath(argv[0]));
  for (size_t i = 1; i < argv.size(); ++i) host_args.push_back(Cp850ToUtf8(argv[i]));
  std::vector<char*> raw;
  for (std::string& arg : host_args) raw.push_back(arg.data());
  raw.push_back(nullptr);

  // Collected output goes through a pipe whose read end the child never
  // holds, so that the end of the file is seen when the child (and any
  // program it left running with the pipe) is gone.
  int pipe_fds[2] = {-1, -1};
  if (output && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return Fail(), -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!virtual_cwd_.empty()) posix_spawn_file_actions_addchdir_np(&actions, virtual_cwd_.c_str());
  if (output) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  }
  // The child stays in the program's process group, so that the terminal's
  // Ctrl+Z and Ctrl+C reach both as one job (terminal_job.h). Signals wait
  // from the start of the child until it is known as the terminal's child,
  // so that no handler misses it; the child starts with the program's own
  // mask.
  const bool lends_terminal = output == nullptr;
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &previous);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  const int rc = ::posix_spawn(&pid, raw[0], &actions, &attributes, raw.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0 && lends_terminal) SetTerminalChild(pid);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (output) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (output) ::close(pipe_fds[0]);
    errno = rc;
    Fail();
    return -1;
  }
  if (output) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      const size_t room = kMaxProcessOutput - std::min(output->size(), kMaxProcessOutput);
      output->append(buffer, std::min(room, static_cast<size_t>(got)));
    }
    ::close(pipe_fds[0]);
  }
  // The child stays the terminal's child until it has ended, and is
  // forgotten, with signals held, before it is reaped: a handler never
  // signals a process number the system may have given to another process.
  siginfo_t info;
  for (;;) {
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno != EINTR) {
      Fail();
      if (lends_terminal) SetTerminalChild(0);
      return -1;
    }
  }
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  if (lends_terminal) SetTerminalChild(0);
  int status = 0;
  const pid_t reaped = ::waitpid(pid, &status, 0);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (reaped != pid) return Fail(), -1;
  if (!WIFEXITED(status)) return Fail(std::string(kAbnormalEndError)), -1;
  return WEXITSTATUS(status);
}

}  // namespace zul
