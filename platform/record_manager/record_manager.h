// RecordManager: the record manager engine that keeps the suite's data files.
//
// What every data file shares, whatever keeps it, lives here: position
// blocks, operation codes and statuses, the open files with their current
// record, record locks taken in the order that makes them safe, and the
// read-ahead of walks. The rows themselves are kept by a Storage
// (storage.h): local files (sqlite_storage.h), or a database server that
// several machines share (server/server_storage.h). The code above never knows
// which storage serves a file.
//
// Which storage: with no server in StorageSettings every file is local.
// With one, a file under the installation root lives on the server, known
// there by its path relative to the root (ServerFileName); a file under the
// terminal's work folder, or outside the root, stays local. A path written
// "server:NAME" names a file on the server whatever the root (the tools').
//
// Guarantees, whatever the storage (storage.h tells each one's own):
//  - Every Insert, Update and Delete is committed when the call returns,
//    except inside the caller's transaction and in a local work file.
//  - Record locks (reads with operation code + 200) and the exclusive open
//    (Open with key number kOpenExclusive) exclude every other open file,
//    of this program or another, and die with the open file or the program.
//  - Damaged or foreign files, bad definitions and lengths beyond their
//    buffers answer a status (status.h); nothing is written outside a buffer.
//
// Positioning: every read and every Insert make that record the current one
// along the key number of the call; Get Next and Get Previous go on from it.
// After a Delete the deleted record stays the current one as a gap, so Get
// Next and Get Previous return the records on either side of it.
//
// Reads: a walk of plain (unlocked) Get Next or Get Previous reads
// rm::kReadAhead rows at its first request, and four times as many at each
// request while it goes on, up to rm::kWalkBatchCap: on a server each
// request is a round trip, and locally each one a new search of the index.
// Any other call of the open file (Stat aside) drops the rows read ahead.
//
// Keyed reads may be read ahead too (ReadAhead): the caller announces the
// key values it will read next with plain Get Equal, and on a server they
// are read in one request and served to the plain Get Equal calls that
// follow and match, in order. A read that matches none goes to the
// storage; a locked read, and any call of the open file but a plain read,
// Stat or Get Position, drops them.
//
// What a read served from a batch read ahead shows: each record as the
// storage had it when the batch was read, so never older than what a
// single read would have shown when the batch was asked for; and a batch
// serves only for rm::kReadAheadMillis on the Env's clock from when its
// rows came, and only until the program waits (EndReads). A read may
// therefore show a record as another program had it up to that long (and
// the batch's round trip) before, never longer. An announced read that
// comes after its batch went stale reads the rest of the batch again in one
// request.
//
// A change (Insert, Update, Delete, a transaction's begin or end, a Close)
// drops what every open file of the same data file in this program has
// read ahead, so a program always sees its own changes, and a locked read
// always sees the record as it is.
//
// One RecordManager serves one program; it is not thread-safe.
#ifndef ZUL_PLATFORM_RECORD_MANAGER_RECORD_MANAGER_H_
#define ZUL_PLATFORM_RECORD_MANAGER_RECORD_MANAGER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/env.h"
#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/server/server_storage.h"
#include "platform/record_manager/sqlite/sqlite_storage.h"
#include "platform/record_manager/status.h"
#include "platform/record_manager/storage.h"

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

inline constexpr size_t kPositionBlockBytes = 128;

// A path that names a file on the server, whatever the installation root.
inline constexpr std::string_view kServerPrefix = "server:";

// The name a server knows a file by: its path relative to the installation
// root with "\" as "/", letters in lower case and a final ".dat" left out,
// so "DADES\FinquesH" and "dades/finquesh.dat" are one file. Empty when
// the path cannot name a server file (empty, beyond 63 bytes, or holding
// anything but printable ASCII other than a double quote).
std::string ServerFileName(std::string_view relative_path);

}  // namespace rm

