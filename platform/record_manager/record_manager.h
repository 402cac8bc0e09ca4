// RecordManager: the record manager engine that keeps the suite's data files.
//
// A data file is one SQLite database (openable with the sqlite3 shell) made
// of a table `meta` (the file's definition, file_definition.h, and its format
// number) and a table `records`: one row per record with its 32-bit
// physical position, its bytes, and one column per key holding the key's
// collating form, each column with its own unique index. For a key that
// allows duplicates the column holds the collating form followed by the
// position (big-endian), so equal values come back in insertion order;
// without duplicates it holds the collating form alone, so the index
// refuses a second equal value. Positions come from an AUTOINCREMENT
// counter: they never change and are never given to another record.
//
// Guarantees:
//  - Every Insert, Update and Delete is committed (and flushed to disk)
//    when the call returns; a process killed at any instant leaves the file
//    consistent, with every completed call in place (SQLite's write-ahead log).
//  - Except in a work file (file flag rm::kFileWork in its definition): one
//    terminal's scratch file that its program deletes and re-creates at
//    every run. Its changes are committed in batches of kWorkBatchChanges,
//    and at Close, Reset and the end of the engine, without flushing to
//    disk. This program sees its own changes at once; a process killed in
//    the middle loses at most the last batch and leaves the file
//    consistent; a machine that stops may leave it damaged, which its next
//    run's re-creation makes harmless. Files without the flag keep the
//    guarantee above.
//  - Record locks (reads with operation code + 200) and the exclusive mode of
//    Open are open-file-description advisory locks on a companion file,
//    path + "-lck": they belong to one open file, never to SQLite, and die
//    with the process. A normal Open holds a shared lock on byte 0, an
//    exclusive Open (key number -4) the exclusive one; a record's lock is
//    byte 16 + its position.
//  - When SQLite stays busy beyond kBusyBudgetMillis, measured and slept on
//    the Env's clock, the operation answers kFileLocked.
//  - Damaged or foreign files, bad definitions and lengths beyond their
//    buffers answer a status (status.h); nothing is written outside a buffer.
//
// Positioning: every read and every Insert make that record the current one
// along the key number of the call; Get Next and Get Previous go on from it.
// After a Delete the deleted record stays the current one as a gap, so Get
// Next and Get Previous return the records on either side of it.
//
// Reads: a walk of plain (unlocked) Get Next or Get Previous reads 16 rows
// at a time and serves them for up to 20 ms on the Env's clock, and plain
// reads share one SQLite read transaction for up to 20 ms, so a read may
// show a record as another program had it that long before, never longer.
// Any other call (Stat aside) drops the rows read ahead and ends the shared
// transaction, so a program always sees its own changes and a locked read
// always sees the record as it is. Between calls only that shared
// transaction is held, until the next call after its 20 ms or EndReads.
//
// One RecordManager serves one program; it is not thread-safe.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_RECORD_MANAGER_H_
#define ZUL_PLATFORM_RECORD_MANAGER_RECORD_MANAGER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/status.h"

