// RecordAccess: the suite's record layer. Programs name data files by file
// ids of their own, bind each to a record variable, and read and write
// records through key lookups, key ranges walked in either direction, skips
// and physical positions, with lock modes that decide whether reads lock
// and whether a record locked elsewhere is waited for.
//
// Every call to the record manager goes through here; every wait (3000 ms
// before reopening a file another program keeps open exclusively, 1 to
// 10001 ms between attempts on a locked record) goes through RecordUi, so
// the screen (the lock message) is presented while the program waits. The
// wait for a file held elsewhere tells the user so from its first retry,
// naming the file and the holder's process where it is known, and the
// user may give it up with Esc: the program then stops in order, as after
// a file that cannot be opened. Messages come in the
// session's language through RecordUi. Each insertion is logged in
// "db.log" (insert_log.h).
//
// Statuses: the record manager's pass through, 22 answered as 0, plus
// those of db/status.h.
#ifndef ZUL_DB_RECORD_ACCESS_H_
#define ZUL_DB_RECORD_ACCESS_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/session.h"
#include "db/insert_log.h"
#include "db/open_file_table.h"
#include "db/record_ui.h"
#include "db/status.h"
#include "platform/os/env.h"
#include "platform/record_manager/record_manager.h"

namespace zul {

// The exchange buffer with the record manager; no record is longer.
inline constexpr size_t kDataBufferBytes = 1536;
inline constexpr size_t kKeyBufferBytes = 256;
inline constexpr int64_t kLockedFileRetryMillis = 3000;

// Where OpenDataFile finds a data file and its dictionary entry.
struct DataFilePath {
  std::string path;       // directory part + base name + extension
  std::string base_name;  // between the directory part and the extension
};

// The name's directory part ends at its last ":", "\" or "/"; the extension
// starts at the first "." after it (".dat" when there is none).
DataFilePath BuildDataFilePath(std::string_view name);

class RecordAccess {
 public:
  RecordAccess(Env& env, const Session& session, RecordManager& manager, RecordUi& ui,
               OpenFileTable& table);

  // The slot of `file_id`; when none, minus the highest free slot; 0 when
  // the table is full.
  int16_t FindFileSlot(int16_t file_id) const;
  // The length of key `key_number` (0 when the file has no such key) and
  // the record length, from Stat; both 0 when the file id is not open.
  void GetKeyInfo(int16_t file_id, int16_t key_number, int16_t* key_length, int16_t* record_length);
  // Opens and binds `record`. A missing file is made, empty, from its entry
  // in the data dictionary only when that entry defines a terminal's work
  // file (rm::kFileWork); any other missing file is told as missing (status
  // 12) and nothing is made. Statuses 0, 1002, 1003; any other failure
  // shows the access message and ends the program through RecordUi.
  void OpenDataFile(int16_t file_id, std::string_view name, std::span<char> record,
                    int16_t* status);
  // Before the program makes its work file `name` anew in the terminal
  // folder: when another program has it open, another session of this
  // user is at work in the same folder (ZULTMP is the user's own), and
  // making the file anew would pull it from under that session. Tells so,
  // naming that session's program and process, and what to do, then ends
  // the program as a failed open does; false (nothing done) otherwise.
  bool StopIfWorkFileInUse(std::string_view name);
  // The name messages give the file: as the caller gave it, but for a
  // file the data server keeps, "server:" and its path under the root
  // (RecordManager::ShownName); empty when the file id is not open.
  std::string FileName(int16_t file_id);
  // The number of records in the file (a walk of its smallest index, for
  // progress shown over a whole file; not meant for every read); -1 when
  // the file id is not open or the count fails.
  int64_t RecordCount(int16_t file_id);
  // The caller will read next, with FindByKey(file_id, key_number, v, 0),
  // each v of `key_values` in turn: where it pays (a file on a server) the
  // records are read ahead in one request and those reads are answered
  // from it (RecordManager::ReadAhead), exactly as they would be without.
  // Nothing is read ahead for a file whose lock mode makes its reads lock.
  // A status other than 0 says only that nothing was read ahead.
  int16_t ReadAhead(int16_t file_id, int16_t key_number,
                    const std::vector<std::string>& key_values);
  // Whether ReadAhead reads anything ahead for `file_id` (a file on a
  // server, opened with reads that do not lock): false for local files,
  // where reads are cheap one at a time.
  bool ReadsAhead(int16_t file_id);
  // Before a wait for the user or another program: the record manager
  // gives back what its reads share (RecordManager::EndReads), and the
  // insert log's waiting lines are written.
  void EndReads() {
    insert_log_.Flush();
    manager_.EndReads();
  }
  // While set, a failed call (a damaged file, a lost server) is left for
  // the caller to tell: it is the caller that knows what the failure
  // spoils (the listing tells once, for the whole listing). Unset, the
  // record layer tells it itself before answering.
  void SetCallerTellsFailures(bool on) { caller_tells_failures_ = on; }
  // The last refusal of the data server's (rm::IsServerRefusal) that a call
  // of the run answered, told or not; 0 when none did. A refusal the server
  // storage rode out never reached a caller and is not one.
  int16_t ServerFailure() const { return server_failure_; }
  // While a read or an open waits for the data server to come back, `wait`
  // is called between attempts (RecordManager::SetServerWait); unset with
  // nullptr. An open whose wait `wait` gave up stops the program as the
  // user chose, without the access message.
  void SetServerWait(rm::ServerWait wait);
  // Takes the first failure of the run to write the insert log (InsertLog::
  // SetFailureTeller): the insertions stand, and the program tells it once.
  void SetInsertLogFailureTeller(std::function<void(const std::string&)> tell) {
    insert_log_.SetFailureTeller(std::move(tell));
  }
  // Resets the record manager; on success every slot is free again.
  void CloseAllDataFiles(int16_t* status);