// Where the data files of a program are kept.
struct StorageSettings {
  // A PostgreSQL connection string (libpq's); empty: every file is local.
  std::string server;
  // Suite paths of the installation root, whose files live on the server,
  // and of the terminal's work folder, whose files stay local.
  std::string root;
  std::string work;
  // Where the server's notices and warnings go, one line each, in the
  // server's words (UTF-8); dropped without one. The engine itself never
  // writes to the terminal.
  rm::ServerNoticeSink notice;
  // How long a call waits for the server, and how long a read waits for
  // a lost connection to come back (server/server_limits.h); the tests
  // shorten them.
  rm::ServerLimits server_limits;
};

using PositionBlock = std::array<char, rm::kPositionBlockBytes>;

class RecordManager {
 public:
  explicit RecordManager(Env& env, StorageSettings settings = {});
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

  // Reads ahead the records that plain Get Equal calls of key `key_number`
  // with `key_values` (each at least the key's length) will answer, in
  // that order, on the open file of `position_block` (see Reads above):
  // one request on a server; nothing locally, where it would not pay.
  // Replaces what an earlier call announced. A status other than kOk says
  // only that nothing was read ahead: the reads then go to the storage and
  // answer for themselves.
  int16_t ReadAhead(PositionBlock& position_block, int8_t key_number,
                    const std::vector<std::string>& key_values);
  // Whether ReadAhead reads anything ahead for the open file of
  // `position_block`: a caller that must read records only to name the
  // ones it announces can then spare that work where nothing would come
  // of it.
  bool ReadsAhead(PositionBlock& position_block);
  // The hook called while a read on the server waits for a connection
  // lost to come back, or an open for a server that is away
  // (server/server_limits.h: ServerWait), between attempts; answering
  // false gives the wait up and the read or open answers
  // kServerUnavailable. Replaces the one set before; none: the wait is
  // silent within its limit. Nothing without a server.
  void SetServerWait(rm::ServerWait wait) {
    if (server_ != nullptr) server_->SetWait(std::move(wait));
  }
  // The requests this program sent to the server so far, each a round trip
  // (for tests and benchmarks); 0 without a server.
  int64_t ServerExchanges() const { return server_ == nullptr ? 0 : server_->Exchanges(); }

  // Gives back the read transactions that plain reads share, and drops
  // everything read ahead (see Reads above). A program calls it before it
  // waits for the user or for another program after reading: a snapshot
  // kept over a long wait would keep the other programs' write-ahead logs
  // from being recycled meanwhile, and what was read before the wait is no
  // answer after it.
  void EndReads();

  // The process number of the program that keeps the data file at suite
  // path `path` open exclusively (Open answered kFileLocked), when its
  // storage can tell; 0 otherwise.
  int64_t ExclusiveHolder(const std::string& path);
  // The process number of a program that has the data file at `path` open
  // in any way (an exclusive Open answered kFileLocked), with the name of
  // the program it runs in `*program`, when its storage can tell; 0
  // otherwise.
  int64_t OpenHolder(const std::string& path, std::string* program);
  // Every program that has the data file at `path` open (an Open answered
  // kFileLocked), each with its user, program, process and terminal folder
  // as far as its storage can tell, whatever this user's rights on it.
  // Empty when none can be told.
  std::vector<rm::Holder> Holders(const std::string& path);
  // The system's error (errno) behind the last failed Open or Create of the
  // data file at `path`, when its storage can tell; 0 otherwise.
  int LastSystemError(const std::string& path);
  // Why the last Open of the data file at `path` answered kNotADataFile
  // (what of it no data file has), when its storage can tell; "" otherwise.
  std::string LastRefusal(const std::string& path);

