// Storage: where the record manager keeps its data files.
//
// The engine (record_manager.h) owns what every data file shares whatever
// keeps it: position blocks, operation codes and statuses, the current
// record, the read-ahead of walks, the order of a locked read. A Storage
// keeps the rows: each record with its 32-bit physical position and, per
// key, a column holding the key's stored form (StoredColumn, in
// stored_column.h), with a unique index on each column. Two storages exist:
// local files (sqlite_storage.h) and a database server shared by several
// machines (server/server_storage.h).
//
// What every storage guarantees:
//  - A key's index answers in byte order of its column (a prefix first).
//  - Positions are given once, in rising order, and never again, not even
//    after the record is deleted or the insertion undone.
//  - Insert, Update and Delete are committed when the call returns, unless
//    the caller's transaction is open (or, for a local work file, its
//    batch); a refused change leaves nothing behind.
//  - A record lock or the exclusive open excludes every other open file,
//    of this program or another, without waiting, and dies with the open
//    file, its program or (on a server) its connection.
//  - A new file (Build) is invisible until committed, and then stands
//    whole in the place of its name.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_STORAGE_H_
#define ZUL_PLATFORM_RECORD_MANAGER_STORAGE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/lock_holder.h"
#include "platform/record_manager/status.h"
#include "platform/record_manager/stored_column.h"

namespace zul::rm {

// A walk reads this many rows at its first request.
inline constexpr int kReadAhead = 16;
// What a request read ahead serves for this long after its rows came: long
// enough that a batch outlives the pauses a loaded machine gives a process
// between two reads (tens, at times hundreds, of milliseconds), and the
// reads it was made for are answered from it whatever the link's round
// trip; short enough that no one at another workstation could have acted
// on a change that a read served from it does not show. A program that
// waits for the user or another program ends it sooner
// (RecordManager::EndReads).
inline constexpr int64_t kReadAheadMillis = 1000;
// Local plain reads share one view of a file for this long: a new view
// costs little, and a view kept long holds back the others' write-ahead
// logs.
inline constexpr int64_t kHeldReadMillis = 20;
// A walk that goes on reads four times as many rows at each request, up
// to this many: across a link of 50 ms, a walk of 10,000 records then
// takes a handful of round trips.
inline constexpr int kWalkBatchCap = 4096;

// How many reads the next request of a run of reads reads ahead for, after
// one that read ahead for `asked`: four times as many when they were all
// used while fresh (up to `cap`), or as many as were used (`used`) when the
// rest went stale first, what the reader's pace can take; never fewer than
// kReadAhead. A paused reader then costs a request or two, and one too slow
// for any batch costs requests in proportion to its reads, never to their
// square.
inline size_t PacedBatch(size_t asked, size_t used, bool stale, size_t cap) {
  const size_t floor = kReadAhead;
  if (stale) return std::max(floor, used);
  return std::max(floor, std::min(cap, asked * 4));
}

struct StoredRow {
  uint32_t pos = 0;
  std::string record;
  std::string column;  // of the key searched
};

// Visits one row of a file in position order, with every key's stored
// column; answers false to stop.
using RowVisitor = std::function<bool(uint32_t pos, std::string_view record,
                                      const std::vector<std::string>& columns)>;

// One open data file.
class StoredFile {
 public:
  StoredFile() = default;
  virtual ~StoredFile() = default;
  StoredFile(const StoredFile&) = delete;
  StoredFile& operator=(const StoredFile&) = delete;

  const FileDefinition& layout() const { return layout_; }

  // Up to `limit` rows along key `k`: ascending, the first rows whose column
  // is >= `bound`, in order; descending, the last rows whose column is <
  // `bound`, nearest first. Fewer, or none, at the end of the file. The
  // rows come as stored: the caller checks them.
  virtual int16_t Seek(size_t k, const std::string& bound, bool ascending, int limit,
                       std::vector<StoredRow>* rows) = 0;
  // For each of `bounds` in turn, what an ascending Seek of one row from it
  // answers: (*rows)[i] holds the first row whose column is >= bounds[i],
  // or nothing at the end of the file. One request where the storage can
  // (a server); one Seek after another here.
  virtual int16_t SeekEach(size_t k, const std::vector<std::string>& bounds,
                           std::vector<std::vector<StoredRow>>* rows);
  // Whether reading many rows in one request saves more than it costs: on
  // a server every request is a round trip, so walks grow their batches
  // and announced keyed reads are read ahead; locally neither pays.
  virtual bool BatchesPay() const { return false; }
  // The record at `pos`; kInvalidPosition when there is none.
  virtual int16_t ReadAt(uint32_t pos, std::string* record) = 0;
  // Adds a record (record_length bytes) under a new position.
  virtual int16_t Insert(std::string_view record, uint32_t* pos) = 0;
  // kNoCurrentRecord when no record is at `pos` any more.
  virtual int16_t Update(uint32_t pos, std::string_view record) = 0;
  virtual int16_t Delete(uint32_t pos) = 0;
  virtual int16_t CountRecords(uint32_t* count) = 0;

