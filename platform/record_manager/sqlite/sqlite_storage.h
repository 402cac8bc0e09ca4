// SqliteStorage: data files kept on this machine's disk, each one SQLite
// database (openable with the sqlite3 shell).
//
// A file is a table `meta` (the file's definition, file_definition.h, and
// its format number) and a table `records`: one row per record with its
// position, its bytes, and one column per key (StoredColumn) with a unique
// index each. Positions come from an AUTOINCREMENT counter.
//
//  - Every change is committed and flushed when its call returns (SQLite's
//    write-ahead log); a process killed at any instant leaves the file
//    consistent with every completed call in place.
//  - Except in a work file (rm::kFileWork): one terminal's scratch file that
//    its program deletes and re-creates at every run. It is made, and its
//    changes are committed, without flushing to disk and with its journal
//    in memory only; its changes are committed in batches of
//    kWorkBatchChanges, and at Close, and within a batch its position
//    counter is kept in memory. A process killed between commits loses at
//    most the last batch; one killed while a batch is written, or a machine
//    that stops, may leave the file damaged, which the next run's
//    re-creation makes harmless.
//  - Record locks and the exclusive open are open-file-description advisory
//    locks on a companion file, name + "-lck": a normal open holds a shared
//    lock on byte 0, an exclusive open the exclusive one; a record's lock is
//    byte 16 + its position. They die with the open file and its process.
//    Each open also records who it is (its user, program, process and
//    terminal folder) in a slot of the lock file (lock_holder.h), so that
//    every user whom it keeps out is told who.
//  - When SQLite stays busy beyond kBusyBudgetMillis, measured and slept on
//    the Env's clock, the call answers kFileLocked.
//  - Plain reads share one SQLite read transaction for up to
//    kHeldReadMillis (StoredFile::HoldRead).
//  - A name is handed to SQLite as a path, never as a URI: a relative one
//    gets "./" in front, so that a file or folder named "file:..." is that
//    file. A folder that does not exist or cannot be used answers
//    kDirectoryError; a name the file system cannot hold, or that leaves no
//    room for the names derived from it (up to 32 bytes more: Repair's and
//    Build's temporary files, SQLite's journal), answers kInvalidFileName.
//  - A file is opened only when its schema holds the tables and indexes
//    the storage makes and nothing else (a view, a trigger, a table of
//    another shape is another program's file, or a trap: kNotADataFile,
//    LastRefusal telling what), checked before any table of it is read.
//    Every connection refuses SQL that damages a file on purpose and runs
//    no view, trigger or schema function; texts and statements are kept
//    to sizes far above ours, and a statement that runs on past its budget
//    is interrupted. Neither a data file nor its companion is reached
//    through a symbolic link.
//  - A temporary file of Build or Repair that a stopped program left
//    (".newXXXXXXXX", ".fixXXXXXXXX" and theirs) is removed by the next
//    Build of the same name or Repair of the same file, under the lock
//    that keeps any other from being at work on it; a completed call
//    leaves none once the folder is flushed.
//  - The storage's own steps on names (making a file, linking, renaming,
//    removing, flushing the folder) go through the Env, whatever Env it is
//    (sqlite_files.h), so that a test's Env sees the very steps a user's
//    program takes. With `through_env` (Env::DataFilesThroughEnv) the
//    files' bytes go through the Env too (env_vfs.h); otherwise SQLite's
//    own VFS reads and writes them.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_STORAGE_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_STORAGE_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/os/env.h"
#include "platform/record_manager/storage.h"

namespace zul::rm {

// The changes a work file gathers before it commits them.
inline constexpr int kWorkBatchChanges = 4096;
inline constexpr int64_t kBusyBudgetMillis = 1000;

class EnvVfs;

class SqliteStorage : public Storage {
 public:
  explicit SqliteStorage(Env& env, bool through_env = false);
  ~SqliteStorage() override;
  // `name` is a host path, absolute or relative to the working directory.
  int16_t Open(const std::string& name, bool exclusive, std::unique_ptr<StoredFile>* file) override;
  int16_t Build(const std::string& name, const FileDefinition& layout, bool replace,
                std::unique_ptr<FileBuilder>* builder) override;
  int64_t ExclusiveHolder(const std::string& name) override;
  int64_t OpenHolder(const std::string& name) override;
  std::vector<Holder> Holders(const std::string& name) override;
  int LastSystemError() override;
  std::string LastRefusal() override;

 private:
  // The VFS SQLite opens the files with: the Env's (env_vfs.h) or SQLite's
  // own, as HeldFolderVfsName (sqlite_files.h) keeps a held folder's names.
  const char* VfsName() const;
  // This process as the holder records of its opens name it.
  const Holder& Self();

  Env& env_;
  std::unique_ptr<EnvVfs> vfs_;
  Holder self_;
};

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_STORAGE_H_