namespace zul {

namespace rm {

// Operation codes.
inline constexpr int16_t kOpen = 0;
inline constexpr int16_t kClose = 1;
inline constexpr int16_t kInsert = 2;
inline constexpr int16_t kUpdate = 3;
inline constexpr int16_t kDelete = 4;
inline constexpr int16_t kGetEqual = 5;
inline constexpr int16_t kGetNext = 6;
inline constexpr int16_t kGetPrevious = 7;
inline constexpr int16_t kGetGreater = 8;
inline constexpr int16_t kGetGreaterOrEqual = 9;
inline constexpr int16_t kGetLess = 10;
inline constexpr int16_t kGetLessOrEqual = 11;
inline constexpr int16_t kGetFirst = 12;
inline constexpr int16_t kGetLast = 13;
inline constexpr int16_t kCreate = 14;
inline constexpr int16_t kStat = 15;
inline constexpr int16_t kBeginTransaction = 19;
inline constexpr int16_t kEndTransaction = 20;
inline constexpr int16_t kAbortTransaction = 21;
inline constexpr int16_t kGetPosition = 22;
inline constexpr int16_t kGetDirect = 23;
inline constexpr int16_t kReset = 28;
// Added to a read's code: lock the record read, without waiting.
inline constexpr int16_t kSingleRecordLock = 200;

// Open's key number: 0 (and any other) shares the file; kOpenExclusive keeps
// every other open file out until Close (the tools' maintenance mode).
inline constexpr int8_t kOpenExclusive = -4;
// Create's key number: kCreateNoReplace refuses an existing file; any other
// value replaces it, unless another program has it open.
inline constexpr int8_t kCreateNoReplace = -1;

// Stat's key number that also counts the records (a walk of the file's
// smallest index: ask once, not at every read).
inline constexpr int8_t kStatCountRecords = -1;

// The changes a work file gathers before it commits them.
inline constexpr int kWorkBatchChanges = 4096;

inline constexpr size_t kPositionBlockBytes = 128;
inline constexpr int64_t kBusyBudgetMillis = 1000;

}  // namespace rm

using PositionBlock = std::array<char, rm::kPositionBlockBytes>;

class RecordManager {
 public:
  explicit RecordManager(Env& env);
  ~RecordManager();  // as Reset
  RecordManager(const RecordManager&) = delete;
  RecordManager& operator=(const RecordManager&) = delete;

  // The single entry point. `data` and `key` are the caller's buffers;
  // *data_length (in: bytes offered or sent; out: bytes answered) and
  // `key_length` may not exceed them. Open and Create take the path, in code
  // page 850, in the key buffer (up to a zero byte or key_length).
  int16_t RecordManagerCall(int16_t operation, PositionBlock& position_block, std::span<char> data,
                            uint32_t* data_length, std::span<char> key, uint8_t key_length,
                            int8_t key_number);

  // Gives back the read transactions that plain reads share (see Reads
  // above). A program calls it before it waits for the user or for another
  // program after reading: a snapshot kept over a long wait would keep the
  // other programs' write-ahead logs from being recycled meanwhile.
  void EndReads();

  // The installers' integrity check of the data file at `path`: SQLite's
  // own check of every page and index (an index out of order, an entry
  // missing), then every record's length and every key's stored form
  // against the record. Each fault found adds one line (code page 850) to
  // *report. Answers kOk for a sound file, kIoError for a damaged one, or
  // the status that kept the file from being opened. Reads only.
  int16_t CheckFile(const std::string& path, std::string* report);
  // Rebuilds every key's index of the data file at `path` from its records,
  // positions and position counter kept, all or nothing: the new file is
  // made whole under another name and replaces the old one only then. The
  // file must be closed everywhere (kFileLocked otherwise). A record that
  // is itself damaged (its length, or the table holding it) answers
  // kIoError, and two records with one value of a key without duplicates
  // kDuplicateKey, each with a line in *report, the file left as it was.
  int16_t RepairFile(const std::string& path, std::string* report);

 private:
  struct OpenFile;
  struct Request;

  int16_t Open(PositionBlock& block, const Request& r);
  int16_t Create(const Request& r);
  int16_t Close(OpenFile& file);
  int16_t Stat(OpenFile& file, const Request& r);
  int16_t Read(OpenFile& file, int16_t operation, bool lock, const Request& r);
  int16_t Insert(OpenFile& file, const Request& r);
  int16_t Update(OpenFile& file, const Request& r);
  int16_t Delete(OpenFile& file);
  int16_t Transaction(OpenFile& file, int16_t operation);
  int16_t GetPosition(OpenFile& file, const Request& r);
  OpenFile* Find(const PositionBlock& block);

  Env& env_;
  std::vector<std::unique_ptr<OpenFile>> files_;
  uint32_t next_serial_ = 1;
};

}  // namespace zul

#endif  // ZUL_PLATFORM_RECORD_MANAGER_RECORD_MANAGER_H_