  // kOk, kRecordLocked when another open file holds it, or the status that
  // kept the lock from being asked for.
  virtual int16_t LockRecord(uint32_t pos) = 0;
  virtual void UnlockRecord(uint32_t pos) = 0;

  // The caller's transaction: every change until Commit or Abort is kept
  // or undone together. Commit and Abort without one answer kNoTransaction,
  // Begin inside one kTransactionActive.
  virtual int16_t BeginTransaction() = 0;
  virtual int16_t CommitTransaction() = 0;
  virtual int16_t AbortTransaction() = 0;

  // Plain reads may share one view of the file for up to kHeldReadMillis
  // (well within the staleness a read-ahead allows anyway); EndHeldRead
  // gives it back before anything else is done. Storages that gain nothing
  // from it keep neither.
  virtual void HoldRead(int64_t /*now*/) {}
  virtual void EndHeldRead() {}
  // Makes durable what the file's kind leaves pending (a work file's
  // batch); at Close.
  virtual int16_t Flush() { return kOk; }
  // A status that every further call of this open file answers (changes
  // lost with a batch, a connection lost); kOk while sound.
  virtual int16_t Broken() const { return kOk; }

  // Every row in position order, no index involved.
  virtual int16_t ForEachRow(const RowVisitor& visit) = 0;
  // The highest position ever given (0 for none).
  virtual int16_t PositionCounter(int64_t* counter) = 0;
  // The storage's own check of its structures (pages, indexes); each fault
  // is reported as one line.
  virtual void CheckStorage(const std::function<void(const std::string&)>& fault) = 0;
  // Rebuilds every index from the records, all or nothing. The file is open
  // exclusively; whatever the answer, the object is only closed afterwards.
  virtual int16_t Repair(std::string* report) = 0;

 protected:
  // Once the file's definition is read, before the file is handed out.
  void set_layout(FileDefinition layout) { layout_ = std::move(layout); }

 private:
  FileDefinition layout_;
};

inline int16_t StoredFile::SeekEach(size_t k, const std::vector<std::string>& bounds,
                                    std::vector<std::vector<StoredRow>>* rows) {
  rows->assign(bounds.size(), {});
  for (size_t i = 0; i < bounds.size(); ++i) {
    const int16_t status = Seek(k, bounds[i], true, 1, &(*rows)[i]);
    if (status != kOk) return status;
  }
  return kOk;
}

// A file being made: nothing of it can be seen until Commit, and a builder
// destroyed without Commit leaves nothing behind.
class FileBuilder {
 public:
  virtual ~FileBuilder() = default;
  // Adds a record at a given position (rising from call to call).
  virtual int16_t Add(uint32_t pos, std::string_view record) = 0;
  // Puts the file in place, its position counter at least `counter`.
  virtual int16_t Commit(int64_t counter) = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;
  // `name` is what the storage knows the file by (a host path, a table).
  virtual int16_t Open(const std::string& name, bool exclusive,
                       std::unique_ptr<StoredFile>* file) = 0;
  // Starts a new file of `layout` under `name`. Without `replace` an
  // existing file answers kFileExists; with it, a file open anywhere
  // answers kFileLocked.
  virtual int16_t Build(const std::string& name, const FileDefinition& layout, bool replace,
                        std::unique_ptr<FileBuilder>* builder) = 0;
  // The process number of a program that keeps the file `name` open
  // exclusively, when the storage can tell (a program of this machine);
  // 0 otherwise. For telling the user who they are waiting for.
  virtual int64_t ExclusiveHolder(const std::string& /*name*/) { return 0; }
  // The process number of a program that has the file `name` open in any
  // way (a listing reading it), when the storage can tell; 0 otherwise.
  virtual int64_t OpenHolder(const std::string& /*name*/) { return 0; }
  // Every program that has the file `name` open, as far as the storage can
  // tell (lock_holder.h): for telling any user who they are waiting for,
  // whatever their rights on those programs. Empty when none can be told.
  virtual std::vector<Holder> Holders(const std::string& /*name*/) { return {}; }
  // The system's error (an errno value) behind this thread's last failed
  // Open or Build of the storage, when the system gave one; 0 otherwise. It
  // tells what one status covers: a folder missing or not writable.
  virtual int LastSystemError() { return 0; }
  // Why this thread's last Open answered kNotADataFile or
  // kCompanionNotAFile, when the storage can tell (for tools); empty
  // otherwise.
  virtual std::string LastRefusal() { return {}; }
};

}  // namespace zul::rm

#endif  // ZUL_PLATFORM_RECORD_MANAGER_STORAGE_H_
