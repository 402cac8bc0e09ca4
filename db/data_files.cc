// Opening data files and the table of open files.
#include <algorithm>
#include <memory>
#include <utility>

#include "core/bytes.h"
#include "db/messages.h"
#include "db/record_access.h"

namespace zul {
namespace {

// The owner name every data file of the suite is opened with, built at run
// time from its pieces so that it never stands whole in the program.
std::string OwnerName() {
  constexpr char kPieces[4] = {'Q', 'V', 'R', 'N'};
  std::string name;
  for (char piece : kPieces) name.push_back(piece);
  return name;
}

// Whether a data file that is missing may be made, empty, from its
// dictionary entry `definition` when a program opens it: only a terminal's
// work file may (its definition carries rm::kFileWork), which the program
// that uses it makes anew at every run. Any other file is the office's: an
// empty one made in its place (a file lost or moved, a data folder on a
// share that failed to mount) would turn into a listing that is wrong and
// reported as done, and hide the loss behind a file that looks sound. Such a
// file is told as missing instead. An entry that is not a definition at all
// still goes to the record manager's Create, which refuses it and makes
// nothing, so that the message names the dictionary as at fault.
//
// The rule is the record layer's alone, whatever the storage: files on the
// data server are judged by the same entry.
bool MadeWhenMissing(std::string_view definition) {
  rm::FileDefinition layout;
  if (rm::ParseFileDefinition(definition, &layout) != rm::kOk) return true;
  return (layout.file_flags & rm::kFileWork) != 0;
}

}  // namespace

DataFilePath BuildDataFilePath(std::string_view name) {
  size_t directory_end = 0;  // length of the directory part
  size_t extension = std::string_view::npos;
  for (size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == ':' || c == '\\' || c == '/') {
      directory_end = i;
      break;
    }
    if (c == '.') extension = i - 1;  // the last one met is the first of the component
  }
  DataFilePath result;
  if (extension == std::string_view::npos) {
    result.base_name = std::string(name.substr(directory_end));
    result.path = std::string(name) + ".dat";
  } else {
    result.base_name = std::string(name.substr(directory_end, extension - directory_end));
    result.path = std::string(name);
  }
  return result;
}

RecordAccess::RecordAccess(Env& env, const Session& session, RecordManager& manager, RecordUi& ui,
                           OpenFileTable& table)
    : env_(env), session_(session), manager_(manager), ui_(ui), table_(table), insert_log_(env) {}

int16_t RecordAccess::FindFileSlot(int16_t file_id) const {
  int16_t free_slot = 0;
  for (int16_t n = 1; n <= kMaxDataFiles; ++n) {
    if (table_.slots[n].file_id == file_id) return n;
    if (table_.slots[n].file_id == 0) free_slot = n;
  }
  return static_cast<int16_t>(-free_slot);
}

FileSlot* RecordAccess::SlotOf(int16_t file_id) {
  // 0 names the free slots, never a file.
  if (file_id == 0) return nullptr;
  const int16_t n = FindFileSlot(file_id);
  return n > 0 ? &table_.slots[n] : nullptr;
}

int16_t RecordAccess::Call(int16_t operation, PositionBlock& block, std::string* data,
                           uint32_t* data_length, std::string* key, size_t key_length,
                           int16_t key_number) {
  const int8_t number = static_cast<int8_t>(std::clamp<int16_t>(key_number, -128, 127));
  const int16_t status =
      manager_.RecordManagerCall(operation, block, *data, data_length, *key,
                                 static_cast<uint8_t>(std::min<size_t>(key_length, 255)), number);
  if (rm::IsServerRefusal(status)) server_failure_ = status;
  return status;
}

bool RecordAccess::StatDefinition(int16_t file_id, rm::FileDefinition* layout) {
  FileSlot* slot = SlotOf(file_id);
  if (slot == nullptr) return false;
  std::string data(kDataBufferBytes, '\0');
  std::string key(255, '\0');
  uint32_t length = kDataBufferBytes;
  const int16_t status = Call(rm::kStat, slot->position_block, &data, &length, &key, 255, 0);
  if (status != rm::kOk && status != rm::kDataBufferTooShort) return false;
  return rm::ParseFileDefinition(std::string_view(data).substr(0, length), layout) == rm::kOk;
}

std::string RecordAccess::FileName(int16_t file_id) {
  FileSlot* slot = SlotOf(file_id);
  return slot == nullptr ? std::string() : ShownName(slot->name);
}

