// The open data file (SqliteFile: reads, changes, transactions, a work
// file's batches, Repair) and the storage's two entry points, Open and
// Build. Somewhat over 600 lines for a reason: SqliteFile's calls share
// its compiled statements, its transaction and batch state and its read
// held ahead, and split across files they would have to expose all of it.
#include "platform/record_manager/sqlite/sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/shared_folder.h"
#include "platform/record_manager/lock_holder.h"
#include "platform/record_manager/repair_report.h"
#include "platform/record_manager/sqlite/env_vfs.h"
#include "platform/record_manager/sqlite/sqlite_builder.h"
#include "platform/record_manager/sqlite/sqlite_files.h"
#include "platform/record_manager/sqlite/sqlite_schema.h"
#include "platform/record_manager/status.h"

namespace zul::rm {
namespace {

using namespace sqlite;  // the storage's own parts, in this folder

// Why this thread's last Open refused a file as not a data file.
thread_local std::string last_refusal;

// A companion of the file that cannot be one: `why` is kept for the tools.
int16_t CompanionRefused(std::string_view suffix, std::string_view why) {
  last_refusal = "its companion " + std::string(suffix) + ": " + std::string(why);
  return kCompanionNotAFile;
}

// A statement may run this many times kProgressOps of SQLite's operations
// (some seconds' work) before it is interrupted: none of a data file's
// statements needs a fraction of it for one step, which reads one row or
// makes one change.
constexpr int kProgressOps = 10000;
constexpr int64_t kStatementProgress = 20000;

class SqliteFile : public StoredFile {
 public:
  SqliteFile(FileSteps steps, const char* vfs_name, std::string host, Holder self)
      : env_(steps.env()),
        steps_(steps),
        vfs_name_(vfs_name),
        host_(std::move(host)),
        self_(std::move(self)) {}

  ~SqliteFile() override {
    // A work file's last batch is kept like every change before it.
    CommitBatch();
    EndHeldRead();
    CloseDatabase();
    if (lock_fd_ >= 0) {
      ReleaseHolderSlot(lock_fd_, holder_slot_);
      ::close(lock_fd_);  // releases every lock of this open file
    }
  }

  int16_t OpenDatabase(bool exclusive, int64_t file_size);
  // The schema's check and the file's definition, at the open.
  int16_t ReadHeader(int64_t file_size);

  int16_t Seek(size_t k, const std::string& bound, bool ascending, int limit,
               std::vector<StoredRow>* rows) override {
    rows->clear();
    sqlite3_stmt* stmt = SeekStatement(k, ascending);
    if (stmt == nullptr) return PrepareFailure();
    BindBlob(stmt, 1, bound);
    sqlite3_bind_int(stmt, 2, limit);
    int rc;
    while ((rc = Step(stmt)) == SQLITE_ROW) {
      // A damaged index can name a row that has no position of ours.
      const int64_t pos = sqlite3_column_int64(stmt, 0);
      if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER || pos <= 0 || pos > 0xFFFFFFFFll) {
        rc = SQLITE_CORRUPT;
        break;
      }
      rows->push_back({static_cast<uint32_t>(pos), ColumnBlob(stmt, 1), ColumnBlob(stmt, 2)});
    }
    sqlite3_reset(stmt);  // ends the statement's read: nothing is held between calls
    return rc == SQLITE_DONE ? kOk : Status(rc);
  }

  int16_t ReadAt(uint32_t pos, std::string* record) override {
    if (pos == 0) return kInvalidPosition;
    if (Prepared(&direct_, "SELECT data FROM records WHERE pos = ?1") == nullptr) {
      return PrepareFailure();
    }
    sqlite3_bind_int64(direct_, 1, pos);
    const int rc = Step(direct_);
    if (rc == SQLITE_ROW) *record = ColumnBlob(direct_, 0);
    sqlite3_reset(direct_);
    if (rc == SQLITE_DONE) return kInvalidPosition;
    return rc == SQLITE_ROW ? kOk : Status(rc);
  }

