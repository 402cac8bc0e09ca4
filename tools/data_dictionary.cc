#include "tools/data_dictionary.h"

#include <algorithm>
#include <memory>

#include "core/bytes.h"
#include "platform/record_manager/record_manager.h"
#include "platform/replace_file.h"

namespace zul {

std::string DictionaryEntry(const rm::FileDefinition& layout) {
  const std::string definition = rm::EncodeFileDefinition(layout);
  std::string entry;
  AppendU16(&entry, static_cast<uint16_t>(definition.size()));
  return entry + definition;
}

bool WriteDictionaryEntry(Env& env, std::string_view path, const rm::FileDefinition& layout,
                          std::string* error) {
  const std::string temp = std::string(path) + ".new";
  std::unique_ptr<File> file = env.Open(temp, OpenMode::kWrite);
  if (file == nullptr) {
    *error = "cannot be written: " + env.LastError();
    return false;
  }
  // A failed write or flush leaves its own reason as the Env's last error:
  // it is taken before the removal below can change it.
  if (!file->Write(DictionaryEntry(layout)) || !file->Sync()) {
    *error = "cannot be written: " + env.LastError();
    file.reset();
    env.Delete(temp);
    return false;
  }
  file.reset();
  if (!env.Rename(temp, path)) {
    *error = "cannot be written: " + env.LastError();
    env.Delete(temp);
    return false;
  }
  // The new entry is not on disk until its folder is.
  const std::string_view folder = DirectoryPart(path);
  if (!env.SyncDirectory(folder.empty() ? std::string_view(".") : folder)) {
    *error = "written, but its folder could not be flushed to disk (" + env.LastError() +
             "): a power cut may yet undo it";
    return false;
  }
  return true;
}

bool ReadDictionaryEntry(Env& env, std::string_view path, std::string* definition,
                         std::string* error) {
  // The length word, the longest definition, and room to tell a longer file.
  constexpr int64_t kLimit = 2 + rm::kMaxRecordLength + 2;
  std::string entry;
  std::unique_ptr<File> file = env.Open(path, OpenMode::kRead);
  const int64_t size = file == nullptr ? -1 : file->Size();
  if (size < 0 || size > kLimit) {
    *error = "not a readable dictionary entry";
    return false;
  }
  entry.assign(static_cast<size_t>(size), '\0');
  if (file->ReadAt(0, entry.data(), entry.size()) != size) {
    *error = "not a readable dictionary entry";
    return false;
  }
  uint16_t length = 0;
  if (!ReadU16(entry, 0, &length) || length > rm::kMaxRecordLength || entry.size() < 2u + length) {
    *error = "the entry's length does not match the file";
    return false;
  }
  *definition = entry.substr(2, length);
  return true;
}

int16_t CreateDataFile(Env& env, std::string_view path, std::string definition,
                       const StorageSettings& storage, std::string* server_error) {
  RecordManager manager(env, storage);
  PositionBlock block{};
  definition.resize(rm::kMaxRecordLength, '\0');
  uint32_t length = rm::kMaxRecordLength;
  std::string key = std::string(path) + '\0';
  // Create leaves the file closed; the manager's end gives back the rest.
  const int16_t status = manager.RecordManagerCall(
      rm::kCreate, block, definition, &length, key,
      static_cast<uint8_t>(std::min<size_t>(key.size(), 255)), rm::kCreateNoReplace);
  if (server_error != nullptr) *server_error = manager.ServerError();
  return status;
}

}  // namespace zul
