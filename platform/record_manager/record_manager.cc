// RecordManagerCall: the one entry point of the record manager, every
// operation dispatched from here to the storage that keeps the file
// (record_manager.h says what each promises). Whole for now because the
// dispatch, the position blocks and the read-ahead rules it applies to
// every operation are one table of cases; the storages' own concerns live
// in their folders, and a failure that carries its reason is to take the
// server-only members out of here.
#include "platform/record_manager/record_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/text.h"
#include "platform/record_manager/lock_holder.h"
#include "platform/record_manager/read_ahead.h"
#include "platform/record_manager/server/server_storage.h"

namespace zul {
namespace {

constexpr char kBlockSignature[4] = {'Z', 'R', 'M', '1'};

std::string PathFromKey(std::span<char> key, uint8_t key_length) {
  const size_t n = ::strnlen(key.data(), key_length);
  return std::string(key.data(), n);
}

// A host directory with one trailing "/".
std::string DirectoryPrefix(std::string host) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host + "/";
}

}  // namespace

namespace rm {

std::string ServerFileName(std::string_view relative_path) {
  std::string name;
  for (char c : relative_path) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c == '/' && (name.empty() || name.back() == '/')) continue;  // "./" and "//" fold away
    if (c < 0x20 || c > 0x7E || c == '"') return "";
    name += c;
  }
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".dat") == 0)
    name.resize(name.size() - 4);
  while (name.starts_with("./")) name.erase(0, 2);
  if (name.empty() || name.back() == '/' || name.size() > 63) return "";
  return name;
}

}  // namespace rm

struct RecordManager::Request {
  std::span<char> data;
  uint32_t* data_length;
  std::span<char> key;
  uint8_t key_length;
  int8_t key_number;
};

struct RecordManager::OpenFile {
  ~OpenFile() {
    if (stored != nullptr) stored->Flush();  // a work file's last batch is kept too
  }

  // The value stored in key `k`'s column for a record at `pos`.
  std::string Column(size_t k, std::string_view record, uint32_t pos) const {
    return rm::StoredColumn(stored->layout(), k, record, pos);
  }
  void ReleaseRecordLock() {
    if (locked_pos >= 0) stored->UnlockRecord(static_cast<uint32_t>(locked_pos));
    locked_pos = -1;
  }
  std::unique_ptr<rm::StoredFile> stored;
  // Which data file: the storage and its name for it.
  const rm::Storage* storage = nullptr;
  std::string name;
  uint32_t serial = 0;
  std::string stat_answer;  // the layout as Stat answers it, made at the first Stat

  rm::RowsAhead ahead;  // dropped by every call that could make it untrue

  // The current record. After a Delete it stays as a gap (deleted = true).
  bool has_current = false;
  bool deleted = false;
  size_t current_key = 0;
  uint32_t current_pos = 0;
  std::string current_record;
  std::string current_column;  // Column(current_key, current_record, current_pos)
  int64_t locked_pos = -1;     // the record this open file holds locked
};

RecordManager::RecordManager(Env& env, StorageSettings settings)
    : env_(env), settings_(std::move(settings)), local_(env, env.DataFilesThroughEnv()) {
  if (settings_.server.empty()) return;
  server_ =
      rm::MakeServerStorage(env_, settings_.server, settings_.server_limits, settings_.notice);
  // Where the root and the work folder are now: a later change of the
  // working directory does not move them.
  if (!settings_.root.empty()) host_root_ = DirectoryPrefix(env_.HostPath(settings_.root));
  if (!settings_.work.empty()) host_work_ = DirectoryPrefix(env_.HostPath(settings_.work));
}

RecordManager::~RecordManager() = default;

void RecordManager::EndReads() {
  for (const auto& file : files_) {
    file->stored->EndHeldRead();
    file->ahead.DropAll();
  }
}