  int16_t Insert(std::string_view record, uint32_t* pos) override {
    if (InsertStatement() == nullptr || SequenceStatement() == nullptr) {
      return PrepareFailure();
    }
    int16_t status = Begin();
    if (status != kOk) return status;
    // While a work file's batch holds the write lock no other open file
    // can give a position: the counter read at its start is kept here.
    int64_t last = batch_open_ ? batch_counter_ : -1;
    int rc = SQLITE_OK;
    if (last < 0) {
      last = 0;
      rc = Step(sequence_);
      if (rc == SQLITE_ROW) last = sqlite3_column_int64(sequence_, 0);
      sqlite3_reset(sequence_);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Finish(Status(rc));
    }
    if (last < 0 || last >= 0xFFFFFFFFll) return Finish(kFileFull);
    *pos = static_cast<uint32_t>(last + 1);
    BindRow(insert_, layout(), *pos, record);
    rc = Step(insert_);
    sqlite3_reset(insert_);
    // A refused insert gave no position: the counter stays as it was.
    if (batch_open_) batch_counter_ = rc == SQLITE_DONE ? *pos : last;
    return Finish(rc == SQLITE_DONE ? kOk : Status(rc));
  }

  int16_t Update(uint32_t pos, std::string_view record) override {
    if (UpdateStatement() == nullptr) return PrepareFailure();
    int16_t status = Begin();
    if (status != kOk) return status;
    BindRow(update_, layout(), pos, record);
    return Finish(StepChange(update_));
  }

  int16_t Delete(uint32_t pos) override {
    if (Prepared(&remove_, "DELETE FROM records WHERE pos = ?1") == nullptr) {
      return PrepareFailure();
    }
    int16_t status = Begin();
    if (status != kOk) return status;
    sqlite3_bind_int64(remove_, 1, pos);
    return Finish(StepChange(remove_));
  }

  int16_t CountRecords(uint32_t* count) override {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT count(*) FROM records", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = Step(stmt);
    const int64_t records = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) return Status(rc);
    *count = static_cast<uint32_t>(std::min<int64_t>(records, 0xFFFFFFFFll));
    return kOk;
  }

  int16_t LockRecord(uint32_t pos) override {
    if (LockByte(lock_fd_, F_WRLCK, kRecordLockBase + static_cast<off_t>(pos))) return kOk;
    return errno == EAGAIN || errno == EACCES ? kRecordLocked : kIoError;
  }
  void UnlockRecord(uint32_t pos) override {
    LockByte(lock_fd_, F_UNLCK, kRecordLockBase + static_cast<off_t>(pos));
  }

  int16_t BeginTransaction() override {
    if (in_transaction_) return kTransactionActive;
    // The caller's transaction starts after the changes made before it.
    const int16_t committed = CommitBatch();
    if (committed != kOk) return committed;
    const int16_t status = Status(ExecRc("BEGIN IMMEDIATE"));
    in_transaction_ = status == kOk;
    return status;
  }
  int16_t CommitTransaction() override {
    if (!in_transaction_) return kNoTransaction;
    in_transaction_ = false;
    return Finish(kOk);
  }
  int16_t AbortTransaction() override {
    if (!in_transaction_) return kNoTransaction;
    in_transaction_ = false;
    Exec("ROLLBACK");
    return kOk;
  }

  // Plain reads share one SQLite read transaction instead of taking and
  // giving back SQLite's locks at every read. Any other call ends it first,
  // so a change, a locked read or a transaction works on the file as it is.
  void HoldRead(int64_t now) override {
    if (in_transaction_ || batch_open_) return;
    if (read_held_ && now < read_until_) return;
    EndHeldRead();
    if (Exec("BEGIN")) {
      read_held_ = true;
      read_until_ = now + kHeldReadMillis;
    }
  }
  void EndHeldRead() override {
    if (!read_held_) return;
    read_held_ = false;
    Exec("COMMIT");
  }

  int16_t Flush() override { return CommitBatch(); }
  int16_t Broken() const override { return batch_lost_ ? kIoError : kOk; }

