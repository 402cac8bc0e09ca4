// Data dictionary entries and empty data files, as the installers' tools
// make them (zuldb describe and create, zulinst).
//
// A dictionary entry, ZULROOT + "ddf\" + base name + ".xdf", is a file's
// definition (platform/record_manager/file_definition.h) after its length
// as a little-endian 16-bit number. A program that opens a data file that
// does not exist yet creates it, empty, from this entry.
#ifndef ZUL_TOOLS_ZULDB_DATA_DICTIONARY_H_
#define ZUL_TOOLS_ZULDB_DATA_DICTIONARY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/env.h"
#include "platform/record_manager/file_definition.h"
#include "platform/record_manager/record_manager.h"

namespace zul {

// The bytes of the dictionary entry of a file laid out as `layout`.
std::string DictionaryEntry(const rm::FileDefinition& layout);

// Writes the entry whole under another name and renames it into place, so
// that a reader never sees half an entry; an existing entry is replaced.
// On failure returns false with the reason in *error and leaves nothing;
// false too when the entry is in place but its folder could not be flushed
// to disk after the rename.
bool WriteDictionaryEntry(Env& env, std::string_view path, const rm::FileDefinition& layout,
                          std::string* error);

// The definition held by the entry at `path`; false with the reason in
// *error when it cannot be read or its length does not match the file.
bool ReadDictionaryEntry(Env& env, std::string_view path, std::string* definition,
                         std::string* error);

// Creates an empty data file at `path` from a definition, through the record
// manager (a "server:" path on the server `storage` names); never replaces
// an existing file. Returns the record manager's status, 0 when the file
// was made; *server_error (when given) says why a server refused.
int16_t CreateDataFile(Env& env, std::string_view path, std::string definition,
                       const StorageSettings& storage = {}, std::string* server_error = nullptr);

}  // namespace zul

#endif  // ZUL_TOOLS_ZULDB_DATA_DICTIONARY_H_
