// SqliteBuilder: a new local data file, built whole under a temporary name
// and linked into place at Commit.
//
// It promises: a crash never leaves a half-made data file under the
// file's name, and two creators of one name cannot both succeed (the
// second finds the name taken, kFileExists). While it is at work it holds
// the file's exclusive open lock, so no one opens a file being replaced;
// a builder destroyed before its Commit leaves nothing behind but the
// lock file. The new file gets the umask's rights, and the group's in a
// folder the group shares (shared_folder.h).
#ifndef ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_BUILDER_H_
#define ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_BUILDER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/env.h"
#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/sqlite/sqlite_files.h"
#include "platform/record_manager/storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zul::rm::sqlite {

class SqliteBuilder : public FileBuilder {
 public:
  // Every step on a name goes through `steps`; SQLite opens the file with
  // the VFS named `vfs_name` (nullptr: its default).
  SqliteBuilder(FileSteps steps, const char* vfs_name) : steps_(steps), vfs_name_(vfs_name) {}
  ~SqliteBuilder() override;

  // Starts the file `host` (a name as SqliteName gives it) of `layout`;
  // an existing file is replaced only with `replace`.
  int16_t Start(Env& env, const std::string& host, const FileDefinition& layout, bool replace);

  int16_t Add(uint32_t pos, std::string_view record) override;
  int16_t Commit(int64_t counter) override;

  // For a file that is renamed into place at once: the folder is flushed
  // after the rename only, so that a power cut never leaves this name.
  void LeaveFolderUnflushed() { flush_folder_ = false; }

 private:
  int16_t Status(int rc) const;
  int16_t Failed(int rc) const;

  const FileSteps steps_;
  const char* const vfs_name_;
  FileDefinition layout_;
  std::string host_;
  std::string temp_;
  bool exists_ = false;
  bool flush_folder_ = true;
  int creation_lock_ = -1;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  uint32_t last_pos_ = 0;
};

}  // namespace zul::rm::sqlite

#endif  // ZUL_PLATFORM_RECORD_MANAGER_SQLITE_SQLITE_BUILDER_H_