  int16_t ForEachRow(const RowVisitor& visit) override {
    const size_t keys = layout().keys.size();
    const std::string sql = "SELECT pos, data" + KeyColumns(keys) + " FROM records ORDER BY pos";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    std::vector<std::string> columns(keys);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      if ((rc = Step(stmt)) != SQLITE_ROW) break;
      const int64_t pos = sqlite3_column_int64(stmt, 0);
      if (pos <= 0 || pos > 0xFFFFFFFFll) {
        rc = SQLITE_CORRUPT;
        break;
      }
      for (size_t k = 0; k < keys; ++k) columns[k] = ColumnBlob(stmt, static_cast<int>(k + 2));
      if (!visit(static_cast<uint32_t>(pos), ColumnBlob(stmt, 1), columns)) {
        rc = SQLITE_DONE;
        break;
      }
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? kOk : Status(rc);
  }

  int16_t PositionCounter(int64_t* counter) override {
    *counter = 0;
    if (SequenceStatement() == nullptr) return PrepareFailure();
    const int rc = Step(sequence_);
    if (rc == SQLITE_ROW) *counter = sqlite3_column_int64(sequence_, 0);
    sqlite3_reset(sequence_);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? kOk : Status(rc);
  }

  void CheckStorage(const std::function<void(const std::string&)>& fault) override {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &stmt, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
      // The check's work grows with the file, whose every table and index
      // the open found to be ours: it is not cut short.
      progress_left_ = INT64_MAX;
      if ((rc = sqlite3_step(stmt)) != SQLITE_ROW) break;
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const std::string line = text == nullptr ? "" : text;
      if (line != "ok") fault("storage: " + line);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
      fault("storage: the check itself failed (" + std::string(sqlite3_errstr(rc)) + ")");
  }

  int16_t Repair(std::string* report) override;

 private:
  // Waits on the Env's clock while another connection writes, up to the budget.
  static int BusyHandler(void* arg, int count) {
    auto* file = static_cast<SqliteFile*>(arg);
    Env& clock = file->env_;
    if (count == 0) file->busy_started_ = clock.MonotonicMillis();
    if (clock.MonotonicMillis() - file->busy_started_ >= kBusyBudgetMillis) return 0;
    clock.SleepMillis(count < 20 ? 1 : 5);
    return 1;
  }

  int16_t Status(int rc) const { return FromDb(db_, rc); }
  bool Exec(const char* sql) { return ExecRc(sql) == SQLITE_OK; }
  // Every statement runs through these two, each with a fresh budget.
  int ExecRc(const char* sql) {
    progress_left_ = kStatementProgress;
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  }
  int Step(sqlite3_stmt* stmt) {
    progress_left_ = kStatementProgress;
    return sqlite3_step(stmt);
  }
  // Called every kProgressOps of SQLite's operations: a statement past its
  // budget is interrupted (SQLITE_INTERRUPT) rather than left to run on.
  static int Progress(void* arg) {
    auto* file = static_cast<SqliteFile*>(arg);
    return --file->progress_left_ < 0 ? 1 : 0;
  }