int64_t RecordAccess::RecordCount(int16_t file_id) {
  FileSlot* slot = SlotOf(file_id);
  if (slot == nullptr) return -1;
  std::string data(kDataBufferBytes, '\0');
  std::string key(255, '\0');
  uint32_t length = kDataBufferBytes;
  const int16_t status =
      Call(rm::kStat, slot->position_block, &data, &length, &key, 255, rm::kStatCountRecords);
  uint32_t count = 0;
  if (status != rm::kOk || !ReadU32(std::string_view(data).substr(0, length), 6, &count)) return -1;
  return count;
}

void RecordAccess::GetKeyInfo(int16_t file_id, int16_t key_number, int16_t* key_length,
                              int16_t* record_length) {
  *key_length = 0;
  *record_length = 0;
  // Asked at every keyed read: the answer is read where it stands, without
  // building the whole definition.
  FileSlot* slot = SlotOf(file_id);
  if (slot == nullptr) return;
  if (!slot->key_lengths.empty()) {
    *record_length = static_cast<int16_t>(slot->record_length);
    if (key_number >= 0 && static_cast<size_t>(key_number) < slot->key_lengths.size()) {
      *key_length = slot->key_lengths[static_cast<size_t>(key_number)];
    }
    return;
  }
  std::string& data = stat_buffer_;
  data.assign(kDataBufferBytes, '\0');
  std::string key(255, '\0');
  uint32_t length = kDataBufferBytes;
  const int16_t status = Call(rm::kStat, slot->position_block, &data, &length, &key, 255, 0);
  if (status != rm::kOk && status != rm::kDataBufferTooShort) return;
  const std::string_view answer = std::string_view(data).substr(0, length);
  uint16_t records = 0, keys = 0;
  if (!ReadU16(answer, 0, &records) || !ReadU16(answer, 4, &keys)) return;
  *record_length = static_cast<int16_t>(records);
  if (key_number < 0 || key_number >= keys) return;
  // The segment blocks follow the file block; a key's segments are
  // consecutive, each but its last carrying the flag "another follows".
  size_t offset = rm::kFileDefinitionBytes;
  for (int16_t k = 0; k <= key_number; ++k) {
    uint32_t total = 0;
    for (;;) {
      uint16_t segment_length = 0, flags = 0;
      if (!ReadU16(answer, offset + 2, &segment_length) || !ReadU16(answer, offset + 4, &flags)) {
        return;
      }
      offset += rm::kSegmentBytes;
      total += segment_length;
      if (!(flags & rm::kFlagSegmented)) break;
    }
    if (k == key_number) *key_length = static_cast<int16_t>(std::min<uint32_t>(total, 0x7FFF));
  }
}

std::string RecordAccess::DictionaryEntry(std::string_view base_name) {
  // A missing or damaged entry (a length beyond the buffer or beyond the
  // file) gives no definition at all, never part of one: Create then
  // refuses the empty buffer and the access message names its status.
  std::string buffer(kDataBufferBytes, '\0');
  const std::string path = session_.RootDir() + "ddf\\" + std::string(base_name) + ".xdf";
  std::unique_ptr<File> file = env_.Open(path, OpenMode::kRead);
  if (file == nullptr) return buffer;
  std::string entry(2 + kDataBufferBytes, '\0');
  const int64_t got = file->ReadAt(0, entry.data(), entry.size());
  uint16_t length = 0;
  if (got < 2 || !ReadU16(entry, 0, &length) || length > kDataBufferBytes || got < 2 + length) {
    return buffer;
  }
  std::copy_n(entry.begin() + 2, length, buffer.begin());
  return buffer;
}

