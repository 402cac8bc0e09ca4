#include "platform/record_manager/record_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/text.h"
#include "platform/record_manager/lock_holder.h"
#include "platform/record_manager/server_storage.h"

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

std::string StoredColumn(const FileDefinition& layout, size_t k, std::string_view record,
                         uint32_t pos) {
  std::string column = CollateKey(layout, k, KeyValueOf(layout, k, record));
  if (layout.keys[k].Duplicates()) {
    for (int shift = 24; shift >= 0; shift -= 8) column += static_cast<char>((pos >> shift) & 0xFF);
  }
  return column;
}

bool IsStoredColumn(const FileDefinition& layout, size_t k, std::string_view record, uint32_t pos,
                    std::string_view column) {
  if (k >= layout.keys.size()) return false;
  size_t p = 0;  // the segment's place in the column
  for (const KeySegment& segment : layout.keys[k].segments) {
    const size_t n = segment.length;
    if (segment.position == 0 || segment.position - 1 + n > record.size() ||
        column.size() < p + n) {
      return false;
    }
    const std::string_view part = record.substr(segment.position - 1, n);
    const std::string_view stored = column.substr(p, n);
    if (segment.flags & kFlagBinary) {
      if (!std::equal(part.rbegin(), part.rend(), stored.begin())) return false;
    } else if ((segment.flags & kFlagAlternate) && layout.has_collating) {
      for (size_t i = 0; i < n; ++i) {
        if (stored[i] != static_cast<char>(layout.collating_table[static_cast<uint8_t>(part[i])])) {
          return false;
        }
      }
    } else if (part != stored) {
      return false;
    }
    p += n;
  }
  if (layout.keys[k].Duplicates()) {
    if (column.size() != p + 4) return false;
    for (int shift = 24, i = 0; shift >= 0; shift -= 8, ++i) {
      if (column[p + i] != static_cast<char>((pos >> shift) & 0xFF)) return false;
    }
    return true;
  }
  return column.size() == p;
}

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
  void EndWalk() {
    ahead.clear();
    walk_batch = 0;
  }

  std::unique_ptr<rm::StoredFile> stored;
  // Which data file: the storage and its name for it.
  const rm::Storage* storage = nullptr;
  std::string name;
  uint32_t serial = 0;
  std::string stat_answer;  // the layout as Stat answers it, made at the first Stat

  // Read-ahead of a walk: the rows that follow the current record along
  // ahead_key in the walk's direction, the next one last. A walk of plain
  // Get Next (or Get Previous) serves them while they are fresh; every
  // other call drops them, so they never outlive a change made here.
  std::vector<rm::StoredRow> ahead;
  size_t ahead_key = 0;
  bool ahead_ascending = true;
  int64_t ahead_until = 0;  // Env clock
  int walk_batch = 0;       // rows the walk's last request asked for; 0: no walk
  // Keyed read-ahead: for each bound announced, in order, the rows a Seek
  // of one row from it answered; those before `announced_next` are spent.
  struct Announced {
    std::string bound;
    std::vector<rm::StoredRow> rows;
  };
  std::vector<Announced> announced;
  size_t announced_next = 0;
  size_t announced_key = 0;
  int64_t announced_until = 0;  // Env clock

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
  for (const auto& file : files_) file->stored->EndHeldRead();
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
        *status = rm::kServerUnavailable;  // a server file, and no server named
        return nullptr;
      }
      *name = rm::ServerFileName(relative);
      if (name->empty()) *status = rm::kInvalidFileName;
      return name->empty() ? nullptr : server_.get();
    }
  }
  *name = env_.HostPath(path);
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
  const bool plain_read = !lock && ((operation >= rm::kGetEqual && operation <= rm::kGetLast) ||
                                    operation == rm::kGetDirect);
  if (plain_read) {
    file->stored->HoldRead(env_.MonotonicMillis());
  } else if (operation != rm::kStat && operation != rm::kGetPosition) {
    file->stored->EndHeldRead();
  }
  if (lock || (operation != rm::kGetNext && operation != rm::kGetPrevious)) file->EndWalk();
  if (lock || !(plain_read || operation == rm::kStat || operation == rm::kGetPosition)) {
    file->announced.clear();
  }
  const bool changes = operation == rm::kInsert || operation == rm::kUpdate ||
                       operation == rm::kDelete || operation == rm::kClose ||
                       (operation >= rm::kBeginTransaction && operation <= rm::kAbortTransaction);
  if (changes) EndReadAheadsOf(*file);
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