  // The installers' integrity check of the data file at `path`: the
  // storage's own check of its pages and indexes (an index out of order, an
  // entry missing), then every record's length and every key's stored form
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
  // Copies the data file at `from` to a new file at `to` (in the same or
  // the other storage), records, positions and position counter kept, all
  // or nothing. `from` is opened exclusively for the copy; an existing `to`
  // answers kFileExists. *records receives the number copied.
  int16_t CopyFile(const std::string& from, const std::string& to, int64_t* records);
  // Why the server last refused, in its words (after any status
  // rm::IsServerRefusal names); empty without one.
  std::string ServerError() const { return server_ == nullptr ? "" : server_->LastError(); }
  // Whether what ServerError tells is a login the server refused.
  bool ServerRefusedLogin() const { return server_ != nullptr && server_->LoginRefused(); }
  // The status that what ServerError tells answered; kOk without one.
  int16_t ServerRefusal() const {
    return server_ == nullptr ? rm::kOk : server_->LastRefusalStatus();
  }
  // The role the server knows this program's login by; empty before a
  // login succeeded.
  std::string ServerRole() const { return server_ == nullptr ? "" : server_->Role(); }
  // How messages name the data file at suite path `path`: a file the server
  // keeps as the tools take it, "server:" and its path under the root
  // ("server:DADES\PropietH"), never as a local path it is not; any other
  // as given.
  std::string ShownName(const std::string& path) const;

 private:
  struct OpenFile;
  struct Request;

  int16_t Open(PositionBlock& block, const Request& r);
  int16_t Create(const Request& r);
  int16_t Close(OpenFile& file);
  int16_t Stat(OpenFile& file, const Request& r);
  int16_t Read(OpenFile& file, int16_t operation, bool lock, const Request& r);
  // Read's steps: where the search starts and in which direction; the row
  // it finds, checked as the storage gave it; the lock of that row, read
  // again once locked; the row made the file's current record and given to
  // the caller.
  struct ReadSearch;
  int16_t StartRead(OpenFile& file, int16_t operation, const Request& r, ReadSearch* search);
  int16_t FindRow(OpenFile& file, int16_t operation, bool lock, const ReadSearch& search,
                  rm::StoredRow* row);
  int16_t LockFoundRow(OpenFile& file, int16_t operation, const ReadSearch& search,
                       rm::StoredRow* row, bool* gone);
  int16_t MakeCurrent(OpenFile& file, const ReadSearch& search, rm::StoredRow row,
                      const Request& r);
  int16_t Insert(OpenFile& file, const Request& r);
  int16_t Update(OpenFile& file, const Request& r);
  int16_t Delete(OpenFile& file);
  int16_t Transaction(OpenFile& file, int16_t operation);
  int16_t GetPosition(OpenFile& file, const Request& r);
  OpenFile* Find(const PositionBlock& block);
  // The Env's clock, for what is read ahead: asked when rows came.
  std::function<int64_t()> Clock() {
    return [this] { return env_.MonotonicMillis(); };
  }
  // What the call `operation` leaves of what plain reads keep (see Reads
  // above): the view they share, a walk's rows, announced keyed reads.
  void KeepOrDropReads(OpenFile& file, int16_t operation, bool lock);
  // The stored file of an open position block (the whole-file work of
  // file_maintenance.cc, on a block it opened itself).
  rm::StoredFile& StoredOf(const PositionBlock& block);
  // Drops the read-aheads of every open file of the data file `changed` is.
  void EndReadAheadsOf(const OpenFile& changed);
  // The storage that keeps the file at suite path `path`, and its name
  // there; nullptr (with *status) when the path names none.
  rm::Storage* Locate(const std::string& path, std::string* name, int16_t* status);
  static bool NamesServer(std::string_view path);
  // The host path of `path` under the installation root, for a file the
  // server keeps when one is named; "" for one outside it or in the work
  // folder.
  std::string UnderRoot(const std::string& path) const;

  Env& env_;
  const StorageSettings settings_;
  std::string host_root_;  // host paths ending in "/"; empty when not named
  std::string host_work_;
  rm::SqliteStorage local_;
  std::unique_ptr<rm::ServerStorage> server_;
  std::vector<std::unique_ptr<OpenFile>> files_;
  uint32_t next_serial_ = 1;
};

}  // namespace zul

#endif  // ZUL_PLATFORM_RECORD_MANAGER_RECORD_MANAGER_H_
