// EnvVfs: a SQLite VFS that sends the bytes of the data files through an
// Env, so that whatever an Env does to files (a test's simulated power cut)
// reaches the data files too.
//
// A database, its write-ahead log and its journals are opened, read,
// written, truncated, sized, flushed and removed through the Env's files;
// a log or journal it creates has its folder flushed at its first flush, as
// SQLite's own VFS does. Locks and the shared memory of the write-ahead log
// stay with SQLite's default VFS, which opens the same file beside it, and
// so do temporary files without a name. Size hints and memory mapping are
// declined, so that no byte reaches a data file but through the Env.
//
// The VFS is registered under a name of its own (never as the default) for
// as long as the object lives; every connection opened with it must be
// closed first. A host path goes to the Env as the suite path that maps
// back to it: host paths that are not code page 850 text cannot be used.
//
// Closing a descriptor of a file drops every POSIX lock the process holds
// on it, the default VFS's included: the Env's files of closed databases
// are therefore kept open until no database of this VFS is open.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SQLITE_ENV_VFS_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SQLITE_ENV_VFS_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/os/env.h"
#include "platform/record_manager/sqlite/sqlite_files.h"

struct sqlite3_vfs;

namespace zul::rm {

class EnvVfs {
 public:
  explicit EnvVfs(Env& env);
  ~EnvVfs();
  EnvVfs(const EnvVfs&) = delete;
  EnvVfs& operator=(const EnvVfs&) = delete;

  // The name to give sqlite3_open_v2.
  const char* name() const { return name_.c_str(); }

 private:
  struct Methods;
  friend struct Methods;

  Env& env_;
  sqlite::FileSteps steps_;
  std::string name_;
  std::unique_ptr<sqlite3_vfs> vfs_;
  sqlite3_vfs* default_vfs_ = nullptr;
  int open_files_ = 0;
  std::vector<std::unique_ptr<File>> parked_;
};

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SQLITE_ENV_VFS_H_