int64_t RecordManager::ExclusiveHolder(const std::string& path) {
  std::string name;
  int16_t status;
  rm::Storage* storage = Locate(path, &name, &status);
  return storage == nullptr ? 0 : storage->ExclusiveHolder(name);
}

int64_t RecordManager::OpenHolder(const std::string& path, std::string* program) {
  std::string name;
  int16_t status;
  rm::Storage* storage = Locate(path, &name, &status);
  const int64_t pid = storage == nullptr ? 0 : storage->OpenHolder(name);
  program->clear();
  if (pid > 0) *program = rm::ProgramName(pid);
  return pid;
}

std::vector<rm::Holder> RecordManager::Holders(const std::string& path) {
  std::string name;
  int16_t status;
  rm::Storage* storage = Locate(path, &name, &status);
  return storage == nullptr ? std::vector<rm::Holder>() : storage->Holders(name);
}

int RecordManager::LastSystemError(const std::string& path) {
  std::string name;
  int16_t status;
  rm::Storage* storage = Locate(path, &name, &status);
  return storage == nullptr ? 0 : storage->LastSystemError();
}

std::string RecordManager::LastRefusal(const std::string& path) {
  std::string name;
  int16_t status;
  rm::Storage* storage = Locate(path, &name, &status);
  return storage == nullptr ? "" : storage->LastRefusal();
}

bool RecordManager::NamesServer(std::string_view path) {
  return EqualsNoCase(path.substr(0, rm::kServerPrefix.size()), rm::kServerPrefix);
}

std::string RecordManager::UnderRoot(const std::string& path) const {
  if (host_root_.empty()) return "";
  const std::string host = env_.HostPath(path);
  // The work folder keeps its files when it lies inside the root; one
  // that holds the root does not take the root's files.
  const bool in_work = host_work_.size() > host_root_.size() && host.starts_with(host_work_);
  return host.starts_with(host_root_) && !in_work ? host.substr(host_root_.size()) : "";
}

std::string RecordManager::ShownName(const std::string& path) const {
  if (server_ == nullptr || NamesServer(path)) return path;
  std::string relative = UnderRoot(path);
  if (relative.empty()) return path;
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return std::string(rm::kServerPrefix) + relative;
}

rm::Storage* RecordManager::Locate(const std::string& path, std::string* name, int16_t* status) {
  *status = rm::kOk;
  if (path.empty()) {
    *status = rm::kInvalidFileName;
    return nullptr;
  }
  const bool named_server = NamesServer(path);
  if (named_server || (server_ != nullptr && !host_root_.empty())) {
    const std::string relative =
        named_server ? path.substr(rm::kServerPrefix.size()) : UnderRoot(path);
    if (named_server || !relative.empty()) {
      if (server_ == nullptr) {
        *status = rm::kServerSettingUnusable;  // a server file, and no server named
        return nullptr;
      }
      *name = rm::ServerFileName(relative);
      if (name->empty()) *status = rm::kInvalidFileName;
      return name->empty() ? nullptr : server_.get();
    }
  }
  // The storage calls the system itself: a file of a held folder (the
  // terminal's sort file) is reached through the folder held.
  *name = env_.SystemPath(path);
  return &local_;
}

RecordManager::OpenFile* RecordManager::Find(const PositionBlock& block) {
  if (std::memcmp(block.data(), kBlockSignature, 4) != 0) return nullptr;
  uint32_t serial = 0;
  if (!ReadU32(std::string_view(block.data(), block.size()), 4, &serial)) return nullptr;
  for (const auto& file : files_) {
    if (file->serial == serial) return file.get();
  }
  return nullptr;
}