int16_t RecordManager::Read(OpenFile& file, int16_t operation, bool lock, const Request& r) {
  const rm::FileDefinition& layout = file.stored->layout();
  if (r.key_number < 0 || static_cast<size_t>(r.key_number) >= layout.keys.size()) {
    return rm::kInvalidKeyNumber;
  }
  const size_t k = static_cast<size_t>(r.key_number);
  const rm::KeyDefinition& key = layout.keys[k];
  const size_t length = key.Length();
  if (r.key_length < length) return rm::kKeyBufferTooShort;
  const uint32_t record_length = layout.record_length;

  // Every search is "first column >= bound" or "last column < bound": with
  // a duplicates key the column carries the position after the collating
  // form, so the bounds of a value c are c + 00000000 and c + FFFFFFFF.
  std::string collated;
  std::string bound;
  bool ascending = true;
  uint32_t direct_pos = 0;
  if (operation == rm::kGetDirect) {
    if (*r.data_length < 4 || !ReadU32(std::string_view(r.data.data(), 4), 0, &direct_pos)) {
      return rm::kDataBufferTooShort;
    }
  } else if (operation == rm::kGetNext || operation == rm::kGetPrevious) {
    if (!file.has_current) return rm::kNoCurrentRecord;
    const std::string current = file.current_key == k
                                    ? file.current_column
                                    : file.Column(k, file.current_record, file.current_pos);
    ascending = operation == rm::kGetNext;
    bound = ascending ? current + '\0' : current;
  } else if (operation == rm::kGetFirst) {
    bound.clear();
  } else if (operation == rm::kGetLast) {
    ascending = false;
    bound.assign(length + 5, '\xFF');
  } else {
    collated = rm::CollateKey(layout, k, std::string_view(r.key.data(), length));
    const std::string low = key.Duplicates() ? collated + std::string(4, '\0') : collated;
    const std::string high = key.Duplicates() ? collated + std::string(4, '\xFF') : collated;
    switch (operation) {
      case rm::kGetEqual:
      case rm::kGetGreaterOrEqual:
        bound = low;
        break;
      case rm::kGetGreater:
        bound = high + '\0';
        break;
      case rm::kGetLessOrEqual:
        ascending = false;
        bound = high + '\0';
        break;
      default:  // rm::kGetLess
        ascending = false;
        bound = low;
        break;
    }
  }

  // Only a walk of plain reads is served from the read-ahead.
  const bool walk = !lock && (operation == rm::kGetNext || operation == rm::kGetPrevious);
  rm::StoredRow row;
  // A locked read may find its record deleted between the search and the
  // lock; it then searches again.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 8) return rm::kRecordLocked;
    if (operation == rm::kGetDirect) {
      if (direct_pos == 0) return rm::kInvalidPosition;
      const int16_t status = file.stored->ReadAt(direct_pos, &row.record);
      if (status != rm::kOk) return status;
      row.pos = direct_pos;
      if (row.record.size() != record_length) return rm::kIoError;
      row.column = file.Column(k, row.record, row.pos);
    } else if (walk && !file.ahead.empty() && file.ahead_key == k &&
               file.ahead_ascending == ascending && env_.MonotonicMillis() < file.ahead_until) {
      row = std::move(file.ahead.back());
      file.ahead.pop_back();
    } else {
      const int limit = walk ? WalkBatch(file, k, ascending) : 1;
      file.ahead.clear();
      std::vector<rm::StoredRow> rows;
      const int16_t status =
          operation == rm::kGetEqual && !lock && TakeAnnounced(file, k, bound, &rows)
              ? rm::kOk
              : file.stored->Seek(k, bound, ascending, limit, &rows);
      if (status != rm::kOk) return status;
      if (rows.empty()) return operation == rm::kGetEqual ? rm::kKeyNotFound : rm::kEndOfFile;
      row = std::move(rows.front());
      if (walk) {
        file.ahead.assign(std::make_move_iterator(rows.rbegin()),
                          std::make_move_iterator(rows.rend() - 1));
        file.ahead_key = k;
        file.ahead_ascending = ascending;
        file.ahead_until = env_.MonotonicMillis() + rm::kReadAheadMillis;
        file.walk_batch = limit;
      }
      if (operation == rm::kGetEqual && row.column.compare(0, collated.size(), collated) != 0) {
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
    if (!lock || file.locked_pos == static_cast<int64_t>(row.pos)) break;
    const int16_t locked = file.stored->LockRecord(row.pos);
    if (locked != rm::kOk) return locked;
    // Locked: the record is read again, as it is now that no one else can
    // change it.
    std::string now;
    const int16_t reread = file.stored->ReadAt(row.pos, &now);
    if (reread == rm::kOk && now.size() == record_length) {
      row.record = std::move(now);
      row.column = file.Column(k, row.record, row.pos);
      file.ReleaseRecordLock();
      file.locked_pos = row.pos;
      break;
    }
    file.stored->UnlockRecord(row.pos);
    if (reread != rm::kInvalidPosition) return reread == rm::kOk ? rm::kIoError : reread;
    if (operation == rm::kGetDirect) return rm::kInvalidPosition;
  }
  // Reading another record gives up the lock of the previous one.
  if (file.locked_pos >= 0 && file.locked_pos != static_cast<int64_t>(row.pos))
    file.ReleaseRecordLock();

  file.has_current = true;
  file.deleted = false;
  file.current_key = k;
  file.current_pos = row.pos;
  file.current_record = std::move(row.record);
  file.current_column = std::move(row.column);

  const uint32_t n = std::min(*r.data_length, record_length);
  std::memcpy(r.data.data(), file.current_record.data(), n);
  *r.data_length = n;
  const std::string value = rm::KeyValueOf(layout, k, file.current_record);
  std::memcpy(r.key.data(), value.data(), value.size());
  return n < record_length ? rm::kDataBufferTooShort : rm::kOk;
}

int RecordManager::WalkBatch(const OpenFile& file, size_t k, bool ascending) {
  const bool going_on =
      file.walk_batch > 0 && file.ahead_key == k && file.ahead_ascending == ascending;
  if (!going_on) return rm::kReadAhead;
  if (file.ahead.empty()) return std::min(rm::kWalkBatchCap, file.walk_batch * 4);
  // The last batch went stale before the walk used it up: a batch of what
  // it used in that time is what this walk's pace can take.
  const int used = file.walk_batch - static_cast<int>(file.ahead.size());
  return std::max(rm::kReadAhead, used);
}

int16_t RecordManager::ReadAhead(PositionBlock& block, int8_t key_number,
                                 const std::vector<std::string>& key_values) {
  OpenFile* file = Find(block);
  if (file == nullptr) return rm::kFileNotOpen;
  file->announced.clear();
  const int16_t broken = file->stored->Broken();
  if (broken != rm::kOk) return broken;
  const rm::FileDefinition& layout = file->stored->layout();
  if (key_number < 0 || static_cast<size_t>(key_number) >= layout.keys.size()) {
    return rm::kInvalidKeyNumber;
  }
  if (!file->stored->BatchesPay() || key_values.empty()) return rm::kOk;
  const size_t k = static_cast<size_t>(key_number);
  const size_t length = layout.keys[k].Length();
  // The bounds Get Equal searches from (Read).
  std::vector<std::string> bounds;
  bounds.reserve(key_values.size());
  for (const std::string& value : key_values) {
    if (value.size() < length) return rm::kKeyBufferTooShort;
    std::string bound = rm::CollateKey(layout, k, std::string_view(value).substr(0, length));
    if (layout.keys[k].Duplicates()) bound.append(4, '\0');
    bounds.push_back(std::move(bound));
  }
  std::vector<std::vector<rm::StoredRow>> rows;
  const int16_t status = file->stored->SeekEach(k, bounds, &rows);
  if (status != rm::kOk) return status;
  file->announced.resize(bounds.size());
  for (size_t i = 0; i < bounds.size(); ++i) {
    file->announced[i].bound = std::move(bounds[i]);
    file->announced[i].rows = std::move(rows[i]);
  }
  file->announced_next = 0;
  file->announced_key = k;
  file->announced_until = env_.MonotonicMillis() + rm::kReadAheadMillis;
  return rm::kOk;
}

bool RecordManager::ReadsAhead(PositionBlock& block) {
  const OpenFile* file = Find(block);
  return file != nullptr && file->stored->BatchesPay();
}

bool RecordManager::TakeAnnounced(OpenFile& file, size_t k, const std::string& bound,
                                  std::vector<rm::StoredRow>* rows) {
  if (file.announced.empty() || file.announced_key != k) return false;
  if (env_.MonotonicMillis() >= file.announced_until) {
    file.announced.clear();
    return false;
  }
  for (size_t i = file.announced_next; i < file.announced.size(); ++i) {
    if (file.announced[i].bound != bound) continue;
    *rows = std::move(file.announced[i].rows);
    file.announced_next = i + 1;
    if (file.announced_next == file.announced.size()) file.announced.clear();
    return true;
  }
  return false;
}

void RecordManager::EndReadAheadsOf(const OpenFile& changed) {
  for (const auto& file : files_) {
    if (file->storage != changed.storage || file->name != changed.name) continue;
    file->EndWalk();
    file->announced.clear();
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

namespace {

// Opens `path` through the engine's own Open, so every check of a foreign
// or damaged file applies, and closes it when done.
class OwnOpen {
 public:
  OwnOpen(RecordManager& manager, const std::string& path, int8_t mode) : manager_(manager) {
    std::string owner("QVRN\0", 5);
    uint32_t length = 5;
    std::string key = path + '\0';
    status_ = key.size() > 255 ? rm::kInvalidFileName
                               : manager_.RecordManagerCall(rm::kOpen, block_, owner, &length, key,
                                                            static_cast<uint8_t>(key.size()), mode);
  }
  ~OwnOpen() {
    if (status_ != rm::kOk) return;
    char none = 0;
    uint32_t length = 0;
    manager_.RecordManagerCall(rm::kClose, block_, std::span<char>(&none, 1), &length,
                               std::span<char>(&none, 1), 0, 0);
  }
  int16_t status() const { return status_; }
  PositionBlock& block() { return block_; }

 private:
  RecordManager& manager_;
  PositionBlock block_{};
  int16_t status_;
};

}  // namespace

int16_t RecordManager::CheckFile(const std::string& path, std::string* report) {
  OwnOpen own(*this, path, 0);
  if (own.status() != rm::kOk) return own.status();
  rm::StoredFile& stored = *Find(own.block())->stored;
  stored.EndHeldRead();
  const rm::FileDefinition& layout = stored.layout();
  size_t faults = 0;
  auto fault = [&](const std::string& line) {
    ++faults;
    *report += line + "\n";
  };
  stored.CheckStorage(fault);

  // The records, in position order (no index involved).
  int64_t records = 0;
  const int16_t read = stored.ForEachRow(
      [&](uint32_t pos, std::string_view record, const std::vector<std::string>& columns) {
        ++records;
        const std::string where = "record at position " + std::to_string(pos);
        if (record.size() != layout.record_length) {
          fault(where + ": " + std::to_string(record.size()) +
                " bytes stored, the record length is " + std::to_string(layout.record_length));
          return true;
        }
        for (size_t k = 0; k < layout.keys.size(); ++k) {
          if (columns[k] != rm::StoredColumn(layout, k, record, pos)) {
            fault(where + ": key " + std::to_string(k) + " is not stored as the record holds it");
          }
        }
        return true;
      });
  if (read != rm::kOk) {
    fault("records: cannot be read to the end (" + std::string(rm::StatusText(read)) + ")");
  }
  *report +=
      std::to_string(records) + (records == 1 ? " record, " : " records, ") +
      (faults == 0 ? std::string("no fault found")
                   : std::to_string(faults) + " fault" + (faults == 1 ? "" : "s") + " found") +
      "\n";
  return faults == 0 ? rm::kOk : rm::kIoError;
}

int16_t RecordManager::RepairFile(const std::string& path, std::string* report) {
  OwnOpen own(*this, path, rm::kOpenExclusive);
  if (own.status() != rm::kOk) return own.status();
  return Find(own.block())->stored->Repair(report);
}

int16_t RecordManager::CopyFile(const std::string& from, const std::string& to, int64_t* records) {
  *records = 0;
  OwnOpen source(*this, from, rm::kOpenExclusive);
  if (source.status() != rm::kOk) return source.status();
  rm::StoredFile& stored = *Find(source.block())->stored;
  stored.EndHeldRead();
  std::string name;
  int16_t status;
  rm::Storage* storage = Locate(to, &name, &status);
  if (storage == nullptr) return status;
  int64_t counter = 0;
  status = stored.PositionCounter(&counter);
  if (status != rm::kOk) return status;
  std::unique_ptr<rm::FileBuilder> builder;
  status = storage->Build(name, stored.layout(), false, &builder);
  if (status != rm::kOk) return status;
  int16_t added = rm::kOk;
  status = stored.ForEachRow(
      [&](uint32_t pos, std::string_view record, const std::vector<std::string>&) {
        // A damaged record is not carried over: the copy stops, nothing made.
        added = record.size() == stored.layout().record_length ? builder->Add(pos, record)
                                                               : rm::kIoError;
        if (added == rm::kOk) ++*records;
        return added == rm::kOk;
      });
  if (added != rm::kOk) return added;
  if (status != rm::kOk) return status;
  return builder->Commit(counter);
}

}  // namespace zul
