#include "platform/record_manager/sqlite/sqlite_builder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/os/shared_folder.h"
#include "platform/record_manager/sqlite/sqlite_files.h"
#include "platform/record_manager/sqlite/sqlite_schema.h"
#include "platform/record_manager/status.h"

namespace zul::rm::sqlite {

SqliteBuilder::~SqliteBuilder() {
  sqlite3_finalize(put_);
  if (db_ != nullptr) sqlite3_close(db_);
  if (!temp_.empty()) {
    steps_.Delete(temp_);
    steps_.RemoveCompanions(temp_);
  }
  if (creation_lock_ >= 0) ::close(creation_lock_);
}

int16_t SqliteBuilder::Start(Env& env, const std::string& host, const FileDefinition& layout,
                             bool replace) {
  layout_ = layout;
  host_ = host;
  // Creating needs the file closed everywhere: the exclusive open lock is
  // held until the new file stands in its place, so no one opens a file
  // that is being replaced, and any write-ahead log or journal found
  // under the name is stale (a file deleted or a program stopped while in
  // use) and is removed rather than paired with the new file.
  struct stat st;
  exists_ = ::stat(host.c_str(), &st) == 0;
  if (!exists_ && errno != ENOENT) return FromPathError(errno);
  if (!exists_ && !FolderExists(host)) return kDirectoryError;
  if (exists_ && !replace) return kFileExists;
  creation_lock_ =
      OpenOrCreateShared(host + "-lck", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (creation_lock_ < 0) return FromPathError(errno);
  if (!LockByte(creation_lock_, F_WRLCK, kOpenLockByte)) return kFileLocked;
  // Every temporary file of this name can only be left by a creator that
  // was stopped (this one holds the creation lock): it is stale, and goes
  // before it fills the folder or lends the new file its tables or log.
  steps_.RemoveStale(host, {"new"});
  temp_ = TempName(env, host, "new");
  // SQLite would create the database with its own fixed permissions,
  // ignoring the umask and the folder the group shares; made here, empty,
  // by the Env as it makes every file, it gets the umask's, and the
  // group's rights in a shared folder (shared_folder.h), and its log and
  // shared-memory files copy them.
  const int16_t made = steps_.CreateEmpty(temp_);
  if (made != kOk) return made;
  int rc =
      sqlite3_open_v2(temp_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, vfs_name_);
  if (rc == SQLITE_OK) {
    Harden(db_);
    rc = sqlite3_exec(db_, BuildPragmas(layout), nullptr, nullptr, nullptr);
    Defend(db_);
  }
  if (rc == SQLITE_OK) rc = WriteSchema(db_, layout);
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(db_, InsertSql(layout.keys.size()).c_str(), -1, &put_, nullptr);
  if (rc != SQLITE_OK && db_ != nullptr) last_system_error = sqlite3_system_errno(db_);
  return Failed(rc);
}

int16_t SqliteBuilder::Add(uint32_t pos, std::string_view record) {
  if (pos <= last_pos_ || record.size() != layout_.record_length) return kIoError;
  last_pos_ = pos;
  BindRow(put_, layout_, pos, record);
  const int rc = sqlite3_step(put_);
  sqlite3_reset(put_);
  return rc == SQLITE_DONE ? kOk : Status(rc);
}

int16_t SqliteBuilder::Commit(int64_t counter) {
  int rc = SetCounter(db_, std::max<int64_t>(counter, last_pos_));
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  // Marked as a file with a write-ahead log, as every open of it expects.
  if (rc == SQLITE_OK && !IsWorkFile(layout_)) {
    rc = sqlite3_exec(db_, DurabilityPragmas(layout_), nullptr, nullptr, nullptr);
  }
  int16_t status = Failed(rc);
  sqlite3_finalize(put_);
  put_ = nullptr;
  if (sqlite3_close(db_) != SQLITE_OK && status == kOk) status = kIoError;
  db_ = nullptr;
  if (status != kOk) return status;
  if (exists_) steps_.Delete(host_);
  steps_.RemoveCompanions(host_);
  bool taken = false;
  if (!steps_.LinkNew(temp_, host_, &taken)) return taken ? kFileExists : kIoError;
  // The temporary name goes before the folder is flushed, or a power cut
  // could bring it back beside the file.
  steps_.Delete(temp_);
  steps_.RemoveCompanions(temp_);
  temp_.clear();
  if (flush_folder_ && !IsWorkFile(layout_)) steps_.SyncFolderOf(host_);
  return kOk;
}

int16_t SqliteBuilder::Status(int rc) const { return FromDb(db_, rc); }
int16_t SqliteBuilder::Failed(int rc) const {
  if (rc == SQLITE_OK) return kOk;
  const int16_t status = Status(rc);
  return status == kDiskFull || status == kFileTooLarge || status == kOutOfMemory ? status
                                                                                  : kIoError;
}

}  // namespace zul::rm::sqlite