int16_t RecordManager::RecordManagerCall(int16_t operation, PositionBlock& position_block,
                                         std::span<char> data, uint32_t* data_length,
                                         std::span<char> key, uint8_t key_length,
                                         int8_t key_number) {
  if (data_length == nullptr || *data_length > data.size() || key_length > key.size()) {
    return rm::kLengthBeyondBuffer;
  }
  const Request r{data, data_length, key, key_length, key_number};
  bool lock = false;
  if (operation >= rm::kSingleRecordLock) {
    operation = static_cast<int16_t>(operation - rm::kSingleRecordLock);
    lock = true;
    const bool lockable = (operation >= rm::kGetEqual && operation <= rm::kGetLast) ||
                          operation == rm::kGetDirect || operation == rm::kGetPosition;
    if (!lockable) return rm::kInvalidOperation;
  }
  switch (operation) {
    case rm::kOpen:
      return Open(position_block, r);
    case rm::kCreate:
      return Create(r);
    case rm::kReset:
      files_.clear();
      return rm::kOk;
    default:
      break;
  }
  OpenFile* file = Find(position_block);
  if (file == nullptr) return rm::kFileNotOpen;
  const int16_t broken = file->stored->Broken();
  // Close, and Stat of the definition alone, need nothing of the storage.
  const bool needs_storage =
      operation != rm::kClose && (operation != rm::kStat || key_number == rm::kStatCountRecords);
  if (broken != rm::kOk && needs_storage) return broken;
  KeepOrDropReads(*file, operation, lock);
  switch (operation) {
    case rm::kClose:
      return Close(*file);
    case rm::kInsert:
      return Insert(*file, r);
    case rm::kUpdate:
      return Update(*file, r);
    case rm::kDelete:
      return Delete(*file);
    case rm::kStat:
      return Stat(*file, r);
    case rm::kBeginTransaction:
    case rm::kEndTransaction:
    case rm::kAbortTransaction:
      return Transaction(*file, operation);
    case rm::kGetPosition:
      return GetPosition(*file, r);
    case rm::kGetDirect:
    case rm::kGetEqual:
    case rm::kGetNext:
    case rm::kGetPrevious:
    case rm::kGetGreater:
    case rm::kGetGreaterOrEqual:
    case rm::kGetLess:
    case rm::kGetLessOrEqual:
    case rm::kGetFirst:
    case rm::kGetLast:
      return Read(*file, operation, lock, r);
    default:
      return rm::kInvalidOperation;
  }
}

void RecordManager::KeepOrDropReads(OpenFile& file, int16_t operation, bool lock) {
  const bool plain_read = !lock && ((operation >= rm::kGetEqual && operation <= rm::kGetLast) ||
                                    operation == rm::kGetDirect);
  // Stat and Get Position answer from what the open file knows already.
  const bool reads_nothing = operation == rm::kStat || operation == rm::kGetPosition;
  const bool walk_step = plain_read && (operation == rm::kGetNext || operation == rm::kGetPrevious);
  const bool changes = operation == rm::kInsert || operation == rm::kUpdate ||
                       operation == rm::kDelete || operation == rm::kClose ||
                       (operation >= rm::kBeginTransaction && operation <= rm::kAbortTransaction);

  // The view plain reads share: a plain read holds it, a call that reads
  // nothing leaves it be, any other gives it back.
  if (plain_read) {
    file.stored->HoldRead(env_.MonotonicMillis());
  } else if (!reads_nothing) {
    file.stored->EndHeldRead();
  }
  // A walk's rows serve only its next step.
  if (!walk_step) file.ahead.EndWalk();
  // Announced keyed reads outlive plain reads, and what reads nothing
  // unlocked; a locked call and any other drop them.
  const bool keeps_announced = plain_read || (reads_nothing && !lock);
  if (!keeps_announced) file.ahead.DropAnnounced();
  // A change: no open file of this data file in this program may serve
  // what it read before it.
  if (changes) EndReadAheadsOf(file);
}