  // Each statement is compiled at its first use: compiling costs SQLite a
  // parse and a plan, and a program that only reads by one key (the
  // listing, before its first form) would otherwise pay for all of them
  // at every open. The open has checked the columns they name.
  sqlite3_stmt* Prepared(sqlite3_stmt** slot, std::string_view sql) {
    if (*slot == nullptr &&
        sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           slot, nullptr) != SQLITE_OK) {
      sqlite3_finalize(*slot);
      *slot = nullptr;
    }
    return *slot;
  }
  // The first rows at or after ?1, or the last ones before it.
  sqlite3_stmt* SeekStatement(size_t k, bool ascending) {
    sqlite3_stmt*& slot = (ascending ? ascending_ : descending_)[k];
    if (slot != nullptr) return slot;  // every read asks: no text is made again
    const std::string c = "k" + std::to_string(k);
    return Prepared(&slot, "SELECT pos, data, " + c + " FROM records WHERE " + c +
                               (ascending ? " >= ?1" : " < ?1") + " ORDER BY " + c +
                               (ascending ? "" : " DESC") + " LIMIT ?2");
  }
  sqlite3_stmt* InsertStatement() {
    if (insert_ != nullptr) return insert_;
    return Prepared(&insert_, InsertSql(layout().keys.size()));
  }
  sqlite3_stmt* UpdateStatement() {
    if (update_ != nullptr) return update_;
    std::string sets;
    for (size_t k = 0; k < layout().keys.size(); ++k)
      sets += ", k" + std::to_string(k) + " = ?" + std::to_string(k + 3);
    return Prepared(&update_, "UPDATE records SET data = ?2" + sets + " WHERE pos = ?1");
  }
  sqlite3_stmt* SequenceStatement() {
    return Prepared(&sequence_, "SELECT seq FROM sqlite_sequence WHERE name = 'records'");
  }
  // A statement that would not compile on a file whose columns were all
  // there at its open: SQLite's own refusal (locked, out of memory), or a
  // file changed under it by another program.
  int16_t PrepareFailure() {
    const int16_t status = Status(sqlite3_errcode(db_));
    return status == kOk ? kIoError : status;
  }
  bool WorkFile() const { return IsWorkFile(layout()); }

  // An update or delete of one position: kNoCurrentRecord when none is there.
  int16_t StepChange(sqlite3_stmt* stmt) {
    const int rc = Step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) return Status(rc);
    return sqlite3_changes(db_) == 0 ? kNoCurrentRecord : kOk;
  }

  // Opens the write transaction of one call, unless the caller holds one or
  // a work file's batch is open.
  int16_t Begin() {
    if (batch_lost_) return kIoError;
    if (in_transaction_ || batch_open_) return kOk;
    const int16_t status = Status(ExecRc("BEGIN IMMEDIATE"));
    batch_open_ = status == kOk && WorkFile();
    batch_changes_ = 0;
    batch_counter_ = -1;
    return status;
  }
  // Commits the call's transaction (on kOk) or rolls it back. In a work
  // file's batch a failed statement undoes only itself (SQLite's statement
  // rollback) and a change is committed with its batch.
  int16_t Finish(int16_t status) {
    if (in_transaction_) return status;
    if (batch_open_) {
      if (sqlite3_get_autocommit(db_)) {
        // SQLite gave up the whole transaction (an I/O error, a full
        // disk): the batch's earlier changes are gone with it.
        batch_open_ = false;
        batch_lost_ = true;
        return status == kOk ? kIoError : status;
      }
      if (status == kOk && ++batch_changes_ >= kWorkBatchChanges) return CommitBatch();
      return status;
    }
    if (status == kOk) {
      const int rc = ExecRc("COMMIT");
      if (rc == SQLITE_OK) return kOk;
      status = Status(rc);
    }
    Exec("ROLLBACK");
    return status;
  }
  // Commits a work file's open batch.
  int16_t CommitBatch() {
    if (!batch_open_) return kOk;
    batch_open_ = false;
    const int rc = ExecRc("COMMIT");
    if (rc == SQLITE_OK) return kOk;
    Exec("ROLLBACK");
    batch_lost_ = true;
    return Status(rc);
  }

  void CloseDatabase() {
    for (sqlite3_stmt* stmt : ascending_) sqlite3_finalize(stmt);
    for (sqlite3_stmt* stmt : descending_) sqlite3_finalize(stmt);
    for (sqlite3_stmt* stmt : {insert_, update_, remove_, direct_, sequence_})
      sqlite3_finalize(stmt);
    ascending_.clear();
    descending_.clear();
    insert_ = update_ = remove_ = direct_ = sequence_ = nullptr;
    if (db_ != nullptr) sqlite3_close_v2(db_);  // rolls back an open transaction
    db_ = nullptr;
  }

  friend class rm::SqliteStorage;

  Env& env_;
  const FileSteps steps_;
  const char* const vfs_name_;
  const std::string host_;
  const Holder self_;
  sqlite3* db_ = nullptr;
  int lock_fd_ = -1;
  int holder_slot_ = -1;  // this open's record among the lock file's holders
  bool in_transaction_ = false;
  bool read_held_ = false;
  int64_t read_until_ = 0;  // Env clock
  bool batch_open_ = false;
  int batch_changes_ = 0;
  int64_t batch_counter_ = -1;  // the highest position given, while a batch is open; -1 unknown
  // Set when a batch could not be committed: every later call of this open
  // file answers kIoError, so the loss never passes unnoticed.
  bool batch_lost_ = false;
  int64_t busy_started_ = 0;
  int64_t progress_left_ = kStatementProgress;

  std::vector<sqlite3_stmt*> ascending_;   // per key: rows with column >= ?1, ?2 of them
  std::vector<sqlite3_stmt*> descending_;  // per key: rows with column < ?1, nearest first
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* direct_ = nullptr;
  sqlite3_stmt* sequence_ = nullptr;
};

