// A full file system for tests of failed writes: a small tmpfs mounted in a
// test's directory and filled to its last byte. Mounting needs root; the
// caller skips the test when it cannot be had.
#ifndef ZUL_TESTS_SUPPORT_FULL_DISK_H_
#define ZUL_TESTS_SUPPORT_FULL_DISK_H_

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace zul::testing {

class FullDisk {
 public:
  // Mounts a 64 KiB tmpfs at `dir`/full and fills it; nullptr with the
  // reason in *why when it cannot be had (not root).
  static std::unique_ptr<FullDisk> Make(const TempDir& dir, std::string* why) {
    if (::geteuid() != 0) {
      *why = "mounting a full file system needs root";
      return nullptr;
    }
    std::unique_ptr<FullDisk> disk(new FullDisk(dir.Path("full")));
    if (::mkdir(disk->path_.c_str(), 0777) != 0 ||
        ::mount("tmpfs", disk->path_.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
      *why = "cannot mount a tmpfs: " + std::string(std::strerror(errno));
      ::rmdir(disk->path_.c_str());
      disk->path_.clear();
      return nullptr;
    }
    disk->Fill();
    return disk;
  }
  ~FullDisk() {
    if (path_.empty()) return;
    ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Makes room again, or fills it again.
  void Free() { ::unlink(Path(".filler").c_str()); }
  void Fill() {
    const int fd = ::open(Path(".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }

 private:
  explicit FullDisk(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_FULL_DISK_H_