int16_t RecordManager::Open(PositionBlock& block, const Request& r) {
  std::string name;
  int16_t status;
  rm::Storage* storage = Locate(PathFromKey(r.key, r.key_length), &name, &status);
  if (storage == nullptr) return status;
  auto file = std::make_unique<OpenFile>();
  status = storage->Open(name, r.key_number == rm::kOpenExclusive, &file->stored);
  if (status != rm::kOk) return status;

  file->storage = storage;
  file->name = name;
  file->serial = next_serial_++;
  block.fill('\0');
  std::memcpy(block.data(), kBlockSignature, 4);
  std::string serial;
  AppendU32(&serial, file->serial);
  std::memcpy(block.data() + 4, serial.data(), 4);
  files_.push_back(std::move(file));
  return rm::kOk;
}

int16_t RecordManager::Create(const Request& r) {
  rm::FileDefinition layout;
  if (rm::ParseFileDefinition(std::string_view(r.data.data(), *r.data_length), &layout) !=
      rm::kOk) {
    return rm::kInvalidDefinition;
  }
  std::string name;
  int16_t status;
  rm::Storage* storage = Locate(PathFromKey(r.key, r.key_length), &name, &status);
  if (storage == nullptr) return status;
  std::unique_ptr<rm::FileBuilder> builder;
  status = storage->Build(name, layout, r.key_number != rm::kCreateNoReplace, &builder);
  return status == rm::kOk ? builder->Commit(0) : status;
}

int16_t RecordManager::Close(OpenFile& file) {
  const int16_t status = file.stored->Flush();
  files_.erase(
      std::find_if(files_.begin(), files_.end(), [&](const auto& f) { return f.get() == &file; }));
  return status;
}

int16_t RecordManager::Stat(OpenFile& file, const Request& r) {
  // The record layer asks at every keyed read: the answer is made once.
  if (file.stat_answer.empty()) file.stat_answer = rm::EncodeFileDefinition(file.stored->layout());
  std::string answer = file.stat_answer;
  if (r.key_number == rm::kStatCountRecords) {
    uint32_t records = 0;
    const int16_t status = file.stored->CountRecords(&records);
    if (status != rm::kOk) return status;
    WriteU32(&answer, 6, records);
  }
  const size_t n = std::min<size_t>(answer.size(), *r.data_length);
  std::memcpy(r.data.data(), answer.data(), n);
  *r.data_length = static_cast<uint32_t>(n);
  return n < answer.size() ? rm::kDataBufferTooShort : rm::kOk;
}

// A read's search: the key it goes along, and either the bound it starts
// from with its direction (every search is "first column >= bound" or "last
// column < bound", stored_column.h) or, for Get Direct, the position.
struct RecordManager::ReadSearch {
  size_t key = 0;
  size_t key_length = 0;
  bool ascending = true;
  std::string bound;
  uint32_t direct_pos = 0;
};

int16_t RecordManager::Read(OpenFile& file, int16_t operation, bool lock, const Request& r) {
  ReadSearch search;
  int16_t status = StartRead(file, operation, r, &search);
  if (status != rm::kOk) return status;
  rm::StoredRow row;
  // A locked read may find its record deleted between the search and the
  // lock; it then searches again.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 8) return rm::kRecordLocked;
    status = FindRow(file, operation, lock, search, &row);
    if (status != rm::kOk) return status;
    if (!lock || file.locked_pos == static_cast<int64_t>(row.pos)) break;
    bool gone = false;
    status = LockFoundRow(file, operation, search, &row, &gone);
    if (status != rm::kOk) return status;
    if (!gone) break;
  }
  return MakeCurrent(file, search, std::move(row), r);
}