int16_t SqliteFile::OpenDatabase(bool exclusive, int64_t file_size) {
  // The companion is never a planted link: opened through one, it would
  // make or lock another file, wherever the link points.
  // Nor is it anything but a regular file: a FIFO or a device planted at
  // its name is refused without blocking.
  lock_fd_ = OpenOrCreateShared(
      host_ + "-lck", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (lock_fd_ < 0) {
    last_system_error = errno;
    if (errno == ELOOP) return CompanionRefused("-lck", "it is a symbolic link");
    return IsPermissionError(errno) ? kPermissionDenied : kIoError;
  }
  struct stat st;
  if (::fstat(lock_fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    return CompanionRefused("-lck", "it is not a regular file");
  }
  if (!LockByte(lock_fd_, exclusive ? F_WRLCK : F_RDLCK, kOpenLockByte)) {
    return errno == EAGAIN || errno == EACCES ? kFileLocked : kIoError;
  }
  // Whoever this open keeps out can tell who keeps it out. Without a free
  // slot the open goes on unrecorded: its process is still found where
  // the asker may read it.
  Holder self = self_;
  self.exclusive = exclusive;
  holder_slot_ = ClaimHolderSlot(lock_fd_, self);
  // No SQLITE_OPEN_CREATE: a vanished file must not come back empty.
  int rc =
      sqlite3_open_v2(host_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, vfs_name_);
  if (rc != SQLITE_OK) {
    if (db_ != nullptr) last_system_error = sqlite3_system_errno(db_);
    const int16_t status = Status(rc);
    if (IsPermissionError(last_system_error)) return kPermissionDenied;
    return status == kNotADataFile || status == kOutOfMemory ? status : kIoError;
  }
  Harden(db_);
  Defend(db_);
  sqlite3_busy_handler(db_, BusyHandler, this);
  sqlite3_progress_handler(db_, kProgressOps, Progress, this);
  const int16_t status = ReadHeader(file_size);
  if (sqlite3_errcode(db_) == SQLITE_INTERRUPT && status != kOk) {
    last_refusal = "reading it takes more work than any data file needs";
    return kNotADataFile;
  }
  return status;
}

int16_t SqliteFile::ReadHeader(int64_t file_size) {
  // Validate before anything is written or any table read: an empty or
  // foreign file must stay exactly as it is, and a table of a foreign
  // schema may be a view that never ends.
  size_t keys = 0;
  progress_left_ = kStatementProgress;
  const int16_t shape = CheckSchema(db_, &keys, &last_refusal);
  if (shape != kOk) return shape;
  std::string definition;
  int64_t format = 0;
  {
    sqlite3_stmt* meta = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT name, value FROM meta", -1, &meta, nullptr);
    if (rc != SQLITE_OK) return PrepareFailure();
    while ((rc = Step(meta)) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(meta, 0));
      if (name == nullptr) continue;
      if (std::strcmp(name, "format") == 0) format = sqlite3_column_int64(meta, 1);
      if (std::strcmp(name, "definition") == 0) definition = ColumnBlob(meta, 1);
    }
    sqlite3_finalize(meta);
    if (rc != SQLITE_DONE) return Status(rc);
  }
  if (format != kFormat) {
    last_refusal = "its format is not that of a data file";
    return kNotADataFile;
  }
  FileDefinition stored;
  if (ParseFileDefinition(definition, &stored) != kOk) return kIoError;
  set_layout(std::move(stored));

  // A column per key of the definition, or the statements, compiled as
  // they are first used, would name columns the table does not have.
  if (keys != layout().keys.size()) {
    last_refusal = "its table \"records\" has " + std::to_string(keys) +
                   " key columns, its definition " + std::to_string(layout().keys.size()) + " keys";
    return kNotADataFile;
  }

  // A database cut short (copied in part, say) announces more pages than the
  // file holds; with no write-ahead log to supply them it is damaged.
  struct stat wal;
  if (::stat((host_ + "-wal").c_str(), &wal) != 0 && AnnouncedBytes(host_) > file_size) {
    return kIoError;
  }

  if (!Exec(DurabilityPragmas(layout())) || !Exec("PRAGMA cache_size=-4096")) {
    return Status(sqlite3_errcode(db_));
  }

  ascending_.assign(keys, nullptr);
  descending_.assign(keys, nullptr);
  return kOk;
}

int16_t SqliteFile::Repair(std::string* report) {
  EndHeldRead();
  int64_t counter = 0;
  PositionCounter(&counter);
  // What a repair or a creation stopped on its way left beside the file:
  // this one holds the file to itself, so none of them is still at work.
  steps_.RemoveStale(host_, {"fix", "new"});
  auto builder = std::make_unique<SqliteBuilder>(steps_, vfs_name_);
  // The new file is made beside the old one; the old one's open lock is
  // kept until the new file stands in its place.
  const std::string temp = TempName(env_, host_, "fix");
  SqliteBuilder* b = builder.get();
  b->LeaveFolderUnflushed();
  int16_t status = b->Start(env_, temp, layout(), false);
  int64_t records = 0;
  if (status == kOk) {
    const int16_t read =
        ForEachRow([&](uint32_t pos, std::string_view record, const std::vector<std::string>&) {
          if (record.size() != layout().record_length) {
            ReportDamagedRecord(report, pos);
            status = kIoError;
            return false;
          }
          const int16_t added = b->Add(pos, record);
          if (added == kDuplicateKey) {
            ReportDuplicateKey(report, pos);
          }
          status = added;
          ++records;
          return added == kOk;
        });
    if (status == kOk && read != kOk) {
      ReportUnreadable(report, read);
      status = kIoError;
    }
  }
  // The rebuilt file replaces the old one: the old one is closed first (its
  // log checkpointed into it and removed) and its companions go before the
  // rename, so the new file is never paired with the old file's log.
  if (status == kOk) status = b->Commit(counter);
  if (status == kOk) {
    CloseDatabase();
    steps_.RemoveCompanions(host_);
    if (!steps_.Rename(temp, host_)) status = kIoError;
  }
  // Every name of the repair goes before the folder's last flush, or a
  // power cut could bring one back beside the file.
  steps_.Delete(temp);
  steps_.Delete(temp + "-lck");
  steps_.RemoveCompanions(temp);
  if (status == kOk) steps_.SyncFolderOf(host_);
  if (status == kOk) {
    ReportRebuilt(report, records);
  }
  return status;
}

}  // namespace