  void SetLockMode(int16_t file_id, std::string_view letters, int16_t* status);
  // direction 0: Get Equal, > 0: Get Greater or Equal, < 0: Get Less or Equal.
  int16_t FindByKey(int16_t file_id, int16_t key_number, std::string_view key_value,
                    int16_t direction);
  void FindByKeyStatus(int16_t file_id, int16_t key_number, std::string_view key_value,
                       int16_t direction, int16_t* status);
  void SetKeyRange(int16_t file_id, int16_t key_number, std::string_view from, std::string_view to,
                   int16_t* status);
  int16_t ReadNextInRange(int16_t file_id);
  void SkipRecords(int16_t file_id, int16_t count, int16_t* status);
  // position 0: the current record's physical position (0 on error); any
  // other: reads the record there and answers the status.
  int32_t RecordPosition(int16_t file_id, int32_t position);
  void InsertRecord(int16_t file_id, int16_t* status);
  void DeleteRecord(int16_t file_id, int16_t* status);
  // The key value in a form whose byte order is the file's order of its
  // current key.
  std::string KeyCollatingForm(std::string_view key_value, int16_t file_id);
  std::string CurrentKeyCollating(int16_t file_id);

  // One read, insert or delete of `slot`, with the lock bias and, in lock
  // mode 1, the wait for a record or file locked elsewhere. A damaged file
  // (status 2) is shown with the access message, until a key, and the
  // status is answered.
  int16_t RunOperation(int16_t slot, int16_t operation);

 private:
  FileSlot* SlotOf(int16_t file_id);
  int16_t Call(int16_t operation, PositionBlock& block, std::string* data, uint32_t* data_length,
               std::string* key, size_t key_length, int16_t key_number);
  bool StatDefinition(int16_t file_id, rm::FileDefinition* layout);
  std::string DictionaryEntry(std::string_view base_name);
  // `name`, a data file's name as the caller gives it, as messages show it.
  std::string ShownName(std::string_view name) const {
    return manager_.ShownName(std::string(name));
  }
  void StopOnAccessError(std::string_view name, int16_t status);
  // Shows `message` until a key, then stops in order.
  void ShowAndStop(const std::string& message);
  // Closes the program's files and the data files, and ends the program.
  void StopInOrder();

  Env& env_;
  const Session& session_;
  RecordManager& manager_;
  RecordUi& ui_;
  OpenFileTable& table_;
  InsertLog insert_log_;
  bool caller_tells_failures_ = false;
  int16_t server_failure_ = 0;
  bool server_wait_given_up_ = false;  // since the open under way began
  // Exchange buffers reused from call to call.
  std::string stat_buffer_;
  std::string data_buffer_;
  std::string key_buffer_;
};

}  // namespace zul

#endif  // ZUL_DB_RECORD_ACCESS_H_