int16_t RecordManager::StartRead(OpenFile& file, int16_t operation, const Request& r,
                                 ReadSearch* search) {
  const rm::FileDefinition& layout = file.stored->layout();
  if (r.key_number < 0 || static_cast<size_t>(r.key_number) >= layout.keys.size()) {
    return rm::kInvalidKeyNumber;
  }
  const size_t k = static_cast<size_t>(r.key_number);
  const size_t length = layout.keys[k].Length();
  if (r.key_length < length) return rm::kKeyBufferTooShort;
  search->key = k;
  search->key_length = length;

  std::string& bound = search->bound;
  bool& ascending = search->ascending;
  if (operation == rm::kGetDirect) {
    if (*r.data_length < 4 ||
        !ReadU32(std::string_view(r.data.data(), 4), 0, &search->direct_pos)) {
      return rm::kDataBufferTooShort;
    }
  } else if (operation == rm::kGetNext || operation == rm::kGetPrevious) {
    if (!file.has_current) return rm::kNoCurrentRecord;
    const std::string current = file.current_key == k
                                    ? file.current_column
                                    : file.Column(k, file.current_record, file.current_pos);
    ascending = operation == rm::kGetNext;
    bound = ascending ? rm::BoundAfter(current) : rm::BoundBefore(current);
  } else if (operation == rm::kGetFirst) {
    bound = rm::BoundOfFirst();
  } else if (operation == rm::kGetLast) {
    ascending = false;
    bound = rm::BoundOfLast(length);
  } else {
    const std::string_view value(r.key.data(), length);
    ascending = operation == rm::kGetEqual || operation == rm::kGetGreaterOrEqual ||
                operation == rm::kGetGreater;
    const bool above = operation == rm::kGetGreater || operation == rm::kGetLessOrEqual;
    bound = above ? rm::BoundAbove(layout, k, value) : rm::BoundBelow(layout, k, value);
  }
  return rm::kOk;
}

int16_t RecordManager::FindRow(OpenFile& file, int16_t operation, bool lock,
                               const ReadSearch& search, rm::StoredRow* found) {
  const size_t k = search.key;
  const std::string& bound = search.bound;
  const bool ascending = search.ascending;
  const uint32_t record_length = file.stored->layout().record_length;
  rm::StoredRow& row = *found;
  // Only a walk of plain reads is served from the read-ahead.
  const bool walk = !lock && (operation == rm::kGetNext || operation == rm::kGetPrevious);
  if (operation == rm::kGetDirect) {
    if (search.direct_pos == 0) return rm::kInvalidPosition;
    const int16_t status = file.stored->ReadAt(search.direct_pos, &row.record);
    if (status != rm::kOk) return status;
    row.pos = search.direct_pos;
    if (row.record.size() != record_length) return rm::kIoError;
    row.column = file.Column(k, row.record, row.pos);
  } else if (walk && file.ahead.NextOfWalk(k, ascending, env_.MonotonicMillis(), &row)) {
    // served from the walk's read-ahead
  } else {
    const int limit = walk ? file.ahead.WalkBatch(k, ascending) : 1;
    file.ahead.DropWalkRows();
    std::vector<rm::StoredRow> rows;
    const bool announced = operation == rm::kGetEqual && !lock &&
                           file.ahead.TakeAnnounced(*file.stored, k, bound, Clock(), &rows);
    if (!announced) {
      const int16_t status = file.stored->Seek(k, bound, ascending, limit, &rows);
      if (status != rm::kOk) return status;
    }
    if (rows.empty()) return operation == rm::kGetEqual ? rm::kKeyNotFound : rm::kEndOfFile;
    row = std::move(rows.front());
    if (walk) file.ahead.KeepWalk(k, ascending, limit, rows, env_.MonotonicMillis());
    if (operation == rm::kGetEqual && !rm::HoldsValueOf(row.column, bound, search.key_length)) {
      return rm::kKeyNotFound;
    }
  }
  // Every row comes from the file as stored, read-ahead included: one
  // shorter or longer than the record length, or at no position (which
  // Get Direct could never reach), is damage, never a record.
  if (row.record.size() != record_length || row.pos == 0) return rm::kIoError;
  // A key's index answers in its order; a row on the wrong side of where
  // the search started means the index is out of order, and going on
  // from it could walk the same records for ever.
  if (operation != rm::kGetDirect && operation != rm::kGetFirst && operation != rm::kGetLast &&
      (ascending ? row.column < bound : row.column >= bound)) {
    return rm::kIoError;
  }
  // An index entry that names another row than the one its key belongs
  // to is damage too: followed, it would bring a walk back to a record
  // it has passed, however well ordered the keys are.
  if (operation != rm::kGetDirect &&
      !rm::IsStoredColumn(file.stored->layout(), k, row.record, row.pos, row.column)) {
    return rm::kIoError;
  }
  return rm::kOk;
}