SqliteStorage::SqliteStorage(Env& env, bool through_env)
    : env_(env), vfs_(through_env ? std::make_unique<EnvVfs>(env) : nullptr) {}

SqliteStorage::~SqliteStorage() = default;

const char* SqliteStorage::VfsName() const {
  return vfs_ != nullptr ? vfs_->name() : HeldFolderVfsName();
}

int16_t SqliteStorage::Open(const std::string& name, bool exclusive,
                            std::unique_ptr<StoredFile>* file) {
  last_system_error = 0;
  const int16_t usable = CheckNameLength(name);
  if (usable != kOk) return usable;
  const std::string host = SqliteName(name);
  last_refusal.clear();
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) {
    if (errno == ENOENT && FolderExists(host)) return kFileNotFound;
    return FromPathError(errno);
  }
  // A data file is reached through a link only when the link is the
  // user's own or root's (an administrator's): one another user planted in
  // the shared folder would hand this user's programs a file of the
  // planter's choice. Links among the folders above are the installation's
  // own layout, and SQLite's own companions (-wal, -shm) are never followed.
  if (S_ISLNK(st.st_mode)) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      last_refusal = "it is a symbolic link of another user";
      return kNotADataFile;
    }
    if (::stat(host.c_str(), &st) != 0) return FromPathError(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    last_refusal = "it is not a regular file";
    return kNotADataFile;
  }
  // Nor through a hard link another user gave a file of this user's in a
  // folder others may write: there a second name is no sign of the file.
  if (st.st_nlink > 1 && OthersMayWriteFolderOf(host)) {
    last_refusal = "it has other names (hard links), in a folder other users may write";
    return kNotADataFile;
  }
  // SQLite's log and journal are opened by SQLite, which refuses a link
  // there only as a file it cannot open: a link (or a FIFO, a device)
  // planted at one is named as what it is before SQLite is asked.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    struct stat companion;
    if (::lstat((host + suffix).c_str(), &companion) != 0) continue;
    if (S_ISLNK(companion.st_mode)) return CompanionRefused(suffix, "it is a symbolic link");
    if (!S_ISREG(companion.st_mode)) return CompanionRefused(suffix, "it is not a regular file");
  }
  auto opened = std::make_unique<SqliteFile>(FileSteps(env_), VfsName(), host, Self());
  const int16_t status = opened->OpenDatabase(exclusive, st.st_size);
  if (status == kOk) *file = std::move(opened);
  return status;
}

