/*
 * Decides whether the folder holding a host path is setgid and writable by its group, and shapes
 * the rights of files made there to match. Each check goes through FolderOf, which cuts the last
 * component off the path, and stats that folder. OpenOrCreateShared first opens without O_CREAT,
 * and only when the file is missing makes it with O_EXCL, using ModeToMake's rights and then
 * ShareWhereShared's.
 */
#include "platform/os/shared_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zul {

namespace {

// The folder that holds the host path `host`.
std::string FolderOf(const std::string& host) {
  // For example, "a/b" gives "a", "/x" gives "/" and a bare "x" gives ".".
  const size_t slash = host.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
}

}  // namespace

bool InSharedFolder(const std::string& host) {
  struct stat st;
  // A folder that cannot be examined counts as not shared, so the file keeps what the umask left.
  if (::stat(FolderOf(host).c_str(), &st) != 0) return false;
  return (st.st_mode & S_ISGID) != 0 && (st.st_mode & S_IWGRP) != 0;
}

bool OthersMayWriteFolderOf(const std::string& host) {
  struct stat st;
  // A folder that cannot be examined counts as writable by others, which is the cautious answer.
  return ::stat(FolderOf(host).c_str(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

mode_t ModeToMake(const std::string& host, mode_t mode) {
  // Only the others' bits go here; the group's rights come from ShareWhereShared, after the umask
  // has had its say.
  return InSharedFolder(host) ? mode & ~static_cast<mode_t>(S_IRWXO) : mode;
}

void ShareWhereShared(int fd, const std::string& host) {
  if (!InSharedFolder(host)) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const mode_t mode = st.st_mode & 07777;
  // Owner read and write are copied to the group, and others lose everything. For example, 0644
  // gives 0644 | 060 = 0664, then 0660; 0600 also gives 0660.
  const mode_t shared =
      (mode | ((mode & (S_IRUSR | S_IWUSR)) >> 3)) & ~static_cast<mode_t>(S_IRWXO);
  // The result of fchmod is ignored, so a file whose rights cannot be changed keeps them.
  if (shared != mode) ::fchmod(fd, shared);
}

int OpenOrCreateShared(const std::string& host, int flags, mode_t mode) {
  // Another program may make or remove the file between the two opens:
  // each try sees it either there or not.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd;
    do {
      // Without O_CREAT first, so an existing file is opened as it is and its rights are left
      // alone.
      fd = ::open(host.c_str(), flags & ~O_CREAT, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != ENOENT) return fd;
    do {
      // O_EXCL proves this call made the file, so ShareWhereShared only changes a file just made.
      fd = ::open(host.c_str(), flags | O_EXCL, ModeToMake(host, mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ShareWhereShared(fd, host);
      return fd;
    }
    // EEXIST means another program made the file since the first open, so the loop tries opening
    // it again.
    if (errno != EEXIST) return fd;
  }
  // After eight rounds of the file appearing and vanishing, the call gives up, as if it existed.
  errno = EEXIST;
  return -1;
}

}  // namespace zul