int16_t RecordManager::LockFoundRow(OpenFile& file, int16_t operation, const ReadSearch& search,
                                    rm::StoredRow* row, bool* gone) {
  const uint32_t record_length = file.stored->layout().record_length;
  const int16_t locked = file.stored->LockRecord(row->pos);
  if (locked != rm::kOk) return locked;
  // Locked: the record is read again, as it is now that no one else can
  // change it.
  std::string now;
  const int16_t reread = file.stored->ReadAt(row->pos, &now);
  if (reread == rm::kOk && now.size() == record_length) {
    row->record = std::move(now);
    row->column = file.Column(search.key, row->record, row->pos);
    file.ReleaseRecordLock();
    file.locked_pos = row->pos;
    return rm::kOk;
  }
  file.stored->UnlockRecord(row->pos);
  if (reread != rm::kInvalidPosition) return reread == rm::kOk ? rm::kIoError : reread;
  if (operation == rm::kGetDirect) return rm::kInvalidPosition;
  *gone = true;
  return rm::kOk;
}

int16_t RecordManager::MakeCurrent(OpenFile& file, const ReadSearch& search, rm::StoredRow row,
                                   const Request& r) {
  const rm::FileDefinition& layout = file.stored->layout();
  const uint32_t record_length = layout.record_length;
  // Reading another record gives up the lock of the previous one.
  if (file.locked_pos >= 0 && file.locked_pos != static_cast<int64_t>(row.pos))
    file.ReleaseRecordLock();

  file.has_current = true;
  file.deleted = false;
  file.current_key = search.key;
  file.current_pos = row.pos;
  file.current_record = std::move(row.record);
  file.current_column = std::move(row.column);

  const uint32_t n = std::min(*r.data_length, record_length);
  std::memcpy(r.data.data(), file.current_record.data(), n);
  *r.data_length = n;
  const std::string value = rm::KeyValueOf(layout, search.key, file.current_record);
  std::memcpy(r.key.data(), value.data(), value.size());
  return n < record_length ? rm::kDataBufferTooShort : rm::kOk;
}

int16_t RecordManager::ReadAhead(PositionBlock& block, int8_t key_number,
                                 const std::vector<std::string>& key_values) {
  OpenFile* file = Find(block);
  if (file == nullptr) return rm::kFileNotOpen;
  file->ahead.DropAnnounced();
  const int16_t broken = file->stored->Broken();
  if (broken != rm::kOk) return broken;
  const rm::FileDefinition& layout = file->stored->layout();
  if (key_number < 0 || static_cast<size_t>(key_number) >= layout.keys.size()) {
    return rm::kInvalidKeyNumber;
  }
  if (!file->stored->BatchesPay() || key_values.empty()) return rm::kOk;
  return file->ahead.Announce(*file->stored, static_cast<size_t>(key_number), key_values, Clock());
}

bool RecordManager::ReadsAhead(PositionBlock& block) {
  const OpenFile* file = Find(block);
  return file != nullptr && file->stored->BatchesPay();
}

void RecordManager::EndReadAheadsOf(const OpenFile& changed) {
  for (const auto& file : files_) {
    if (file->storage != changed.storage || file->name != changed.name) continue;
    file->ahead.DropAll();
    file->stored->EndHeldRead();  // a view held from before the change
  }
}