int16_t SqliteStorage::Build(const std::string& name, const FileDefinition& layout, bool replace,
                             std::unique_ptr<FileBuilder>* builder) {
  last_system_error = 0;
  const int16_t usable = CheckNameLength(name);
  if (usable != kOk) return usable;
  auto made = std::make_unique<SqliteBuilder>(FileSteps(env_), VfsName());
  const int16_t status = made->Start(env_, SqliteName(name), layout, replace);
  if (status == kOk) *builder = std::move(made);
  return status;
}

int SqliteStorage::LastSystemError() { return last_system_error; }

std::string SqliteStorage::LastRefusal() { return last_refusal; }

const Holder& SqliteStorage::Self() {
  // Made once a process (the user's name is a look-up): a child the
  // program forks is a process of its own.
  if (self_.pid != ::getpid()) self_ = ThisProcess(env_.GetEnv("ZULTMP"));
  return self_;
}

int64_t SqliteStorage::ExclusiveHolder(const std::string& name) {
  for (const Holder& holder : RecordedHolders(name + "-lck")) {
    if (holder.exclusive) return holder.pid;
  }
  return WriteLockHolder(name + "-lck", kOpenLockByte);
}

int64_t SqliteStorage::OpenHolder(const std::string& name) {
  const std::vector<Holder> holders = RecordedHolders(name + "-lck");
  if (!holders.empty()) return holders.front().pid;
  return LockHolder(name + "-lck", kOpenLockByte, false);
}

std::vector<Holder> SqliteStorage::Holders(const std::string& name) {
  // Every open holds the open lock: a file it is free on is open nowhere,
  // and no process needs to be looked for (a program's start asks).
  if (!LockHeld(name + "-lck", kOpenLockByte)) return {};
  std::vector<Holder> holders = RecordedHolders(name + "-lck");
  if (holders.empty()) {
    // An open that left no record (no free slot): its process, where this
    // user may read its locks.
    Holder found;
    found.pid = LockHolder(name + "-lck", kOpenLockByte, false);
    if (found.pid > 0) {
      found.program = ProgramName(found.pid);
      found.exclusive = WriteLockHolder(name + "-lck", kOpenLockByte) == found.pid;
      holders.push_back(std::move(found));
    }
  }
  return holders;
}

}  // namespace zul::rm
