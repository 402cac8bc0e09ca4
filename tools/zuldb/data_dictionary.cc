/*
 * Builds, writes and reads dictionary entries, and makes an empty data file from a definition.
 * DictionaryEntry puts the definition's byte count, as a 16-bit word, in front of the encoded
 * definition. WriteDictionaryEntry hands those bytes to ReplaceFileContents and turns its outcome
 * into a message. ReadDictionaryEntry checks the file's size and its length word before giving
 * back the definition. CreateDataFile passes a definition to one RecordManager's create call.
 */
#include "tools/zuldb/data_dictionary.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/bytes.h"
#include "platform/os/replace_file.h"
#include "platform/record_manager/record_manager.h"

namespace zul {

std::string DictionaryEntry(const rm::FileDefinition& layout) {
  const std::string definition = rm::EncodeFileDefinition(layout);
  std::string entry;
  // The word counts only the definition, not itself: a 300-byte definition makes a 302-byte entry.
  AppendU16(&entry, static_cast<uint16_t>(definition.size()));
  return entry + definition;
}

bool WriteDictionaryEntry(Env& env, std::string_view path, const rm::FileDefinition& layout,
                          std::string* error) {
  std::string reason;
  const Replaced replaced =
      ReplaceFileContents(env, path, DirectoryPart(path), DictionaryEntry(layout), &reason);
  // This outcome is tested first so that it gets its own message, which says the entry was
  // written, instead of the generic one.
  if (replaced == Replaced::kNotFlushed) {
    *error = "written, but its folder could not be flushed to disk (" + reason +
             "): a power cut may yet undo it";
    return false;
  }
  if (!InPlace(replaced)) {
    *error = "cannot be written: " + reason;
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
  // A file that cannot be opened gets size -1 and is refused like an oversized one; kLimit also
  // bounds the buffer allocated below.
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
  // Bytes after the definition are ignored. For a 10-byte file, a word of 8 passes (2 + 8 = 10)
  // but a word of 9 needs 11 bytes and is refused.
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
  // The definition travels in a zero-padded buffer of the full record length, with the length set
  // to match.
  definition.resize(rm::kMaxRecordLength, '\0');
  uint32_t length = rm::kMaxRecordLength;
  // The path goes as a NUL-terminated key; its length is capped at 255 to fit the 8-bit length
  // argument.
  std::string key = std::string(path) + '\0';
  // Create leaves the file closed; the manager's end gives back the rest.
  const int16_t status = manager.RecordManagerCall(
      rm::kCreate, block, definition, &length, key,
      static_cast<uint8_t>(std::min<size_t>(key.size(), 255)), rm::kCreateNoReplace);
  // Copied whatever the status, so a caller also sees it on success.
  if (server_error != nullptr) *server_error = manager.ServerError();
  return status;
}

}  // namespace zul