int16_t RecordManager::Insert(OpenFile& file, const Request& r) {
  const rm::FileDefinition& layout = file.stored->layout();
  const uint32_t record_length = layout.record_length;
  if (*r.data_length != record_length) return rm::kInvalidRecordLength;
  if (r.key_number < 0 || static_cast<size_t>(r.key_number) >= layout.keys.size()) {
    return rm::kInvalidKeyNumber;
  }
  const size_t k = static_cast<size_t>(r.key_number);
  if (r.key_length < layout.keys[k].Length()) return rm::kKeyBufferTooShort;
  const std::string_view record(r.data.data(), record_length);
  uint32_t pos = 0;
  const int16_t status = file.stored->Insert(record, &pos);
  if (status != rm::kOk) return status;

  file.has_current = true;
  file.deleted = false;
  file.current_key = k;
  file.current_pos = pos;
  file.current_record.assign(record);
  file.current_column = file.Column(k, record, pos);
  const std::string value = rm::KeyValueOf(layout, k, record);
  std::memcpy(r.key.data(), value.data(), value.size());
  return rm::kOk;
}

int16_t RecordManager::Update(OpenFile& file, const Request& r) {
  if (!file.has_current || file.deleted) return rm::kNoCurrentRecord;
  const rm::FileDefinition& layout = file.stored->layout();
  const uint32_t record_length = layout.record_length;
  if (*r.data_length != record_length) return rm::kInvalidRecordLength;
  const std::string record(r.data.data(), record_length);
  for (size_t i = 0; i < layout.keys.size(); ++i) {
    if (!layout.keys[i].Modifiable() &&
        rm::KeyValueOf(layout, i, record) != rm::KeyValueOf(layout, i, file.current_record)) {
      return rm::kKeyNotModifiable;
    }
  }
  const uint32_t pos = file.current_pos;
  // The record's lock is held for the change, so no other open file can
  // lock (and believe it owns) a record that is being changed.
  const bool borrowed = file.locked_pos != static_cast<int64_t>(pos);
  if (borrowed) {
    const int16_t locked = file.stored->LockRecord(pos);
    if (locked != rm::kOk) return locked;
  }
  const int16_t status = file.stored->Update(pos, record);
  if (borrowed) file.stored->UnlockRecord(pos);
  if (status != rm::kOk) return status;
  file.current_record = record;
  file.current_column = file.Column(file.current_key, record, pos);
  return rm::kOk;
}

int16_t RecordManager::Delete(OpenFile& file) {
  if (!file.has_current || file.deleted) return rm::kNoCurrentRecord;
  const uint32_t pos = file.current_pos;
  const bool borrowed = file.locked_pos != static_cast<int64_t>(pos);
  if (borrowed) {
    const int16_t locked = file.stored->LockRecord(pos);
    if (locked != rm::kOk) return locked;
  }
  const int16_t status = file.stored->Delete(pos);
  if (borrowed) {
    file.stored->UnlockRecord(pos);
  } else if (status == rm::kOk) {
    file.ReleaseRecordLock();
  }
  if (status == rm::kOk) file.deleted = true;  // the gap Get Next and Get Previous go on from
  return status;
}

int16_t RecordManager::Transaction(OpenFile& file, int16_t operation) {
  switch (operation) {
    case rm::kBeginTransaction:
      return file.stored->BeginTransaction();
    case rm::kEndTransaction:
      return file.stored->CommitTransaction();
    default:
      return file.stored->AbortTransaction();
  }
}

int16_t RecordManager::GetPosition(OpenFile& file, const Request& r) {
  if (!file.has_current || file.deleted) return rm::kNoCurrentRecord;
  std::string bytes;
  AppendU32(&bytes, file.current_pos);
  const uint32_t n = std::min<uint32_t>(4, *r.data_length);
  std::memcpy(r.data.data(), bytes.data(), n);
  *r.data_length = n;
  return n < 4 ? rm::kDataBufferTooShort : rm::kOk;
}

rm::StoredFile& RecordManager::StoredOf(const PositionBlock& block) { return *Find(block)->stored; }

}  // namespace zul