void RecordAccess::OpenDataFile(int16_t file_id, std::string_view name, std::span<char> record,
                                int16_t* status) {
  const int16_t found = FindFileSlot(file_id);
  if (found > 0) {
    *status = db::kFileIdAlreadyOpen;
    return;
  }
  if (found == 0) {
    *status = db::kNoFreeSlot;
    return;
  }
  FileSlot& slot = table_.slots[-found];
  slot = FileSlot{};
  slot.file_id = file_id;
  slot.record_buffer = record;
  slot.name = std::string(name);

  const DataFilePath where = BuildDataFilePath(name);
  int16_t result;
  bool held_shown = false;
  server_wait_given_up_ = false;
  if (where.path.size() + 1 > kKeyBufferBytes) {
    result = rm::kInvalidFileName;  // the path and its zero byte must fit 256 bytes
  } else {
    for (;;) {
      std::string owner = OwnerName() + '\0';
      uint32_t owner_length = static_cast<uint32_t>(owner.size());
      std::string key = where.path + '\0';
      result =
          Call(rm::kOpen, slot.position_block, &owner, &owner_length, &key, where.path.size(), 0);
      if (result == rm::kFileLocked) {
        // Another program keeps the file to itself (an import, a repair):
        // the user sees who is awaited, and may give up.
        if (!held_shown) {
          ui_.ShowMessage(12, HeldFileMessage(session_.LanguageCode(), ShownName(name),
                                              manager_.ExclusiveHolder(where.path)));
          held_shown = true;
        }
        if (!ui_.WaitUnlessCancelled(kLockedFileRetryMillis)) continue;
        ui_.PopWindow();
        held_shown = false;
        *status = result;
        StopInOrder();
        return;
      }
      if (result != rm::kFileNotFound) break;
      std::string definition = DictionaryEntry(where.base_name);
      if (!MadeWhenMissing(definition)) break;  // told as missing, with status 12
      uint32_t definition_length = kDataBufferBytes;
      std::string create_key = where.path + '\0';
      result = Call(rm::kCreate, table_.spare_block, &definition, &definition_length, &create_key,
                    where.path.size(), rm::kCreateNoReplace);
      if (result != rm::kOk) break;
    }
  }
  if (held_shown) ui_.PopWindow();
  if (result == rm::kOk) {
    int16_t key_length, record_length;
    GetKeyInfo(file_id, 0, &key_length, &record_length);
    slot.key_value.assign(static_cast<size_t>(key_length), '\0');
    slot.record_length = record_length;
    rm::FileDefinition layout;
    if (StatDefinition(file_id, &layout)) {
      slot.work_file = (layout.file_flags & rm::kFileWork) != 0;
      // Kept only where the definition agrees with what was asked above.
      if (std::cmp_equal(layout.record_length, record_length) && !layout.keys.empty() &&
          std::cmp_equal(layout.keys[0].Length(), key_length)) {
        for (const rm::KeyDefinition& key : layout.keys) {
          slot.key_lengths.push_back(static_cast<int16_t>(std::min<size_t>(key.Length(), 0x7FFF)));
        }
      }
    }
    *status = rm::kOk;
    return;
  }
  *status = result;
  // The user stopped the wait for the data server: their choice, told by
  // nothing more.
  if (server_wait_given_up_) {
    ui_.ChoseToStop();
    StopInOrder();
    return;
  }
  StopOnAccessError(name, result);
}

void RecordAccess::SetServerWait(rm::ServerWait wait) {
  if (!wait) {
    manager_.SetServerWait(nullptr);
    return;
  }
  manager_.SetServerWait([this, wait = std::move(wait)](int64_t waited) {
    const bool go_on = wait(waited);
    if (!go_on) server_wait_given_up_ = true;
    return go_on;
  });
}

bool RecordAccess::StopIfWorkFileInUse(std::string_view name) {
  const std::vector<rm::Holder> holders = manager_.Holders(BuildDataFilePath(name).path);
  if (holders.empty()) return false;
  ShowAndStop(SessionFolderMessage(session_.LanguageCode(), session_.WorkDir(),
                                   holders.front().program, holders.front().pid));
  return true;
}

void RecordAccess::StopOnAccessError(std::string_view name, int16_t status) {
  // The first line is the one every program of the suite shows; the second
  // says why, in words a user can act on, where the failure tells it.
  const std::string_view language = session_.LanguageCode();
  const int system_error = manager_.LastSystemError(BuildDataFilePath(name).path);
  ShowAndStop(MessageLines({AccessMessage(language, ShownName(name), status),
                            std::string(AccessReason(language, status, system_error))}));
}

void RecordAccess::ShowAndStop(const std::string& message) {
  ui_.ShowMessage(12, message);
  ui_.Beep();
  ui_.DiscardTypeAhead();
  ui_.WaitForKey();
  ui_.PopWindow();
  StopInOrder();
}

void RecordAccess::StopInOrder() {
  ui_.CloseProgramFiles();
  int16_t reset_status;
  CloseAllDataFiles(&reset_status);
  ui_.EndProgram(0);
}

void RecordAccess::CloseAllDataFiles(int16_t* status) {
  // The work files' log lines are written before their files close.
  insert_log_.Flush();
  table_.spare_block.fill(' ');
  std::string data(1, '\0');
  std::string key(1, '\0');
  uint32_t length = 0;
  *status = Call(rm::kReset, table_.spare_block, &data, &length, &key, 0, 0);
  if (*status == rm::kOk) {
    for (FileSlot& slot : table_.slots) slot = FileSlot{};
  }
}

}  // namespace zul
